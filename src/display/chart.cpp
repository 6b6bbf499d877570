/*
 * Turns a chart into Surface calls in two stages: first a layout in pixels is computed without
 * drawing anything, then the drawing reads every position from it. The finite values of all series
 * set the ranges, the ranges set the ticks, and the ticks set both the margins and the scale of X
 * and Y. Text sizes are estimates from character counts, so layout and drawing must use the same
 * helpers and font sizes to stay aligned. The surface keeps colour, line width and font between
 * calls, so the order of the setters matters. Later shapes cover earlier ones: background, grid,
 * frame, series, legend.
 */
#include "display/chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/text_format.h"

namespace dravik {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};
constexpr Rgb kGrid{225, 225, 225};
constexpr float kTitlePoints = 12;
constexpr float kTextPoints = 9;

// Pixels of one character and of one line of text at `points`, at 96 dots per inch: an estimate
// wide enough for the sans-serif faces, since the surface does not measure text.
double CharWidth(float points) {
  // At 9 points this is 12 pixels times 0.62, or 7.44 pixels a character; a line of the same text
  // is 15 pixels high.
  return points * 96.0 / 72.0 * 0.62;
}
double LineHeight(float points) {
  return points * 96.0 / 72.0 * 1.25;
}
double TextWidth(const std::string& text, float points) {
  return static_cast<double>(text.size()) * CharWidth(points);
}

// Values next to zero, negative zero included, are written as plain zero.
std::string TickText(double v) {
  return FormatGeneral(std::abs(v) < 1e-300 ? 0.0 : v, 6);
}

// Widens lo and hi in place. If no value is finite they stay as passed, which ChartTicks
// recognises by lo > hi.
void Bounds(const std::vector<double>& values, double& lo, double& hi) {
  for (double v : values) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
}

// A line between two points laid out in double precision.
void Segment(Surface& s, double x1, double y1, double x2, double y2) {
  s.Line(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
         static_cast<float>(y2));
}

// The four sides of a box.
void Frame(Surface& s, double left, double top, double right, double bottom) {
  Segment(s, left, top, right, top);
  Segment(s, right, top, right, bottom);
  Segment(s, right, bottom, left, bottom);
  Segment(s, left, bottom, left, top);
}

// Sets size and weight on every call but not the colour, which the caller must have chosen.
void Print(Surface& s, double x, double y, const std::string& text, float points, bool bold) {
  s.SetFontSize(points);
  s.SetBold(bold);
  s.SetTextPosition(static_cast<float>(x), static_cast<float>(y));
  s.PrintLine(text);
}

}  // namespace

std::vector<double> ChartTicks(double lo, double hi, int target) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) {
    lo = 0;
    hi = 1;
  }
  // Without this widening a constant series would give a step of zero and a division by it. A
  // constant 5 becomes 4.5 to 5.5, a constant 0 becomes -1 to 1.
  if (hi - lo <= std::abs(hi) * 1e-12) {
    const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  const double raw = (hi - lo) / std::max(target, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  // Takes the first step not below raw. For 0 to 7 with target 6, raw is 1.17 and power is 1, so
  // the step is 2 and the ticks run 0, 2, 4, 6, 8.
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  const double first = std::floor(lo / step);
  const double last = std::ceil(hi / step);
  std::vector<double> ticks;
  // Multiplying a whole index by the step keeps rounding errors from adding up along the axis.
  for (double k = first; k <= last; ++k) ticks.push_back(k * step);
  return ticks;
}

// Needs two different end ticks, which ChartTicks provides by widening a degenerate range.
double ChartLayout::X(double value) const {
  return left + (value - xTicks.front()) / (xTicks.back() - xTicks.front()) * (right - left);
}

// Subtracts from the bottom because pixel rows count downwards while values grow upwards.
double ChartLayout::Y(double value) const {
  return bottom - (value - yTicks.front()) / (yTicks.back() - yTicks.front()) * (bottom - top);
}

ChartLayout LayOutChart(const Chart& chart, double width, double height) {
  // The ranges start inverted, so the first finite value replaces both ends.
  double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo;
  double yLo = xLo, yHi = -xLo;
  for (const ChartSeries& s : chart.series) {
    Bounds(s.x, xLo, xHi);
    Bounds(s.y, yLo, yHi);
  }
  ChartLayout layout;
  // The ticks come first because the left margin depends on the width of their texts.
  layout.xTicks = ChartTicks(xLo, xHi, 8);
  layout.yTicks = ChartTicks(yLo, yHi, 6);
  // Room on the left for the widest value of the vertical axis, at the top for the title and the
  // axis label, at the bottom for the values and the label of the horizontal axis, and on the
  // right for the legend, so that it never hides a line.
  double labelWidth = 0;
  for (double v : layout.yTicks)
    labelWidth = std::max(labelWidth, TextWidth(TickText(v), kTextPoints));
  const double line = LineHeight(kTextPoints);
  layout.left = std::ceil(12 + labelWidth + 6);
  layout.top = std::ceil(10 + LineHeight(kTitlePoints) + line + 8);
  double nameWidth = 0;
  for (const ChartSeries& s : chart.series) {
    nameWidth = std::max(nameWidth, TextWidth(s.name, kTextPoints));
  }
  // The 36 pixels are the 30 before a name, which hold its line sample, and 6 after it. At width
  // 800 a longest name of 5 characters puts the legend at 714 and the plot's right edge at 698.
  layout.legendLeft = std::floor(width - 12 - (chart.series.empty() ? 0 : nameWidth + 36));
  layout.right = std::floor(layout.legendLeft - 16);
  // Two text lines fit below the plot: the tick values, then the axis label.
  layout.bottom = std::floor(height - 12 - 2 * line - 6);
  return layout;
}

Rgb SeriesColor(std::size_t i) {
  static constexpr Rgb kColors[] = {{31, 119, 180}, {214, 39, 40}, {44, 160, 44},   {148, 103, 189},
                                    {255, 127, 14}, {140, 86, 75}, {227, 119, 194}, {127, 127, 127},
                                    {188, 189, 34}, {23, 190, 207}};
  return kColors[i % std::size(kColors)];
}

void DrawChart(Surface& s, const Chart& chart) {
  const double width = s.DrawWidth();
  const double height = s.DrawHeight();
  const ChartLayout l = LayOutChart(chart, width, height);
  const double line = LineHeight(kTextPoints);

  s.SetColor(kWhite);
  s.FillRect(0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1));

  // Grid and tick values.
  s.SetLineWidth(1);
  for (double v : l.xTicks) {
    const double x = l.X(v);
    s.SetColor(kGrid);
    Segment(s, x, l.top, x, l.bottom);
    s.SetColor(kInk);
    Segment(s, x, l.bottom, x, l.bottom + 4);
    const std::string text = TickText(v);
    Print(s, x - TextWidth(text, kTextPoints) / 2, l.bottom + 6, text, kTextPoints, false);
  }
  for (double v : l.yTicks) {
    const double y = l.Y(v);
    s.SetColor(kGrid);
    Segment(s, l.left, y, l.right, y);
    s.SetColor(kInk);
    Segment(s, l.left - 4, y, l.left, y);
    const std::string text = TickText(v);
    Print(s, l.left - 6 - TextWidth(text, kTextPoints), y - line / 2, text, kTextPoints, false);
  }

  // The frame, the title and the axis labels.
  s.SetColor(kInk);
  // Drawn after the grid, since the grid lines of the first and last ticks fall on the frame's
  // sides.
  Frame(s, l.left, l.top, l.right, l.bottom);
  Print(s, (width - TextWidth(chart.title, kTitlePoints)) / 2, 8, chart.title, kTitlePoints, true);
  Print(s, 12, l.top - line - 4, chart.yLabel, kTextPoints, true);
  Print(s, (l.left + l.right - TextWidth(chart.xLabel, kTextPoints)) / 2, l.bottom + 8 + line,
        chart.xLabel, kTextPoints, true);

  // The series, then their legend beside the plot.
  s.SetLineWidth(2);
  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    const ChartSeries& series = chart.series[i];
    s.SetColor(SeriesColor(i));
    // With lists of unequal length, the surplus values have no partner and are not drawn.
    const std::size_t n = std::min(series.x.size(), series.y.size());
    for (std::size_t j = 1; j < n; ++j) {
      const double xa = series.x[j - 1], ya = series.y[j - 1], xb = series.x[j], yb = series.y[j];
      // One bad point drops both segments that touch it, leaving a gap rather than a bridge across
      // it.
      if (!std::isfinite(xa) || !std::isfinite(ya) || !std::isfinite(xb) || !std::isfinite(yb)) {
        continue;
      }
      Segment(s, l.X(xa), l.Y(ya), l.X(xb), l.Y(yb));
    }
    // A single point has no segment, so a small square marks it.
    if (n == 1 && std::isfinite(series.x[0]) && std::isfinite(series.y[0])) {
      const double x = l.X(series.x[0]), y = l.Y(series.y[0]);
      s.FillRect(static_cast<float>(x - 2), static_cast<float>(y - 2), static_cast<float>(x + 2),
                 static_cast<float>(y + 2));
    }
  }
  if (chart.series.empty()) return;
  const double boxLeft = l.legendLeft;
  const double boxRight = width - 12;
  const double boxTop = l.top;
  // The 6 pixels are split into 3 above the first name and 3 below the last; three names need 51
  // pixels.
  const double boxBottom = boxTop + 6 + line * static_cast<double>(chart.series.size());
  s.SetLineWidth(1);
  s.SetColor(kInk);
  Frame(s, boxLeft, boxTop, boxRight, boxBottom);
  for (std::size_t i = 0; i < chart.series.size(); ++i) {
    const double y = boxTop + 3 + line * static_cast<double>(i);
    s.SetLineWidth(2);
    s.SetColor(SeriesColor(i));
    Segment(s, boxLeft + 6, y + line / 2, boxLeft + 26, y + line / 2);
    s.SetColor(kInk);
    Print(s, boxLeft + 30, y, chart.series[i].name, kTextPoints, false);
  }
}

}  // namespace dravik
