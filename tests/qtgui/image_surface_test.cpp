#include "qtgui/image_surface.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <limits>

#include "display/render.h"
#include "support/recording_port.h"
#include "support/set_up_model.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::TempDir;

QRgb Rgb32(int r, int g, int b) {
  return qRgb(r, g, b);
}
const QRgb kGrey = Rgb32(211, 211, 211);

// The 3 x 2 structure of the renderer's tests on a 425 x 260 window: scale 300, the box of cell
// (0, 0) from (6, 26) to (154, 99) at 700.1 degrees (red 191), cell (1, 0) from x = 156 on, a
// wall on the right of cell (0, 0) at x = 155 and one below cell (0, 1) at y = 175.
struct QtDrawing {
  TempDir dir;
  ImageSurface surface{425, 260};
  RecordingPort port;
  Model m = testing::MakeSetUpModel({3, 2});

  QtDrawing() {
    port.picture = &surface;
    m.DirPath = dir.Path();
    m.TT[1] = 973.25f;
    m.TT[2] = 293.5f;
    m.TT[4] = 1473.25f;
    m.TT[5] = 1073.25f;
    m.WV(1, 1) = 1;
    m.WV(2, 4) = 1;
    surface.Clear();
    RenderSlice(m, port);
  }
  QRgb At(int x, int y) const { return surface.Image().pixel(x, y); }
};

TEST(ImageSurface, DrawsCellColoursGapsAndWalls) {
  QtDrawing d;
  EXPECT_EQ(d.surface.DrawWidth(), 425);
  EXPECT_EQ(d.surface.DrawHeight(), 260);
  // The cell box from its first pixel to its last row; the wide wall covers x = 154 and 155.
  EXPECT_EQ(d.At(80, 62), Rgb32(191, 0, 0));
  EXPECT_EQ(d.At(6, 26), Rgb32(191, 0, 0));
  EXPECT_EQ(d.At(6, 99), Rgb32(191, 0, 0));
  EXPECT_EQ(d.At(153, 99), Rgb32(191, 0, 0));
  EXPECT_EQ(d.At(5, 62), kGrey);
  // One-pixel gap of background between rows, and between cells (1, 0) and (1, 1).
  EXPECT_EQ(d.At(80, 100), kGrey);
  EXPECT_EQ(d.At(230, 100), kGrey);
  EXPECT_EQ(d.At(230, 99), Rgb32(0, 0, 0));
  EXPECT_EQ(d.At(230, 101), Rgb32(255, 127, 0));
  // Walls in blue, two pixels wide.
  EXPECT_EQ(d.At(155, 60), Rgb32(0, 0, 255));
  EXPECT_EQ(d.At(80, 175), Rgb32(0, 0, 255));
  // Legend step 4 (255, 51, 0) fills y = 135..145 from x = 329 to 401.
  EXPECT_EQ(d.At(365, 140), Rgb32(255, 51, 0));
  EXPECT_EQ(d.At(328, 140), kGrey);
  // The title is printed in dark blue from (152.5, 5) on.
  int titlePixels = 0;
  for (int y = 5; y < 25; ++y) {
    for (int x = 150; x < 260; ++x) titlePixels += d.At(x, y) == Rgb32(0, 0, 128);
  }
  EXPECT_GT(titlePixels, 20);
  EXPECT_EQ(d.surface.ShowCount(), 1);
}

TEST(ImageSurface, SavedBitmapReadsBackAtTheSurfaceSize) {
  QtDrawing d;
  const std::string path = d.dir.File("duct.bmp");
  ASSERT_TRUE(d.surface.SaveImage(path));
  EXPECT_EQ(d.dir.Read("duct.bmp").substr(0, 2), "BM");
  QImageReader reader(QString::fromStdString(path));
  EXPECT_EQ(reader.format(), "bmp");
  const QImage back = reader.read();
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.width(), 425);
  EXPECT_EQ(back.height(), 260);
  EXPECT_EQ(back.pixel(80, 62), Rgb32(191, 0, 0));
  EXPECT_EQ(back.pixel(155, 60), Rgb32(0, 0, 255));

  EXPECT_FALSE(d.surface.SaveImage(d.dir.File("missing/duct.bmp")));
}

// Rows of the image that hold any pixel other than the background, as [first, last] bands.
std::vector<std::pair<int, int>> InkBands(const QImage& image, int& leftmost) {
  std::vector<std::pair<int, int>> bands;
  leftmost = image.width();
  bool inBand = false;
  for (int y = 0; y < image.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != kGrey) {
        ink = true;
        leftmost = std::min(leftmost, x);
      }
    }
    if (ink && !inBand) bands.push_back({y, y});
    if (ink) bands.back().second = y;
    inBand = ink;
  }
  return bands;
}

TEST(ImageSurface, PrintedLinesStackFromTheTopLeftAfterAClear) {
  ImageSurface surface(200, 100);
  surface.SetTextPosition(50, 50);
  surface.Clear();
  surface.SetFontSize(10);
  surface.SetColor({0, 0, 0});
  surface.PrintLine("Mx");
  surface.PrintLine("Mx");
  int leftmost = 0;
  const auto bands = InkBands(surface.Image(), leftmost);
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_LT(bands[0].first, 6);                // starts at the top,
  EXPECT_GT(bands[1].first, bands[0].second);  // the second line below the first,
  EXPECT_LT(bands[1].first, 30);
  EXPECT_LT(leftmost, 4);  // both at the left edge
}

TEST(ImageSurface, RectanglesFillBetweenAnyCornersAndDrawingOutsideIsHarmless) {
  ImageSurface surface(60, 40);
  surface.SetColor({255, 0, 0});
  surface.FillRect(20.4f, 20, 10, 9.6f);  // rounded to (20, 20) and (10, 10)
  const QImage& image = surface.Image();
  EXPECT_EQ(image.pixel(10, 10), Rgb32(255, 0, 0));
  EXPECT_EQ(image.pixel(20, 20), Rgb32(255, 0, 0));
  EXPECT_EQ(image.pixel(21, 20), kGrey);
  EXPECT_EQ(image.pixel(10, 21), kGrey);

  const QImage before = surface.Image().copy();
  const float huge = 1e30f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  surface.FillRect(-huge, -huge, -5, -5);
  surface.FillRect(nan, 0, 5, 5);
  surface.SetLineWidth(2);
  surface.Line(huge, -huge, huge, huge);
  surface.Line(nan, 0, 10, 10);
  surface.SetTextPosition(nan, huge);
  surface.PrintLine("x");
  EXPECT_EQ(surface.Image(), before);

  // A line far outside at one end is still drawn where it crosses the image.
  surface.Line(-huge, 30, huge, 30);
  EXPECT_EQ(surface.Image().pixel(30, 30), Rgb32(255, 0, 0));
}

TEST(ImageSurface, PlaceSizesThePictureInsideTheWindow) {
  ImageSurface surface;
  EXPECT_EQ(surface.ClientWidth(), 568);  // 8520 x 10350 twips at 15 twips a pixel
  EXPECT_EQ(surface.ClientHeight(), 690);
  surface.Place(10, 20, 300, 200);
  EXPECT_EQ(surface.DrawWidth(), 300);
  EXPECT_EQ(surface.DrawHeight(), 200);
  EXPECT_EQ(surface.ClientWidth(), 568);
  EXPECT_EQ(surface.Image().pixel(299, 199), kGrey);
}

}  // namespace
}  // namespace dravik

int main(int argc, char** argv) {
  dravik::PreferOffscreenPlatform();
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
