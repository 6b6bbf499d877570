#include "persistence/state_file.h"

#include <new>
#include <string>

#include "engine/derived.h"
#include "input/run_setup.h"
#include "model/text_format.h"
#include "persistence/atomic_file.h"
#include "persistence/data_reader.h"
#include "persistence/write_failure.h"

namespace dravik {
namespace {

constexpr std::size_t kChunk = 1 << 20;

// Produces the state text in chunks of about kChunk bytes; sink(chunk) returns false to stop.
template <class Sink>
bool EmitState(const Model& m, Sink&& sink) {
  std::string out;
  out.reserve(kChunk + 256);
  const int32_t rowLength = m.DimSize[1];

  AppendDataWhole(out, m.nCells);
  out += kCrLf;
  for (int line = 0; line < 3; ++line) {
    AppendDataWhole(out, m.IterCount);
    out += kCrLf;
  }
  // One per-cell block: a tab after every value, a line end after every row along dimension 1
  // and one more after the last cell.
  const auto block = [&](auto value) {
    for (int32_t c = 1; c <= m.nCells; ++c) {
      AppendData(out, value(c));
      out.push_back('\t');
      if (c % rowLength == 0) out += kCrLf;
      if (out.size() >= kChunk) {
        if (!sink(std::string_view(out))) return false;
        out.clear();
      }
    }
    out += kCrLf;
    return true;
  };

  for (int d = 1; d <= m.nDim; ++d) {
    if (!block([&](int32_t c) { return m.Mom(d, c, 0); })) return false;
  }
  if (!block([&](int32_t c) { return m.Heat(c, 0); })) return false;
  for (int k = 0; k <= m.nSpec; ++k) {
    if (!block([&](int32_t c) { return m.SpMass(c, k, 0); })) return false;
  }
  const double rh0 = m.RH[0];
  for (int d = 1; d <= m.nDim; ++d) {
    if (!block([&](int32_t c) {
          return static_cast<float>(static_cast<double>(m.Vel(d, c)) * m.RH[c] / rh0);
        })) {
      return false;
    }
  }
  if (!block([&](int32_t c) { return static_cast<double>(m.TT[c]) - 273.15; })) return false;
  for (int k = 0; k <= m.nSpec; ++k) {
    if (!block([&](int32_t c) { return m.CC(k, c); })) return false;
  }
  return sink(std::string_view(out));
}

// One per-cell block into slot 0 of a staged array.
template <class Slot0>
bool ReadBlock(const Model& m, DataReader& reader, const std::string& what, Slot0&& slot0) {
  for (int32_t c = 1; c <= m.nCells; ++c) {
    double value = 0;
    if (!reader.Number([&] { return what + " of cell " + FormatWhole(c); }, value)) return false;
    slot0(c) = ToSingle(value);
  }
  return true;
}

bool ReadRestartData(Model& m, DataReader& reader) {
  for (int d = 1; d <= m.nDim; ++d) {
    const std::string what = "the momentum along dimension " + FormatWhole(d);
    if (!ReadBlock(m, reader, what, [&](int32_t c) -> float& { return m.Mom(d, c, 0); }))
      return false;
  }
  if (!ReadBlock(m, reader, "the heat content",
                 [&](int32_t c) -> float& { return m.Heat(c, 0); })) {
    return false;
  }
  for (int k = 0; k <= m.nSpec; ++k) {
    const std::string what = "the mass of species " + FormatWhole(k);
    if (!ReadBlock(m, reader, what, [&](int32_t c) -> float& { return m.SpMass(c, k, 0); })) {
      return false;
    }
  }
  return true;
}

// Copies slot `from` of every staged array into slot `to`.
void CopySlot(Model& m, int from, int to) {
  const std::size_t cells = static_cast<std::size_t>(m.nCells) + 1;
  const auto copy = [&](const float* src, float* dst) { std::copy(src, src + cells, dst); };
  for (int d = 1; d <= m.nDim; ++d) copy(m.Mom.Block(d, from), m.Mom.Block(d, to));
  copy(m.Heat.Block(from), m.Heat.Block(to));
  for (int k = 0; k <= m.nSpec; ++k) copy(m.SpMass.Block(k, from), m.SpMass.Block(k, to));
}

void ZeroRateSlots(Model& m) {
  const std::size_t cells = static_cast<std::size_t>(m.nCells) + 1;
  for (int s = 1; s <= 4; ++s) {
    for (int d = 1; d <= m.nDim; ++d) std::fill_n(m.Mom.Block(d, s), cells, 0.0f);
    std::fill_n(m.Heat.Block(s), cells, 0.0f);
    for (int k = 0; k <= m.nSpec; ++k) std::fill_n(m.SpMass.Block(k, s), cells, 0.0f);
  }
}

}  // namespace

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
  bool loaded = true;
  try {
    if (!reader.Whole("the number of cells", cells) || cells != m.nCells) {
      port.Message(reader.ReadFailed() ? reader.Problem() + " Nothing was loaded."
                                       : "incorrect number of cells in saved state");
      return false;
    }
    for (int line = 0; line < 3 && loaded; ++line) {
      loaded = reader.Whole("the iteration count", iterations);
    }
    loaded = loaded && ReadRestartData(m, reader);
  } catch (const std::bad_alloc&) {
    CopySlot(m, 5, 0);
    port.Message("There is not enough memory to recall the state from " + file.Path() +
                 ". Nothing was loaded.");
    return false;
  }
  if (!loaded) {
    // Slot 5 still holds the fresh initial state: put it back into slot 0.
    CopySlot(m, 5, 0);
    port.Message(reader.Problem() + " Nothing was loaded.");
    return false;
  }
  m.IterCount = iterations;
  CopySlot(m, 0, 5);
  ZeroRateSlots(m);
  UpdateDerived(m, port);
  return true;
}

}  // namespace dravik
