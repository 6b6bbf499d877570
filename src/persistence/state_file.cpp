#include "persistence/state_file.h"

#include <algorithm>
#include <new>
#include <string>

#include "engine/derived.h"
#include "input/run_setup.h"
#include "model/text_format.h"
#include "persistence/atomic_file.h"
#include "persistence/data_reader.h"
#include "persistence/state_text.h"
#include "persistence/write_failure.h"

namespace dravik {
namespace {

// Writes the state text of a model held whole, or of one part alone.
template <class Sink>
bool EmitState(const Model& m, Sink&& sink) {
  return EmitStateText(
      m,
      [&](int block, int32_t from, int32_t to, float* out) {
        for (int32_t c = from; c < to; ++c) *out++ = StateBlockValue(m, block, c - m.Part.cellBase);
      },
      sink);
}

}  // namespace

int StateBlockCount(const Model& m) {
  return 2 * m.nDim + 2 * (m.nSpec + 1) + 2;
}

int RestartBlockCount(const Model& m) {
  return m.nDim + m.nSpec + 2;
}

float StateBlockValue(const Model& m, int block, int32_t c) {
  const int nDim = m.nDim;
  const int species = m.nSpec + 1;
  if (block < nDim) return m.Mom(block + 1, c, 0);
  if (block == nDim) return m.Heat(c, 0);
  if (block <= nDim + species) return m.SpMass(c, block - nDim - 1, 0);
  block -= nDim + species + 1;
  if (block < nDim) {
    return static_cast<float>(static_cast<double>(m.Vel(block + 1, c)) * m.RH[c] / m.RH[0]);
  }
  if (block == nDim) return m.TT[static_cast<std::size_t>(c)];
  return m.CC(block - nDim - 1, c);
}

float& RestartValue(Model& m, int block, int32_t c) {
  if (block < m.nDim) return m.Mom(block + 1, c, 0);
  if (block == m.nDim) return m.Heat(c, 0);
  return m.SpMass(c, block - m.nDim - 1, 0);
}

std::string RestartBlockName(const Model& m, int block) {
  if (block < m.nDim) return "the momentum along dimension " + FormatWhole(block + 1);
  if (block == m.nDim) return "the heat content";
  return "the mass of species " + FormatWhole(block - m.nDim - 1);
}

void CopySlot(Model& m, int from, int to) {
  const std::size_t cells = static_cast<std::size_t>(m.nCells) + 1;
  const auto copy = [&](const float* src, float* dst) { std::copy(src, src + cells, dst); };
  for (int d = 1; d <= m.nDim; ++d) copy(m.Mom.Slot(d, from), m.Mom.Slot(d, to));
  copy(m.Heat.Slot(from), m.Heat.Slot(to));
  for (int k = 0; k <= m.nSpec; ++k) copy(m.SpMass.Slot(k, from), m.SpMass.Slot(k, to));
}

void ZeroRateSlots(Model& m) {
  const std::size_t cells = static_cast<std::size_t>(m.nCells) + 1;
  for (int s = 1; s <= 4; ++s) {
    for (int d = 1; d <= m.nDim; ++d) std::fill_n(m.Mom.Slot(d, s), cells, 0.0f);
    std::fill_n(m.Heat.Slot(s), cells, 0.0f);
    for (int k = 0; k <= m.nSpec; ++k) std::fill_n(m.SpMass.Slot(k, s), cells, 0.0f);
  }
}

void WriteStateText(const Model& m, std::ostream& out) {
  EmitState(m, [&](std::string_view chunk) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return static_cast<bool>(out);
  });
}

std::string StateFilePath(const Model& m) {
  return JoinPath(m.DirPath, m.BaseName + "_state");
}

bool SaveState(Model& m, UserPort& port, const FileOps& ops) {
  if (m.nDim == 0) {
    port.Message("select an input geometery first");
    return false;
  }
  AtomicFile file(StateFilePath(m), ops);
  const bool opened = OpenForSave(m, port, file);
  const bool written = opened &&
                       EmitState(m, [&](std::string_view chunk) { return file.Write(chunk); }) &&
                       file.Commit();
  if (opened && !written) ReportWriteFailure(m, port, file.Path(), *file.Failure());
  return written;
}

bool RecallState(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  InputFile file(StateFilePath(m));
  if (!NoteOpen(m, port, file)) return false;

  m.RunState = kSetUp;
  if (!RunSetup(m, port)) return false;

  DataReader reader(file.Stream(), "state", file.Path());
  int32_t cells = 0;
  int32_t iterations = 0;
  std::string problem;  // why the restart blocks were not loaded
  try {
    if (!reader.Whole("the number of cells", cells) || cells != m.nCells) {
      port.Message(reader.ReadFailed() ? reader.Problem() + " Nothing was loaded."
                                       : "incorrect number of cells in saved state");
      return false;
    }
    if (!ReadStateText(m, reader, iterations, [&](int block, int32_t c, double value) {
          RestartValue(m, block, c) = ToSingle(value);
        })) {
      problem = reader.Problem() + " Nothing was loaded.";
    }
  } catch (const std::bad_alloc&) {
    problem = "There is not enough memory to recall the state from " + file.Path() +
              ". Nothing was loaded.";
  }
  if (!problem.empty()) {
    // Slot 5 still holds the fresh initial state: put it back into slot 0.
    CopySlot(m, 5, 0);
    port.Message(problem);
    return false;
  }
  m.IterCount = iterations;
  CopySlot(m, 0, 5);
  ZeroRateSlots(m);
  UpdateDerived(m, port);
  return true;
}

}  // namespace dravik
