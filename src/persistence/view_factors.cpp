/*
 * Imports radiation links from a text file into the model. The file is parsed into local vectors
 * first, and the model's fields change only after every record has passed, so a failure part way
 * leaves the earlier links in force. A bad record comes back as the reader's problem text, while
 * running out of memory is caught as an exception.
 */
#include "persistence/view_factors.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "io/data_reader.h"
#include "io/text_files.h"
#include "model/text_format.h"

namespace dravik {
namespace {

bool ReadLinks(const Model& m, DataReader& reader, std::vector<std::array<int32_t, 2>>& cells,
               std::vector<float>& factors) {
  int32_t count = 0;
  // All three land in `count`; the last one read, the number of links, is what remains.
  for (const char* what :
       {"the first header value", "the second header value", "the number of links"}) {
    if (!reader.Whole(what, count)) return false;
  }
  if (count < 0) {
    reader.Fail("gives a negative number of links (" + FormatWhole(count) + ").");
    return false;
  }
  // Slot 0 is a filler, so link i sits at index i, counting from 1.
  cells.assign(1, {0, 0});
  factors.assign(1, 0.0f);
  for (int32_t i = 1; i <= count; ++i) {
    // The field's name, worded only when it is missing or wrong.
    const auto field = [&](const char* name) {
      return [&, name] {
        return std::string(name) + " of link " + FormatWhole(i) + " of " + FormatWhole(count);
      };
    };
    std::array<int32_t, 2> pair{};
    double a = 0, b = 0;
    if (!reader.Whole(field("the first cell"), pair[0]) ||
        !reader.Whole(field("the second cell"), pair[1]) || !reader.Number(field("factor A"), a) ||
        !reader.Number(field("factor B"), b)) {
      return false;
    }
    // A result of 0 or 1 is the index of the offending end; a negative one means both ends are in
    // range.
    if (const int end = LinkEndOutside(pair, WholeCells(m)); end >= 0) {
      reader.Fail("names cell " + FormatWhole(pair[static_cast<std::size_t>(end)]) + " in link " +
                  FormatWhole(i) + ", outside the model's cells 0 to " +
                  FormatWhole(WholeCells(m)) + ".");
      return false;
    }
    cells.push_back(pair);
    // Each factor is rounded to single first; the product of two singles is exact in double, so
    // only the final cast rounds it.
    factors.push_back(
        static_cast<float>(static_cast<double>(ToSingle(a)) * static_cast<double>(ToSingle(b))));
  }
  return true;
}

}  // namespace

bool ImportViewFactors(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an inputrange first");
    return false;
  }
  InputFile file(JoinPath(m.DirPath, m.BaseName + "_rad"));
  if (!NoteOpen(m, port, file)) return false;

  DataReader reader(file.Stream(), "view factor", file.Path());
  std::vector<std::array<int32_t, 2>> cells;
  std::vector<float> factors;
  bool read = false;
  try {
    read = ReadLinks(m, reader, cells, factors);
  } catch (const std::bad_alloc&) {
    cells = {};
    factors = {};
    port.Message("There is not enough memory to import the view factors of " + file.Path() +
                 ". The previous view factors stay.");
    return false;
  }
  if (!read) {
    port.Message(reader.Problem() + " The previous view factors stay.");
    return false;
  }
  // Leaves out the filler in slot 0, and must come before the move that empties `cells`.
  m.RadN = static_cast<int32_t>(cells.size()) - 1;
  m.RadCell = std::move(cells);
  m.RadF = std::move(factors);
  m.RadOn = 1;
  m.SigmaRoot4 = std::pow(5.67e-08, 1.0 / 4.0);
  port.Message(FormatWhole(m.RadN) + " Viewfactors imported");
  return true;
}

}  // namespace dravik
