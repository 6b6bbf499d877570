// Field output for ParaView and other VTK readers: the state of every cell as a VTK XML
// unstructured grid (.vtu, appended raw binary), one file per snapshot, and a collection (.pvd)
// that lists the snapshots with their simulated time.
//
// Each cell is a hexahedron (a quad in two dimensions, a line in one) from its position Pos to
// Pos + DD along each of the first three dimensions; cells keep their own sizes, so no regular
// grid is assumed. Cell data: "Temperature [C]", "Pressure [Pa]", "Density [kg/m3]",
// "Velocity [m/s]" (the upper-face velocities Vel along the first three dimensions, padded with
// zeros to three components; further dimensions as "Velocity 4 [m/s]" and so on), "CC 0" ..
// "CC nSpec" (mass fractions) and the flags "WT", "WP", "WC", "WV 1" .. "WV nDim" as 16-bit
// integers. A model of more than three dimensions writes one file per combination of the
// coordinates beyond the third (a section), all of one snapshot under the same time.
//
// Files, all in the output folder (OutputPath): BaseName_0000100.vtu (the iteration, at least
// seven digits), BaseName_0000100_p3.vtu for section 3 of a model with sections, and
// BaseName.pvd. Every file is written to a temporary beside it and renamed, so a reader
// never sees half a file and a failed write leaves the previous file in place.
//
// A model shared among processes (model/part.h) writes in the parallel form: every process
// writes the piece of its own cells, BaseName_0000100_r2.vtu for process 2, and process
// 0 writes BaseName_0000100.pvtu (a PUnstructuredGrid that declares the arrays and lists
// the pieces in process order, which is cell order) and the collection, which lists the .pvtu
// files; a reader sees one grid of all cells per snapshot. A model of more than three dimensions
// is shared out by whole sections, so there each process writes the sections it owns under the
// names above, and the files are those of one process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Combinations of the coordinates beyond the third in the whole model; 1 for up to three
// dimensions.
int64_t VtkSectionCount(const Model& m);

// Name (without directory) of the snapshot file of `iteration` and `section`.
std::string VtkSectionFileName(const Model& m, int32_t iteration, int64_t section);

// Names (without directory) of the parallel file of `iteration` and of the piece that process
// `rank` writes for it.
std::string VtkParallelName(const Model& m, int32_t iteration);
std::string VtkRankPieceName(const Model& m, int32_t iteration, int rank);

// Local cells [begin, end) of m.
struct VtkCells {
  int32_t begin = 1;
  int32_t end = 1;
};

// The local cells of `section` (numbered in the whole model), which m must hold.
VtkCells VtkSectionCells(const Model& m, int64_t section);

// BaseName.pvd
std::string VtkCollectionPath(const Model& m);

// Writes the cells of `section` with the model's current values to `path`. False, with the
// reason in `error`, when the file cannot be written; the earlier file of that name then stays.
bool WriteVtkSection(const Model& m, int64_t section, const std::string& path, std::string& error);
// The same for the cells `cells` of m.
bool WriteVtkCells(const Model& m, VtkCells cells, const std::string& path, std::string& error);

// The text of the parallel file that gathers the pieces `pieces` (names relative to its
// directory, in cell order) of m's snapshot.
std::string VtkParallelText(const Model& m, const std::vector<std::string>& pieces);

// The name of `section` in the collection: its coordinates beyond the third ("x4=1"), empty for
// a model of one section.
std::string VtkSectionName(const Model& m, int64_t section);

// One dataset of the collection; the file lists its section under the attribute "part".
struct VtkEntry {
  double time = 0;
  int64_t section = 0;
  std::string file;  // relative to the collection's directory
  std::string name;  // the section's coordinates beyond the third ("x4=1"), empty for one section
  friend bool operator==(const VtkEntry&, const VtkEntry&) = default;
};

// The collection file's text, and the entries read back from such a text (nothing when the text
// is not a collection).
std::string VtkCollectionText(const std::vector<VtkEntry>& entries);
std::optional<std::vector<VtkEntry>> ParseVtkCollection(std::string_view text);

// The snapshots of one run. A fresh run starts a new collection; a continued run takes over the
// datasets of the existing collection up to its starting time (later ones belong to a run that
// was stopped after its last save and are dropped) and appends its own.
class VtkSeries {
 public:
  // `append` = false forgets every earlier snapshot. With `append` = true, reads the existing
  // collection; one that is missing or cannot be opened (a directory, a FIFO) starts empty, one
  // that cannot be read or parsed is reported and then replaced.
  void Begin(const Model& m, bool append, UserPort& port);

  // Writes the snapshot of the current iteration, unless it is written already, and rewrites the
  // collection. A file that cannot be written is reported once per run and kept among the
  // model's failed files; false then.
  bool Write(Model& m, UserPort& port);

  // For a model shared among processes, whose files the processes write themselves: whether
  // the snapshot of the current iteration is still to be written; then, once all its files are
  // written, lists its datasets (their times are set here) in place of any of the same time and
  // rewrites the collection, false when that fails; or, when one of its files failed, records
  // `key` among the model's failed files and tells `text` once per run.
  bool Due(const Model& m) const { return m.IterCount != written_; }
  bool List(Model& m, std::vector<VtkEntry> snapshot, UserPort& port);
  void Failed(Model& m, UserPort& port, const std::string& key, const std::string& text);

  const std::vector<VtkEntry>& Entries() const { return entries_; }

 private:
  bool WriteCollection(Model& m, UserPort& port);

  std::vector<VtkEntry> entries_;
  int32_t written_ = -1;  // iteration of the last snapshot
  bool reported_ = false;
};

}  // namespace dravik
