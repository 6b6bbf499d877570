// Exported pictures as files: PNG instead of BMP, and the legend labels and vector lines
// readable against what surrounds them, measured on the saved pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "display/render.h"
#include "persistence/picture.h"
#include "qtgui/image_surface.h"
#include "support/recording_port.h"
#include "support/set_up_model.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::RecordingPort;
using testing::TempDir;

Rgb ToRgb(QRgb p) {
  return {static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)),
          static_cast<uint8_t>(qBlue(p))};
}

int Distance(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

struct Contrast {
  int inkPixels = 0;
  int rimPixels = 0;
  double median = 0;  // contrast of the ink colour against the rim pixels, the median
  int bareRim = 0;    // rim pixels of the picture's background colour
};

// The pixels of colour `ink` (or nearer to it than to its halo and to the background) inside a
// box are the ink; the pixels next to them that are not ink are its rim. Measures the WCAG
// contrast of the ink colour against every rim pixel.
Contrast Measure(const QImage& image, Rgb ink, int x0, int y0, int x1, int y1) {
  const Rgb halo = HaloColor(ink);
  const Rgb background = ImageSurface::kBackground;
  const auto isInk = [&](int x, int y) {
    const Rgb p = ToRgb(image.pixel(x, y));
    const int d = Distance(p, ink);
    return d < Distance(p, halo) && d < Distance(p, background);
  };
  Contrast result;
  std::vector<double> ratios;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (!isInk(x, y)) continue;
      ++result.inkPixels;
      for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= image.width() || ny >= image.height() || isInk(nx, ny)) {
          continue;
        }
        const Rgb rim = ToRgb(image.pixel(nx, ny));
        ratios.push_back(ContrastRatio(ink, rim));
        result.bareRim += rim == background;
      }
    }
  }
  result.rimPixels = static_cast<int>(ratios.size());
  if (!ratios.empty()) {
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    result.median = ratios[ratios.size() / 2];
  }
  return result;
}

// The 3 x 2 duct exported as the simulation loop exports it, on the design window, as PNG.
struct Export {
  TempDir dir;
  ImageSurface surface;
  RecordingPort port;
  Model m = testing::MakeSetUpModel({3, 2});

  Export() {
    surface.SetFormat(ImageSurface::Format::kPng);
    port.picture = &surface;
    port.clock = {2026, 3, 5, 14, 30, 15};
    m.DirPath = dir.Path();
    m.MinScale = 20;
    m.MaxScale = 980.0001f;
  }
  QImage Saved(const std::string& name) const {
    QImageReader reader(QString::fromStdString(dir.File(name)));
    EXPECT_EQ(reader.format(), "png");
    return reader.read();
  }
};

TEST(PictureContrast, LegendLabelsStandOutFromTheirHalo) {
  Export e;
  ExportPicture(e.m, e.port, 0);
  const QImage image = e.Saved("duct_20260305_143015.png");
  ASSERT_EQ(image.width(), ImageSurface::kDesignClientWidth);
  ASSERT_EQ(image.height(), ImageSurface::kDesignClientHeight);
  const double sw = image.width();
  const double sh = image.height();
  for (int i = 0; i <= 10; ++i) {
    const int x = static_cast<int>(sw - 96);
    const int y = static_cast<int>((i + 2.1) / 13 * sh + 25);
    const Rgb ink = LegendColor(static_cast<float>(i) / 10);
    const Contrast c = Measure(image, ink, x - 2, y - 2, x + 80, y + 16);
    EXPECT_GT(c.inkPixels, 20) << "label " << i;
    EXPECT_GE(c.median, 3.0) << "label " << i;
    EXPECT_LT(c.bareRim * 20, c.rimPixels) << "label " << i;  // the halo closes round the text
  }
}

TEST(PictureContrast, VectorLinesStandOutFromTheirHalo) {
  Export e;
  e.m.DispQuantity = 11;
  e.m.MinScale = 1;
  e.m.MaxScale = 60;
  for (int32_t c = 1; c <= e.m.nCells; ++c) {
    e.m.Vel(1, c) = 0.05f * static_cast<float>(c);
    e.m.Vel(2, c) = 0.03f;
  }
  ExportPicture(e.m, e.port, 0);
  const QImage image = e.Saved("duct_20260305_143015.png");
  const Contrast c = Measure(image, {0, 255, 255}, 0, 0, image.width() - 1, image.height() - 1);
  EXPECT_GT(c.inkPixels, 100);
  EXPECT_GE(c.median, 3.0);
  EXPECT_LT(c.bareRim * 20, c.rimPixels);
}

// Draws as the image surface does, without any halo.
class BareSurface final : public ImageSurface {
 public:
  using ImageSurface::ImageSurface;
  void TextHalo(float, float, std::string_view, Rgb) override {}
  void LineHalo(float, float, float, float, int, Rgb) override {}
};

// A halo only ever covers the picture's background: every pixel that the drawing without halos
// defines, in a region that the case names, keeps its colour when the halos are drawn too.
TEST(PictureContrast, HalosCoverOnlyTheBackground) {
  struct Case {
    const char* name;
    int width, height;
    int quantity;
    // The region whose drawn pixels must not change; antialiased text edges blend with what lies
    // under them, so a legend keeps only its swatches.
    bool (*kept)(int x, int y, int width, int height);
  };
  const Case cases[] = {
      // Cells of 221 x 110 pixels, each with walls on both upper faces; the vectors of
      // neighbouring cells cross each other and the walls between them, one is cut to MaxScale.
      {"vectors", ImageSurface::kDesignClientWidth, ImageSurface::kDesignClientHeight, 11,
       [](int, int, int, int) { return true; }},
      // So low a picture that each label reaches into the swatch below it.
      {"legend", 300, 150, 1,
       [](int x, int y, int w, int h) {
         for (int i = 0; i <= 10; ++i) {
           const double top = (i + 1.5) / 13 * h + 25;
           if (x >= w - 96 && x <= w - 24 && y >= top + 1 && y <= top + 0.5 / 13 * h - 1) {
             return true;
           }
         }
         return false;
       }},
  };
  for (const Case& c : cases) {
    Model m = testing::MakeSetUpModel({3, 2});
    TempDir dir;
    m.DirPath = dir.Path();
    m.DispQuantity = static_cast<int16_t>(c.quantity);
    if (c.quantity == 11) {
      m.MinScale = 1;
      m.MaxScale = 220;
      const float velocities[][2] = {{0.45f, 0.25f}, {-0.45f, 0.22f}, {0, 0},
                                     {0.45f, -0.2f}, {-0.4f, -0.22f}, {0, 0}};
      for (int32_t n = 1; n <= m.nCells; ++n) {
        m.Vel(1, n) = velocities[n - 1][0];
        m.Vel(2, n) = velocities[n - 1][1];
        m.WV(1, n) = 1;
        m.WV(2, n) = 1;
      }
    }
    ImageSurface haloed(c.width, c.height);
    BareSurface bare(c.width, c.height);
    for (Surface* surface : {static_cast<Surface*>(&haloed), static_cast<Surface*>(&bare)}) {
      Model drawn = m;
      RecordingPort port;
      port.picture = surface;
      RenderSlice(drawn, port);
    }
    const QImage& with = haloed.Image();
    const QImage& without = bare.Image();
    ASSERT_EQ(with.size(), without.size()) << c.name;
    int kept = 0;
    int changed = 0;
    int halo = 0;
    for (int y = 0; y < with.height(); ++y) {
      for (int x = 0; x < with.width(); ++x) {
        const Rgb drawn = ToRgb(without.pixel(x, y));
        if (drawn == ImageSurface::kBackground) {
          halo += ToRgb(with.pixel(x, y)) != drawn;
        } else if (c.kept(x, y, with.width(), with.height())) {
          ++kept;
          changed += ToRgb(with.pixel(x, y)) != drawn;
        }
      }
    }
    EXPECT_GT(kept, 500) << c.name;
    EXPECT_GT(halo, 100) << c.name;
    EXPECT_EQ(changed, 0) << c.name;
  }
}

TEST(PictureContrast, PngPicturesOfOneSecondKeepTheirNamesApart) {
  Export e;
  ExportPicture(e.m, e.port, 0);
  ExportPicture(e.m, e.port, 0);
  EXPECT_FALSE(e.Saved("duct_20260305_143015.png").isNull());
  EXPECT_FALSE(e.Saved("duct_20260305_143015_2.png").isNull());
  EXPECT_TRUE(e.port.messages.empty());
}

}  // namespace
}  // namespace dravik
