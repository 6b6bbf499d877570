// The raster picture of the output window, as the display code sees it. Every drawing of the
// program goes through these operations, so the same rendering draws into a window, into an
// off-screen image, or into a recorder in the tests.
//
// Coordinates are pixels of the drawing area: origin at its top left corner, x to the right, y
// downwards. They are single-precision numbers and may have fractions, which the surface rounds to
// whole pixels. Drawing outside the drawing area has no effect and is no error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dravik {

// A colour of the picture, each channel 0..255.
struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

class Surface {
 public:
  virtual ~Surface() = default;

  // Moves and sizes the picture inside the output window's client area (client pixels); the
  // drawing area becomes that size less any border.
  virtual void Place(float left, float top, float width, float height) = 0;
  // Size of the drawing area in pixels.
  virtual float DrawWidth() const = 0;
  virtual float DrawHeight() const = 0;
  // Size of the output window's client area in pixels.
  virtual float ClientWidth() const = 0;
  virtual float ClientHeight() const = 0;

  // Colour of all following lines, filled rectangles and text.
  virtual void SetColor(Rgb color) = 0;
  // Width in pixels of all following lines.
  virtual void SetLineWidth(int pixels) = 0;
  // Font of all following text.
  virtual void SetFontSize(float points) = 0;
  virtual void SetBold(bool bold) = 0;

  // Top left corner at which the next text line starts.
  virtual void SetTextPosition(float x, float y) = 0;
  // Draws the text at the text position in the drawing colour and font, without filling the
  // background behind it; then moves the text position to the start of the next line (x = 0, y
  // increased by the line height).
  virtual void PrintLine(std::string_view text) = 0;

  // Fills every pixel between the two corners, both included, whichever way round they are.
  virtual void FillRect(float x1, float y1, float x2, float y2) = 0;
  // A straight line as wide as the line width.
  virtual void Line(float x1, float y1, float x2, float y2) = 0;
  // Fills the drawing area (and the persistent image) with the background colour and moves the
  // text position to (0, 0).
  virtual void Clear() = 0;

  // While on, everything drawn is also kept in an image that survives the window being covered
  // and that SaveImage writes.
  virtual void SetPersistent(bool on) = 0;
  // Writes the persistent image to `path` as a Windows bitmap (BMP), replacing a file of that
  // name. False when the file could not be written.
  virtual bool SaveImage(const std::string& path) = 0;
  // The extension of the files SaveImage writes, ".bmp" unless the surface saves another format.
  virtual std::string ImageExtension() const { return ".bmp"; }

  // The halo alone of a text line or a line, in `color`, about a pixel wider than the text or
  // line all round, so that the text or line drawn over it later reads on any background. The
  // text halo is that of PrintLine's text at (x, y) in the current font; the text position does
  // not move. The line halo is that of Line's line from (x1, y1) to (x2, y2) as wide as
  // `lineWidth`. A surface may ignore both.
  virtual void TextHalo(float /*x*/, float /*y*/, std::string_view /*text*/, Rgb /*color*/) {}
  virtual void LineHalo(float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/, int /*lineWidth*/,
                        Rgb /*color*/) {}

  // Makes the output window visible, not modal.
  virtual void ShowWindow() = 0;
};

}  // namespace dravik
