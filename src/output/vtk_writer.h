// Field output for ParaView and other VTK readers: the state of every cell as a VTK XML grid with
// appended binary arrays, one file per snapshot, and a collection (.pvd) that lists the snapshots
// with their simulated time.
//
// The corners of a cell along dimension k are Pos and Pos + DD rounded to single precision, which
// is how the set-up sums the positions: the upper corner of a cell is the lower corner of its
// neighbour, bit for bit, so neighbouring cells share their corners. Where every cell's corners
// along each of the first three dimensions depend only on its coordinate along that dimension,
// the file is a rectilinear grid (.vtr) of one coordinate array per dimension; otherwise it is an
// unstructured grid (.vtu) of hexahedra (quads in two dimensions) with one point per distinct
// corner, shared by the cells that meet there. Coordinates are Float64.
//
// Cell data: "Temperature [C]", "Pressure [Pa]", "Density [kg/m3]", "Velocity [m/s]" (the
// upper-face velocities Vel along the first three dimensions, padded with zeros to three
// components; further dimensions as "Velocity 4 [m/s]" and so on), "CC 0" .. "CC nSpec" (mass
// fractions) and the flags "WT", "WP", "WC", "WV 1" .. "WV nDim" as 16-bit integers. The arrays
// are compressed by default, in blocks with zlib as VTK's vtkZLibDataCompressor reads them.
//
// A model of more than three dimensions writes one file per combination of the coordinates
// beyond the third (a section), all of one snapshot under the same time. The sections lie side by
// side along dimension 1, section s moved by s times the widest section's width and a fifth of
// it, so that a reader shows them apart.
//
// Files, all in the output folder (OutputPath): BaseName_0000100.vtr (the iteration, at least
// seven digits; .vtu for an unstructured grid), BaseName_0000100_p3.vtr for section 3 of a model
// with sections, and BaseName.pvd. Every file is written to a temporary beside it and renamed, so
// a reader never sees half a file and a failed write leaves the previous file in place.
//
// A model of up to three dimensions shared among processes (model/part.h) writes in the parallel
// form: every process writes the piece of its own cells, BaseName_0000100_r2.vtr for process 2,
// and process 0 writes BaseName_0000100.pvtr (.pvtu for unstructured pieces), which declares the
// arrays and lists the pieces in process order, which is cell order, with their extents in the
// whole grid, and the collection, which lists the parallel files; a reader sees one grid of all
// cells per snapshot. A model of more than three dimensions is shared out by whole sections, so
// there each process writes the sections it owns under the names above, and the files are those
// of one process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// How the snapshots' arrays are stored: zlib-compressed blocks, or their raw bytes.
struct VtkFormat {
  bool compress = true;
};

// Combinations of the coordinates beyond the third in the whole model; 1 for up to three
// dimensions.
int64_t VtkSectionCount(const Model& m);

// BaseName.pvd
std::string VtkCollectionPath(const Model& m);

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
// was stopped after its last save and are dropped) and appends its own. Part 0 keeps the
// collection; every part writes the files of its own cells.
class VtkSeries {
 public:
  explicit VtkSeries(VtkFormat format = {}) : format_(format) {}

  // On part 0: `append` = false forgets every earlier snapshot. With `append` = true, reads the
  // existing collection; one that is missing or cannot be opened (a directory, a FIFO) starts
  // empty, one that cannot be read or parsed is reported and then replaced.
  void Begin(const Model& m, bool append, UserPort& port);

  // Called by every part at once: writes the snapshot of the current iteration, unless it is
  // written already, lists it in place of any of the same time and rewrites the collection. A
  // file that cannot be written is told by part 0 once per run and kept among the model's
  // failed files, and the snapshot is left out of the collection; false then.
  bool Write(Model& m, UserPort& port);

  const std::vector<VtkEntry>& Entries() const { return entries_; }

 private:
  bool List(Model& m, std::vector<VtkEntry> snapshot, UserPort& port);
  void Failed(Model& m, UserPort& port, const std::string& key, const std::string& text);
  bool WriteCollection(Model& m, UserPort& port);

  VtkFormat format_;
  std::vector<VtkEntry> entries_;
  int32_t written_ = -1;  // iteration of the last snapshot
  bool reported_ = false;
};

}  // namespace dravik
