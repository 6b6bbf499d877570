#include "input/run_setup.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "input/cell_codes.h"
#include "input/cell_texts.h"
#include "input/derive.h"
#include "input/parallel.h"
#include "io/stop_file.h"
#include "model/text_format.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace dravik {
namespace {

// How every refusal ends: the geometry is fixed at the import, so only a corrected file helps.
constexpr std::string_view kNotStarted =
    " No run was started; correct the geometry file and import it again.";

// --- The small state ------------------------------------------------------------------------
//
// Everything the set-up writes apart from the cells 1..nCells is small: the run parameters, GP,
// Grav, Stride, the display settings and the default cell. It is built in a staging model whose
// arrays hold the default cell only, and written into the model once the set-up is known to
// succeed. The cells themselves are checked before anything is written (CheckCells), so a
// refused set-up leaves the model exactly as it was without copying any per-cell array.

void CopySmallState(const Model& from, Model& to) {
  to.DT = from.DT;
  to.DispEvery = from.DispEvery;
  to.SaveEvery = from.SaveEvery;
  to.PicEvery = from.PicEvery;
  to.LogEvery = from.LogEvery;
  to.RampSteps = from.RampSteps;
  to.MaxIter = from.MaxIter;
  to.Rgas = from.Rgas;
  to.RhoMin = from.RhoMin;
  to.GP = from.GP;
  to.Grav = from.Grav;
  to.Stride = from.Stride;
  to.DispQuantity = from.DispQuantity;
  to.DispComponent = from.DispComponent;
  to.MaxScale = from.MaxScale;
  to.MinScale = from.MinScale;
  to.ColRowDim = from.ColRowDim;
  to.DimZoom = from.DimZoom;
  to.DimOffset = from.DimOffset;
  to.DimSlice = from.DimSlice;
  CopyCellProperties(from, 0, to, 0);
}

// A model of the same shape as m whose arrays hold the default cell only, with m's small state.
Model StagingModel(const Model& m) {
  Model stage;
  stage.nDim = m.nDim;
  stage.nSpec = m.nSpec;
  stage.DimSize = m.DimSize;
  stage.nCells = 0;
  AllocateModel(stage);
  CopySmallState(m, stage);
  return stage;
}

// The built-in defaults; the display settings only in a fresh set-up. VV, WP, WC and WV(0) of
// the default cell keep their values: they are never copied into the cells.
void WriteDefaults(Model& s, bool fresh) {
  s.RH[0] = 1.0f;
  s.CP[0] = 1000.0f;
  s.TT[0] = 298.15f;
  s.PP[0] = 101300.0f;
  s.CC(0, 0) = 1.0f;
  for (int k = 1; k <= s.nSpec; ++k) s.CC(k, 0) = 0.0f;
  s.LA[0] = 0.02f;
  s.ET[0] = 0.00001f;
  s.RR[0] = 0.0f;
  s.HH[0] = 1.0f;
  for (int k = 1; k <= s.nDim; ++k) {
    s.WV(k, 0) = 0;
    s.DD(k, 0) = 0.01f;
  }
  s.WT[0] = 0;
  s.RhoMin = 0.01f;
  s.MaxIter = -1;
  s.DT = 0.01f;
  s.DispEvery = 25;
  s.LogEvery = 0;
  s.SaveEvery = 10000;
  s.PicEvery = 10000000;
  s.RampSteps = 1;
  if (!fresh) return;
  s.MaxScale = 1000.0f;
  s.MinScale = 600.0f;
  for (int k = 1; k <= s.nDim; ++k) {
    s.DimZoom[static_cast<std::size_t>(k)] = 1.0f;
    s.DimOffset[static_cast<std::size_t>(k)] = 0.0f;
    s.DimSlice[static_cast<std::size_t>(k)] = 0;
  }
  if (s.nDim >= 1) s.DimSlice[1] = -2;
  if (s.nDim >= 2) s.DimSlice[2] = -1;
  s.ColRowDim = {1, 2};
}

std::string GeometryPath(const Model& m) {
  return JoinPath(m.DirPath, m.GeomFile);
}

std::string RangeMessage(const Model& m, int32_t line, int32_t field, const CodeRangeError& e) {
  return "Line " + FormatWhole(line) + ", field " + FormatWhole(field) + " of the geometry file " +
         GeometryPath(m) + ": " + Describe(e) + "." + std::string(kNotStarted);
}

// --- Header lines ---------------------------------------------------------------------------

// One definition of a header field: run parameters, display settings (fresh set-up only), the
// default cell's codes, "GG", "GP" and the default cell size "DD".
std::optional<CodeRangeError> ReadHeaderDefinition(Model& s, std::string& d, bool fresh,
                                                   int32_t& nt, bool& gaveDt) {
  CodeRangeError error;
  const auto misfit = [&](std::string_view code, auto& target) {
    return ParseValue(d, code, target, &error) == ParseResult::kOutOfRange;
  };
  const ParseResult dt = ParseValue(d, "DT", s.DT, &error);
  if (dt == ParseResult::kStored) gaveDt = true;
  int16_t cycles = 0;  // "CY" is read and has no effect on the run
  if (dt == ParseResult::kOutOfRange || misfit("UT", s.DispEvery) || misfit("ST", s.SaveEvery) ||
      misfit("FT", s.PicEvery) || misfit("LT", s.LogEvery) || misfit("CY", cycles) ||
      misfit("TR", s.RampSteps) || misfit("NT", nt)) {
    return error;
  }
  if (fresh && (misfit("SA", s.MaxScale) || misfit("SI", s.MinScale) ||
                misfit("SW", s.DispQuantity) || misfit("SD", s.DispComponent))) {
    return error;
  }
  if (std::optional<CodeRangeError> cellError = ApplyCellCodes(s, d, 0)) return cellError;

  if (const auto pair = ParsePair(d, "GG")) {
    const std::optional<int16_t> i = PairIndex("GG", pair->first, error);
    if (!i) return error;
    if (*i > 0 && *i <= s.nDim) s.Grav[static_cast<std::size_t>(*i)] = ToSingle(pair->second);
  }
  if (const auto pair = ParsePair(d, "GP")) {
    const std::optional<int16_t> i = PairIndex("GP", pair->first, error);
    if (!i) return error;
    if (*i > 0 && *i < kGpSize) s.GP[static_cast<std::size_t>(*i)] = ToSingle(pair->second);
  }
  // The default cell size: DD0 sets every dimension, DDk and DD-k dimension |k|.
  if (const auto pair = ParsePair(d, "DD")) {
    const std::optional<int16_t> k = PairIndex("DD", pair->first, error);
    if (!k) return error;
    const float v = ToSingle(pair->second);
    if (v > -1.0f) {
      const int a = *k < 0 ? -*k : *k;
      if (a == 0) {
        for (int j = 1; j <= s.nDim; ++j) s.DD(j, 0) = v;
      } else if (a <= s.nDim) {
        s.DD(a, 0) = v;
      }
    }
  }
  return std::nullopt;
}

// Reads every definition of every field of the header lines into the staging model, line by
// line, field by field, definition by definition, so that a later value wins. The time step
// must be finite and above 0: the run would compute nothing, or nonsense, with any other.
std::optional<std::string> ReadHeader(const Model& m, Model& stage, bool fresh, int32_t& nt) {
  int32_t dtLine = 0;
  int32_t dtField = 0;
  for (int32_t line = 1; line <= m.FirstL; ++line) {
    for (int32_t field = 1; field <= m.nCols; ++field) {
      const std::string_view text = m.Grid.Field(line, field);
      if (text.empty()) continue;
      std::optional<CodeRangeError> error;
      bool gaveDt = false;
      ForEachDefinition(text, [&](std::string& d) {
        error = ReadHeaderDefinition(stage, d, fresh, nt, gaveDt);
        return !error;
      });
      if (error) return RangeMessage(m, line, field, *error);
      if (gaveDt) {
        dtLine = line;
        dtField = field;
      }
    }
  }
  if (dtLine != 0 && !(std::isfinite(stage.DT) && stage.DT > 0.0f)) {
    return "Line " + FormatWhole(dtLine) + ", field " + FormatWhole(dtField) +
           " of the geometry file " + GeometryPath(m) + ": the time step \"DT\" is " +
           FormatMessage(stage.DT) + "; it must be a finite number above 0." +
           std::string(kNotStarted);
  }
  return std::nullopt;
}

// Rgas = PP(0) / (TT(0) x RH(0)), refused where it would divide by zero or come out 0 (every
// cell's density is divided by it).
std::optional<std::string> ComputeGasConstant(Model& s) {
  const char* const prefix = "The default cell has the ";
  if (s.TT[0] == 0.0f) {
    return prefix +
           std::string("temperature 0 (\"TT\"): a temperature of 0 K cannot be computed.") +
           std::string(kNotStarted);
  }
  if (s.RH[0] == 0.0f) {
    return prefix +
           std::string("density 0 (\"RH\"): the gas constant cannot be computed from it.") +
           std::string(kNotStarted);
  }
  s.Rgas = ToSingle(double{s.PP[0]} / (double{s.TT[0]} * s.RH[0]));
  if (s.Rgas == 0.0f) {
    return prefix + std::string("pressure ") + FormatMessage(s.PP[0] + 0.0f) +
           " (\"PP\"), which gives a gas constant of 0: the densities of the cells cannot be "
           "computed." +
           std::string(kNotStarted);
  }
  return std::nullopt;
}

// --- Checking the cells ---------------------------------------------------------------------

std::string MemoryRefusal(const Model& m) {
  return "There is not enough memory to set up " + GeometryPath(m) + " for a run." +
         " No run was started.";
}

// Why the cell in `s` (its single cell, as the cell under the cursor will hold it) cannot be
// computed, if it cannot.
std::optional<std::string> CheckCell(const Model& s, const CellCursor& at) {
  const auto refuse = [&](const std::string& why) {
    return at.Name() + " " + why + std::string(kNotStarted);
  };
  for (int k = 1; k <= s.nDim; ++k) {
    if (s.DD(k, 0) == 0.0f) {
      return refuse("has the size 0 along dimension " + FormatWhole(k) +
                    " (\"DD\"): a cell size of 0 cannot be computed.");
    }
  }
  if (s.TT[0] == 0.0f) {
    return refuse("has the temperature 0 (\"TT\"): a temperature of 0 K cannot be computed.");
  }
  if (s.WC[0] == 1 && s.nSpec < 1) {
    return refuse(
        "is a reaction cell (\"WC\" 1), but the model has no species 1 (\"NS\" is 0): the "
        "reaction converts species 1.");
  }
  if (s.RampSteps <= 0) {
    for (int k = 0; k <= s.nDim; ++k) {
      if (s.WV(k, 0) != -2) continue;
      const std::string along = k == 0 ? "every dimension" : "dimension " + FormatWhole(k);
      return refuse("has the face flag -2 along " + along +
                    " (\"WV\"), which ramps the velocity over \"TR\" iterations, but \"TR\" is " +
                    FormatWhole(s.RampSteps) + ": a ramp needs 1 iteration or more.");
    }
  }
  for (int k = 1; k <= s.nDim; ++k) {
    const int16_t flag = s.WV(k, 0);
    if (flag != -1 && flag != -2) continue;
    // The density a fresh set-up gives the cell; the prescribed velocity is divided by it.
    const float density = ToSingle(double{s.PP[0]} / (double{s.Rgas} * s.TT[0]));
    if (density != 0.0f) break;
    return refuse("has the face flag " + FormatWhole(flag) + " along dimension " + FormatWhole(k) +
                  " (\"WV\"), a velocity prescribed at the default density, but its own density "
                  "is 0 (pressure \"PP\" " +
                  FormatMessage(s.PP[0] + 0.0f) + "): the velocity cannot be scaled to it.");
  }
  return std::nullopt;
}

// How the cells split across the cores: runs of cells, a few for each thread and handed to
// whichever is free, each with its own reader of the cell texts. Within a run the cells are
// taken in order, so a reader meets its texts in the same order in both passes over the cells.
struct CellRuns {
  explicit CellRuns(const Model& m) {
    int parts = 1;
#ifdef _OPENMP
    if (m.nCells >= kParallelCells) {
      parts = std::min<int>(4 * omp_get_max_threads(), m.nCells / (kParallelCells / 4));
    }
#endif
    // The texts kept for reading once are shared out, so that the runs together keep not much
    // more than one reader would.
    const std::size_t capacity =
        std::max<std::size_t>(1024, 65536 / static_cast<std::size_t>(parts));
    for (int p = 0; p < parts; ++p) {
      first.push_back(static_cast<int32_t>(1 + int64_t{m.nCells} * p / parts));
      readers.push_back(std::make_unique<CellTextReader>(m, capacity));
    }
    first.push_back(m.nCells + 1);
  }
  int Count() const {
    return static_cast<int>(readers.size());
  }
  // Calls fn(at) for the cells of run p in order; fn returns false to stop.
  template <class Fn>
  void Walk(const Model& m, int p, Fn&& fn) const {
    const int32_t end = first[static_cast<std::size_t>(p) + 1];
    for (CellCursor at(m, first[static_cast<std::size_t>(p)]); at.Cell() < end; at.Next()) {
      if (!fn(at)) return;
    }
  }

  std::vector<int32_t> first;  // first cell of every run, then nCells + 1
  std::vector<std::unique_ptr<CellTextReader>> readers;
};

// Calls fn(p) for every run p, on all cores. Running out of memory in any run is raised again
// once all have ended: an exception must not leave a thread of the team.
template <class Fn>
void ForEachRun(const CellRuns& runs, Fn&& fn) {
  bool outOfMemory = false;
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 1) if (runs.Count() > 1)
#endif
  for (int p = 0; p < runs.Count(); ++p) {
    try {
      fn(p);
    } catch (const std::bad_alloc&) {
#ifdef _OPENMP
#pragma omp atomic write
#endif
      outOfMemory = true;
    }
  }
  if (outOfMemory) throw std::bad_alloc();
}

// Rebuilds the cell under the cursor in the single cell of `scratch` (a copy of the staging
// model): the staged default cell, the values the set-up does not copy, the cell sizes `sizeOr`
// gives and its own text, read by `apply`. Returns the message of its refusal, if any.
template <class SizeOr, class Apply>
std::optional<std::string> CheckOneCell(const Model& m, const Model& stage, Model& scratch,
                                        bool& fromDefault, const CellCursor& at, SizeOr&& sizeOr,
                                        Apply&& apply) {
  const int32_t c = at.Cell();
  if (!fromDefault) CopyCellProperties(stage, 0, scratch, 0);
  // What the default copy leaves in the cell apart from the default cell's own values.
  scratch.WV(0, 0) = m.WV(0, c);
  scratch.WP[0] = m.WP[static_cast<std::size_t>(c)];
  scratch.WC[0] = m.WC[static_cast<std::size_t>(c)];
  for (int k = 1; k <= m.nDim; ++k) {
    scratch.VV(k, 0) = m.VV(k, c);
    scratch.WV(k, 0) = at.IsLastAlong(k) ? int16_t{1} : stage.WV(k, 0);
    scratch.DD(k, 0) = sizeOr(k, stage.DD(k, 0));
  }
  const std::string_view text = at.Text();
  fromDefault = text.empty();
  if (!fromDefault) {
    if (const std::optional<CodeRangeError> error = apply(text)) {
      return RangeMessage(m, at.Line(), at.Field(), *error);
    }
  }
  return CheckCell(scratch, at);
}

// The definitions that reach other cells, collected from every run in cell order. A part of a
// model collects those of its own cells (not of its halo slices) and gets every part's, in cell
// order; a part that runs out of memory still takes part in the exchange, and gets nothing.
std::optional<SliceIndex> CollectSlices(const Model& m, CellRuns& runs) {
  const int32_t ownBegin = OwnedBegin(m);
  const int32_t ownEnd = OwnedEnd(m);
  std::vector<GivenToSlice> all;
  bool outOfMemory = false;
  try {
    std::vector<std::vector<GivenToSlice>> byRun(static_cast<std::size_t>(runs.Count()));
    ForEachRun(runs, [&](int p) {
      CellTextReader& texts = *runs.readers[static_cast<std::size_t>(p)];
      runs.Walk(m, p, [&](const CellCursor& at) {
        if (at.Text().empty() || at.Cell() < ownBegin || at.Cell() >= ownEnd) return true;
        for (const SliceDefinition& d : texts.Reach(at.Text())) {
          byRun[static_cast<std::size_t>(p)].push_back({at.WholeCell(), at.Coord(d.k), d});
        }
        return true;
      });
    });
    for (std::vector<GivenToSlice>& run : byRun) {
      all.insert(all.end(), run.begin(), run.end());
      run = {};
    }
  } catch (const std::bad_alloc&) {
    if (m.Part.peers->Size() == 1) throw;
    all = {};
    outOfMemory = true;
  }
  if (m.Part.peers->Size() == 1) return SliceIndex(m, all);
  static_assert(std::is_trivially_copyable_v<GivenToSlice>);
  const std::string every = m.Part.peers->GatherAll(std::string_view(
      reinterpret_cast<const char*>(all.data()), all.size() * sizeof(GivenToSlice)));
  if (outOfMemory) return std::nullopt;
  try {
    all.resize(every.size() / sizeof(GivenToSlice));
    if (!all.empty()) std::memcpy(all.data(), every.data(), all.size() * sizeof(GivenToSlice));
    return SliceIndex(m, all);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Goes through the cells as the set-up will build them, without writing the model, and returns
// the message of the first refusal in cell order. The cells go out in runs to all cores, each
// cell depending only on its own text and on the slice sizes of `slices`. Without `slices` the
// check assumes that no text reaches other cells: each run stops at its first refusal or at the
// first text that reaches other cells, and `reaches` is set when such a text comes before any
// refusal (the check must then be made again with the slices).
std::optional<std::string> CheckCells(const Model& m, const Model& stage, CellRuns& runs,
                                      const SliceIndex* slices, bool& reaches) {
  struct Verdict {
    std::optional<std::string> refusal;
    bool reaches = false;
  };
  std::vector<Verdict> verdicts(static_cast<std::size_t>(runs.Count()));
  // A part of a shared model that runs out of memory here still gives its verdict, so that no
  // other part waits for it.
  try {
    ForEachRun(runs, [&](int p) {
      Verdict& verdict = verdicts[static_cast<std::size_t>(p)];
      CellTextReader& texts = *runs.readers[static_cast<std::size_t>(p)];
      Model scratch = stage;
      bool fromDefault = true;
      runs.Walk(m, p, [&](const CellCursor& at) {
        verdict.refusal = CheckOneCell(
            m, stage, scratch, fromDefault, at,
            [&](int k, float otherwise) {
              return slices ? slices->SizeOr(k, at, otherwise) : otherwise;
            },
            [&](std::string_view text) {
              std::optional<CodeRangeError> error = texts.Apply(text, scratch, 0);
              verdict.reaches = !error && !slices && !texts.Reach(text).empty();
              return error;
            });
        if (verdict.reaches) verdict.refusal.reset();
        return !verdict.refusal && !verdict.reaches;
      });
    });
  } catch (const std::bad_alloc&) {
    if (m.Part.peers->Size() == 1) throw;
    verdicts.assign(1, Verdict{MemoryRefusal(m), false});
  }
  // The first verdict in cell order; across the parts of a shared model, the first part's.
  PartFinding first;
  for (Verdict& verdict : verdicts) {
    if (verdict.reaches) {
      first = {'s', {}};
      break;
    }
    if (verdict.refusal) {
      first = {'r', std::move(*verdict.refusal)};
      break;
    }
  }
  first = FirstFinding(*m.Part.peers, first);
  reaches = first.kind == 's';
  if (first.kind == 'r') return std::move(first.text);
  return std::nullopt;
}

// --- Building the cells ---------------------------------------------------------------------

// Every cell gets the default cell's properties, Vel = 0 and a wall on the upper face of the
// last cell along every dimension. VV, WP, WC and WV(0, c) are not copied: they keep what the
// cell's own text gave them. Each run of cells is filled by its own thread.
void CopyDefaultCell(Model& m, const CellRuns& runs) {
  ForEachRun(runs, [&](int p) {
    const std::size_t b = static_cast<std::size_t>(runs.first[static_cast<std::size_t>(p)]);
    const std::size_t e = static_cast<std::size_t>(runs.first[static_cast<std::size_t>(p) + 1]);
    const auto fill = [b, e](auto* row, auto value) { std::fill(row + b, row + e, value); };
    for (auto values : {&Model::RH, &Model::CP, &Model::LA, &Model::ET, &Model::TT, &Model::PP,
                        &Model::RR, &Model::HH}) {
      fill((m.*values).data(), (m.*values)[0]);
    }
    for (int k = 0; k <= m.nSpec; ++k) fill(m.CC.Row(k), m.CC(k, 0));
    for (int k = 1; k <= m.nDim; ++k) {
      fill(m.Vel.Row(k), 0.0f);
      fill(m.DD.Row(k), m.DD(k, 0));
      int16_t* wv = m.WV.Row(k);
      fill(wv, m.WV(k, 0));
      // The last cells along k: coordinate DimSize(k) - 1 in every block of dimension k + 1.
      const std::size_t stride = static_cast<std::size_t>(m.Stride[k]);
      const std::size_t block = static_cast<std::size_t>(m.Stride[k + 1]);
      for (std::size_t start = 1 + (b - 1) / block * block; start < e; start += block) {
        const std::size_t lo = std::max(start + block - stride, b);
        const std::size_t hi = std::min(start + block, e);
        if (lo < hi) std::fill(wv + lo, wv + hi, int16_t{1});
      }
    }
    fill(m.WT.data(), m.WT[0]);
  });
}

// The cells' own definitions, on all cores, each run with the reader that checked it. Sizes
// given to a slice by earlier cells are handed to each cell before its own text is read; the
// volume factor given last to any of its slices by an earlier cell before it, and one given by a
// later cell after it. CheckCells has read the same texts, so none can fail here.
void ApplyCellTexts(Model& m, CellRuns& runs, const SliceIndex* slices) {
  const bool sizes = slices && slices->AnySize();
  const bool volumes = slices && slices->AnyVolumeFactor();
  ForEachRun(runs, [&](int p) {
    CellTextReader& texts = *runs.readers[static_cast<std::size_t>(p)];
    runs.Walk(m, p, [&](const CellCursor& at) {
      const int32_t c = at.Cell();
      const std::size_t i = static_cast<std::size_t>(c);
      if (sizes) {
        for (int a = 1; a <= m.nDim; ++a) m.DD(a, c) = slices->SizeOr(a, at, m.DD(a, c));
      }
      if (volumes) {
        if (const SliceIndex::Given* before = slices->LatestBefore(at)) {
          m.HH[i] = before->value;
        }
      }
      if (!at.Text().empty()) {
        [[maybe_unused]] const bool applied = !texts.Apply(at.Text(), m, c);
        assert(applied);
      }
      if (volumes) {
        const SliceIndex::Given* latest = slices->Latest(at);
        if (latest && latest->fromCell > at.WholeCell()) m.HH[i] = latest->value;
      }
      return true;
    });
  });
}

// Creates the run log empty, or empties it.
void EmptyRunLog(Model& m, UserPort& port) {
  const std::string path = JoinPath(m.DirPath, m.BaseName + "_log");
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) {
    out.close();
    if (!out.fail()) return;
  }
  const int error = errno;
  m.Notices.logUnwritable = true;  // the records of this run would fail the same way
  port.Message("The run log " + path + " could not be emptied" +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) +
               ". The run goes on.");
}

bool SetUp(Model& m, UserPort& port, SetUpFiles files) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  const bool fresh = m.RunState != kContinue;
  const auto refuse = [&](const std::string& message) {
    port.Message(message);
    if (m.RunState == kContinue) m.RunState = kSetUp;
    return false;
  };

  Model stage = StagingModel(m);
  if (stage.DispQuantity < 1) stage.DispQuantity = 1;
  FillStrides(stage);
  std::fill(stage.Grav.begin(), stage.Grav.end(), 0.0f);
  WriteDefaults(stage, fresh);
  int32_t nt = 0;
  if (std::optional<std::string> refusal = ReadHeader(m, stage, fresh, nt)) return refuse(*refusal);
  if (std::optional<std::string> refusal = ComputeGasConstant(stage)) return refuse(*refusal);

  const int64_t done = fresh ? 0 : m.IterCount;
  const int64_t maxIter = done + nt;
  if (maxIter > std::numeric_limits<int32_t>::max() ||
      maxIter < std::numeric_limits<int32_t>::min()) {
    return refuse("The run would end after iteration " + FormatWhole(maxIter) + " (\"NT\" " +
                  FormatWhole(nt) + " after " + FormatWhole(done) +
                  " iterations done), beyond the last iteration number " +
                  FormatWhole(std::numeric_limits<int32_t>::max()) +
                  ". No run was started; give a smaller \"NT\" or start afresh with \"Recalc\".");
  }
  // Radiation links were read against the model of their import; a link outside this one would
  // make the rates read and write outside the cell arrays.
  if (const int32_t link = m.RadOn == 1 ? FirstLinkOutside(m) : 0; link != 0) {
    const auto& cells = m.RadCell[static_cast<std::size_t>(link)];
    return refuse("Radiation link " + FormatWhole(link) + " joins cells " + FormatWhole(cells[0]) +
                  " and " + FormatWhole(cells[1]) + ", outside this model's cells 0 to " +
                  FormatWhole(WholeCells(m)) +
                  ". No run was started; import view factors that fit this model.");
  }
  // Both passes over the cells read the same texts: each distinct one is read once per run of
  // cells. Texts that reach other cells make cells depend on earlier and later ones: when the
  // check meets one, the definitions of all such texts are collected and the check made again.
  CellRuns runs(m);
  bool reaches = false;
  std::optional<std::string> refusal = CheckCells(m, stage, runs, nullptr, reaches);
  std::optional<SliceIndex> slices;
  if (reaches) {
    slices = CollectSlices(m, runs);
    // A part that could not hold the definitions refuses in the check's agreement, in which
    // the other parts are waiting for it.
    refusal = slices ? CheckCells(m, stage, runs, &*slices, reaches)
                     : FirstRefusal(*m.Part.peers, MemoryRefusal(m));
  }
  if (refusal) return refuse(*refusal);

  // The set-up succeeds from here on.
  CopySmallState(stage, m);
  // Of a model shared among processes, the first part alone keeps the files of the run.
  const bool touchFiles = files == SetUpFiles::kWrite && m.Part.index == 0;
  if (touchFiles) ResetStop(m, port);
  CopyDefaultCell(m, runs);
  ApplyCellTexts(m, runs, slices ? &*slices : nullptr);
  DeriveCellArrays(m);
  m.MaxIter = static_cast<int32_t>(m.IterCount + int64_t{nt});
  if (touchFiles && m.RunState == kImported && m.LogEvery > 0) EmptyRunLog(m, port);
  m.RunState = kSetUp;
  return true;
}

}  // namespace

bool RunSetup(Model& m, UserPort& port, SetUpFiles files) {
  try {
    return SetUp(m, port, files);
  } catch (const std::bad_alloc&) {
    // Everything the set-up allocates is gone again; what it had written is rewritten by the
    // next set-up, and a continuation keeps its staged state.
    if (m.RunState == kContinue) m.RunState = kSetUp;
    port.Message(MemoryRefusal(m));
    return false;
  }
}

}  // namespace dravik
