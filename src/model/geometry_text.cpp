#include "model/geometry_text.h"

namespace dravik {

int32_t GeometryText::StoredFields(int32_t line) const {
  if (line < 1 || line > LineCount()) return 0;
  return static_cast<int32_t>(lineFirst_[line] - lineFirst_[line - 1]);
}

std::string_view GeometryText::Field(int32_t line, int32_t field) const {
  if (field < 1 || field > StoredFields(line)) return {};
  const std::size_t index = lineFirst_[line - 1] + static_cast<std::size_t>(field - 1);
  const std::size_t begin = fieldStart_[index];
  const std::size_t end = index + 1 < fieldStart_.size() ? fieldStart_[index + 1] : text_.size();
  return std::string_view(text_).substr(begin, end - begin);
}

void GeometryText::ShrinkToFit() {
  text_.shrink_to_fit();
  fieldStart_.shrink_to_fit();
  lineFirst_.shrink_to_fit();
}

}  // namespace dravik
