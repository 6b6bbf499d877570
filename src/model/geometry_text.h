// The geometry file kept as text: every field of every line, addressed Field(line, field) with
// both counted from 1. The text is the file's own bytes, tabs and line ends included, with one
// offset per line and one more for every 16th field of a line; a model of ten million cells
// costs little more than its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

class GeometryText {
 public:
  // A line holds an offset to every kMarkEvery-th field, so that reaching a field scans at most
  // that many tabs.
  static constexpr int32_t kMarkEvery = 16;

  // Number of lines (the upper bound of the line index), those not kept included.
  int32_t LineCount() const { return wholeLines_ > 0 ? wholeLines_ : StoredLines(); }
  // Line l without its line end, tabs included; empty for l out of range.
  std::string_view Line(int32_t line) const;
  // Field f of line l; empty for l or f out of range (row 0 and column 0 are empty) and for the
  // missing fields of a line with fewer tabs. Every field but field nCols is cut at the next tab;
  // field nCols holds the rest of the line, further tabs included.
  std::string_view Field(int32_t line, int32_t field) const;
  // Line l from the start of field f to its end, for walking its fields in order; false for a
  // field the line does not have.
  bool FieldTail(int32_t line, int32_t field, std::string_view& tail) const;

  // Building, in two steps, so that the structure can be learnt (and the memory it needs
  // checked) before the field offsets are made.
  //
  // Lines of `text`: a line ends at CR LF, LF or a lone CR; a last line without a line end is
  // still a line.
  static int64_t CountLines(std::string_view text);
  // Takes the file's bytes, holding `lines` lines (CountLines) of at most nCols fields, at most
  // 4 GB. Fields can be read at once, by scanning their line from its start.
  void SetText(std::string text, int64_t lines, int32_t nCols);
  // Bytes the field offsets of IndexFields will take.
  static uint64_t IndexBytes(int64_t lines, int32_t nCols);
  // Makes the field offsets, so that reaching any field scans at most kMarkEvery tabs.
  void IndexFields();
  // Declares that the text given to SetText holds only lines 1..head of a file of `lines` lines,
  // followed by its lines from `first` on: the other lines read as empty. A process that holds
  // part of a model keeps the header lines and the lines of its own cells.
  void KeepWindow(int32_t head, int32_t first, int32_t lines);

 private:
  int32_t StoredLines() const {
    return lineStart_.empty() ? 0 : static_cast<int32_t>(lineStart_.size()) - 2;
  }
  // Where line l of the file is kept (1..StoredLines), or 0 when it is not.
  int32_t Stored(int32_t line) const;
  // Offset just past the last character of kept line s (before its line end).
  std::size_t LineEnd(int32_t stored) const;

  std::string text_;
  // lineStart_[l] = offset of line l (1..LineCount); lineStart_[LineCount + 1] = end of text.
  std::vector<uint32_t> lineStart_;
  // marks_[(l - 1) * marksPerLine_ + j - 1] = offset of field j * kMarkEvery + 1 of line l.
  std::vector<uint32_t> marks_;
  int32_t marksPerLine_ = 0;
  int32_t nCols_ = 1;
  // The window of KeepWindow; wholeLines_ 0 when every line is kept.
  int32_t head_ = 0;
  int32_t windowFirst_ = 0;
  int32_t wholeLines_ = 0;
};

}  // namespace dravik
