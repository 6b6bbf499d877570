#include "model/geometry_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace dravik {
namespace {

// Below this many bytes the text is scanned on one thread.
[[maybe_unused]] constexpr std::size_t kParallelBytes = std::size_t{1} << 20;
// A mark of a field the line does not have.
constexpr uint32_t kNoField = std::numeric_limits<uint32_t>::max();

int Parts(std::size_t bytes) {
#ifdef _OPENMP
  if (bytes >= kParallelBytes) return omp_get_max_threads();
#endif
  (void)bytes;
  return 1;
}

// Whether a line end finishes just before offset e: after a LF, or after a CR that no LF
// follows (a CR LF ends after its LF).
bool EndsLine(std::string_view text, std::size_t e) {
  const char last = text[e - 1];
  return last == '\n' || (last == '\r' && (e == text.size() || text[e] != '\n'));
}

// Calls fn(e) for every line end finishing at an offset e in (begin, end], in order.
template <class Fn>
void ForEachLineEnd(std::string_view text, std::size_t begin, std::size_t end, Fn&& fn) {
  const char* data = text.data();
  for (std::size_t e = begin + 1; e <= end; ++e) {
    const char ch = data[e - 1];
    if ((ch == '\n' || ch == '\r') && EndsLine(text, e)) fn(e);
  }
}

// Part `part` of a text of `size` bytes cut into `parts` for as many threads: the offsets
// (begin, end] its line ends can finish at.
std::pair<std::size_t, std::size_t> Part(std::size_t size, int parts, int part) {
  const auto begin = [&](int p) {
    return size / static_cast<std::size_t>(parts) * static_cast<std::size_t>(p);
  };
  return {begin(part), part + 1 < parts ? begin(part + 1) : size};
}

// The line ends of the text, counted part by part on as many threads: before[p] holds those of
// the parts before part p, before[parts] all of them.
std::vector<std::size_t> LineEndsBefore(std::string_view text, int parts) {
  std::vector<std::size_t> before(static_cast<std::size_t>(parts) + 1, 0);
#ifdef _OPENMP
#pragma omp parallel for if (parts > 1)
#endif
  for (int part = 0; part < parts; ++part) {
    const auto [begin, end] = Part(text.size(), parts, part);
    std::size_t n = 0;
    ForEachLineEnd(text, begin, end, [&n](std::size_t) { ++n; });
    before[static_cast<std::size_t>(part) + 1] = n;
  }
  for (int part = 0; part < parts; ++part) {
    before[static_cast<std::size_t>(part) + 1] += before[static_cast<std::size_t>(part)];
  }
  return before;
}

}  // namespace

int64_t GeometryText::CountLines(std::string_view text) {
  int64_t ends = static_cast<int64_t>(LineEndsBefore(text, Parts(text.size())).back());
  // A last line without a line end.
  if (!text.empty() && !EndsLine(text, text.size())) ++ends;
  return ends;
}

void GeometryText::SetText(std::string text, int64_t lines, int32_t nCols) {
  text_ = std::move(text);
  head_ = windowFirst_ = wholeLines_ = 0;
  marks_ = {};
  marksPerLine_ = 0;
  nCols_ = nCols;
  lineStart_.assign(static_cast<std::size_t>(lines) + 2, 0);
  lineStart_.back() = static_cast<uint32_t>(text_.size());

  // The line ends in each part of the text are counted first, so that every part knows the
  // number of the first line it starts; a text taken in one part starts at line 1 and needs no
  // count.
  const std::string_view all(text_);
  const int parts = Parts(all.size());
  const std::vector<std::size_t> before =
      parts > 1 ? LineEndsBefore(all, parts) : std::vector<std::size_t>(2, 0);
  uint32_t* start = lineStart_.data();
#ifdef _OPENMP
#pragma omp parallel for if (parts > 1)
#endif
  for (int part = 0; part < parts; ++part) {
    const auto [begin, end] = Part(all.size(), parts, part);
    // The line after the i-th line end (i from 1) is line i + 1.
    std::size_t next = before[static_cast<std::size_t>(part)] + 2;
    ForEachLineEnd(all, begin, end, [&](std::size_t e) {
      if (next < lineStart_.size()) start[next] = static_cast<uint32_t>(e);
      ++next;
    });
  }
}

uint64_t GeometryText::IndexBytes(int64_t lines, int32_t nCols) {
  return static_cast<uint64_t>(lines) * static_cast<uint64_t>((nCols - 1) / kMarkEvery) *
         sizeof(uint32_t);
}

void GeometryText::IndexFields() {
  marksPerLine_ = (nCols_ - 1) / kMarkEvery;
  const int32_t lines = StoredLines();
  marks_.assign(static_cast<std::size_t>(lines) * static_cast<std::size_t>(marksPerLine_),
                kNoField);
  if (marksPerLine_ == 0) return;
  const char* data = text_.data();
#ifdef _OPENMP
#pragma omp parallel for schedule(dynamic, 64) if (text_.size() >= kParallelBytes)
#endif
  for (int32_t line = 1; line <= lines; ++line) {
    uint32_t* mark = marks_.data() + static_cast<std::size_t>(line - 1) * marksPerLine_;
    const char* at = data + lineStart_[static_cast<std::size_t>(line)];
    const char* end = data + LineEnd(line);
    // Field f + 1 starts after the f-th tab; only fields up to nCols start at a tab.
    for (int32_t field = 1; field < nCols_; ++field) {
      const char* tab = static_cast<const char*>(std::memchr(at, '\t', end - at));
      if (tab == nullptr) break;
      at = tab + 1;
      if (field % kMarkEvery == 0) mark[field / kMarkEvery - 1] = static_cast<uint32_t>(at - data);
    }
  }
}

void GeometryText::KeepWindow(int32_t head, int32_t first, int32_t lines) {
  head_ = head;
  windowFirst_ = first;
  wholeLines_ = lines;
}

int32_t GeometryText::Stored(int32_t line) const {
  if (line < 1 || line > LineCount()) return 0;
  if (wholeLines_ == 0 || line <= head_) return line <= StoredLines() ? line : 0;
  if (line < windowFirst_) return 0;
  const int64_t stored = int64_t{line} - windowFirst_ + head_ + 1;
  return stored <= StoredLines() ? static_cast<int32_t>(stored) : 0;
}

std::size_t GeometryText::LineEnd(int32_t line) const {
  const std::size_t begin = lineStart_[static_cast<std::size_t>(line)];
  std::size_t end = lineStart_[static_cast<std::size_t>(line) + 1];
  if (end > begin && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) {
    const bool crLf = text_[end - 1] == '\n' && end - 1 > begin && text_[end - 2] == '\r';
    end -= crLf ? 2 : 1;
  }
  return end;
}

std::string_view GeometryText::Line(int32_t wholeLine) const {
  const int32_t line = Stored(wholeLine);
  if (line == 0) return {};
  const std::size_t begin = lineStart_[static_cast<std::size_t>(line)];
  return std::string_view(text_).substr(begin, LineEnd(line) - begin);
}

bool GeometryText::FieldTail(int32_t wholeLine, int32_t field, std::string_view& tail) const {
  const int32_t line = Stored(wholeLine);
  if (field < 1 || field > nCols_ || line == 0) return false;
  tail = Line(wholeLine);
  // Start from the nearest mark at or before the field.
  int32_t at = 1;
  if (const int32_t mark = (field - 1) / kMarkEvery; mark > 0 && marksPerLine_ > 0) {
    const uint32_t offset = marks_[static_cast<std::size_t>(line - 1) * marksPerLine_ +
                                   static_cast<std::size_t>(mark - 1)];
    if (offset == kNoField) return false;
    tail.remove_prefix(offset - static_cast<std::size_t>(tail.data() - text_.data()));
    at = mark * kMarkEvery + 1;
  }
  for (; at < field; ++at) {
    const std::size_t tab = tail.find('\t');
    if (tab == std::string_view::npos) return false;
    tail.remove_prefix(tab + 1);
  }
  return true;
}

std::string_view GeometryText::Field(int32_t line, int32_t field) const {
  std::string_view tail;
  if (!FieldTail(line, field, tail)) return {};
  return field == nCols_ ? tail : tail.substr(0, tail.find('\t'));
}

}  // namespace dravik
