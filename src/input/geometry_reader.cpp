#include "input/geometry_reader.h"

#include <unistd.h>

#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "input/cell_codes.h"
#include "io/text_files.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// Offsets into the kept text are 32-bit, which bounds the file.
constexpr std::size_t kMaxText = std::numeric_limits<uint32_t>::max() - 1;

// Everything an import derives, built apart from the model so a failure leaves it untouched.
struct Import {
  GeometryText grid;
  int32_t nLines = 0;
  int32_t nCols = 0;
  int32_t firstL = 0;
  int32_t layerPitch = 0;
  int16_t nDim = 0;
  int16_t nSpec = 0;
  std::vector<int32_t> dimSize;
  int64_t nCells = 0;
};

std::string UpperFirstField(const Import& im, int32_t line) {
  std::string text(im.grid.Field(line, 1));
  UpperCaseAscii(text);
  return text;
}

// Whether the text holds "NS" in any case, without copying it.
bool ContainsNs(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if ((text[i] == 'N' || text[i] == 'n') && (text[i + 1] == 'S' || text[i + 1] == 's')) {
      return true;
    }
  }
  return false;
}

// Whether the text is an L line's first field, in either case.
bool StartsWithL(std::string_view text) {
  return !text.empty() && (text.front() == 'L' || text.front() == 'l');
}

class Reader {
 public:
  Reader(UserPort& port, std::string fileName) : port_(port), fileName_(std::move(fileName)) {}

  bool ReadText(InputFile& file, std::string& text);
  // `nCols` 0: counted from the tabs of the text's first line.
  bool TakeLines(std::string text, Import& im, int32_t nCols = 0);
  bool Analyse(Import& im);

 private:
  // Reads the number after `code` into a 16-bit value; refuses the file when it does not fit.
  bool ReadSmall(std::string& text, std::string_view code, int32_t line, int16_t& target);
  bool ScanLayers(Import& im);
  void Fail(const std::string& text) { port_.Message(text); }

  UserPort& port_;
  std::string fileName_;
};

// Reads the whole file into one buffer, which becomes the kept text: the structure is learnt
// from it before anything else is stored.
bool Reader::ReadText(InputFile& file, std::string& text) {
  const auto tooLarge = [&] {
    Fail("The geometry file " + fileName_ + " is too large: it holds more than 4 GB of text.");
    return false;
  };
  // The size at the open gives the buffer at once; a file that grew since is read to its end
  // all the same.
  if (file.Size() > kMaxText) return tooLarge();
  InputBuffer in(*file.Stream().rdbuf());
  if (file.Size() > 0) {
    text.resize(static_cast<std::size_t>(file.Size()));
    text.resize(in.Read(text.data(), text.size()));
  }
  char more[65536];
  for (std::size_t n = 0; (n = in.Read(more, sizeof more)) > 0;) {
    text.append(more, n);
    if (text.size() > kMaxText) return tooLarge();
  }
  if (!in.Error().empty()) {
    Fail("The geometry file " + fileName_ + " could not be read to its end: " + in.Error() + ".");
    return false;
  }
  return true;
}

bool Reader::TakeLines(std::string text, Import& im, int32_t nCols) {
  const int64_t n = GeometryText::CountLines(text);
  if (n == 0) {
    Fail("The geometry file " + fileName_ + " is empty.");
    return false;
  }
  if (n > std::numeric_limits<int32_t>::max() - 1) {
    Fail("The geometry file " + fileName_ + " has too many lines.");
    return false;
  }
  // nCols from the tabs of the first line; the user interface has a turn once per field.
  im.nCols = nCols;
  if (nCols == 0) {
    im.nCols = 1;
    for (char ch : text) {
      if (ch == '\r' || ch == '\n') break;
      if (ch != '\t') continue;
      port_.Yield();
      ++im.nCols;
    }
  }
  port_.Yield();
  im.nLines = static_cast<int32_t>(n);
  im.grid.SetText(std::move(text), n, im.nCols);
  port_.SetStatusText(FormatWhole(im.nLines));
  port_.SetStatusText(" rows: " + FormatWhole(im.nLines) + std::string(kCrLf) +
                      " columns: " + FormatWhole(im.nCols));
  return true;
}

bool Reader::ReadSmall(std::string& text, std::string_view code, int32_t line, int16_t& target) {
  CodeRangeError error;
  if (ParseValue(text, code, target, &error) != ParseResult::kOutOfRange) return true;
  Fail("Line " + FormatWhole(line) + " of the geometry file " + fileName_ + ": " + Describe(error) +
       ".");
  return false;
}

bool Reader::Analyse(Import& im) {
  // Species count and L lines.
  int32_t layers = -1;
  for (int32_t l = 1; l <= im.nLines; ++l) {
    const std::string_view first = im.grid.Field(l, 1);
    if (ContainsNs(first)) {
      std::string text(first);
      UpperCaseAscii(text);
      if (!ReadSmall(text, "NS", l, im.nSpec)) return false;
    }
    if (StartsWithL(first)) {
      ++layers;
      if (im.firstL == 0) im.firstL = l;
    }
  }
  if (im.nSpec < 0) {
    Fail("The geometry file " + fileName_ + " gives a negative species count after \"NS\" (" +
         FormatWhole(im.nSpec) + "); it must be 0 or more.");
    return false;
  }
  if (layers == 0) {
    Fail(
        "You must define at least one layer by specifying a letter 'L' above and below the layer "
        "geometry");
    return false;
  }
  std::string last = UpperFirstField(im, im.nLines);
  if (!StartsWithL(last)) {
    Fail("You must terminate a set of rows with an 'L' to specify end of layer.");
    return false;
  }

  // Number of dimensions from the level of the last line.
  if (!ReadSmall(last, "L", im.nLines, im.nDim)) return false;
  if (im.nDim < 3) im.nDim = 3;
  if (im.nDim == 3) {
    if (layers == 1) im.nDim = 2;
    if (im.nDim == 2 && im.nLines == 3) im.nDim = 1;
  }
  im.dimSize.assign(static_cast<std::size_t>(im.nDim) + 1, 0);

  im.layerPitch = (im.nLines - im.firstL) / layers;
  if (im.layerPitch <= 1) {
    Fail("Layersize <= 1!");
    return false;
  }
  if (!ScanLayers(im)) return false;

  im.dimSize[1] = im.nCols;
  if (im.nDim >= 2) im.dimSize[2] = im.layerPitch - 1;
  if (im.nDim > 1 && im.dimSize[static_cast<std::size_t>(im.nDim)] == 1) --im.nDim;

  im.nCells = 1;
  for (int k = 1; k <= im.nDim; ++k) {
    im.nCells *= im.dimSize[static_cast<std::size_t>(k)];
    if (im.nCells > std::numeric_limits<int32_t>::max() - 1) {
      Fail("The structure of the geometry file " + fileName_ +
           " has more cells than can be numbered (at most 2147483646).");
      return false;
    }
  }
  if (im.nCells < 1) {
    Fail("The geometry file " + fileName_ + " defines no cells.");
    return false;
  }
  return true;
}

// Walks the expected L lines of every dimension from 3 up: a level equal to k counts one more
// group along k, a level of k + 1 closes the dimension and widens the step to the next.
bool Reader::ScanLayers(Import& im) {
  int64_t step = im.layerPitch;
  int16_t level = 0;
  for (int k = 3; k <= im.nDim; ++k) {
    int32_t& size = im.dimSize[static_cast<std::size_t>(k)];
    size = 0;
    int64_t j = 1;
    bool done = false;
    while (!done) {
      const int64_t line = j * step + im.firstL;
      if (line > im.nLines) break;
      if (line == im.nLines) done = true;
      const int32_t l = static_cast<int32_t>(line);
      std::string text = UpperFirstField(im, l);
      if (text.empty()) text = "Error";
      if (!StartsWithL(text)) {
        Fail("row :" + FormatWhole(l) + std::string(kCrLf) + "The layers are not of equal size." +
             std::string(kCrLf) + "The 'L' symbol of layer " + FormatWhole(level) +
             " was not found at the correct spot." + std::string(kCrLf) +
             "-Remember the row with defaults at the top should also be selected" +
             std::string(kCrLf) + "-Remember the last row with 'L' should also be selected");
      }
      if (!ReadSmall(text, "L", l, level)) return false;
      if (level < 1) level = 3;
      if (level == k) {
        ++size;
        ++j;
      } else if (level == k + 1) {
        ++size;
        step *= size;
        done = true;
      } else {
        Fail("Row :" + FormatWhole(l) + std::string(kCrLf) + "A slice nr of " + FormatWhole(k) +
             " or" + FormatWhole(k + 1) + std::string(kCrLf) +
             " was not found at the correct spot.");
        return false;
      }
    }
  }
  return true;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

std::string Megabytes(uint64_t bytes) {
  return FormatWhole(static_cast<int64_t>(bytes >> 20));
}

// Reads the file and learns its structure; then checks that its arrays fit the computer and
// only then makes the field offsets of the kept text.
bool ReadStructure(UserPort& port, const std::string& path, Import& im) {
  Reader reader(port, path);
  std::string text;
  {
    InputFile file(path);
    if (!file.IsOpen()) {
      port.Message("The geometry file " + path + " could not be opened: " + file.Error() + ".");
      return false;
    }
    if (!reader.ReadText(file, text)) return false;
  }
  if (!reader.TakeLines(std::move(text), im) || !reader.Analyse(im)) return false;

  const uint64_t need =
      ModelArrayBytes(im.nDim, im.nSpec, im.nCells) + GeometryText::IndexBytes(im.nLines, im.nCols);
  const uint64_t have = PhysicalMemoryBytes();
  if (need > have) {
    port.Message("The structure of " + path + " has " + FormatWhole(im.nCells) + " cells and " +
                 FormatWhole(im.nSpec + 1) + " species; it needs " + Megabytes(need) +
                 " MB of memory, more than the " + Megabytes(have) + " MB of this computer.");
    return false;
  }
  im.grid.IndexFields();
  return true;
}

// Calls fn(content) for every line of the file in order, its line end left out; a line ends at
// CR LF, LF or a lone CR, and a last line without a line end is still a line. Only one line is
// held at a time. False, with `error` set, when the file could not be read to its end.
template <class Fn>
bool ForEachLine(InputFile& file, std::string& error, Fn&& fn) {
  InputBuffer in(*file.Stream().rdbuf());
  std::string line;
  char buffer[65536];
  bool afterCr = false;  // the last character was a CR: an LF now belongs to its line end
  bool open = false;     // a line has begun that no line end has finished yet
  for (std::size_t n = 0; (n = in.Read(buffer, sizeof buffer)) > 0;) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const char ch = buffer[i];
      if (ch != '\r' && ch != '\n') {
        afterCr = false;
        open = true;
        continue;
      }
      if (ch == '\n' && afterCr) {
        afterCr = false;
        from = i + 1;
        continue;
      }
      line.append(buffer + from, i - from);
      fn(std::string_view(line));
      line.clear();
      open = false;
      afterCr = ch == '\r';
      from = i + 1;
    }
    line.append(buffer + from, n - from);
  }
  if (!in.Error().empty()) {
    error = in.Error();
    return false;
  }
  if (open) fn(std::string_view(line));
  return true;
}

// Line and field of cell c (1-based, whole-model number) in a file of this layout.
GridPlace PlaceOf(int32_t firstL, int32_t layerPitch, int32_t nCols, int64_t c) {
  const int64_t index = c - 1;
  const int64_t rows = layerPitch - 1;
  const int64_t layer = index / (static_cast<int64_t>(nCols) * rows);
  const int64_t row = index / nCols - rows * layer;
  const int64_t field = index - nCols * (index / nCols) + 1;
  return {static_cast<int32_t>(firstL + layerPitch * layer + row + 1), static_cast<int32_t>(field)};
}

// Reads the structure of the whole file and only the lines one part of it needs: the header
// lines (up to the first L line) and the lines of the slices the part holds. The file is read
// twice, once for the first field of every line, from which the structure is learnt, and once
// for the kept lines; no more than those and the first fields are ever in memory.
bool ReadPartStructure(UserPort& port, const std::string& path, int32_t index, int32_t count,
                       Import& im, SliceRange& held, SliceRange& own, int32_t& slices) {
  Reader reader(port, path);
  const auto readFailed = [&](const std::string& error) {
    port.Message("The geometry file " + path + " could not be read to its end: " + error + ".");
    return false;
  };
  const auto tooLarge = [&] {
    port.Message("The geometry file " + path +
                 " is too large: the part of it one process holds is more than 4 GB of text.");
    return false;
  };
  // One pass over the file's lines: keep(line) appends what it keeps of a line to `kept`, which
  // must stay within 4 GB.
  const auto readLines = [&](const std::string& kept, auto&& keep) {
    InputFile file(path);
    if (!file.IsOpen()) {
      port.Message("The geometry file " + path + " could not be opened: " + file.Error() + ".");
      return false;
    }
    std::string error;
    bool fits = true;
    const bool read = ForEachLine(file, error, [&](std::string_view line) {
      keep(line);
      fits = fits && kept.size() <= kMaxText;
    });
    if (!read) return readFailed(error);
    if (!fits) return tooLarge();
    return true;
  };

  std::string firsts;
  int32_t nCols = 0;
  const bool readFirsts = readLines(firsts, [&](std::string_view line) {
    if (nCols == 0) {
      nCols = 1;
      for (char ch : line) nCols += ch == '\t';
    }
    // With one column the first field is the whole line, further tabs included.
    firsts.append(nCols == 1 ? line : line.substr(0, line.find('\t')));
    firsts.push_back('\n');
  });
  if (!readFirsts) return false;
  if (!reader.TakeLines(std::move(firsts), im, std::max(nCols, 1)) || !reader.Analyse(im)) {
    return false;
  }
  slices = im.dimSize[static_cast<std::size_t>(im.nDim)];
  if (slices < count) {
    port.Message("The structure of " + path + " has " + FormatWhole(slices) +
                 " slices along dimension " + FormatWhole(im.nDim) +
                 ", its slowest; it cannot be shared among " + FormatWhole(count) +
                 " processes, which need one slice each at least.");
    return false;
  }
  held = HeldSlices(slices, index, count);
  own = PartSlices(slices, index, count);
  int64_t sliceCells = 1;
  for (int k = 1; k < im.nDim; ++k) sliceCells *= im.dimSize[static_cast<std::size_t>(k)];
  const int64_t cells = sliceCells * held.Count();
  const int32_t firstLine =
      PlaceOf(im.firstL, im.layerPitch, im.nCols, held.first * sliceCells + 1).line;
  const int32_t lastLine =
      PlaceOf(im.firstL, im.layerPitch, im.nCols, (held.last + 1) * sliceCells).line;

  const uint64_t need = ModelArrayBytes(im.nDim, im.nSpec, cells) +
                        GeometryText::IndexBytes(im.firstL + lastLine - firstLine + 1, im.nCols);
  const uint64_t have = PhysicalMemoryBytes();
  if (need > have) {
    port.Message("The part of " + path + " that one process holds has " + FormatWhole(cells) +
                 " cells and " + FormatWhole(im.nSpec + 1) + " species; it needs " +
                 Megabytes(need) + " MB of memory, more than the " + Megabytes(have) +
                 " MB of this computer.");
    return false;
  }

  std::string kept;
  int32_t stored = 0;
  int32_t line = 0;
  const bool readKept = readLines(kept, [&](std::string_view text) {
    ++line;
    if (line > im.firstL && (line < firstLine || line > lastLine)) return;
    kept.append(text);
    kept.push_back('\n');
    ++stored;
  });
  if (!readKept) return false;
  if (line != im.nLines) return readFailed("the file changed while it was read");
  im.grid.SetText(std::move(kept), stored, im.nCols);
  im.grid.KeepWindow(im.firstL, firstLine, im.nLines);
  im.grid.IndexFields();
  im.dimSize[static_cast<std::size_t>(im.nDim)] = held.Count();
  im.nCells = cells;
  return true;
}

// Moves a finished import into the model and sizes its arrays.
bool TakeImport(Model& m, UserPort& port, std::string_view dirPath, std::string_view geomFile,
                const std::string& path, Import& im, const ModelPart& part = {}) {
  m.DirPath = std::string(dirPath);
  m.GeomFile = std::string(geomFile);
  const std::size_t dot = m.GeomFile.find('.');
  m.BaseName = m.GeomFile.substr(0, dot);
  m.OutName = m.BaseName + "_out";
  m.GraphTitle = m.BaseName;
  m.Grid = std::move(im.grid);
  m.nLines = im.nLines;
  m.nCols = im.nCols;
  m.FirstL = im.firstL;
  m.LayerPitch = im.layerPitch;
  m.nSpec = im.nSpec;
  m.nDim = im.nDim;
  m.DimSize = std::move(im.dimSize);
  m.nCells = static_cast<int32_t>(im.nCells);

  m.Part = part;
  m.RunState = kImported;
  try {
    ShowStructure(m, port);
    AllocateModel(m);
  } catch (const std::bad_alloc&) {
    m.Grid = GeometryText();
    m.nDim = 0;
    m.nCells = 0;
    m.RunState = kNothingImported;
    m.Part = {};
    AllocateModel(m);  // releases what was sized before memory ran out
    port.Message("There is not enough memory for the " + FormatWhole(im.nCells) + " cells of " +
                 path + "; no model is loaded.");
    return false;
  }
  return true;
}

// What every import does around its reading: a file must be selected, and read() then fills
// `im` from `path` apart from the model, which is left as it was when the reading refuses or
// memory runs out.
template <class Read>
bool ReadApart(UserPort& port, std::string_view dirPath, std::string_view geomFile,
               std::string& path, Import& im, Read&& read) {
  if (geomFile.empty()) {
    port.Message("Select a geometry file (*.gmt) in the file list first.");
    return false;
  }
  path = JoinPath(dirPath, geomFile);
  try {
    return read();
  } catch (const std::bad_alloc&) {
    im = Import();
    port.Message("There is not enough memory to import " + path + "; the model is as it was.");
    return false;
  }
}

}  // namespace

bool ReadGeometry(Model& m, UserPort& port, std::string_view dirPath, std::string_view geomFile) {
  std::string path;
  Import im;
  return ReadApart(port, dirPath, geomFile, path, im,
                   [&] { return ReadStructure(port, path, im); }) &&
         TakeImport(m, port, dirPath, geomFile, path, im);
}

bool ReadGeometryPart(Model& m, UserPort& port, std::string_view dirPath, std::string_view geomFile,
                      const Peers& peers, int32_t index, int32_t count) {
  std::string path;
  Import im;
  SliceRange held;
  SliceRange own;
  int32_t wholeSlices = 0;
  const bool read = ReadApart(port, dirPath, geomFile, path, im, [&] {
    return ReadPartStructure(port, path, index, count, im, held, own, wholeSlices);
  });
  if (!read) return false;
  ModelPart part;
  part.index = index;
  part.count = count;
  part.sliceBase = held.first;
  part.cellBase = static_cast<int32_t>(im.nCells / held.Count() * held.first);
  part.wholeCells = static_cast<int32_t>(im.nCells / held.Count() * wholeSlices);
  part.wholeSlices = wholeSlices;
  part.ownedFirst = own.first - held.first;
  part.ownedLast = own.last - held.first;
  part.peers = &peers;
  return TakeImport(m, port, dirPath, geomFile, path, im, part);
}

void ShowStructure(const Model& m, UserPort& port) {
  if (m.BatchMode != 0) return;
  std::string text = "You have defined the cell structure: " + std::string(kCrLf);
  for (int k = 1; k <= m.nDim; ++k) {
    text += "D=" + FormatWhole(k) + " : " + FormatWhole(WholeDimSize(m, k)) + " Cells" +
            std::string(kCrLf);
  }
  port.Message(text);
}

GridPlace CellGridPlace(const Model& m, int32_t c) {
  return PlaceOf(m.FirstL, m.LayerPitch, m.nCols, int64_t{c} + m.Part.cellBase);
}

}  // namespace dravik
