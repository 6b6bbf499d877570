#include "output/vtk_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "io/atomic_file.h"
#include "io/text_files.h"
#include "io/write_failure.h"
#include "model/text_format.h"
#include "output/plain_numbers.h"

namespace dravik {
namespace {

// The bytes of a column gathered before they go to the file.
constexpr std::size_t kBufferBytes = 1 << 20;

// VTK cell types of a line, a quad and a hexahedron.
constexpr uint8_t kCellType[4] = {0, 3, 9, 12};

const char* ByteOrder() {
  return std::endian::native == std::endian::little ? "LittleEndian" : "BigEndian";
}

int GeometryDims(const Model& m) {
  return std::min<int>(m.nDim, 3);
}

// Coordinate along dimension k (0-based) of corner j of a cell, in VTK's corner order: the
// lower face counter-clockwise, then the upper face.
bool CornerIsUpper(int j, int k) {
  switch (k) {
    case 0:
      return ((j ^ (j >> 1)) & 1) != 0;
    case 1:
      return ((j >> 1) & 1) != 0;
    default:
      return ((j >> 2) & 1) != 0;
  }
}

template <class T>
void AppendRaw(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// One array of the file: its XML attributes and how to append the tuple of one cell.
struct Column {
  std::string name;  // empty for the points and the cell arrays without a name
  const char* type;
  int components;
  std::size_t bytesPerTuple;
  std::function<void(int32_t c, std::string& out)> append;
};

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

Column FloatColumn(std::string name, std::function<float(int32_t)> value) {
  return {std::move(name), "Float32", 1, sizeof(float),
          [value = std::move(value)](int32_t c, std::string& out) { AppendRaw(out, value(c)); }};
}

Column FlagColumn(std::string name, std::function<int16_t(int32_t)> value) {
  return {std::move(name), "Int16", 1, sizeof(int16_t),
          [value = std::move(value)](int32_t c, std::string& out) { AppendRaw(out, value(c)); }};
}

std::vector<Column> CellColumns(const Model& m) {
  std::vector<Column> columns;
  // The temperature as people read it, rounded once as the display does.
  columns.push_back(FloatColumn("Temperature [C]", [&m](int32_t c) {
    return ToSingle(static_cast<double>(m.TT[c]) - 273.15);
  }));
  columns.push_back(FloatColumn("Pressure [Pa]", [&m](int32_t c) { return m.PP[c]; }));
  columns.push_back(FloatColumn("Density [kg/m3]", [&m](int32_t c) { return m.RH[c]; }));
  columns.push_back(
      {"Velocity [m/s]", "Float32", 3, 3 * sizeof(float), [&m](int32_t c, std::string& out) {
         for (int k = 1; k <= 3; ++k) {
           AppendRaw(out, k <= m.nDim ? m.Vel(k, c) : 0.0f);
         }
       }});
  for (int k = 4; k <= m.nDim; ++k) {
    columns.push_back(FloatColumn("Velocity " + FormatWhole(k) + " [m/s]",
                                  [&m, k](int32_t c) { return m.Vel(k, c); }));
  }
  for (int s = 0; s <= m.nSpec; ++s) {
    columns.push_back(
        FloatColumn("CC " + FormatWhole(s), [&m, s](int32_t c) { return m.CC(s, c); }));
  }
  columns.push_back(FlagColumn("WT", [&m](int32_t c) { return m.WT[c]; }));
  columns.push_back(FlagColumn("WP", [&m](int32_t c) { return m.WP[c]; }));
  columns.push_back(FlagColumn("WC", [&m](int32_t c) { return m.WC[c]; }));
  for (int k = 1; k <= m.nDim; ++k) {
    columns.push_back(
        FlagColumn("WV " + FormatWhole(k), [&m, k](int32_t c) { return m.WV(k, c); }));
  }
  return columns;
}

// The attributes that describe a column's values, the same in a piece and in the parallel file:
// type="..." Name="..." NumberOfComponents="...", the last two only where they apply.
std::string ArrayAttributes(const Column& column) {
  std::string text = "type=\"";
  text += column.type;
  text += '"';
  if (!column.name.empty()) text += " Name=\"" + EscapeXml(column.name) + '"';
  if (column.components > 1) {
    text += " NumberOfComponents=\"" + FormatWhole(column.components) + '"';
  }
  return text;
}

std::string DataArrayTag(const Column& column, uint64_t offset) {
  std::string tag = "<DataArray ";
  tag += ArrayAttributes(column);
  tag += " format=\"appended\" offset=\"" + FormatWhole(static_cast<int64_t>(offset)) + "\"/>\n";
  return tag;
}

// The text of attribute `name` inside one tag, if it is there.
std::optional<std::string> Attribute(std::string_view tag, std::string_view name) {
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

}  // namespace

int64_t VtkSectionCount(const Model& m) {
  if (m.nDim <= 3) return 1;
  return WholeCells(m) / m.Stride[4];
}

VtkCells VtkSectionCells(const Model& m, int64_t section) {
  if (m.nDim <= 3) return {1, m.nCells + 1};
  // Consecutive cell numbers, since the first three dimensions vary fastest.
  const int32_t perSection = m.Stride[4];
  const auto begin = static_cast<int32_t>(1 + section * perSection - m.Part.cellBase);
  return {begin, begin + perSection};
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

std::string VtkSectionFileName(const Model& m, int32_t iteration, int64_t section) {
  std::string name = m.BaseName + "_";
  AppendPadded(name, iteration, 7);
  if (VtkSectionCount(m) > 1) name += "_p" + FormatWhole(section);
  return name + ".vtu";
}

std::string VtkParallelName(const Model& m, int32_t iteration) {
  std::string name = m.BaseName + "_";
  AppendPadded(name, iteration, 7);
  return name + ".pvtu";
}

std::string VtkRankPieceName(const Model& m, int32_t iteration, int rank) {
  std::string name = m.BaseName + "_";
  AppendPadded(name, iteration, 7);
  return name + "_r" + FormatWhole(rank) + ".vtu";
}

std::string VtkCollectionPath(const Model& m) {
  return OutputPath(m, m.BaseName + ".pvd");
}

bool WriteVtkSection(const Model& m, int64_t section, const std::string& path, std::string& error) {
  return WriteVtkCells(m, VtkSectionCells(m, section), path, error);
}

bool WriteVtkCells(const Model& m, VtkCells cells, const std::string& path, std::string& error) {
  const int dims = GeometryDims(m);
  const int corners = 1 << dims;
  const uint64_t nCells = static_cast<uint64_t>(std::max(cells.end - cells.begin, 0));

  std::vector<Column> geometry;
  geometry.push_back({"", "Float64", 3, static_cast<std::size_t>(corners) * 3 * sizeof(double),
                      [&m, dims, corners](int32_t c, std::string& out) {
                        for (int j = 0; j < corners; ++j) {
                          for (int k = 0; k < 3; ++k) {
                            double x = 0;
                            if (k < dims) {
                              x = m.Pos(k + 1, c);
                              if (CornerIsUpper(j, k)) x += m.DD(k + 1, c);
                            }
                            AppendRaw(out, x);
                          }
                        }
                      }});
  geometry.push_back({"connectivity", "Int64", 1, static_cast<std::size_t>(corners) * 8,
                      [corners, first = cells.begin](int32_t c, std::string& out) {
                        const int64_t base = static_cast<int64_t>(c - first) * corners;
                        for (int j = 0; j < corners; ++j) AppendRaw(out, base + j);
                      }});
  geometry.push_back(
      {"offsets", "Int64", 1, 8, [corners, first = cells.begin](int32_t c, std::string& out) {
         AppendRaw(out, static_cast<int64_t>(c - first + 1) * corners);
       }});
  geometry.push_back({"types", "UInt8", 1, 1, [type = kCellType[dims]](int32_t, std::string& out) {
                        AppendRaw(out, type);
                      }});
  const std::vector<Column> data = CellColumns(m);

  // Every block of the appended data is its length in bytes (a UInt64) and the bytes.
  uint64_t offset = 0;
  const auto place = [&](const Column& column) {
    const std::string tag = DataArrayTag(column, offset);
    offset += sizeof(uint64_t) + column.bytesPerTuple * nCells;
    return tag;
  };

  std::string head = "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"1.0\" ";
  head += "byte_order=\"" + std::string(ByteOrder()) + "\" header_type=\"UInt64\">\n";
  head += "<UnstructuredGrid>\n<FieldData>\n";
  // The snapshot's own field keeps the unrounded product of the iterations and the step.
  std::string time;
  AppendShortest(time, static_cast<double>(m.IterCount) * DecimalStep(m));
  head += "<DataArray type=\"Float64\" Name=\"TimeValue\" NumberOfTuples=\"1\" format=\"ascii\">" +
          time + "</DataArray>\n";
  head += "<DataArray type=\"Int32\" Name=\"IterCount\" NumberOfTuples=\"1\" format=\"ascii\">" +
          FormatWhole(m.IterCount) + "</DataArray>\n</FieldData>\n";
  head += "<Piece NumberOfPoints=\"" + FormatWhole(static_cast<int64_t>(nCells) * corners) +
          "\" NumberOfCells=\"" + FormatWhole(static_cast<int64_t>(nCells)) + "\">\n";
  head += "<Points>\n" + place(geometry[0]) + "</Points>\n<Cells>\n";
  for (std::size_t i = 1; i < geometry.size(); ++i) head += place(geometry[i]);
  head += "</Cells>\n<CellData Scalars=\"Temperature [C]\" Vectors=\"Velocity [m/s]\">\n";
  for (const Column& column : data) head += place(column);
  head += "</CellData>\n</Piece>\n</UnstructuredGrid>\n<AppendedData encoding=\"raw\">\n_";

  AtomicFile file(path);
  if (!file.Open()) {
    error = file.Failure()->Reason();
    return false;
  }
  bool ok = file.Write(head);
  std::string buffer;
  const auto writeColumn = [&](const Column& column) {
    buffer.clear();
    AppendRaw(buffer, static_cast<uint64_t>(column.bytesPerTuple * nCells));
    for (int32_t c = cells.begin; c < cells.end && ok; ++c) {
      column.append(c, buffer);
      if (buffer.size() >= kBufferBytes) {
        ok = file.Write(buffer);
        buffer.clear();
      }
    }
    if (ok) ok = file.Write(buffer);
  };
  for (const Column& column : geometry) writeColumn(column);
  for (const Column& column : data) writeColumn(column);
  if (ok) ok = file.Write("\n</AppendedData>\n</VTKFile>\n");
  if (ok) ok = file.Commit();
  if (!ok && file.Failure()) error = file.Failure()->Reason();
  return ok;
}

std::string VtkParallelText(const Model& m, const std::vector<std::string>& pieces) {
  std::string text =
      "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"1.0\" ";
  text += "byte_order=\"" + std::string(ByteOrder()) + "\" header_type=\"UInt64\">\n";
  text += "<PUnstructuredGrid GhostLevel=\"0\">\n<PPoints>\n";
  text += "<PDataArray type=\"Float64\" NumberOfComponents=\"3\"/>\n</PPoints>\n";
  text += "<PCellData Scalars=\"Temperature [C]\" Vectors=\"Velocity [m/s]\">\n";
  for (const Column& column : CellColumns(m)) {
    text += "<PDataArray ";
    text += ArrayAttributes(column);
    text += "/>\n";
  }
  text += "</PCellData>\n";
  for (const std::string& piece : pieces) text += "<Piece Source=\"" + EscapeXml(piece) + "\"/>\n";
  text += "</PUnstructuredGrid>\n</VTKFile>\n";
  return text;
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
  if (m.IterCount == written_) return true;
  const double time = SimulatedTime(m);
  // A snapshot of a time already listed (a recalled run passing its starting point) replaces it.
  std::erase_if(entries_, [time](const VtkEntry& e) { return e.time == time; });
  const int64_t sections = VtkSectionCount(m);
  for (int64_t i = 0; i < sections; ++i) {
    const std::string name = VtkSectionFileName(m, m.IterCount, i);
    const std::string path = OutputPath(m, name);
    std::string error;
    if (!WriteVtkSection(m, i, path, error)) {
      Failed(m, port, OutputPath(m, m.BaseName + "_nnnnnnn.vtu"), OpenErrorLines(path, error));
      return false;
    }
    entries_.push_back({time, i, name, VtkSectionName(m, i)});
  }
  return WriteCollection(m, port);
}

bool VtkSeries::List(Model& m, std::vector<VtkEntry> snapshot, UserPort& port) {
  const double time = SimulatedTime(m);
  std::erase_if(entries_, [time](const VtkEntry& e) { return e.time == time; });
  for (VtkEntry& e : snapshot) {
    e.time = time;
    entries_.push_back(std::move(e));
  }
  return WriteCollection(m, port);
}

void VtkSeries::Failed(Model& m, UserPort& port, const std::string& key, const std::string& text) {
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
