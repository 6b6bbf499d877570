#include "display/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "display/quantities.h"
#include "io/atomic_file.h"
#include "io/write_failure.h"
#include "model/text_format.h"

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

constexpr std::string_view kNotSetUp = "Nothing drawn: the cell structure has not been set up";

// The shape has positive strides ending at nCells, and the settings' per-dimension lists cover it.
bool ShapeIsSetUp(const Model& settings, const GridShape& shape) {
  const std::size_t dims = static_cast<std::size_t>(shape.nDim);
  if (shape.nDim < 1 || shape.nCells < 1) return false;
  if (shape.dimSize.size() <= dims || settings.DimSlice.size() <= dims ||
      settings.DimZoom.size() <= dims || settings.DimOffset.size() <= dims ||
      shape.stride.size() <= dims + 1) {
    return false;
  }
  for (int k = 1; k <= shape.nDim + 1; ++k) {
    if (shape.stride[k] <= 0) return false;
  }
  return shape.stride[shape.nDim + 1] == shape.nCells;
}

// The per-cell arrays that a drawing reads are allocated for m's cells.
bool CellArraysFit(const Model& m) {
  const std::size_t cells = static_cast<std::size_t>(m.nCells) + 1;
  return m.TT.size() == cells && m.RH.size() == cells && m.Pos.Contains(1, m.nCells) &&
         m.Pos.Contains(m.nDim, m.nCells) && m.DD.Contains(m.nDim, m.nCells) &&
         m.Vel.Contains(m.nDim, m.nCells) && m.WV.Contains(m.nDim, m.nCells);
}

// Where the map lies on the picture and how large a model unit is drawn on it.
struct SliceLayout {
  double sw = 0;  // drawing width
  double sh = 0;  // drawing height
  double fh = 0;  // client height
  double mapRight = 0;
  double mapBottom = 0;
  float scale = 0;  // pixels per zoomed model unit
};

// The title, then the quantity label and the component label in the legend strip; ends with the
// font of the legend labels.
void DrawTitle(Surface& pic, const Model& m, const SliceLayout& at, int16_t component) {
  pic.SetTextPosition(ToSingle(at.mapRight / 2), 5);
  pic.SetFontSize(12);
  pic.SetBold(true);
  pic.PrintLine(m.GraphTitle);

  const float labelX = ToSingle(at.mapRight + 12);
  const float labelY = ToSingle(0.2 * kThirteenth * at.fh + kTopMargin);
  pic.SetTextPosition(labelX, labelY);
  pic.SetFontSize(10);
  pic.SetBold(true);
  pic.PrintLine(QuantityName(m.DispQuantity));

  if (HasComponentLabel(m.DispQuantity)) {
    pic.SetTextPosition(labelX, ToSingle(labelY + 0.5 * kThirteenth * at.fh));
    if (component > 0) pic.PrintLine(ComponentLabel(component));
  }
  pic.SetFontSize(8);
  pic.SetBold(false);
}

// Where legend step i lies: its swatch's corners, its colour, and its label's position and text.
struct LegendStep {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Rgb color;
  float labelY = 0;
  std::string label;
};

LegendStep LegendStepOf(const Model& m, const SliceLayout& at, int i) {
  LegendStep step;
  const float f = ToSingle(static_cast<double>(i) / kLegendSteps);
  step.x1 = ToSingle(at.mapRight + kLegendStrip * 0.2);
  step.x2 = ToSingle(at.mapRight + kLegendStrip * 0.8);
  step.y1 = ToSingle((i + 1.5) * kThirteenth * at.sh + kTopMargin);
  step.y2 = ToSingle(step.y1 + 0.5 * kThirteenth * at.sh);
  step.color = LegendColor(f);
  step.labelY = ToSingle(step.y2 + 0.1 * kThirteenth * at.sh);
  step.label =
      FormatMessage(ToSingle((static_cast<double>(m.MaxScale) - m.MinScale) * f + m.MinScale));
  return step;
}

// Eleven swatches from the bottom of the scale (top, black) to its top (white), each labelled
// with its value in the swatch's colour. The labels' halos come first, in a pass of their own,
// so that a halo never covers a swatch or another label.
void DrawLegend(Surface& pic, const Model& m, const SliceLayout& at) {
  for (int i = 0; i <= kLegendSteps; ++i) {
    const LegendStep step = LegendStepOf(m, at, i);
    pic.TextHalo(step.x1, step.labelY, step.label, HaloColor(step.color));
  }
  for (int i = 0; i <= kLegendSteps; ++i) {
    const LegendStep step = LegendStepOf(m, at, i);
    pic.SetColor(step.color);
    pic.FillRect(step.x1, step.y1, step.x2, step.y2);
    pic.SetTextPosition(step.x1, step.labelY);
    pic.PrintLine(step.label);
  }
}

// A cell's box in pixels, and whether it lies inside the map.
struct CellBox {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool inside = false;
};

// The cell box in model units, then in pixels; neighbouring boxes leave a one-pixel line of
// background between them.
CellBox BoxOf(const Model& m, const SliceCell& cell, const SliceLayout& at) {
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  const double zoomC = m.DimZoom[c];
  const double zoomR = m.DimZoom[r];
  const float scale = at.scale;
  const float x0 = ToSingle((static_cast<double>(cell.posC) - m.DimOffset[c]) * zoomC);
  const float y0 = ToSingle((static_cast<double>(cell.posR) - m.DimOffset[r]) * zoomR);
  const float x1 = ToSingle(static_cast<double>(cell.ddC) * zoomC + x0);
  const float y1 = ToSingle(static_cast<double>(cell.ddR) * zoomR + y0);
  CellBox box;
  box.left = ToSingle(Int(static_cast<double>(x0) * scale + 0.5) + 1 + kLeftMargin);
  box.top = ToSingle(Int(static_cast<double>(y0) * scale + 0.5) + 1 + kTopMargin);
  box.right = ToSingle(Int(static_cast<double>(x1) * scale + 0.5) - 1 + kLeftMargin);
  box.bottom = ToSingle(Int(static_cast<double>(y1) * scale + 0.5) - 1 + kTopMargin);
  box.inside = box.left >= kLeftMargin && box.right <= at.mapRight && box.top >= kTopMargin &&
               box.bottom <= at.mapBottom;
  return box;
}

// The velocity of the cell as a line from the centre of its box, and whether it lies inside the
// map. MinScale divides the velocity and MaxScale is the longest line in pixels; both are raised
// to 1 from 0 or less. A line cut to MaxScale is 2 pixels wide, to mark the cut, otherwise 1.
struct VectorLine {
  float cx = 0, cy = 0, ex = 0, ey = 0;
  int width = 1;
  bool inside = false;
};

VectorLine VectorOf(Model& m, const SliceCell& cell, const CellBox& box, const SliceLayout& at) {
  const double zoomC = m.DimZoom[m.ColRowDim[0]];
  const double zoomR = m.DimZoom[m.ColRowDim[1]];
  if (m.MinScale <= 0) m.MinScale = 1;
  if (m.MaxScale <= 0) m.MaxScale = 1;
  float vx = ToSingle(static_cast<double>(at.scale) * cell.velC * zoomC / m.MinScale);
  float vy = ToSingle(static_cast<double>(at.scale) * cell.velR * zoomR / m.MinScale);
  const float length =
      ToSingle(std::sqrt(static_cast<double>(vx) * vx + static_cast<double>(vy) * vy));
  VectorLine line;
  if (!(length <= m.MaxScale)) {
    vx = ToSingle(static_cast<double>(m.MaxScale) * vx / length);
    vy = ToSingle(static_cast<double>(m.MaxScale) * vy / length);
    line.width = 2;
  }
  line.cx = ToSingle((static_cast<double>(box.right) + box.left) / 2);
  line.cy = ToSingle((static_cast<double>(box.bottom) + box.top) / 2);
  line.ex = ToSingle(static_cast<double>(line.cx) + vx);
  line.ey = ToSingle(static_cast<double>(line.cy) + vy);
  line.inside = line.cx >= kLeftMargin && line.ex <= at.mapRight && line.cy >= kTopMargin &&
                line.ey <= at.mapBottom;
  return line;
}

void DrawVector(Surface& pic, const VectorLine& line) {
  pic.SetLineWidth(line.width);
  if (!line.inside) return;
  pic.SetColor(kVectorColor);
  pic.Line(line.cx, line.cy, line.ex, line.ey);
}

// Walls on the upper faces of the cell along the columns and along the rows.
void DrawWalls(Surface& pic, const SliceCell& cell, const CellBox& box) {
  if (!box.inside) return;
  if (cell.wallC > 0) {
    pic.SetLineWidth(2);
    pic.SetColor(kWallColor);
    pic.Line(box.right + 1, box.top - 1, box.right + 1, box.bottom + 1);
  }
  if (cell.wallR > 0) {
    pic.SetLineWidth(2);
    pic.SetColor(kWallColor);
    pic.Line(box.left - 1, box.bottom + 1, box.right + 1, box.bottom + 1);
  }
}

// Every cell in drawing order, each whole before the next: its box in its value's colour, or its
// vector, then its walls. Where the drawings of neighbouring cells meet, this order decides which
// shows. The vectors' halos come first, in a pass of their own, so that a halo only ever covers
// the blank picture, never a wall or another vector.
void DrawCells(Surface& pic, Model& m, const std::vector<SliceCell>& cells, const SliceLayout& at) {
  const bool vectors = m.DispQuantity == kVectorPlot;
  // The vectors, worked out once for both passes.
  std::vector<VectorLine> lines;
  if (vectors) {
    lines.reserve(cells.size());
    for (const SliceCell& cell : cells) {
      const VectorLine& line = lines.emplace_back(VectorOf(m, cell, BoxOf(m, cell, at), at));
      if (line.inside) {
        pic.LineHalo(line.cx, line.cy, line.ex, line.ey, line.width, HaloColor(kVectorColor));
      }
    }
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const SliceCell& cell = cells[i];
    const CellBox box = BoxOf(m, cell, at);
    if (vectors) {
      DrawVector(pic, lines[i]);
    } else if (box.inside) {
      pic.SetLineWidth(1);
      pic.SetColor(ValueColor(cell.value, m.MinScale, m.MaxScale));
      pic.FillRect(box.left, box.top, box.right, box.bottom);
    }
    DrawWalls(pic, cell, box);
  }
}

// The display text of the slice: a line end, then one line per row, its values separated by
// tabs.
std::string SliceTable(const std::vector<SliceCell>& cells, int32_t columns) {
  std::string table;
  int32_t col = 0;
  for (const SliceCell& cell : cells) {
    table += col == 0 ? kCrLf : std::string_view("\t");
    AppendData(table, cell.value);
    if (++col == columns) col = 0;
  }
  return table;
}

// Replaced whole, so that a full disk or a crash never leaves a partial table.
void WriteSliceTable(Model& m, UserPort& port, const std::string& table) {
  const std::string path = OutputPath(m, m.OutName);
  const std::optional<FileFailure> failure = ReplaceFileWith(path, table);
  m.Notices.outFileFailed = failure.has_value();
  if (failure) ReportWriteFailure(m, port, path, *failure);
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

std::string SliceSelectionProblem(const Model& settings, const GridShape& shape) {
  if (!ShapeIsSetUp(settings, shape)) return std::string(kNotSetUp);
  if (settings.DispQuantity < 1 || settings.DispQuantity > kQuantityCount) {
    return "Nothing drawn: there is no quantity number " + FormatWhole(settings.DispQuantity);
  }
  const int c = settings.ColRowDim[0];
  const int r = settings.ColRowDim[1];
  if (c < 1 || c > shape.nDim || settings.DimSlice[c] != -2) {
    return "Nothing drawn: no dimension is chosen as Columns";
  }
  if (r < 1 || r > shape.nDim || settings.DimSlice[r] != -1) {
    return "Nothing drawn: no dimension is chosen as Rows";
  }
  for (int d = 1; d <= shape.nDim; ++d) {
    if (d == c || d == r) continue;
    const int slice = settings.DimSlice[d];
    if (slice == -2) return "Nothing drawn: more than one dimension is chosen as Columns";
    if (slice == -1) return "Nothing drawn: more than one dimension is chosen as Rows";
    if (slice < 0 || slice >= shape.dimSize[d]) {
      return "Nothing drawn: Slice " + FormatWhole(slice) + " lies outside dimension " +
             FormatWhole(d) + ", which has the slices 0 to " + FormatWhole(shape.dimSize[d] - 1);
    }
  }
  return {};
}

std::string SliceSelectionProblem(const Model& m) {
  if (!CellArraysFit(m)) return std::string(kNotSetUp);
  return SliceSelectionProblem(m, WholeShape(m));
}

bool SliceIsSelected(Model& m, UserPort& port, const std::string& problem) {
  if (m.RH.empty() || m.RH[0] <= 0) return false;
  if (!problem.empty()) {
    NoteSelectionProblem(m, port, problem);
    return false;
  }
  return true;
}

std::optional<SliceFrame> FrameSlice(Model& m, UserPort& port, float lastPosC, float lastPosR) {
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  if (m.DimZoom[c] <= 0) m.DimZoom[c] = 1;
  if (m.DimZoom[r] <= 0) m.DimZoom[r] = 1;
  for (const auto& [k, last] : {std::pair{c, lastPosC}, std::pair{r, lastPosR}}) {
    if (ToSingle(static_cast<double>(last) * m.DimZoom[k]) == 0) {
      NoteSelectionProblem(
          m, port, "Nothing drawn: the slice has no extent along dimension " + FormatWhole(k));
      return std::nullopt;
    }
  }
  m.Notices.selectionProblem.clear();
  return SliceFrame{lastPosC, lastPosR, m.DispComponent};
}

std::vector<int32_t> SliceCellNumbers(const Model& settings, const GridShape& shape) {
  const int c = settings.ColRowDim[0];
  const int r = settings.ColRowDim[1];
  // Cells of the other dimensions lie in the chosen slice.
  int64_t sliceBase = 1;
  for (int d = 1; d <= shape.nDim; ++d) {
    if (d != c && d != r) sliceBase += static_cast<int64_t>(settings.DimSlice[d]) * shape.stride[d];
  }
  std::vector<int32_t> numbers;
  numbers.reserve(static_cast<std::size_t>(shape.dimSize[c]) *
                  static_cast<std::size_t>(shape.dimSize[r]));
  for (int32_t row = 0; row < shape.dimSize[r]; ++row) {
    for (int32_t col = 0; col < shape.dimSize[c]; ++col) {
      numbers.push_back(static_cast<int32_t>(sliceBase +
                                             static_cast<int64_t>(col) * shape.stride[c] +
                                             static_cast<int64_t>(row) * shape.stride[r]));
    }
  }
  return numbers;
}

SliceCell CollectSliceCell(Model& m, int32_t n) {
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  const int quantity = m.DispQuantity;
  return {quantity == kVectorPlot ? 0.0f : QuantityValue(m, quantity, n),
          m.Pos(c, n),
          m.Pos(r, n),
          m.DD(c, n),
          m.DD(r, n),
          m.Vel(c, n),
          m.Vel(r, n),
          m.WV(c, n),
          m.WV(r, n)};
}

void RenderSlice(Model& m, UserPort& port) {
  const Peers& peers = *m.Part.peers;
  const GridShape shape = WholeShape(m);
  // The selection and the settings are the same in every part, so every part takes the same
  // way through the steps of the drawing.
  if (!SliceIsSelected(m, port, SliceSelectionProblem(m))) return;
  // The extents reach to the start of the last cell along each dimension, which the last part
  // holds; its own size and the offset are left out.
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  std::array<float, 2> last{};
  if (peers.Rank() + 1 == peers.Size()) {
    const int32_t local = shape.nCells - m.Part.cellBase;
    last = {m.Pos(c, local), m.Pos(r, local)};
  }
  peers.Broadcast(last, peers.Size() - 1);
  const std::optional<SliceFrame> frame = FrameSlice(m, port, last[0], last[1]);
  if (!frame) return;

  // Each part collects the cells of the slice it owns; part 0 places its own at once and the
  // others' as they send them, with their places in the drawing.
  const std::vector<int32_t> numbers = SliceCellNumbers(m, shape);
  const int32_t ownBegin = WholeCell(m, OwnedBegin(m));
  const int32_t ownEnd = WholeCell(m, OwnedEnd(m));
  struct Placed {
    int32_t place;
    SliceCell cell;
  };
  static_assert(std::is_trivially_copyable_v<Placed>);
  std::vector<SliceCell> cells(peers.IsFirst() ? numbers.size() : 0);
  std::vector<Placed> sent;
  bool collected = false;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int32_t n = numbers[i];
    if (n < ownBegin || n >= ownEnd) continue;
    const SliceCell cell = CollectSliceCell(m, n - m.Part.cellBase);
    collected = true;
    if (peers.IsFirst()) {
      cells[i] = cell;
    } else {
      sent.push_back({static_cast<int32_t>(i), cell});
    }
  }
  // Collecting a cell clamps the display component to the quantity's range; a part that holds
  // no cell of the slice clamps it all the same, so that every part keeps the component that
  // part 0 keeps.
  if (!collected && !numbers.empty()) CollectSliceCell(m, OwnedBegin(m));
  const std::string all = peers.GatherToFirst(
      std::string_view(reinterpret_cast<const char*>(sent.data()), sent.size() * sizeof(Placed)),
      sizeof(Placed));
  if (!peers.IsFirst()) return;
  for (std::size_t at = 0; at + sizeof(Placed) <= all.size(); at += sizeof(Placed)) {
    Placed placed;
    std::memcpy(&placed, all.data() + at, sizeof placed);
    cells[static_cast<std::size_t>(placed.place)] = placed.cell;
  }
  DrawSlice(m, port, shape, cells, *frame);
}

void DrawSlice(Model& m, UserPort& port, const GridShape& shape,
               const std::vector<SliceCell>& cells, const SliceFrame& frame) {
  if (!SliceSelectionProblem(m, shape).empty()) return;
  const int c = m.ColRowDim[0];
  const int r = m.ColRowDim[1];
  if (cells.size() !=
      static_cast<std::size_t>(shape.dimSize[c]) * static_cast<std::size_t>(shape.dimSize[r])) {
    return;
  }
  const float width = ToSingle(static_cast<double>(frame.lastPosC) * m.DimZoom[c]);
  const float height = ToSingle(static_cast<double>(frame.lastPosR) * m.DimZoom[r]);
  if (width == 0 || height == 0) return;

  NoPicture noPicture;
  Surface& pic = port.Picture() ? *port.Picture() : noPicture;

  pic.SetColor(kTitleColor);
  pic.Place(0, 0, pic.ClientWidth(), pic.ClientHeight());
  SliceLayout at;
  at.sw = pic.DrawWidth();
  at.sh = pic.DrawHeight();
  at.fh = pic.ClientHeight();
  at.mapRight = at.sw - kLegendStrip;
  at.mapBottom = at.sh - kBottomMargin;
  at.scale = ToSingle(std::min((at.mapRight - kLeftMargin) / width,
                               (at.sh - kFitBottomReserve - kTopMargin) / height));

  DrawTitle(pic, m, at, frame.component);
  if (m.DispQuantity != kVectorPlot) DrawLegend(pic, m, at);
  // The vector lines do not cover an earlier drawing, so the vector plot starts from a blank
  // picture (which also removes the labels just printed).
  if (m.DispQuantity == kVectorPlot) pic.Clear();
  DrawCells(pic, m, cells, at);
  const std::string table = SliceTable(cells, shape.dimSize[c]);
  pic.ShowWindow();
  WriteSliceTable(m, port, table);
}

}  // namespace dravik
