// Window layouts are given in twips, 1440 to the inch; the screen's logical resolution turns them
// into pixels, so the windows keep their proportions on every screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QScreen;

namespace dravik {

class Twips {
 public:
  static constexpr double kPerInch = 1440;

  Twips(double dpiX, double dpiY) : dpiX_(dpiX), dpiY_(dpiY) {}
  // The logical resolution of `screen`, or of the primary screen when it is null; 96 dots per
  // inch when there is no screen at all.
  static Twips ForScreen(const QScreen* screen = nullptr);

  int X(int twips) const { return Pixels(twips, dpiX_); }
  int Y(int twips) const { return Pixels(twips, dpiY_); }
  QPoint Point(int left, int top) const { return {X(left), Y(top)}; }
  QSize Size(int width, int height) const { return {X(width), Y(height)}; }
  QRect Rect(int left, int top, int width, int height) const {
    return {Point(left, top), Size(width, height)};
  }

 private:
  // Rounded to the nearest pixel.
  static int Pixels(int twips, double dpi);

  double dpiX_;
  double dpiY_;
};

}  // namespace dravik
