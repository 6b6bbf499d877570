// Geometry file texts for tests, built from cell texts.
#pragma once

#include <string>
#include <vector>

namespace dravik::testing {

inline std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += fields[i];
  }
  return line + "\r\n";
}

inline std::string LLine(std::size_t nCols, const std::string& first = "L",
                         const std::string& second = "") {
  std::vector<std::string> fields(nCols);
  fields[0] = first;
  if (nCols > 1) fields[1] = second;
  return JoinFields(fields);
}

// A one-dimensional model: the header definitions ride in field 2 of the first L line.
inline std::string Row1D(const std::string& header, const std::vector<std::string>& cells) {
  return LLine(cells.size(), "L", header) + JoinFields(cells) + LLine(cells.size());
}

// A two-dimensional model of one layer: a header line, then the rows between two L lines.
inline std::string Layer2D(const std::string& header,
                           const std::vector<std::vector<std::string>>& rows) {
  const std::size_t nCols = rows.front().size();
  std::vector<std::string> first(nCols);
  first[0] = header;
  std::string text = JoinFields(first) + LLine(nCols);
  for (const auto& row : rows) text += JoinFields(row);
  return text + LLine(nCols);
}

}  // namespace dravik::testing
