/*
 * Draws text, lines and filled rectangles into one in-memory image, opening a short-lived painter
 * for each call. The setters hold the colour, line width and font that later calls use, while halo
 * calls bring their own colour. Coordinates are rounded to whole pixels first, and a null image or
 * a non-finite coordinate makes a call draw nothing. A change of size through Place allocates a
 * new image and copies the old picture into it.
 */
#include "qtgui/image_surface.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "io/atomic_file.h"

namespace dravik {
namespace {

// 96 dots per inch, so that a point size gives the same pixels on every machine.
constexpr int kDotsPerMeter = 3780;

// Coordinates are rounded to whole pixels, halves upwards.
double Pixel(float x) {
  // 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
  return std::floor(static_cast<double>(x) + 0.5);
}

QColor ToQColor(Rgb c) {
  return QColor(c.r, c.g, c.b);
}

// Cuts the segment p-q to the rectangle [lo, hi] (Cohen-Sutherland); false when nothing is left.
// Keeps coordinates far outside the image away from the rasteriser. A cut end lies exactly on the
// boundary it was cut at, however far away the original end was.
bool ClipSegment(double& px, double& py, double& qx, double& qy, double loX, double loY, double hiX,
                 double hiY) {
  // One bit per side, so a corner region sets two; y grows downwards, which puts kAbove at the low
  // side. A NaN would fail every comparison and count as inside, so callers must reject non-finite
  // input first.
  enum : int { kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8 };
  const auto outcode = [&](double x, double y) {
    return (x < loX ? kLeft : x > hiX ? kRight : 0) | (y < loY ? kAbove : y > hiY ? kBelow : 0);
  };
  int codeP = outcode(px, py);
  int codeQ = outcode(qx, qy);
  while (codeP | codeQ) {
    // Both ends lie beyond the same side, so no point between them can be inside.
    if (codeP & codeQ) return false;
    const bool moveP = codeP != 0;
    const int code = moveP ? codeP : codeQ;
    double x = 0;
    double y = 0;
    // The two codes share no bit here, so the ends differ in the coordinate divided by. Setting x
    // or y to the bound itself clears that side's bit, which lets the loop end. With loX = 0, a
    // segment from (-10, 0) to (10, 20) is cut at (0, 10).
    if (code & (kLeft | kRight)) {
      x = code & kLeft ? loX : hiX;
      y = py + (qy - py) * ((x - px) / (qx - px));
    } else {
      y = code & kAbove ? loY : hiY;
      x = px + (qx - px) * ((y - py) / (qy - py));
    }
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (moveP) {
      px = x;
      py = y;
      codeP = outcode(px, py);
    } else {
      qx = x;
      qy = y;
      codeQ = outcode(qx, qy);
    }
  }
  return true;
}

}  // namespace

bool SaveChartPicture(const Chart& chart, int width, int height, const std::string& path) {
  ImageSurface surface(width, height);
  surface.SetFormat(ImageSurface::Format::kPng);
  surface.Place(0, 0, static_cast<float>(width), static_cast<float>(height));
  DrawChart(surface, chart);
  // The result of ReplaceFile tests true on failure, hence the negation.
  return !ReplaceFile(path,
                      [&surface](const std::string& temp) { return surface.SaveImage(temp); });
}

void PreferOffscreenPlatform() {
  // An empty variable is treated like an unset one.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

ImageSurface::ImageSurface(int clientWidth, int clientHeight)
    : clientWidth_(std::max(clientWidth, 0)), clientHeight_(std::max(clientHeight, 0)) {
  Resize(clientWidth_, clientHeight_);
}

void ImageSurface::SetClientSize(int width, int height) {
  clientWidth_ = std::max(width, 0);
  clientHeight_ = std::max(height, 0);
}

// Keeps the old picture at the top left: a larger image shows background around it, a smaller one
// cuts it off. A zero width or height gives a null image, on which no painter may be opened, hence
// the check of both images.
void ImageSurface::Resize(int width, int height) {
  QImage next(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
  next.setDotsPerMeterX(kDotsPerMeter);
  next.setDotsPerMeterY(kDotsPerMeter);
  next.fill(ToQColor(kBackground));
  if (!image_.isNull() && !next.isNull()) {
    QPainter painter(&next);
    painter.drawImage(0, 0, image_);
  }
  image_ = std::move(next);
}

void ImageSurface::Place(float left, float top, float width, float height) {
  left_ = left;
  top_ = top;
  // The picture has no border: the drawing area is the whole picture.
  const auto size = [](float v) {
    const double px = Pixel(v);
    // Written so that a NaN also fails the test and gives 0. The upper bound keeps the cast to int
    // in range; a size of 1e5 or more yields an empty picture, not a clipped one.
    return px > 0 && px < 1e5 ? static_cast<int>(px) : 0;
  };
  const int w = size(width);
  const int h = size(height);
  // An unchanged size leaves the pixels alone, so moving the picture costs no copy.
  if (w != image_.width() || h != image_.height()) Resize(w, h);
}

void ImageSurface::SetColor(Rgb color) {
  color_ = ToQColor(color);
}

void ImageSurface::SetLineWidth(int pixels) {
  lineWidth_ = std::clamp(pixels, 1, 1000);
}

void ImageSurface::SetFontSize(float points) {
  // A size out of range, or NaN, leaves the previous font size in force.
  if (points > 0 && points < 1000) fontPoints_ = points;
}

void ImageSurface::SetBold(bool bold) {
  bold_ = bold;
}

void ImageSurface::SetTextPosition(float x, float y) {
  textX_ = x;
  textY_ = y;
}

QFont ImageSurface::Font() const {
  QFont font(kFontFamily);
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(fontPoints_);
  font.setBold(bold_);
  return font;
}

void ImageSurface::DrawText(double x, double y, std::string_view text, const QColor& color,
                            bool halo) {
  if (text.empty() || image_.isNull() || !std::isfinite(x) || !std::isfinite(y)) return;
  const QFont font = Font();
  // Measured against the image so that its resolution applies: at 96 dots per inch, 8 points are
  // about 10.7 pixels.
  const QFontMetricsF metrics(font, &image_);
  QPainter painter(&image_);
  painter.setFont(font);
  painter.setPen(color);
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Qt places text by its baseline, while y is the top of the line, so the ascent is added.
  const QPointF at(std::floor(x + 0.5), std::floor(y + 0.5) + metrics.ascent());
  if (!halo) {
    painter.drawText(at, line);
    return;
  }
  for (int dx = -1; dx <= 1; ++dx) {
    for (int dy = -1; dy <= 1; ++dy) {
      // The centre position is skipped: only the halo is drawn, and the text itself takes a
      // separate call.
      if (dx != 0 || dy != 0) painter.drawText(at + QPointF(dx, dy), line);
    }
  }
}

void ImageSurface::PrintLine(std::string_view text) {
  DrawText(textX_, textY_, text, color_, false);
  // The next line starts at the left edge whatever x this one had, and an empty text still moves
  // down a line.
  textX_ = 0;
  textY_ += QFontMetricsF(Font(), &image_).lineSpacing();
}

void ImageSurface::TextHalo(float x, float y, std::string_view text, Rgb color) {
  DrawText(x, y, text, ToQColor(color), true);
}

void ImageSurface::FillRect(float x1, float y1, float x2, float y2) {
  if (image_.isNull()) return;
  const double xs[2] = {Pixel(x1), Pixel(x2)};
  const double ys[2] = {Pixel(y1), Pixel(y2)};
  // Must precede the clamping, which would let a NaN through to a cast to int.
  for (double v : {xs[0], xs[1], ys[0], ys[1]}) {
    if (!std::isfinite(v)) return;
  }
  // Corners beyond the image are pulled to just outside it; what is visible stays the same.
  const auto clampX = [&](double v) {
    return static_cast<int>(std::clamp(v, -1.0, 1.0 * image_.width()));
  };
  const auto clampY = [&](double v) {
    return static_cast<int>(std::clamp(v, -1.0, 1.0 * image_.height()));
  };
  // A QRect made from two points includes both corners: x from 2 to 5 fills four columns, and
  // equal corners fill one pixel. Sorting the corners lets callers give them in any order.
  const QRect box(QPoint(clampX(std::min(xs[0], xs[1])), clampY(std::min(ys[0], ys[1]))),
                  QPoint(clampX(std::max(xs[0], xs[1])), clampY(std::max(ys[0], ys[1]))));
  QPainter painter(&image_);
  painter.fillRect(box, color_);
}

void ImageSurface::DrawLine(float x1, float y1, float x2, float y2, int lineWidth, int penWidth,
                            const QColor& color) {
  if (image_.isNull()) return;
  double px = Pixel(x1);
  double py = Pixel(y1);
  double qx = Pixel(x2);
  double qy = Pixel(y2);
  for (double v : {px, py, qx, qy}) {
    if (!std::isfinite(v)) return;
  }
  // Wide enough that a cut end and its square cap stay out of sight, even with the halo's pen of
  // lineWidth + 2. Using lineWidth here, not penWidth, gives a line and its halo the same cut
  // points.
  const double margin = lineWidth + 2.0;
  if (!ClipSegment(px, py, qx, qy, -margin, -margin, image_.width() + margin,
                   image_.height() + margin)) {
    return;
  }
  QPainter painter(&image_);
  QPen pen(color);
  pen.setCapStyle(Qt::SquareCap);
  pen.setWidth(penWidth);
  painter.setPen(pen);
  painter.drawLine(QLineF(px, py, qx, qy));
}

void ImageSurface::Line(float x1, float y1, float x2, float y2) {
  DrawLine(x1, y1, x2, y2, lineWidth_, lineWidth_, color_);
}

void ImageSurface::LineHalo(float x1, float y1, float x2, float y2, int lineWidth, Rgb color) {
  const int width = std::clamp(lineWidth, 1, 1000);
  // The same limits as in SetLineWidth, applied before the two extra pixels, one for each side of
  // the line.
  DrawLine(x1, y1, x2, y2, width, width + 2, ToQColor(color));
}

void ImageSurface::Clear() {
  if (!image_.isNull()) image_.fill(ToQColor(kBackground));
  textX_ = 0;
  textY_ = 0;
}

bool ImageSurface::SaveImage(const std::string& path) {
  if (image_.isNull()) return false;
  // The format is named outright, so the extension of a temporary file's name has no say in it.
  return image_.save(QString::fromStdString(path), format_ == Format::kPng ? "PNG" : "BMP");
}

}  // namespace dravik
