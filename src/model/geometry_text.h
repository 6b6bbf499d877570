// The geometry file kept as text: every field of every line, addressed Field(line, field) with
// both counted from 1. All field texts live in one buffer with one offset per field, so a model
// of ten million cells costs little more than its file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

class GeometryText {
 public:
  // Number of lines (the upper bound of the line index).
  int32_t LineCount() const { return static_cast<int32_t>(lineFirst_.size()) - 1; }
  // Fields stored for a line; fields beyond it (a line with fewer tabs) read as empty.
  int32_t StoredFields(int32_t line) const;
  // Field f of line l; empty for l or f out of range (row 0 and column 0 are empty).
  std::string_view Field(int32_t line, int32_t field) const;

  std::size_t Bytes() const {
    return text_.capacity() + fieldStart_.capacity() * sizeof(uint32_t) +
           lineFirst_.capacity() * sizeof(uint32_t);
  }

  // Building: the fields of each line in order (BeginField, then its characters), then EndLine.
  void BeginField() { fieldStart_.push_back(static_cast<uint32_t>(text_.size())); }
  void Append(std::string_view chars) { text_.append(chars); }
  void Append(char ch) { text_.push_back(ch); }
  void EndLine() { lineFirst_.push_back(static_cast<uint32_t>(fieldStart_.size())); }
  std::size_t TextSize() const { return text_.size(); }
  void ShrinkToFit();

 private:
  std::string text_;
  std::vector<uint32_t> fieldStart_;       // start of every stored field in text_
  std::vector<uint32_t> lineFirst_ = {0};  // lineFirst_[l-1] = index of line l's first field
};

}  // namespace dravik
