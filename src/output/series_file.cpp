/*
 * Keeps the comma-separated table of a run's series on disk and turns such a table into charts.
 * Begin builds the opening text from the header and, for a continued run, the earlier rows still
 * valid, then writes it or holds it in unwritten_ until Record writes it with the first row. An
 * empty path_ marks a series that is not running: Due is then false and Record does nothing.
 * ReadSeriesTable and SeriesCharts use none of that state, only the file and the table.
 */
#include "output/series_file.h"

#include <utility>

#include "io/atomic_file.h"
#include "io/text_files.h"
#include "io/write_failure.h"
#include "model/text_format.h"
#include "output/plain_numbers.h"

namespace dravik {
namespace {

std::vector<std::string> ReadLines(const std::string& path, bool& exists) {
  InputFile file(path);
  exists = file.IsOpen();
  std::vector<std::string> lines;
  LineReader reader(file.Stream());
  std::string line;
  while (exists && reader.Next(line)) lines.push_back(line);
  return lines;
}

}  // namespace

// The fields are views into `line`, which must outlive them. There is one field more than there
// are commas, so "a,,b" gives three with an empty middle one, and front() is valid on every
// result.
std::vector<std::string_view> SplitCommas(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t at = line.find(','); at != std::string_view::npos; at = line.find(',', start)) {
    fields.push_back(line.substr(start, at - start));
    start = at + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::optional<SeriesTable> ReadSeriesTable(const std::string& path) {
  bool exists = false;
  const std::vector<std::string> lines = ReadLines(path, exists);
  if (!exists || lines.empty()) return std::nullopt;
  SeriesTable table;
  for (std::string_view name : SplitCommas(lines[0])) table.columns.emplace_back(name);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<double> row;
    for (std::string_view field : SplitCommas(lines[i])) {
      const std::optional<double> v = ParsePlainNumber(field);
      if (!v) break;
      row.push_back(*v);
    }
    // An unreadable field within the header's columns leaves the row short, so this test ends the
    // table there as well as at a row cut off early.
    if (row.size() != table.columns.size()) break;
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::vector<NamedChart> SeriesCharts(const SeriesTable& table, const std::string& title,
                                     std::span<const ChartedQuantity> quantities,
                                     const LineName& lineName) {
  std::vector<NamedChart> charts;
  // The time is read from row[1], so two columns are needed; rows must be as long as the header,
  // as ReadSeriesTable makes them.
  if (table.columns.size() < 2) return charts;
  std::vector<double> time;
  for (const auto& row : table.rows) time.push_back(row[1]);
  for (std::size_t q = 0; q < quantities.size(); ++q) {
    const ChartedQuantity& quantity = quantities[q];
    NamedChart named{quantity.word,
                     {title + " " + quantity.word, table.columns[1], quantity.label, {}}};
    for (std::size_t i = 2; i < table.columns.size(); ++i) {
      std::optional<std::string> name = lineName(q, table.columns[i]);
      if (!name) continue;
      ChartSeries series;
      series.name = std::move(*name);
      series.x = time;
      for (const auto& row : table.rows) series.y.push_back(row[i]);
      named.chart.series.push_back(std::move(series));
    }
    if (!named.chart.series.empty()) charts.push_back(std::move(named));
  }
  return charts;
}

bool SeriesFile::Begin(const Model& m, std::string path, const std::string& header, bool append,
                       Start start, const std::string& otherHeader, UserPort& port) {
  path_ = std::move(path);
  unwritten_.clear();
  recorded_ = -1;
  reported_ = false;

  std::string text = header + std::string(kCrLf);
  if (append) {
    bool exists = false;
    const std::vector<std::string> lines = ReadLines(path_, exists);
    const bool other = exists && !lines.empty() && lines[0] != header;
    if (other && start == Start::kAskedFor) {
      port.Message(otherHeader);
      path_.clear();
      return false;
    }
    // With rows for iterations 0, 10 and 20 and m at iteration 10, rows 0 and 10 are kept and 20
    // ends the loop. Under another header no row is kept.
    for (std::size_t i = 1; !other && i < lines.size(); ++i) {
      const std::string_view first = SplitCommas(lines[i]).front();
      const std::optional<double> iteration = ParsePlainNumber(first);
      if (!iteration || *iteration > m.IterCount) break;
      text += lines[i] + std::string(kCrLf);
    }
  }
  if (start == Start::kAlways) {
    unwritten_ = std::move(text);
    return true;
  }
  if (const std::optional<FileFailure> failure = ReplaceFileWith(path_, text)) {
    port.Message(OpenErrorLines(path_, failure->Reason()));
    path_.clear();
    return false;
  }
  return true;
}

void SeriesFile::Record(Model& m, UserPort& port, const std::string& row) {
  if (!Due(m)) return;
  // Set before the write, so a row that fails is not tried again in the same iteration.
  recorded_ = m.IterCount;
  // The first row also writes what Begin left unwritten, and keeps it until that succeeds.
  const std::string line = row + std::string(kCrLf);
  const std::optional<FileFailure> failure =
      unwritten_.empty() ? AppendToFile(path_, line) : ReplaceFileWith(path_, unwritten_ + line);
  if (!failure) {
    unwritten_.clear();
    return;
  }
  RecordWriteFailure(m, path_);
  if (!reported_) {
    reported_ = true;
    port.Message(OpenErrorLines(path_, failure->Reason()));
  }
}

}  // namespace dravik
