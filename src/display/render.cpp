#include "display/render.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/quantities.h"
#include "model/text_format.h"
#include "persistence/atomic_file.h"
#include "persistence/write_failure.h"

namespace dravik {
namespace {

constexpr Rgb kTitleColor{0, 0, 128};
constexpr Rgb kWallColor{0, 0, 255};
constexpr Rgb kVectorColor{0, 255, 255};

// Layout of the picture, in pixels. The map lies between the left and top margins and the legend
// strip at the right edge; its fit leaves a little more room at the bottom than the drawing
// limit does. Legend and label heights are thirteenths of the picture height.
constexpr double kLeftMargin = 5;
constexpr double kTopMargin = 25;
constexpr double kLegendStrip = 120;
constexpr double kFitBottomReserve = 15;
constexpr double kBottomMargin = 5;
constexpr double kThirteenth = 1.0 / 13.0;
constexpr int kLegendSteps = 10;

// Components named by the component label, two characters each.
constexpr std::string_view kComponentNames = " X Y Zd4";

// Stands in for the picture when the port has none: draws nothing, has no size.
class NoPicture final : public Surface {
 public:
  void Place(float, float, float, float) override {}
  float DrawWidth() const override { return 0; }
  float DrawHeight() const override { return 0; }
  float ClientWidth() const override { return 0; }
  float ClientHeight() const override { return 0; }
  void SetColor(Rgb) override {}
  void SetLineWidth(int) override {}
  void SetFontSize(float) override {}
  void SetBold(bool) override {}
  void SetTextPosition(float, float) override {}
  void PrintLine(std::string_view) override {}
  void FillRect(float, float, float, float) override {}
  void Line(float, float, float, float) override {}
  void Clear() override {}
  void SetPersistent(bool) override {}
  bool SaveImage(const std::string&) override { return false; }
  void ShowWindow() override {}
};

// A raw channel value limited to 0..255 with its fraction dropped; not a number gives 0.
uint8_t Channel(double raw) {
  if (!(raw > 0)) return 0;
  if (raw >= 255) return 255;
  return static_cast<uint8_t>(raw);
}

// Whole part (floor) of a pixel coordinate, kept as a floating-point number so that a huge scale
// never overflows an integer.
double Int(double x) {
  return std::floor(x);
}

// "(" + the name of component k + ")": "( X)" .. "(d4)", "()" beyond the fourth.
std::string ComponentLabel(int k) {
  const std::size_t start = 2 * static_cast<std::size_t>(k - 1);
  const std::string_view name =
      start < kComponentNames.size() ? kComponentNames.substr(start, 2) : std::string_view();
  std::string label(1, '(');
  label.append(name);
  label.push_back(')');
  return label;
}

bool HasComponentLabel(int quantity) {
  return quantity == kVelocity || quantity == kStdVelocity || quantity == kConductiveStep ||
         quantity == kGridCoordinate;
}

// Shows a selection problem unless it is the one shown last.
void NoteSelectionProblem(Model& m, UserPort& port, const std::string& problem) {
  if (problem == m.Notices.selectionProblem) return;
  m.Notices.selectionProblem = problem;
  port.Message(problem);
}

bool StructureIsSetUp(const Model& m) {
  const std::size_t dims = static_cast<std::size_t>(m.nDim);
  if (m.nDim < 1 || m.nCells < 1) return false;
  if (m.DimSize.size() <= dims || m.DimSlice.size() <= dims || m.DimZoom.size() <= dims ||
      m.DimOffset.size() <= dims || m.Stride.size() <= dims + 1) {
    return false;
  }
  for (int k = 1; k <= m.nDim + 1; ++k) {
    if (m.Stride[k] <= 0) return false;
  }
  if (m.Stride[m.nDim + 1] != m.nCells) return false;
  const std::size_t cells = static_cast<std::size_t>(m.nCells) + 1;
  return m.TT.size() == cells && m.RH.size() == cells && m.Pos.Contains(1, m.nCells) &&
         m.Pos.Contains(m.nDim, m.nCells) && m.DD.Contains(m.nDim, m.nCells) &&
         m.Vel.Contains(m.nDim, m.nCells) && m.WV.Contains(m.nDim, m.nCells);
}

}  // namespace

Rgb ValueColor(float v, float minScale, float maxScale) {
  const double x = v;
  const double lo = minScale;
  const double hi = maxScale;
  const double span = hi - lo;
  return {Channel((3 * x - 3 * lo) / span * 255), Channel((3 * x - 2 * lo - hi) / span * 255),
          Channel((3 * x - lo - 2 * hi) / span * 255)};
}

Rgb LegendColor(float f) {
  const double x = f;
  return {Channel(x * 3 * 255), Channel((x * 3 - 1) * 255), Channel((x * 3 - 2) * 255)};
}

double RelativeLuminance(Rgb c) {
  const auto linear = [](uint8_t channel) {
    const double v = channel / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double ContrastRatio(Rgb a, Rgb b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb HaloColor(Rgb c) {
  constexpr Rgb kBlack{0, 0, 0};
  constexpr Rgb kWhite{255, 255, 255};
  return ContrastRatio(c, kBlack) >= ContrastRatio(c, kWhite) ? kBlack : kWhite;
}

std::string SliceSelectionProblem(const Model& m) {
  if (!StructureIsSetUp(m)) return "Nothing drawn: the cell structure has not been set up";
  if (m.DispQuantity < 1 || m.DispQuantity > kQuantityCount) {
    return "Nothing drawn: there is no quantity number " + FormatWhole(m.DispQuantity);
  }
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  if (c < 1 || c > m.nDim || m.DimSlice[c] != -2) {
    return "Nothing drawn: no dimension is chosen as Columns";
  }
  if (r < 1 || r > m.nDim || m.DimSlice[r] != -1) {
    return "Nothing drawn: no dimension is chosen as Rows";
  }
  for (int d = 1; d <= m.nDim; ++d) {
    if (d == c || d == r) continue;
    const int slice = m.DimSlice[d];
    if (slice == -2) return "Nothing drawn: more than one dimension is chosen as Columns";
    if (slice == -1) return "Nothing drawn: more than one dimension is chosen as Rows";
    if (slice < 0 || slice >= m.DimSize[d]) {
      return "Nothing drawn: Slice " + FormatWhole(slice) + " lies outside dimension " +
             FormatWhole(d) + ", which has the slices 0 to " + FormatWhole(m.DimSize[d] - 1);
    }
  }
  return {};
}

void RenderSlice(Model& m, UserPort& port) {
  if (m.RH.empty() || m.RH[0] <= 0) return;

  if (std::string problem = SliceSelectionProblem(m); !problem.empty()) {
    NoteSelectionProblem(m, port, problem);
    return;
  }
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  const int quantity = m.DispQuantity;

  if (m.DimZoom[c] <= 0) m.DimZoom[c] = 1;
  if (m.DimZoom[r] <= 0) m.DimZoom[r] = 1;

  // The extents reach to the start of the last cell along each dimension; its own size and the
  // offset are left out.
  const float width = ToSingle(static_cast<double>(m.Pos(c, m.nCells)) * m.DimZoom[c]);
  const float height = ToSingle(static_cast<double>(m.Pos(r, m.nCells)) * m.DimZoom[r]);
  if (width == 0) {
    NoteSelectionProblem(
        m, port, "Nothing drawn: the slice has no extent along dimension " + FormatWhole(c));
    return;
  }
  if (height == 0) {
    NoteSelectionProblem(
        m, port, "Nothing drawn: the slice has no extent along dimension " + FormatWhole(r));
    return;
  }
  m.Notices.selectionProblem.clear();

  NoPicture noPicture;
  Surface& pic = port.Picture() ? *port.Picture() : noPicture;

  pic.SetColor(kTitleColor);
  pic.Place(0, 0, pic.ClientWidth(), pic.ClientHeight());
  const double sw = pic.DrawWidth();
  const double sh = pic.DrawHeight();
  const double fh = pic.ClientHeight();
  const double mapRight = sw - kLegendStrip;
  const double mapBottom = sh - kBottomMargin;

  const float scale = ToSingle(
      std::min((mapRight - kLeftMargin) / width, (sh - kFitBottomReserve - kTopMargin) / height));

  // Title, then the quantity label and the component label in the legend strip.
  pic.SetTextPosition(ToSingle(mapRight / 2), 5);
  pic.SetFontSize(12);
  pic.SetBold(true);
  pic.PrintLine(m.GraphTitle);

  const float labelX = ToSingle(mapRight + 12);
  const float labelY = ToSingle(0.2 * kThirteenth * fh + kTopMargin);
  pic.SetTextPosition(labelX, labelY);
  pic.SetFontSize(10);
  pic.SetBold(true);
  pic.PrintLine(QuantityName(quantity));

  if (HasComponentLabel(quantity)) {
    pic.SetTextPosition(labelX, ToSingle(labelY + 0.5 * kThirteenth * fh));
    if (m.DispComponent > 0) pic.PrintLine(ComponentLabel(m.DispComponent));
  }
  pic.SetFontSize(8);
  pic.SetBold(false);

  // Legend: eleven swatches from the bottom of the scale (top, black) to its top (white), each
  // labelled with its value in the swatch's colour.
  if (quantity != kVectorPlot) {
    const float x1 = ToSingle(mapRight + kLegendStrip * 0.2);
    const float x2 = ToSingle(mapRight + kLegendStrip * 0.8);
    for (int i = 0; i <= kLegendSteps; ++i) {
      const float f = ToSingle(static_cast<double>(i) / kLegendSteps);
      const float y1 = ToSingle((i + 1.5) * kThirteenth * sh + kTopMargin);
      const float y2 = ToSingle(y1 + 0.5 * kThirteenth * sh);
      const Rgb color = LegendColor(f);
      pic.SetColor(color);
      pic.FillRect(x1, y1, x2, y2);
      const float label = ToSingle((static_cast<double>(m.MaxScale) - m.MinScale) * f + m.MinScale);
      pic.SetTextPosition(x1, ToSingle(y2 + 0.1 * kThirteenth * sh));
      pic.SetHalo(true, HaloColor(color));
      pic.PrintLine(FormatMessage(label));
      pic.SetHalo(false, color);
    }
  }

  const std::string path = JoinPath(m.DirPath, m.OutName);
  std::string table;

  // The vector lines do not cover an earlier drawing, so the vector plot starts from a blank
  // picture (which also removes the labels just printed).
  if (quantity == kVectorPlot) pic.Clear();

  // Cells of the other dimensions lie in the chosen slice.
  int64_t sliceBase = 1;
  for (int d = 1; d <= m.nDim; ++d) {
    if (d != c && d != r) sliceBase += static_cast<int64_t>(m.DimSlice[d]) * m.Stride[d];
  }

  const double zoomC = m.DimZoom[c];
  const double zoomR = m.DimZoom[r];
  const Rgb vectorHalo = HaloColor(kVectorColor);
  for (int32_t row = 0; row < m.DimSize[r]; ++row) {
    for (int32_t col = 0; col < m.DimSize[c]; ++col) {
      const auto n = static_cast<int32_t>(sliceBase + static_cast<int64_t>(col) * m.Stride[c] +
                                          static_cast<int64_t>(row) * m.Stride[r]);
      const float v = quantity == kVectorPlot ? 0.0f : QuantityValue(m, quantity, n);

      table += CellCoord(m, n, c) == 0 ? kCrLf : std::string_view("\t");
      AppendData(table, v);

      // The cell box in model units, then in pixels; neighbouring boxes leave a one-pixel line
      // of background between them.
      const float x0 = ToSingle((static_cast<double>(m.Pos(c, n)) - m.DimOffset[c]) * zoomC);
      const float y0 = ToSingle((static_cast<double>(m.Pos(r, n)) - m.DimOffset[r]) * zoomR);
      const float x1 = ToSingle(static_cast<double>(m.DD(c, n)) * zoomC + x0);
      const float y1 = ToSingle(static_cast<double>(m.DD(r, n)) * zoomR + y0);
      const float left = ToSingle(Int(static_cast<double>(x0) * scale + 0.5) + 1 + kLeftMargin);
      const float top = ToSingle(Int(static_cast<double>(y0) * scale + 0.5) + 1 + kTopMargin);
      const float right = ToSingle(Int(static_cast<double>(x1) * scale + 0.5) - 1 + kLeftMargin);
      const float bottom = ToSingle(Int(static_cast<double>(y1) * scale + 0.5) - 1 + kTopMargin);
      const bool inside =
          left >= kLeftMargin && right <= mapRight && top >= kTopMargin && bottom <= mapBottom;

      if (quantity != kVectorPlot) {
        if (inside) {
          pic.SetLineWidth(1);
          pic.SetColor(ValueColor(v, m.MinScale, m.MaxScale));
          pic.FillRect(left, top, right, bottom);
        }
      } else {
        // MinScale divides the velocity and MaxScale is the longest line in pixels.
        if (m.MinScale <= 0) m.MinScale = 1;
        if (m.MaxScale <= 0) m.MaxScale = 1;
        float vx = ToSingle(static_cast<double>(scale) * m.Vel(c, n) * zoomC / m.MinScale);
        float vy = ToSingle(static_cast<double>(scale) * m.Vel(r, n) * zoomR / m.MinScale);
        const float length =
            ToSingle(std::sqrt(static_cast<double>(vx) * vx + static_cast<double>(vy) * vy));
        if (length <= m.MaxScale) {
          pic.SetLineWidth(1);
        } else {
          // Cut to MaxScale pixels; the wider line marks the cut.
          vx = ToSingle(static_cast<double>(m.MaxScale) * vx / length);
          vy = ToSingle(static_cast<double>(m.MaxScale) * vy / length);
          pic.SetLineWidth(2);
        }
        const float cx = ToSingle((static_cast<double>(right) + left) / 2);
        const float cy = ToSingle((static_cast<double>(bottom) + top) / 2);
        const float ex = ToSingle(static_cast<double>(cx) + vx);
        const float ey = ToSingle(static_cast<double>(cy) + vy);
        if (cx >= kLeftMargin && ex <= mapRight && cy >= kTopMargin && ey <= mapBottom) {
          pic.SetColor(kVectorColor);
          pic.SetHalo(true, vectorHalo);
          pic.Line(cx, cy, ex, ey);
          pic.SetHalo(false, kVectorColor);
        }
      }

      // Walls on the upper faces of the cell along the columns and along the rows.
      if (m.WV(c, n) > 0 && inside) {
        pic.SetLineWidth(2);
        pic.SetColor(kWallColor);
        pic.Line(right + 1, top - 1, right + 1, bottom + 1);
      }
      if (m.WV(r, n) > 0 && inside) {
        pic.SetLineWidth(2);
        pic.SetColor(kWallColor);
        pic.Line(left - 1, bottom + 1, right + 1, bottom + 1);
      }
    }
  }

  pic.ShowWindow();

  // Replaced whole, so that a full disk or a crash never leaves a partial table.
  const std::optional<FileFailure> failure = ReplaceFileWith(path, table);
  m.Notices.outFileFailed = failure.has_value();
  if (failure) ReportWriteFailure(m, port, path, *failure);
}

}  // namespace dravik
