// The one model of the program: the imported structure, its run parameters, the properties and
// staged state of every cell, the display selection and the names of the model's files.
//
// Cells are numbered 1..nCells with dimension 1 varying fastest; index 0 of every per-cell array
// is the default cell, which is never simulated or drawn. Face (k, c) is the upper face of cell c
// along dimension k and is stored with cell c.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/cell_arrays.h"
#include "model/geometry_text.h"
#include "model/part.h"

namespace dravik {

// Value of RunState.
enum RunStateValue : int16_t {
  kNothingImported = 0,
  kSetUp = 1,      // set up or recalled: the next set-up is a fresh one
  kImported = 2,   // just imported: fresh set-up that also empties the run log
  kContinue = -1,  // the next set-up continues the staged state
};

// What the user has been told already, so that the iterations of a run do not repeat a message
// at every refresh or record, and which files the run could not write; cleared when a run
// starts. A drawing that succeeds re-arms the selection note.
struct Notices {
  std::string selectionProblem;  // the last inconsistent display selection reported
  bool outFileFailed = false;    // the last display text file could not be written
  bool logUnwritable = false;    // the run log could not be emptied or written
  // Every file (or series of files, for the pictures) that could not be written during the run,
  // in the order of their first failure; each is told once by the end-of-iteration actions.
  std::vector<std::string> failedFiles;
  bool periodicWrites = false;  // the end-of-iteration actions are writing their files
  bool stopFileFailed = false;  // the stop request file could not be read or written
};

// How the run went, recorded by the engine where each event happens, so that a front end can
// tell the run's outcome without reading its messages; cleared when a run starts.
struct RunOutcome {
  bool negativeDensity = false;  // a cell's density went negative, which stopped the run
  bool stopRequested = false;    // a stop asked for by the stop request file or by a command
  bool saveFailed = false;       // some file of the model could not be written during the run
  int32_t firstNegativeCell =
      0;  // whole-model number of the first cell met with a negative density
  // The stable time step estimate (input/model_check.h) of the state the run started from, in s;
  // 0 when there is none.
  double stableStep = 0;
};

// Which build of the engine's inner loops runs (see engine/dispatch.h); all give the same bits.
enum class VectorPath : int8_t {
  kBest,      // the widest the processor has
  kBaseline,  // every x86-64 processor
  kAvx2,
  kAvx512,
};

inline constexpr int kGpSize = 1001;  // GP has indices 0..1000 from program start

struct Model {
  // Geometry text and layout counts, written by the geometry reader.
  GeometryText Grid;
  int32_t nLines = 0;
  int32_t nCols = 0;
  int32_t FirstL = 0;
  int32_t LayerPitch = 0;
  int16_t nDim = 0;  // 0 = no geometry
  int16_t nSpec = 0;
  std::vector<int32_t> DimSize;  // 0..nDim (may keep one more entry after the last is dropped)
  int32_t nCells = 0;
  std::vector<int32_t> Stride;  // 1..nDim+1, filled by the run set-up (index 0 unused)

  // File names, written by the geometry reader.
  std::string DirPath;
  std::string GeomFile;
  std::string BaseName;
  std::string OutName;
  std::string GraphTitle;
  // The folder of the run's outputs (state, display table, run log, pictures, spectrum and the
  // runner's files); empty: beside the model, in DirPath. The model and its view factors are
  // always read from DirPath.
  std::string OutDir;
  // Definitions read after the header lines of every set-up, as if they stood at the header's
  // end ("DT0.001", "GG2;9.81"); the runner's command line fills them, and they survive imports.
  std::vector<std::string> HeaderOverrides;

  // Run control and run parameters.
  float DT = 0;
  int32_t DispEvery = 0;
  int32_t SaveEvery = 0;
  int32_t PicEvery = 0;
  int32_t LogEvery = 0;
  int32_t RampSteps = 0;
  int32_t MaxIter = -1;
  int32_t IterCount = 0;
  float Rgas = 0;
  float RhoMin = 0;
  std::array<float, kGpSize> GP{};
  std::vector<float> Grav;  // 0..nDim
  int16_t RunState = kNothingImported;
  int16_t StopRun = 0;
  int16_t BatchMode = 0;
  int16_t WorkSlot = 5;
  VectorPath EnginePath = VectorPath::kBest;
  // The fewest cells the engine gives one thread of a pass: fewer threads than that would wait
  // on each other more than they help, most of all on a machine shared with other work.
  int32_t CellsPerThread = 8192;

  // Per-cell properties, 0..nCells.
  CellVector<float> TT, PP, RH, CP, LA, ET, RR, HH;
  ComponentArray<float> CC;    // (0..nSpec, c)
  ComponentArray<float> VV;    // (1..nDim, c)
  ComponentArray<int16_t> WV;  // (0..nDim, c)
  CellVector<int16_t> WT, WP, WC;
  ComponentArray<float> DD;  // (1..nDim, c)

  // Derived per-cell and per-face arrays.
  CellVector<float> Vol, CellMass;
  ComponentArray<float> Pos, Vel, InvDx, FaceA, CondK, ViscK;  // (1..nDim, c)

  // Staged state: slot 0 = start of the step, 1..4 = stage rates, 5 = working state.
  FaceStaged Mom;        // Mom(k, c, s), k = 1..nDim
  SpeciesStaged SpMass;  // SpMass(c, k, s), k = 0..nSpec
  CellStaged Heat;       // Heat(c, s)

  // Display selection.
  int16_t DispQuantity = 0;
  int16_t DispComponent = 0;
  float MaxScale = 0;
  float MinScale = 0;
  std::array<int16_t, 2> ColRowDim{};  // dimension drawn as columns (0) and as rows (1)
  std::vector<float> DimZoom;          // 0..nDim
  std::vector<float> DimOffset;        // 0..nDim
  std::vector<int16_t> DimSlice;       // 0..nDim: -2 columns, -1 rows, >= 0 fixed slice

  // Radiation links and file status.
  int32_t RadN = 0;
  std::vector<std::array<int32_t, 2>> RadCell;  // 0..RadN
  std::vector<float> RadF;                      // 0..RadN
  int16_t RadOn = 0;
  double SigmaRoot4 = 0;
  int32_t FileErr = 0;

  // Where this model's cells lie in the whole model when several processes share it.
  ModelPart Part;

  // The program's one pseudo-random generator; never seeded, so every start of the program
  // draws the same sequence.
  std::mt19937_64 Random;

  dravik::Notices Notices;
  RunOutcome Outcome;
};

// The folder of the outputs: OutDir, or the model's own when it is empty.
const std::string& OutputFolder(const Model& m);
// The path of the output file `name`: in OutDir, or beside the model when it is empty.
std::string OutputPath(const Model& m, std::string_view name);

// Bytes that AllocateModel needs for a structure of this shape.
uint64_t ModelArrayBytes(int nDim, int nSpec, int64_t nCells);

// Sizes every array whose bounds depend on nDim, nSpec or nCells (all but Grid, DimSize and the
// radiation links), discarding earlier contents; every element is 0 afterwards. Throws
// std::bad_alloc when memory runs out.
void AllocateModel(Model& m);

// Stride(1) = 1, Stride(k+1) = Stride(k) * DimSize(k).
void FillStrides(Model& m);

// 0-based coordinate of cell c along dimension k: floor(((c - 1) mod Stride(k+1)) / Stride(k)).
inline int32_t CellCoord(const Model& m, int32_t c, int k) {
  return ((c - 1) % m.Stride[k + 1]) / m.Stride[k];
}

// The whole model's view of a model that may be one part of it (see model/part.h): cell
// numbers, the cell count, the cells along dimension k, the 0-based coordinate of local cell c
// along k, and the local cells [begin, end) this part computes. For a model held whole these
// are its own.
inline int32_t WholeCell(const Model& m, int32_t c) {
  return c + m.Part.cellBase;
}
inline int32_t WholeCells(const Model& m) {
  return m.Part.wholeCells > 0 ? m.Part.wholeCells : m.nCells;
}
inline int32_t WholeDimSize(const Model& m, int k) {
  return k == m.nDim && m.Part.wholeSlices > 0 ? m.Part.wholeSlices
                                               : m.DimSize[static_cast<std::size_t>(k)];
}
inline int32_t WholeCoord(const Model& m, int32_t c, int k) {
  return CellCoord(m, c, k) + (k == m.nDim ? m.Part.sliceBase : 0);
}
// Cells in one slice of the slowest dimension, from the sizes alone (the strides are filled by
// the set-up).
inline int32_t SliceCells(const Model& m) {
  int32_t cells = 1;
  for (int k = 1; k < m.nDim; ++k) cells *= m.DimSize[static_cast<std::size_t>(k)];
  return cells;
}
inline int32_t OwnedBegin(const Model& m) {
  return m.Part.wholeCells > 0 ? 1 + m.Part.ownedFirst * SliceCells(m) : 1;
}
inline int32_t OwnedEnd(const Model& m) {
  return m.Part.wholeCells > 0 ? 1 + (m.Part.ownedLast + 1) * SliceCells(m) : m.nCells + 1;
}

// Which cell of a radiation link lies outside 0..nCells (0 the first, 1 the second, taken by its
// magnitude), or -1 when both lie inside.
int LinkEndOutside(const std::array<int32_t, 2>& link, int32_t nCells);

// The first radiation link with a cell outside 0..nCells, or 0 when every link fits the model.
int32_t FirstLinkOutside(const Model& m);

// The 0-based coordinates, dimension 1 first, of cell `wholeCell` (1..WholeCells) of the whole
// model, as "3, 7".
std::string WholeCoordinates(const Model& m, int32_t wholeCell);

// Neighbours along dimension k; they exist only inside the same block of dimension k + 1.
inline bool HasLowerNeighbour(const Model& m, int32_t c, int k) {
  return CellCoord(m, c, k) > 0;
}
inline bool HasUpperNeighbour(const Model& m, int32_t c, int k) {
  return CellCoord(m, c, k) < m.DimSize[k] - 1;
}

}  // namespace dravik
