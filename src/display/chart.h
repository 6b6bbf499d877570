// Line charts of series over time (probe series, spectra), laid out here and drawn through the
// Surface, so the core needs no graphics library: a white plot with a frame, "nice" ticks with
// their values, axis labels, a title and a legend of the series' names.
#pragma once

#include <string>
#include <vector>

#include "display/surface.h"

namespace dravik {

struct ChartSeries {
  std::string name;
  std::vector<double> x, y;  // points in order; a value that is not finite breaks the line
};

struct Chart {
  std::string title;
  std::string xLabel;  // with its unit, "time [s]"
  std::string yLabel;
  std::vector<ChartSeries> series;
};

// Tick values at a step of 1, 2 or 5 times a power of ten, from the last tick at or below `lo`
// to the first at or above `hi`, with about `target` steps between them. An empty or
// degenerate range is widened around its value first.
std::vector<double> ChartTicks(double lo, double hi, int target);

// Where the plot area lies and which values its edges show.
struct ChartLayout {
  double left = 0, top = 0, right = 0, bottom = 0;  // plot area, pixels
  double legendLeft = 0;                            // the legend's strip, right of the plot
  std::vector<double> xTicks, yTicks;               // the first and last are the edges
  double X(double value) const;                     // value to pixel
  double Y(double value) const;
};
ChartLayout LayOutChart(const Chart& chart, double width, double height);

// The colour of series i: ten colours apart from each other and from white, then repeated.
Rgb SeriesColor(std::size_t i);

// Draws the chart over the whole drawing area of the surface.
void DrawChart(Surface& surface, const Chart& chart);

}  // namespace dravik
