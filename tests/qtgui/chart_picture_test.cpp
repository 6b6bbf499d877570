// Charts drawn on the Qt image and saved as PNG.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <cmath>

#include "display/chart.h"
#include "qtgui/image_surface.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

int PixelsOf(const QImage& image, Rgb c) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == qRgb(c.r, c.g, c.b);
  }
  return n;
}

TEST(ChartPicture, SavesAPngWithEverySeriesInItsColour) {
  Chart chart{"tube temperature", "time [s]", "Temperature [C]", {}};
  ChartSeries rising{"probe (1 0)", {}, {}};
  ChartSeries falling{"probe (2 1)", {}, {}};
  for (int i = 0; i <= 40; ++i) {
    rising.x.push_back(i * 0.025);
    rising.y.push_back(20 + 5 * std::sin(i * 0.2));
    falling.x.push_back(i * 0.025);
    falling.y.push_back(30 - 0.25 * i);
  }
  chart.series = {rising, falling};
  testing::TempDir dir;
  ASSERT_TRUE(SaveChartPicture(chart, 640, 400, dir.File("chart.png")));
  QImageReader reader(QString::fromStdString(dir.File("chart.png")));
  EXPECT_EQ(reader.format(), "png");
  const QImage image = reader.read();
  EXPECT_EQ(image.width(), 640);
  EXPECT_EQ(image.height(), 400);
  EXPECT_GT(PixelsOf(image, SeriesColor(0)), 300);  // the line and its legend sample
  EXPECT_GT(PixelsOf(image, SeriesColor(1)), 300);
  EXPECT_FALSE(SaveChartPicture(chart, 640, 400, dir.File("missing/chart.png")));
}

}  // namespace
}  // namespace dravik
