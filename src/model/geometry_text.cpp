#include "model/geometry_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "model/chunks.h"

namespace dravik {
namespace {

// Below this many bytes the text is scanned on one thread.
constexpr int64_t kParallelBytes = int64_t{1} << 20;
// A mark of a field the line does not have.
constexpr uint32_t kNoField = std::numeric_limits<uint32_t>::max();

// The text's bytes in one chunk per thread.
Chunks SplitText(std::string_view text) {
  const auto bytes = static_cast<int64_t>(text.size());
  const int threads = ThreadsFor(bytes, kParallelBytes);
  return SplitInto(0, bytes, threads, threads);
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

// The line ends of the text, counted chunk by chunk: before[i] holds those of the chunks before
// chunk i, before[chunks.count] all of them. A chunk [begin, end) holds the line ends finishing
// at the offsets (begin, end].
std::vector<std::size_t> LineEndsBefore(std::string_view text, const Chunks& chunks) {
  std::vector<std::size_t> before(static_cast<std::size_t>(chunks.count) + 1, 0);
  ForEachChunk(chunks, [&](const Chunk& c) {
    std::size_t n = 0;
    ForEachLineEnd(text, static_cast<std::size_t>(c.begin), static_cast<std::size_t>(c.end),
                   [&n](std::size_t) { ++n; });
    before[static_cast<std::size_t>(c.index) + 1] = n;
  });
  for (std::size_t i = 0; i + 1 < before.size(); ++i) before[i + 1] += before[i];
  return before;
}

}  // namespace

int64_t GeometryText::CountLines(std::string_view text) {
  int64_t ends = static_cast<int64_t>(LineEndsBefore(text, SplitText(text)).back());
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

  // The line ends in each chunk of the text are counted first, so that every chunk knows the
  // number of the first line it starts; a text taken in one chunk starts at line 1 and needs no
  // count.
  const std::string_view all(text_);
  const Chunks chunks = SplitText(all);
  const std::vector<std::size_t> before =
      chunks.count > 1 ? LineEndsBefore(all, chunks) : std::vector<std::size_t>(2, 0);
  uint32_t* start = lineStart_.data();
  ForEachChunk(chunks, [&](const Chunk& c) {
    // The line after the i-th line end (i from 1) is line i + 1.
    std::size_t next = before[static_cast<std::size_t>(c.index)] + 2;
    ForEachLineEnd(all, static_cast<std::size_t>(c.begin), static_cast<std::size_t>(c.end),
                   [&](std::size_t e) {
                     if (next < lineStart_.size()) start[next] = static_cast<uint32_t>(e);
                     ++next;
                   });
  });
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
  const int threads = ThreadsFor(static_cast<int64_t>(text_.size()), kParallelBytes);
  ForEachChunk(ChunksOf(1, int64_t{lines} + 1, 64, threads), [&](const Chunk& c) {
    for (auto line = static_cast<int32_t>(c.begin); line < c.end; ++line) {
      uint32_t* mark = marks_.data() + static_cast<std::size_t>(line - 1) * marksPerLine_;
      const char* at = data + lineStart_[static_cast<std::size_t>(line)];
      const char* end = data + LineEnd(line);
      // Field f + 1 starts after the f-th tab; only fields up to nCols start at a tab.
      for (int32_t field = 1; field < nCols_; ++field) {
        const char* tab = static_cast<const char*>(std::memchr(at, '\t', end - at));
        if (tab == nullptr) break;
        at = tab + 1;
        if (field % kMarkEvery == 0) {
          mark[field / kMarkEvery - 1] = static_cast<uint32_t>(at - data);
        }
      }
    }
  });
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
