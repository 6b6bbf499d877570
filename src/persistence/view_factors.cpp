#include "persistence/view_factors.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/text_format.h"

namespace dravik {
namespace {

class LinkReader {
 public:
  LinkReader(std::istream& in, std::string path) : list_(in), path_(std::move(path)) {}

  bool Number(const std::string& what, double& value) {
    switch (list_.Next(value)) {
      case ListReader::Result::kNumber:
        return true;
      case ListReader::Result::kEnd:
        problem_ = "The view factor file " + path_ + " ends where " + what + " was expected.";
        return false;
      case ListReader::Result::kNotANumber:
        break;
    }
    problem_ = "The view factor file " + path_ + " holds \"" + list_.Token() + "\" on line " +
               FormatWhole(list_.Line()) + " where " + what + " was expected.";
    return false;
  }

  bool Whole(const std::string& what, int32_t& value) {
    double number = 0;
    if (!Number(what, number)) return false;
    const std::optional<int32_t> whole = RoundToInt<int32_t>(number);
    if (!whole) {
      problem_ = "The view factor file " + path_ + " holds " + FormatMessage(number) + " where " +
                 what + " (a whole number) was expected.";
      return false;
    }
    value = *whole;
    return true;
  }

  void Fail(const std::string& text) { problem_ = "The view factor file " + path_ + " " + text; }
  const std::string& Problem() const { return problem_; }

 private:
  ListReader list_;
  std::string path_;
  std::string problem_;
};

bool ReadLinks(const Model& m, LinkReader& reader, std::vector<std::array<int32_t, 2>>& cells,
               std::vector<float>& factors) {
  int32_t count = 0;
  for (const char* what :
       {"the first header value", "the second header value", "the number of links"}) {
    if (!reader.Whole(what, count)) return false;
  }
  if (count < 0) {
    reader.Fail("gives a negative number of links (" + FormatWhole(count) + ").");
    return false;
  }
  cells.assign(1, {0, 0});
  factors.assign(1, 0.0f);
  for (int32_t i = 1; i <= count; ++i) {
    const std::string record = " of link " + FormatWhole(i) + " of " + FormatWhole(count);
    std::array<int32_t, 2> pair{};
    double a = 0, b = 0;
    if (!reader.Whole("the first cell" + record, pair[0]) ||
        !reader.Whole("the second cell" + record, pair[1]) ||
        !reader.Number("factor A" + record, a) || !reader.Number("factor B" + record, b)) {
      return false;
    }
    for (int end = 0; end < 2; ++end) {
      const int64_t cell = end == 0 ? pair[0] : std::abs(static_cast<int64_t>(pair[1]));
      if (cell < 0 || cell > m.nCells) {
        reader.Fail("names cell " + FormatWhole(pair[end]) + " in link " + FormatWhole(i) +
                    ", outside the model's cells 0 to " + FormatWhole(m.nCells) + ".");
        return false;
      }
    }
    cells.push_back(pair);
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
  const std::string path = JoinPath(m.DirPath, m.BaseName + "_rad");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    m.FileErr = errno != 0 ? errno : -1;
    port.Message("An error occured opening the file");
    return false;
  }
  m.FileErr = 0;

  LinkReader reader(in, path);
  std::vector<std::array<int32_t, 2>> cells;
  std::vector<float> factors;
  if (!ReadLinks(m, reader, cells, factors)) {
    port.Message(reader.Problem() + " The previous view factors stay.");
    return false;
  }
  m.RadN = static_cast<int32_t>(cells.size()) - 1;
  m.RadCell = std::move(cells);
  m.RadF = std::move(factors);
  m.RadOn = 1;
  m.SigmaRoot4 = std::pow(5.67e-08, 1.0 / 4.0);
  port.Message(FormatWhole(m.RadN) + " Viewfactors imported");
  return true;
}

}  // namespace dravik
