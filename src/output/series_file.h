// A series file: a comma-separated table with CR LF line ends, a header row of column names with
// their units, then one row per recorded iteration, its first column the iteration. The probe
// series and the totals of a run are such files; a continued run keeps the rows up to its
// starting iteration and appends its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "display/chart.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// The fields of one line between its commas.
std::vector<std::string_view> SplitCommas(std::string_view line);

// The table of a series file, the numbers of every row; rows that cannot be read end it.
struct SeriesTable {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
};
std::optional<SeriesTable> ReadSeriesTable(const std::string& path);

// A chart of a series table and the word that names its file.
struct NamedChart {
  std::string word;
  Chart chart;
};

// What one chart of a series table shows: the word that names it and its vertical axis's label.
struct ChartedQuantity {
  const char* word;
  const char* label;
};

// The charts of a series table, one per quantity with a line per column that belongs to it, the
// time (the second column) on the horizontal axis and "TITLE WORD" as the title. `lineName` gives
// the name of the line of a column in the chart of quantity q, or nothing when the column is not
// drawn there. Quantities without columns are left out.
using LineName =
    std::function<std::optional<std::string>(std::size_t q, const std::string& column)>;
std::vector<NamedChart> SeriesCharts(const SeriesTable& table, const std::string& title,
                                     std::span<const ChartedQuantity> quantities,
                                     const LineName& lineName);

// The file of one series of one run.
class SeriesFile {
 public:
  // How Begin starts the file.
  enum class Start {
    // A series the user asked for: the file is written at once, and a file that cannot be
    // written, or a continued run's file with another header, keeps the run from starting.
    kAskedFor,
    // A series every run keeps: the file is written with the first row, its failure told like
    // that of any row, and a continued run's file with another header is started anew.
    kAlways,
  };

  // Starts the file at `path`: a fresh run writes the header alone, replacing an earlier file; a
  // continued run (`append`) keeps the rows up to m's iteration (later ones belong to a run
  // stopped after its last save) and appends after them, or starts anew when there is no file.
  // False, with a message, when a series asked for cannot start (`otherHeader` is then the
  // message for a file with another header).
  bool Begin(const Model& m, std::string path, const std::string& header, bool append, Start start,
             const std::string& otherHeader, UserPort& port);

  // True when a row for m's current iteration is still to be recorded.
  bool Due(const Model& m) const { return !path_.empty() && m.IterCount != recorded_; }

  // Appends the row of m's current iteration (without its line end), once per iteration. A row
  // that cannot be written whole is taken back, so the file never ends in half a row; the
  // failure is told once per run and kept among the model's failed files.
  void Record(Model& m, UserPort& port, const std::string& row);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string unwritten_;  // the header and kept rows, until the first row writes them
  int32_t recorded_ = -1;
  bool reported_ = false;
};

}  // namespace dravik
