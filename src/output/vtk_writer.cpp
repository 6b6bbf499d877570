#include "output/vtk_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <new>

#include "io/atomic_file.h"
#include "io/text_files.h"
#include "io/write_failure.h"
#include "model/chunks.h"
#include "model/part.h"
#include "model/text_format.h"
#include "output/plain_numbers.h"

namespace dravik {
namespace {

// Tuples of an array in one block: the blocks are compressed on their own, on all threads, and
// the raw ones filled and written one at a time (filling takes far less time than the disk takes
// to write them).
constexpr int64_t kBlockTuples = 1 << 16;
// zlib's fastest level: a snapshot is written often, and the flags and the smooth fields
// compress well at any level.
constexpr int kZlibLevel = 1;
// The gap between the sections of a model of more than three dimensions, in widths of the widest.
constexpr double kSectionGap = 0.2;

// VTK cell types of a line, a quad and a hexahedron.
constexpr uint8_t kCellType[4] = {0, 3, 9, 12};

// AppendRaw copies values as they lie in memory, so the header has to name the byte order of the
// machine that writes.
const char* ByteOrder() {
  return std::endian::native == std::endian::little ? "LittleEndian" : "BigEndian";
}

// Coordinate along dimension k (0-based) of corner j of a cell, in VTK's corner order: the
// lower face counter-clockwise, then the upper face.
bool CornerIsUpper(int j, int k) {
  // For j = 0..3 the (x, y) pairs come out as (0,0), (1,0), (1,1), (0,1), a walk around the face;
  // j = 4..7 repeats it with the third coordinate upper. A line or quad uses just the first 2 or 4
  // corners, so the same formulas serve them. Plain binary counting would swap corners 2 and 3 and
  // give self-crossing cells.
  switch (k) {
    case 0:
      return ((j ^ (j >> 1)) & 1) != 0;
    case 1:
      return ((j >> 1) & 1) != 0;
    default:
      return ((j >> 2) & 1) != 0;
  }
}

// The lower or upper corner of cell c along dimension k (1-based): the upper one is the lower
// one of the next cell, as the set-up sums the positions.
float Corner(const Model& m, int k, int32_t c, bool upper) {
  const float pos = m.Pos(k, c);
  return upper ? ToSingle(double{pos} + m.DD(k, c)) : pos;
}

template <class T>
void Put(char*& out, T value) {
  std::memcpy(out, &value, sizeof(T));
  out += sizeof(T);
}

// The type of the argument decides how many bytes are written, so it must match the type the
// column declares: an int passed for an Int16 array would shift all that follows.
template <class T>
void AppendRaw(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(ch);
    }
  }
  return out;
}

// Decodes in one pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and
// not "<". An ampersand that starts none of the five entities is kept as it is.
std::string UnescapeXml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, ch] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out.push_back(ch);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

// The text of attribute `name` inside one tag, if it is there.
std::optional<std::string> Attribute(std::string_view tag, std::string_view name) {
  // The leading space keeps a short name from matching the tail of a longer one. The value ends at
  // the next quote, which is reliable because EscapeXml turns quotes inside values into entities.
  std::string key = " ";
  key += name;
  key += "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t start = at + key.size();
  const std::size_t end = tag.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  return UnescapeXml(tag.substr(start, end - start));
}

// One array of a file: its XML attributes, its tuples and how to write tuples [first, first +
// count) at `out`. Fill may run on several threads at once for different tuples.
struct Array {
  std::string name;  // empty for the coordinates and the points
  const char* type;
  int components;
  std::size_t tupleBytes;
  int64_t tuples;
  std::function<void(int64_t first, int64_t count, char* out)> fill;

  int64_t Blocks() const { return (tuples + kBlockTuples - 1) / kBlockTuples; }
  uint64_t Bytes() const { return tupleBytes * static_cast<uint64_t>(tuples); }
};

// An array of one value per tuple, value(t) for tuple t.
template <class T, class Fn>
Array ValueArray(std::string name, const char* type, int64_t tuples, Fn value) {
  return {std::move(name),
          type,
          1,
          sizeof(T),
          tuples,
          [value](int64_t first, int64_t count, char* out) {
            for (int64_t t = first; t < first + count; ++t) Put(out, static_cast<T>(value(t)));
          }};
}

// The cell arrays of the `count` cells from local cell `first` on; with no cells, what the
// parallel file declares.
std::vector<Array> CellArrays(const Model& m, int32_t first, int64_t count) {
  const auto cell = [first](int64_t t) { return static_cast<int32_t>(first + t); };
  std::vector<Array> arrays;
  const auto floats = [&](std::string name, auto value) {
    arrays.push_back(ValueArray<float>(std::move(name), "Float32", count,
                                       [cell, value](int64_t t) { return value(cell(t)); }));
  };
  const auto flags = [&](std::string name, auto value) {
    arrays.push_back(ValueArray<int16_t>(std::move(name), "Int16", count,
                                         [cell, value](int64_t t) { return value(cell(t)); }));
  };
  // The temperature as people read it, rounded once as the display does.
  floats("Temperature [C]",
         [&m](int32_t c) { return ToSingle(static_cast<double>(m.TT[c]) - 273.15); });
  floats("Pressure [Pa]", [&m](int32_t c) { return m.PP[c]; });
  floats("Density [kg/m3]", [&m](int32_t c) { return m.RH[c]; });
  arrays.push_back({"Velocity [m/s]", "Float32", 3, 3 * sizeof(float), count,
                    [&m, cell](int64_t t0, int64_t n, char* out) {
                      for (int64_t t = t0; t < t0 + n; ++t) {
                        const int32_t c = cell(t);
                        for (int k = 1; k <= 3; ++k) Put(out, k <= m.nDim ? m.Vel(k, c) : 0.0f);
                      }
                    }});
  for (int k = 4; k <= m.nDim; ++k) {
    floats("Velocity " + FormatWhole(k) + " [m/s]", [&m, k](int32_t c) { return m.Vel(k, c); });
  }
  for (int s = 0; s <= m.nSpec; ++s) {
    floats("CC " + FormatWhole(s), [&m, s](int32_t c) { return m.CC(s, c); });
  }
  flags("WT", [&m](int32_t c) { return m.WT[c]; });
  flags("WP", [&m](int32_t c) { return m.WP[c]; });
  flags("WC", [&m](int32_t c) { return m.WC[c]; });
  for (int k = 1; k <= m.nDim; ++k) {
    flags("WV " + FormatWhole(k), [&m, k](int32_t c) { return m.WV(k, c); });
  }
  return arrays;
}

// The attributes that describe an array's values, the same in a piece and in the parallel file:
// type="..." Name="..." NumberOfComponents="...", the last two only where they apply.
std::string ArrayAttributes(const Array& array) {
  std::string text = "type=\"";
  text += array.type;
  text += '"';
  if (!array.name.empty()) text += " Name=\"" + EscapeXml(array.name) + '"';
  if (array.components > 1) {
    text += " NumberOfComponents=\"" + FormatWhole(array.components) + '"';
  }
  return text;
}

std::string DataArrayTag(const Array& array, uint64_t offset) {
  std::string tag = "<DataArray ";
  tag += ArrayAttributes(array);
  tag += " format=\"appended\" offset=\"" + FormatWhole(static_cast<int64_t>(offset)) + "\"/>\n";
  return tag;
}

// Block b of `array`, raw or compressed.
std::string EncodeBlock(const Array& array, int64_t b, bool compress) {
  const int64_t first = b * kBlockTuples;
  const int64_t count = std::min(kBlockTuples, array.tuples - first);
  std::string raw(static_cast<std::size_t>(count) * array.tupleBytes, '\0');
  array.fill(first, count, raw.data());
  if (!compress) return raw;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string block(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(block.data()), &size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                kZlibLevel) != Z_OK) {
    throw std::bad_alloc();
  }
  block.resize(size);
  return block;
}

// Every block of every array compressed, on all threads, one list per array.
std::vector<std::vector<std::string>> CompressAll(const std::vector<Array>& arrays) {
  std::vector<int64_t> firstBlock = {0};  // of every array, and the block count at the end
  std::vector<std::vector<std::string>> blocks;
  for (const Array& array : arrays) {
    firstBlock.push_back(firstBlock.back() + array.Blocks());
    blocks.emplace_back(static_cast<std::size_t>(array.Blocks()));
  }
  const int64_t total = firstBlock.back();
  ForEachChunk(ChunksOf(0, total, 1, ThreadsFor(total, 2)), [&](const Chunk& chunk) {
    const auto i = static_cast<std::size_t>(
        std::upper_bound(firstBlock.begin(), firstBlock.end(), chunk.begin) - firstBlock.begin() -
        1);
    const int64_t b = chunk.begin - firstBlock[i];
    blocks[i][static_cast<std::size_t>(b)] = EncodeBlock(arrays[i], b, true);
  });
  return blocks;
}

// The head of a compressed array: its block count, the bytes of a block and of the last one
// when it is shorter (else 0), and every block's compressed bytes.
std::string CompressedHeader(const Array& array, const std::vector<std::string>& blocks) {
  std::string header;
  AppendRaw(header, static_cast<uint64_t>(blocks.size()));
  AppendRaw(header, static_cast<uint64_t>(kBlockTuples * array.tupleBytes));
  AppendRaw(header, static_cast<uint64_t>((array.tuples % kBlockTuples) * array.tupleBytes));
  for (const std::string& block : blocks) AppendRaw(header, static_cast<uint64_t>(block.size()));
  return header;
}

// Writes a file of `arrays` as its appended data, after the XML that `xml` gives for the arrays'
// offsets in that data; the XML ends where the appended data begins.
bool WriteAppended(const std::string& path, const std::vector<Array>& arrays, bool compress,
                   const std::function<std::string(const std::vector<uint64_t>&)>& xml,
                   std::string& error) {
  // Compressed, the sizes are known once the blocks are: all of them are made before the file
  // is written. Raw, they are written a block at a time.
  std::vector<std::vector<std::string>> compressed;
  if (compress) compressed = CompressAll(arrays);
  std::vector<uint64_t> offsets;
  uint64_t offset = 0;
  for (std::size_t i = 0; i < arrays.size(); ++i) {
    offsets.push_back(offset);
    if (compress) {
      offset += CompressedHeader(arrays[i], compressed[i]).size();
      for (const std::string& block : compressed[i]) offset += block.size();
    } else {
      offset += sizeof(uint64_t) + arrays[i].Bytes();
    }
  }
  AtomicFile file(path);
  if (!file.Open()) {
    error = file.Failure()->Reason();
    return false;
  }
  bool ok = file.Write(xml(offsets) + "<AppendedData encoding=\"raw\">\n_");
  for (std::size_t i = 0; i < arrays.size() && ok; ++i) {
    const Array& array = arrays[i];
    if (compress) {
      ok = file.Write(CompressedHeader(array, compressed[i]));
      for (const std::string& block : compressed[i]) ok = ok && file.Write(block);
      compressed[i].clear();
      continue;
    }
    std::string size;
    AppendRaw(size, array.Bytes());
    ok = file.Write(size);
    for (int64_t b = 0; b < array.Blocks() && ok; ++b) {
      ok = file.Write(EncodeBlock(array, b, false));
    }
  }
  if (ok) ok = file.Write("\n</AppendedData>\n</VTKFile>\n");
  if (ok) ok = file.Commit();
  if (!ok && file.Failure()) error = file.Failure()->Reason();
  return ok;
}

// The cells of one file: consecutive local cells from `first` on, n[0] x n[1] x n[2] of them
// with dimension 1 fastest (one along the dimensions the geometry does not have).
struct Box {
  int dims = 1;  // dimensions of the geometry, 1 to 3
  int32_t first = 1;
  std::array<int32_t, 3> n = {1, 1, 1};
  std::array<int32_t, 3> start = {0, 0, 0};  // the index of its first cell in the whole grid
  std::array<int32_t, 3> whole = {1, 1, 1};  // the cells of the whole grid
  double shift = 0;                          // added to the coordinates along dimension 1

  int64_t Cells() const { return int64_t{n[0]} * n[1] * n[2]; }
  // The index along dimension d (0-based) of its cell t.
  int32_t Index(int64_t t, int d) const {
    if (d == 0) return static_cast<int32_t>(t % n[0]);
    if (d == 1) return static_cast<int32_t>(t / n[0] % n[1]);
    return static_cast<int32_t>(t / (int64_t{n[0]} * n[1]));
  }
  int32_t Cell(const std::array<int32_t, 3>& at) const {
    return first + at[0] + n[0] * (at[1] + n[1] * at[2]);
  }
  // "0 3 0 2 0 0": of the box itself, or of the whole grid.
  std::string Extent(bool ofWhole) const {
    std::string text;
    for (int d = 0; d < 3; ++d) {
      const int32_t from = ofWhole ? 0 : start[static_cast<std::size_t>(d)];
      const int32_t cells = d < dims ? (ofWhole ? whole : n)[static_cast<std::size_t>(d)] : 0;
      if (d > 0) text += ' ';
      text += FormatWhole(from);
      text += ' ';
      text += FormatWhole(from + cells);
    }
    return text;
  }
};

// The box of a section, which is also the whole model of up to three dimensions held whole.
Box SectionBox(const Model& m, int64_t section, double shift) {
  Box box;
  box.dims = std::min<int>(m.nDim, 3);
  // Consecutive cell numbers, since the first three dimensions vary fastest.
  box.first = m.nDim <= 3 ? 1 : static_cast<int32_t>(1 + section * m.Stride[4] - m.Part.cellBase);
  for (int d = 0; d < box.dims; ++d) {
    box.n[static_cast<std::size_t>(d)] = m.DimSize[static_cast<std::size_t>(d + 1)];
  }
  box.whole = box.n;
  box.shift = shift;
  return box;
}

// The box of the slices `slices` of a model of up to three dimensions shared among processes,
// starting at local cell `first`.
Box PieceBox(const Model& m, SliceRange slices, int32_t first) {
  Box box = SectionBox(m, 0, 0);
  const auto split = static_cast<std::size_t>(m.nDim - 1);
  box.first = first;
  box.n[split] = std::max(slices.Count(), 0);
  box.start[split] = slices.first;
  box.whole[split] = WholeDimSize(m, m.nDim);
  return box;
}

// The corners of a box's cells along every dimension, where they make a rectilinear grid: entry
// i along d is the lower corner of every cell of index i (and the upper one of index i - 1).
using Coords = std::array<std::vector<float>, 3>;
std::optional<Coords> RectilinearCoords(const Model& m, const Box& box) {
  Coords x;
  for (int d = 0; d < 3; ++d) {
    std::vector<float>& along = x[static_cast<std::size_t>(d)];
    if (d >= box.dims) {
      along = {0.0f};
      continue;
    }
    std::array<int32_t, 3> at = {0, 0, 0};
    const int32_t n = box.n[static_cast<std::size_t>(d)];
    for (int32_t i = 0; i < n; ++i) {
      at[static_cast<std::size_t>(d)] = i;
      along.push_back(Corner(m, d + 1, box.Cell(at), false));
    }
    if (n > 0) along.push_back(Corner(m, d + 1, box.Cell(at), true));
  }
  const int64_t cells = box.Cells();
  const bool odd = AnyChunk(ChunksOf(0, cells, kBlockTuples, ThreadsFor(cells, kBlockTuples)),
                            [&](const Chunk& chunk) {
                              for (int64_t t = chunk.begin; t < chunk.end; ++t) {
                                const auto c = static_cast<int32_t>(box.first + t);
                                for (int d = 0; d < box.dims; ++d) {
                                  const auto i = static_cast<std::size_t>(box.Index(t, d));
                                  const std::vector<float>& along = x[static_cast<std::size_t>(d)];
                                  if (Corner(m, d + 1, c, false) != along[i] ||
                                      Corner(m, d + 1, c, true) != along[i + 1]) {
                                    return true;
                                  }
                                }
                              }
                              return false;
                            });
  if (odd) return std::nullopt;
  return x;
}

// The points of an unstructured box: at every node of its lattice of cells, one point per
// distinct corner that the cells meeting there have at it (one where they fit together).
using Point = std::array<float, 3>;
struct SharedPoints {
  std::array<int32_t, 3> nodes = {1, 1, 1};  // along each dimension
  std::vector<Point> points;
  std::vector<int64_t> first;  // every node's first point, and the point count at the end

  int64_t Node(const std::array<int32_t, 3>& at) const {
    return at[0] + int64_t{nodes[0]} * (at[1] + int64_t{nodes[1]} * at[2]);
  }
};

// The distinct corners at node `at` of the cells around it, in a fixed order; their count.
int NodeCorners(const Model& m, const Box& box, const std::array<int32_t, 3>& at,
                std::array<Point, 8>& out) {
  int count = 0;
  for (int j = 0; j < 8; ++j) {  // bit d: the cell lies below the node along d
    std::array<int32_t, 3> cell = {0, 0, 0};
    bool inside = true;
    for (int d = 0; d < 3 && inside; ++d) {
      const auto u = static_cast<std::size_t>(d);
      const bool below = ((j >> d) & 1) != 0;
      if (d >= box.dims) {
        inside = !below;
        continue;
      }
      cell[u] = at[u] - (below ? 1 : 0);
      inside = cell[u] >= 0 && cell[u] < box.n[u];
    }
    if (!inside) continue;
    const int32_t c = box.Cell(cell);
    Point p = {0, 0, 0};
    for (int d = 0; d < box.dims; ++d) {
      p[static_cast<std::size_t>(d)] = Corner(m, d + 1, c, ((j >> d) & 1) != 0);
    }
    if (std::find(out.begin(), out.begin() + count, p) == out.begin() + count)
      out[static_cast<std::size_t>(count++)] = p;
  }
  return count;
}

SharedPoints ShareCorners(const Model& m, const Box& box) {
  SharedPoints shared;
  for (int d = 0; d < box.dims; ++d) {
    shared.nodes[static_cast<std::size_t>(d)] = box.n[static_cast<std::size_t>(d)] + 1;
  }
  const int64_t nodes = int64_t{shared.nodes[0]} * shared.nodes[1] * shared.nodes[2];
  const auto node = [&](int64_t i) {
    return std::array<int32_t, 3>{
        static_cast<int32_t>(i % shared.nodes[0]),
        static_cast<int32_t>(i / shared.nodes[0] % shared.nodes[1]),
        static_cast<int32_t>(i / (int64_t{shared.nodes[0]} * shared.nodes[1]))};
  };
  const Chunks chunks = ChunksOf(0, nodes, kBlockTuples, ThreadsFor(nodes, kBlockTuples));
  shared.first.assign(static_cast<std::size_t>(nodes) + 1, 0);
  ForEachChunk(chunks, [&](const Chunk& chunk) {
    std::array<Point, 8> corners;
    for (int64_t i = chunk.begin; i < chunk.end; ++i) {
      shared.first[static_cast<std::size_t>(i) + 1] = NodeCorners(m, box, node(i), corners);
    }
  });
  for (std::size_t i = 1; i < shared.first.size(); ++i) shared.first[i] += shared.first[i - 1];
  shared.points.resize(static_cast<std::size_t>(shared.first.back()));
  ForEachChunk(chunks, [&](const Chunk& chunk) {
    std::array<Point, 8> corners;
    for (int64_t i = chunk.begin; i < chunk.end; ++i) {
      const int count = NodeCorners(m, box, node(i), corners);
      std::copy(corners.begin(), corners.begin() + count,
                shared.points.begin() + shared.first[static_cast<std::size_t>(i)]);
    }
  });
  return shared;
}

std::string FileHead(const char* type, bool compress) {
  std::string head = "<?xml version=\"1.0\"?>\n<VTKFile type=\"";
  head += type;
  head +=
      "\" version=\"1.0\" byte_order=\"" + std::string(ByteOrder()) + "\" header_type=\"UInt64\"";
  if (compress) head += " compressor=\"vtkZLibDataCompressor\"";
  return head + ">\n";
}

// The snapshot's time and iteration; the time keeps the unrounded product of the iterations and
// the step.
std::string FieldData(const Model& m) {
  std::string time;
  AppendShortest(time, static_cast<double>(m.IterCount) * DecimalStep(m));
  return "<FieldData>\n<DataArray type=\"Float64\" Name=\"TimeValue\" NumberOfTuples=\"1\" "
         "format=\"ascii\">" +
         time +
         "</DataArray>\n<DataArray type=\"Int32\" Name=\"IterCount\" NumberOfTuples=\"1\" "
         "format=\"ascii\">" +
         FormatWhole(m.IterCount) + "</DataArray>\n</FieldData>\n";
}

constexpr const char* kCellDataTag =
    "<CellData Scalars=\"Temperature [C]\" Vectors=\"Velocity [m/s]\">\n";

// The tags of arrays [from, to) at their offsets.
std::string Tags(const std::vector<Array>& arrays, const std::vector<uint64_t>& offsets,
                 std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += DataArrayTag(arrays[i], offsets[i]);
  return text;
}

// Writes the cells of `box` as a rectilinear grid of the corners `x`.
bool WriteRectilinear(const Model& m, const Box& box, const Coords& x, bool compress,
                      const std::string& path, std::string& error) {
  std::vector<Array> arrays = CellArrays(m, box.first, box.Cells());
  const std::size_t cellArrays = arrays.size();
  for (int d = 0; d < 3; ++d) {
    const std::vector<float>& along = x[static_cast<std::size_t>(d)];
    const double shift = d == 0 ? box.shift : 0.0;
    arrays.push_back(ValueArray<double>(
        "", "Float64", static_cast<int64_t>(along.size()),
        [&along, shift](int64_t i) { return along[static_cast<std::size_t>(i)] + shift; }));
  }
  return WriteAppended(
      path, arrays, compress,
      [&](const std::vector<uint64_t>& offsets) {
        std::string xml = FileHead("RectilinearGrid", compress);
        xml += "<RectilinearGrid WholeExtent=\"" + box.Extent(true) + "\">\n" + FieldData(m);
        xml += "<Piece Extent=\"" + box.Extent(false) + "\">\n";
        xml += kCellDataTag + Tags(arrays, offsets, 0, cellArrays) + "</CellData>\n";
        xml += "<Coordinates>\n" + Tags(arrays, offsets, cellArrays, arrays.size());
        return xml + "</Coordinates>\n</Piece>\n</RectilinearGrid>\n";
      },
      error);
}

// The connectivity and the offsets of an unstructured box's cells: the numbers of their points,
// in VTK's corner order, and where every cell's numbers end, as integers of type T (`type`).
template <class T>
void AddCellPoints(std::vector<Array>& arrays, const Model& m, const Box& box,
                   const SharedPoints& shared, const char* type) {
  const int corners = 1 << box.dims;
  arrays.push_back(
      {"connectivity", type, 1, static_cast<std::size_t>(corners) * sizeof(T), box.Cells(),
       [&m, &box, &shared, corners](int64_t first, int64_t count, char* out) {
         for (int64_t t = first; t < first + count; ++t) {
           const auto c = static_cast<int32_t>(box.first + t);
           for (int j = 0; j < corners; ++j) {
             std::array<int32_t, 3> node = {0, 0, 0};
             Point p = {0, 0, 0};
             for (int d = 0; d < box.dims; ++d) {
               const bool upper = CornerIsUpper(j, d);
               node[static_cast<std::size_t>(d)] = box.Index(t, d) + (upper ? 1 : 0);
               p[static_cast<std::size_t>(d)] = Corner(m, d + 1, c, upper);
             }
             const auto n = static_cast<std::size_t>(shared.Node(node));
             const auto begin = shared.points.begin() + shared.first[n];
             const auto end = shared.points.begin() + shared.first[n + 1];
             Put(out, static_cast<T>(std::find(begin, end, p) - shared.points.begin()));
           }
         }
       }});
  arrays.push_back(ValueArray<T>("offsets", type, box.Cells(),
                                 [corners](int64_t t) { return (t + 1) * corners; }));
}

// Writes the cells of `box` as an unstructured grid whose cells share their points.
bool WriteUnstructured(const Model& m, const Box& box, bool compress, const std::string& path,
                       std::string& error) {
  const SharedPoints shared = ShareCorners(m, box);
  const int corners = 1 << box.dims;
  const int64_t cells = box.Cells();
  const double shift = box.shift;
  std::vector<Array> arrays;
  arrays.push_back({"", "Float64", 3, 3 * sizeof(double),
                    static_cast<int64_t>(shared.points.size()),
                    [&shared, shift](int64_t first, int64_t count, char* out) {
                      for (int64_t i = first; i < first + count; ++i) {
                        const Point& p = shared.points[static_cast<std::size_t>(i)];
                        Put(out, p[0] + shift);
                        Put(out, double{p[1]});
                        Put(out, double{p[2]});
                      }
                    }});
  // The point numbers and the offsets as 32-bit integers where they fit, as they do for all
  // but the largest grids.
  if (static_cast<int64_t>(shared.points.size()) <= INT32_MAX && cells * corners <= INT32_MAX) {
    AddCellPoints<int32_t>(arrays, m, box, shared, "Int32");
  } else {
    AddCellPoints<int64_t>(arrays, m, box, shared, "Int64");
  }
  arrays.push_back(ValueArray<uint8_t>("types", "UInt8", cells,
                                       [type = kCellType[box.dims]](int64_t) { return type; }));
  const std::vector<Array> data = CellArrays(m, box.first, cells);
  arrays.insert(arrays.end(), data.begin(), data.end());
  return WriteAppended(
      path, arrays, compress,
      [&](const std::vector<uint64_t>& offsets) {
        std::string xml = FileHead("UnstructuredGrid", compress);
        xml += "<UnstructuredGrid>\n" + FieldData(m);
        xml += "<Piece NumberOfPoints=\"" +
               FormatWhole(static_cast<int64_t>(shared.points.size())) + "\" NumberOfCells=\"" +
               FormatWhole(cells) + "\">\n";
        xml += "<Points>\n" + Tags(arrays, offsets, 0, 1) + "</Points>\n";
        xml += "<Cells>\n" + Tags(arrays, offsets, 1, 4) + "</Cells>\n";
        xml += kCellDataTag + Tags(arrays, offsets, 4, arrays.size()) + "</CellData>\n";
        return xml + "</Piece>\n</UnstructuredGrid>\n";
      },
      error);
}

// One piece of a parallel file: its file, relative to the parallel file, and its box.
struct Piece {
  std::string source;
  Box box;
};

// The parallel file that gathers `pieces` (in cell order) into one grid.
std::string ParallelText(const Model& m, bool rectilinear, const std::vector<Piece>& pieces) {
  const char* type = rectilinear ? "PRectilinearGrid" : "PUnstructuredGrid";
  std::string text = FileHead(type, false);
  text += '<';
  text += type;
  if (rectilinear && !pieces.empty()) text += " WholeExtent=\"" + pieces[0].box.Extent(true) + '"';
  text += " GhostLevel=\"0\">\n";
  if (!rectilinear)
    text += "<PPoints>\n<PDataArray type=\"Float64\" NumberOfComponents=\"3\"/>\n</PPoints>\n";
  text += "<PCellData Scalars=\"Temperature [C]\" Vectors=\"Velocity [m/s]\">\n";
  for (const Array& array : CellArrays(m, 1, 0))
    text += "<PDataArray " + ArrayAttributes(array) + "/>\n";
  text += "</PCellData>\n";
  if (rectilinear) {
    text += "<PCoordinates>\n";
    for (int d = 0; d < 3; ++d) text += "<PDataArray type=\"Float64\"/>\n";
    text += "</PCoordinates>\n";
  }
  for (const Piece& piece : pieces) {
    text += "<Piece";
    if (rectilinear) text += " Extent=\"" + piece.box.Extent(false) + '"';
    text += " Source=\"" + EscapeXml(piece.source) + "\"/>\n";
  }
  text += "</";
  text += type;
  return text + ">\n</VTKFile>\n";
}

// Whether the pieces of every part make one rectilinear grid: each is one by itself, and their
// corners along the dimensions that every part holds whole are the same. Every part asks at once.
bool PiecesAreRectilinear(const Model& m, const Box& box, const std::optional<Coords>& x) {
  // A state byte (0: no cells, 1: rectilinear, 2: not), then the corners along the dimensions
  // below the shared-out one, which every part's message holds at the same place.
  std::string mine(1, box.Cells() == 0 ? '\0' : x ? '\1' : '\2');
  for (int d = 0; d + 1 < m.nDim; ++d) {
    const std::size_t bytes = (box.n[static_cast<std::size_t>(d)] + 1u) * sizeof(float);
    const std::size_t at = mine.size();
    mine.resize(at + bytes, '\0');
    if (x) std::memcpy(mine.data() + at, (*x)[static_cast<std::size_t>(d)].data(), bytes);
  }
  const std::string all = m.Part.peers->GatherAll(mine);
  std::string_view reference;
  for (std::size_t at = 0; at + mine.size() <= all.size(); at += mine.size()) {
    const std::string_view part(all.data() + at, mine.size());
    if (part[0] == '\2') return false;
    if (part[0] == '\0') continue;
    if (reference.empty()) reference = part;
    if (part != reference) return false;
  }
  return true;
}

// Where section s + 1 starts along dimension 1 from where section s starts: the widest
// section's width and the gap. Every part asks at once.
double SectionPitch(const Model& m, int64_t first, int64_t end) {
  double widest = 0;
  for (int64_t section = first; section < end; ++section) {
    const Box box = SectionBox(m, section, 0);
    for (int64_t row = 0; row < box.Cells() / box.n[0]; ++row) {
      const auto last = static_cast<int32_t>(box.first + row * box.n[0] + box.n[0] - 1);
      widest = std::max(widest, double{Corner(m, 1, last, true)});
    }
  }
  const std::string all = m.Part.peers->GatherAll(
      std::string_view(reinterpret_cast<const char*>(&widest), sizeof widest));
  for (std::size_t at = 0; at + sizeof widest <= all.size(); at += sizeof widest) {
    double theirs = 0;
    std::memcpy(&theirs, all.data() + at, sizeof theirs);
    widest = std::max(widest, theirs);
  }
  return widest * (1 + kSectionGap);
}

const char* Extension(bool rectilinear) {
  return rectilinear ? ".vtr" : ".vtu";
}
const char* ParallelExtension(bool rectilinear) {
  return rectilinear ? ".pvtr" : ".pvtu";
}

// BaseName_0000100 for iteration 100; BaseName_nnnnnnn, for every iteration, names the files of
// a kind among the failed files.
std::string SnapshotStem(const Model& m, std::optional<int32_t> iteration) {
  std::string stem = m.BaseName + "_";
  if (iteration) {
    AppendPadded(stem, *iteration, 7);
  } else {
    stem += "nnnnnnn";
  }
  return stem;
}

std::string SectionSuffix(const Model& m, int64_t section) {
  return VtkSectionCount(m) > 1 ? "_p" + FormatWhole(section) : std::string();
}

}  // namespace

int64_t VtkSectionCount(const Model& m) {
  if (m.nDim <= 3) return 1;
  return WholeCells(m) / m.Stride[4];
}

std::string VtkSectionName(const Model& m, int64_t section) {
  std::string name;
  if (VtkSectionCount(m) <= 1) return name;
  for (int k = 4; k <= m.nDim; ++k) {
    if (!name.empty()) name += ' ';
    // Appended bit by bit: GCC 12 warns falsely about the chain of + in release builds.
    name += 'x';
    name += FormatWhole(k);
    name += '=';
    name += FormatWhole((section * m.Stride[4] / m.Stride[k]) % WholeDimSize(m, k));
  }
  return name;
}

std::string VtkCollectionPath(const Model& m) {
  return OutputPath(m, m.BaseName + ".pvd");
}

std::string VtkCollectionText(const std::vector<VtkEntry>& entries) {
  std::string text = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\" ";
  text += "byte_order=\"" + std::string(ByteOrder()) + "\">\n<Collection>\n";
  for (const VtkEntry& e : entries) {
    text += "<DataSet timestep=\"" + FormatTime(e.time) + "\" group=\"\" part=\"" +
            FormatWhole(e.section) + "\"";
    if (!e.name.empty()) text += " name=\"" + EscapeXml(e.name) + "\"";
    text += " file=\"" + EscapeXml(e.file) + "\"/>\n";
  }
  text += "</Collection>\n</VTKFile>\n";
  return text;
}

std::optional<std::vector<VtkEntry>> ParseVtkCollection(std::string_view text) {
  if (text.find("<VTKFile type=\"Collection\"") == std::string_view::npos ||
      text.find("</Collection>") == std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<VtkEntry> entries;
  for (std::size_t at = text.find("<DataSet "); at != std::string_view::npos;
       at = text.find("<DataSet ", at + 1)) {
    const std::size_t end = text.find('>', at);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view tag = text.substr(at, end - at);
    const auto time = Attribute(tag, "timestep");
    const auto section = Attribute(tag, "part");
    const auto file = Attribute(tag, "file");
    if (!time || !file) return std::nullopt;
    VtkEntry e;
    const auto seconds = ParsePlainNumber(*time);
    const auto index = section ? ParsePlainNumber(*section) : std::optional<double>(0);
    if (!seconds || !index) return std::nullopt;
    e.time = *seconds;
    e.section = static_cast<int64_t>(*index);
    e.file = *file;
    e.name = Attribute(tag, "name").value_or("");
    entries.push_back(std::move(e));
  }
  return entries;
}

void VtkSeries::Begin(const Model& m, bool append, UserPort& port) {
  entries_.clear();
  written_ = -1;
  reported_ = false;
  if (!append) return;
  const std::string path = VtkCollectionPath(m);
  InputFile file(path);
  if (!file.IsOpen()) return;
  InputBuffer in(*file.Stream().rdbuf());
  std::string text;
  char buffer[1 << 16];
  for (std::size_t n = 0; (n = in.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  std::optional<std::vector<VtkEntry>> earlier;
  if (in.Error().empty()) earlier = ParseVtkCollection(text);
  if (!earlier) {
    port.Message("The collection " + path + " cannot be read; it is started anew");
    return;
  }
  const double start = SimulatedTime(m);
  for (VtkEntry& e : *earlier) {
    if (e.time <= start) entries_.push_back(std::move(e));
  }
}

bool VtkSeries::Write(Model& m, UserPort& port) {
  const Peers& peers = *m.Part.peers;
  bool due = peers.IsFirst() && m.IterCount != written_;
  peers.Broadcast(due);
  if (!due) return true;
  const std::string stem = SnapshotStem(m, m.IterCount);
  const bool compress = format_.compress;
  std::string key;  // the failed files' name among the model's failed files
  std::string failure;
  // Writes `box` as `name` + its extension, a rectilinear grid when `x` has its corners.
  const auto write = [&](const Box& box, const std::optional<Coords>& x, const std::string& name,
                         const std::string& keyName) {
    const std::string path = OutputPath(m, name + Extension(x.has_value()));
    std::string error;
    if (x ? WriteRectilinear(m, box, *x, compress, path, error)
          : WriteUnstructured(m, box, compress, path, error)) {
      return true;
    }
    failure = OpenErrorLines(path, error);
    key = OutputPath(m, keyName + Extension(x.has_value()));
    return false;
  };
  // The parts of a model of up to three dimensions write one piece each, which a parallel file
  // gathers into one grid. Beyond three, and for a model held whole, the snapshot is made of
  // the model's sections, each lying whole in one part, which writes it.
  const bool pieces = m.nDim <= 3 && m.Part.wholeCells > 0;
  bool rectilinear = false;  // the pieces'
  std::string kinds;         // of the sections: 'r' for a rectilinear one, 'u' else
  if (pieces) {
    const SliceRange own = {m.Part.sliceBase + m.Part.ownedFirst,
                            m.Part.sliceBase + m.Part.ownedLast};
    const Box box = PieceBox(m, own, OwnedBegin(m));
    std::optional<Coords> x;
    if (box.Cells() > 0) x = RectilinearCoords(m, box);
    rectilinear = PiecesAreRectilinear(m, box, x);
    if (!rectilinear) x.reset();
    const std::string rank = "_r" + FormatWhole(peers.Rank());
    if (box.Cells() > 0) write(box, x, stem + rank, SnapshotStem(m, std::nullopt) + rank);
  } else {
    const int64_t sectionCells = m.nDim > 3 ? m.Stride[4] : WholeCells(m);
    const int64_t first = (WholeCell(m, OwnedBegin(m)) - 1) / sectionCells;
    const int64_t end = (WholeCell(m, OwnedEnd(m)) - 1) / sectionCells;
    const double pitch = VtkSectionCount(m) > 1 ? SectionPitch(m, first, end) : 0.0;
    for (int64_t section = first; section < end; ++section) {
      const Box box = SectionBox(m, section, static_cast<double>(section) * pitch);
      const std::optional<Coords> x = RectilinearCoords(m, box);
      if (!write(box, x, stem + SectionSuffix(m, section), SnapshotStem(m, std::nullopt))) break;
      kinds.push_back(x ? 'r' : 'u');
    }
    kinds = peers.GatherToFirst(kinds);
  }
  // The first failure in part order reaches part 0: the key, a zero byte and the text.
  const PartFinding found =
      FirstFinding(peers, failure.empty() ? PartFinding{} : PartFinding{'v', key + '\0' + failure});
  if (!peers.IsFirst()) return found.kind == 0;
  if (found.kind != 0) {
    const std::size_t split = found.text.find('\0');
    Failed(m, port, found.text.substr(0, split), found.text.substr(split + 1));
    return false;
  }
  std::vector<VtkEntry> snapshot;
  if (pieces) {
    std::vector<Piece> parts;
    for (int r = 0; r < peers.Size(); ++r) {
      const SliceRange slices = PartSlices(WholeDimSize(m, m.nDim), r, peers.Size());
      if (slices.Count() <= 0) continue;
      parts.push_back(
          {stem + "_r" + FormatWhole(r) + Extension(rectilinear), PieceBox(m, slices, 1)});
    }
    const std::string name = stem + ParallelExtension(rectilinear);
    const std::string path = OutputPath(m, name);
    if (const auto failed = ReplaceFileWith(path, ParallelText(m, rectilinear, parts))) {
      Failed(m, port, OutputPath(m, SnapshotStem(m, std::nullopt) + ParallelExtension(rectilinear)),
             OpenErrorLines(path, failed->Reason()));
      return false;
    }
    snapshot.push_back({0, 0, name, ""});
  } else {
    for (int64_t section = 0; section < VtkSectionCount(m); ++section) {
      const bool x = kinds[static_cast<std::size_t>(section)] == 'r';
      snapshot.push_back({0, section, stem + SectionSuffix(m, section) + Extension(x),
                          VtkSectionName(m, section)});
    }
  }
  return List(m, std::move(snapshot), port);
}

bool VtkSeries::List(Model& m, std::vector<VtkEntry> snapshot, UserPort& port) {
  const double time = SimulatedTime(m);
  // A snapshot of a time already listed (a recalled run passing its starting point) replaces it.
  std::erase_if(entries_, [time](const VtkEntry& e) { return e.time == time; });
  for (VtkEntry& e : snapshot) {
    e.time = time;
    entries_.push_back(std::move(e));
  }
  return WriteCollection(m, port);
}

void VtkSeries::Failed(Model& m, UserPort& port, const std::string& key, const std::string& text) {
  // Recorded on every failure, before the check that limits the message to one per run; Begin
  // allows the message again.
  RecordWriteFailure(m, key);
  if (reported_) return;
  reported_ = true;
  port.Message(text);
}

bool VtkSeries::WriteCollection(Model& m, UserPort& port) {
  written_ = m.IterCount;
  const std::string collection = VtkCollectionPath(m);
  if (const std::optional<FileFailure> failure =
          ReplaceFileWith(collection, VtkCollectionText(entries_))) {
    Failed(m, port, collection, OpenErrorLines(collection, failure->Reason()));
    return false;
  }
  return true;
}

}  // namespace dravik
