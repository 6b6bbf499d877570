/*
 * Checks tick selection and plotted geometry for charts. One test compares tick lists with
 * expected ones; the other draws a series on a recording surface, then lays out the same chart
 * separately and searches the recorded calls for lines at that layout's positions. Both steps must
 * use the same 600 x 400 size, or the positions would not match.
 */
#include "display/chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "support/recording_surface.h"

namespace dravik {
namespace {

TEST(ChartTicks, StepsOfOneTwoOrFiveCoverTheRange) {
  struct Case {
    double lo, hi;
    std::vector<double> ticks;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0, 1, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
      {0.3, 9.7, {0, 2, 4, 6, 8, 10}},
      {-12, 37, {-20, -10, 0, 10, 20, 30, 40}},
      // One value: widened by a tenth each way, to 91170..111430.
      {101300, 101300, {90000, 95000, 100000, 105000, 110000, 115000}},
      {0, 0, {-1, -0.5, 0, 0.5, 1}},
      {nan, 1, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
  };
  for (const Case& c : cases) {
    // The 5 is not a cap on the count: -12..37 expects seven ticks.
    const std::vector<double> ticks = ChartTicks(c.lo, c.hi, 5);
    // Stops here on a size mismatch, since the loop indexes both lists by the length of the first.
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo << ".." << c.hi;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      // The added 1 keeps a tolerance of 1e-9 at tick 0; at 100000 it grows to about 1e-4.
      EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9 * (1 + std::abs(c.ticks[i]))) << c.lo << ".." << c.hi;
    }
  }
}

TEST(DrawChart, SeriesRunFromCornerToCornerOfThePlot) {
  Chart chart{"t", "time [s]", "Pressure [Pa]", {{"probe (0)", {0, 5, 10}, {0, 2.5, 5}}}};
  testing::RecordingSurface surface(600, 400);
  surface.Place(0, 0, 600, 400);
  DrawChart(surface, chart);
  const ChartLayout l = LayOutChart(chart, 600, 400);
  EXPECT_EQ(l.xTicks.front(), 0);
  EXPECT_EQ(l.xTicks.back(), 10);
  EXPECT_EQ(l.yTicks.back(), 5);
  EXPECT_LT(l.left, l.right);
  EXPECT_LT(l.top, l.bottom);
  EXPECT_LE(l.right, 600);
  EXPECT_LE(l.bottom, 400);
  const auto has = [&](const std::string& call) {
    return std::find(surface.calls.begin(), surface.calls.end(), call) != surface.calls.end();
  };
  const auto line = [](double x1, double y1, double x2, double y2) {
    return "line " + FormatMessage(static_cast<float>(x1)) + " " +
           FormatMessage(static_cast<float>(y1)) + " " + FormatMessage(static_cast<float>(x2)) +
           " " + FormatMessage(static_cast<float>(y2));
  };
  // The middle sample (5, 2.5) is half of both ranges, so it belongs at the plot's centre.
  const double midX = (l.left + l.right) / 2;
  const double midY = (l.top + l.bottom) / 2;
  EXPECT_TRUE(has(line(l.left, l.bottom, midX, midY)));
  EXPECT_TRUE(has(line(midX, midY, l.right, l.top)));
  EXPECT_TRUE(has("print Pressure [Pa]"));
  EXPECT_TRUE(has("print time [s]"));
  EXPECT_TRUE(has("print probe (0)"));
}

}  // namespace
}  // namespace dravik
