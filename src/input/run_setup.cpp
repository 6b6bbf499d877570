#include "input/run_setup.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "input/derive.h"
#include "input/setup_steps.h"
#include "io/in_place_file.h"
#include "io/stop_file.h"
#include "model/text_format.h"

namespace dravik {
namespace setup {

std::string GeometryPath(const Model& m) {
  return JoinPath(m.DirPath, m.GeomFile);
}

std::string RangeMessage(const Model& m, int32_t line, int32_t field, const CodeRangeError& e) {
  return "Line " + FormatWhole(line) + ", field " + FormatWhole(field) + " of the geometry file " +
         GeometryPath(m) + ": " + Describe(e) + "." + std::string(kNotStarted);
}

std::string MemoryRefusal(const Model& m) {
  return "There is not enough memory to set up " + GeometryPath(m) + " for a run." +
         " No run was started.";
}

}  // namespace setup

namespace {

using namespace setup;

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
  // Both passes over the cells read the same texts: each distinct one is read once per chunk of
  // cells. Texts that reach other cells make cells depend on earlier and later ones: when the
  // check meets one, the definitions of all such texts are collected and the check made again.
  CellChunks chunks(m);
  bool reaches = false;
  std::optional<std::string> refusal = CheckCells(m, stage, chunks, nullptr, reaches);
  std::optional<SliceIndex> slices;
  if (reaches) {
    slices = CollectSlices(m, chunks);
    // A part that could not hold the definitions refuses in the check's agreement, in which
    // the other parts are waiting for it.
    refusal = slices ? CheckCells(m, stage, chunks, &*slices, reaches)
                     : FirstRefusal(*m.Part.peers, MemoryRefusal(m));
  }
  if (refusal) return refuse(*refusal);

  // The set-up succeeds from here on.
  CopySmallState(stage, m);
  // Of a model shared among processes, the first part alone keeps the files of the run.
  const bool touchFiles = files == SetUpFiles::kWrite && m.Part.index == 0;
  if (touchFiles) ResetStop(m, port);
  CopyDefaultCell(m, chunks);
  ApplyCellTexts(m, chunks, slices ? &*slices : nullptr);
  DeriveCellArrays(m);
  m.MaxIter = static_cast<int32_t>(m.IterCount + int64_t{nt});
  if (touchFiles && m.RunState == kImported && m.LogEvery > 0) EmptyRunLog(m, port);
  m.RunState = kSetUp;
  return true;
}

}  // namespace

void EmptyRunLog(Model& m, UserPort& port, const FileOps& ops) {
  const std::string path = OutputPath(m, m.BaseName + "_log");
  const InPlaceFile opened = OpenInPlace(path, O_WRONLY | O_CREAT, ops);
  std::optional<std::string> problem;
  if (opened.refusal) {
    problem = opened.refusal->reason;
  } else {
    const bool emptied = ops.Truncate(opened.fd, 0) == 0;
    if (!emptied) problem = std::strerror(errno);
    if (ops.Close(opened.fd) != 0 && errno != EINTR && emptied) problem = std::strerror(errno);
  }
  if (!problem) return;
  m.Notices.logUnwritable = true;  // the records of this run would fail the same way
  port.Message("The run log " + path + " could not be emptied: " + *problem + ". The run goes on.");
}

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
