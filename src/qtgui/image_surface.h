// The picture of the output window drawn on a Qt image. It needs QtGui only, so the headless
// runner draws and exports pictures on machines without a display; a window shows the same image.
//
// The image is the picture's persistent image at all times: whatever is drawn stays until a
// clear, with the persistent switch on or off. Text needs a QGuiApplication (the font database);
// lines, rectangles and saving work on the bare image.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>

#include "display/chart.h"
#include "display/surface.h"

namespace dravik {

// Chooses Qt's offscreen platform for a program or test that draws without a display, unless
// QT_QPA_PLATFORM already names one. Call before the QGuiApplication is made.
void PreferOffscreenPlatform();

// Draws `chart` on an image of width x height pixels and saves it as PNG at `path`, through a
// temporary file beside it. False when the file could not be written. Needs a QGuiApplication.
bool SaveChartPicture(const Chart& chart, int width, int height, const std::string& path);

class ImageSurface : public Surface {
 public:
  // The file format SaveImage writes.
  enum class Format { kBmp, kPng };

  // The design client area of the output window, 8520 x 10350 twips, at 15 twips per pixel.
  static constexpr int kTwipsPerPixel = 15;
  static constexpr int kDesignClientWidth = 8520 / kTwipsPerPixel;
  static constexpr int kDesignClientHeight = 10350 / kTwipsPerPixel;
  // Light grey, apart from both ends of the colour scale (black and white) and from every colour
  // between them.
  static constexpr Rgb kBackground{211, 211, 211};
  static constexpr const char* kFontFamily = "DejaVu Sans";

  // A window of this client size in pixels; the picture fills it until the first Place.
  explicit ImageSurface(int clientWidth = kDesignClientWidth,
                        int clientHeight = kDesignClientHeight);

  // The output window got a new client size; the picture keeps its place and size.
  void SetClientSize(int width, int height);

  const QImage& Image() const { return image_; }
  // Where the picture sits in the window's client area.
  float Left() const { return left_; }
  float Top() const { return top_; }
  bool Persistent() const { return persistent_; }
  // Times the window was asked to show itself.
  int ShowCount() const { return shown_; }

  void Place(float left, float top, float width, float height) override;
  float DrawWidth() const override { return static_cast<float>(image_.width()); }
  float DrawHeight() const override { return static_cast<float>(image_.height()); }
  float ClientWidth() const override { return static_cast<float>(clientWidth_); }
  float ClientHeight() const override { return static_cast<float>(clientHeight_); }
  void SetColor(Rgb color) override;
  void SetLineWidth(int pixels) override;
  void SetFontSize(float points) override;
  void SetBold(bool bold) override;
  void SetTextPosition(float x, float y) override;
  void PrintLine(std::string_view text) override;
  void FillRect(float x1, float y1, float x2, float y2) override;
  void Line(float x1, float y1, float x2, float y2) override;
  void Clear() override;
  void SetPersistent(bool on) override { persistent_ = on; }
  bool SaveImage(const std::string& path) override;
  std::string ImageExtension() const override { return format_ == Format::kPng ? ".png" : ".bmp"; }
  // A text halo is the glyphs drawn one pixel off in the eight directions, a line halo the line
  // two pixels wider.
  void TextHalo(float x, float y, std::string_view text, Rgb color) override;
  void LineHalo(float x1, float y1, float x2, float y2, int lineWidth, Rgb color) override;
  void SetFormat(Format format) { format_ = format; }
  void ShowWindow() override { ++shown_; }

 private:
  void Resize(int width, int height);
  QFont Font() const;
  // The text with its top left corner at (x, y), or with `halo` its halo.
  void DrawText(double x, double y, std::string_view text, const QColor& color, bool halo);
  // A line cut to the image widened by a margin for `lineWidth`, drawn with a pen `penWidth` wide.
  void DrawLine(float x1, float y1, float x2, float y2, int lineWidth, int penWidth,
                const QColor& color);

  QImage image_;
  int clientWidth_ = 0;
  int clientHeight_ = 0;
  float left_ = 0;
  float top_ = 0;
  QColor color_{0, 0, 128};
  int lineWidth_ = 1;
  float fontPoints_ = 8;
  bool bold_ = false;
  double textX_ = 0;
  double textY_ = 0;
  bool persistent_ = false;
  int shown_ = 0;
  Format format_ = Format::kBmp;
};

}  // namespace dravik
