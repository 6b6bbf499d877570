#include "io/number_list.h"

#include <algorithm>
#include <optional>

#include "model/chunks.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// All ones when a equals b, else zero: comparisons in a form that the compiler turns into
// vector code.
inline uint8_t Equal(uint8_t a, uint8_t b) {
  return static_cast<uint8_t>(-static_cast<int>(a == b));
}

// All ones when ch separates tokens (IsListSeparator), else zero.
inline uint8_t Separator(uint8_t ch) {
  return Equal(ch, ' ') | Equal(ch, '\t') | Equal(ch, ',') | Equal(ch, '\r') | Equal(ch, '\n');
}

// All ones when ch ends a line after `before`: every CR, and an LF that does not follow a CR.
inline uint8_t LineEnd(uint8_t before, uint8_t ch) {
  return Equal(ch, '\r') | (Equal(ch, '\n') & static_cast<uint8_t>(~Equal(before, '\r')));
}

struct Counts {
  int64_t tokens = 0;
  int64_t lineEnds = 0;
};

// The tokens and line ends in [p, end), which starts at a separator or where a token starts;
// `afterCr` says whether the character before p is a CR.
Counts Count(const char* p, const char* end, bool afterCr) {
  Counts counts;
  if (p == end) return counts;
  const auto* text = reinterpret_cast<const uint8_t*>(p);
  const std::size_t size = static_cast<std::size_t>(end - p);
  counts.tokens = Separator(text[0]) == 0;
  counts.lineEnds = LineEnd(afterCr ? '\r' : ' ', text[0]) != 0;
  // Runs of 255 characters, whose counts fit in a byte, which vector code adds best: a count
  // goes up by one as a mask of all ones is taken away.
  constexpr std::size_t kRun = 255;
  for (std::size_t from = 1; from < size; from += kRun) {
    const std::size_t n = std::min(size - from, kRun);
    const uint8_t* const before = text + from - 1;
    const uint8_t* const run = text + from;
    uint8_t tokens = 0;
    uint8_t lineEnds = 0;
    for (std::size_t i = 0; i < n; ++i) {
      tokens = static_cast<uint8_t>(
          tokens - (Separator(before[i]) & static_cast<uint8_t>(~Separator(run[i]))));
      lineEnds = static_cast<uint8_t>(lineEnds - LineEnd(before[i], run[i]));
    }
    counts.tokens += tokens;
    counts.lineEnds += lineEnds;
  }
  return counts;
}

int64_t CountLineEnds(const char* p, const char* end, bool afterCr) {
  return Count(p, end, afterCr).lineEnds;
}

}  // namespace

ListPieces::ListPieces(const ListText& text, std::size_t pieceBytes, int threads)
    : text_(text), threads_(threads) {
  const std::string_view t = text.text;
  pieceBytes = std::max<std::size_t>(1, pieceBytes);
  // Each piece after the first starts right after a separator.
  for (std::size_t begin = 0; begin < t.size();) {
    std::size_t end = std::min(t.size(), begin + pieceBytes);
    while (end < t.size() && !IsListSeparator(t[end - 1])) ++end;
    pieces_.push_back({begin, end, begin == 0 ? text.afterCr : t[begin - 1] == '\r'});
    begin = end;
  }
  const char* data = t.data();
  ForEachChunk(ChunksOf(0, static_cast<int64_t>(pieces_.size()), 1, threads), [&](const Chunk& c) {
    Piece& piece = pieces_[static_cast<std::size_t>(c.begin)];
    const Counts counts = Count(data + piece.begin, data + piece.end, piece.afterCr);
    piece.tokens = counts.tokens;
    piece.lineEnds = counts.lineEnds;
  });
  int64_t first = text.first;
  int64_t line = text.line;
  for (Piece& piece : pieces_) {
    piece.first = first;
    piece.line = line;
    first += piece.tokens;
    line += piece.lineEnds;
  }
  tokens_ = first - text.first;
  lineEnds_ = line - text.line;
}

ListFault ListPieces::Parse(int64_t limit, const PutNumbers& put) const {
  std::vector<ListFault> faults(pieces_.size());
  const char* data = text_.text.data();
  ForEachChunk(ChunksOf(0, static_cast<int64_t>(pieces_.size()), 1, threads_), [&](const Chunk& c) {
    const Piece& piece = pieces_[static_cast<std::size_t>(c.begin)];
    if (piece.first >= limit) return;
    const int64_t wanted = std::min(piece.tokens, limit - piece.first);
    // Each thread keeps its buffer from piece to piece.
    thread_local std::vector<double> values;
    values.resize(static_cast<std::size_t>(wanted));
    const char* p = data + piece.begin;
    const char* const end = data + piece.end;
    int64_t n = 0;
    for (; n < wanted; ++n) {
      while (IsListSeparator(*p)) ++p;  // a token follows: the piece's count says so
      const char* const start = p;
      while (p < end && !IsListSeparator(*p)) ++p;
      const std::string_view token(start, static_cast<std::size_t>(p - start));
      const std::optional<double> value = ParseDataNumber(token);
      if (!value) {
        ListFault& fault = faults[static_cast<std::size_t>(c.begin)];
        fault.index = piece.first + n;
        fault.line = piece.line + CountLineEnds(data + piece.begin, start, piece.afterCr);
        fault.token = token.substr(0, kShownTokenLength);
        break;
      }
      values[static_cast<std::size_t>(n)] = *value;
    }
    if (n > 0) put(piece.first, values.data(), static_cast<std::size_t>(n));
  });
  for (ListFault& fault : faults) {
    if (fault.index >= 0) return std::move(fault);
  }
  return {};
}

ListText ListPieces::Part(int64_t from, int64_t to) const {
  const std::size_t begin = OffsetOf(from);
  const std::size_t end = OffsetOf(to);
  const char* const data = text_.text.data();
  ListText part{text_.text.substr(begin, end - begin), from, text_.line, text_.afterCr};
  if (begin > 0) {
    // The line of the piece that holds `begin`, and the line ends before it in that piece.
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), begin,
                                        [](std::size_t b, const Piece& p) { return b < p.begin; });
    const Piece& piece = *(after - 1);
    part.line = piece.line + CountLineEnds(data + piece.begin, data + begin, piece.afterCr);
    part.afterCr = data[begin - 1] == '\r';
  }
  return part;
}

std::size_t ListPieces::OffsetOf(int64_t index) const {
  const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), index,
                                      [](int64_t i, const Piece& p) { return i < p.first; });
  if (after == pieces_.begin()) return 0;
  const Piece& piece = *(after - 1);
  if (index >= piece.first + piece.tokens) return piece.end;
  const char* const data = text_.text.data();
  const char* p = data + piece.begin;
  for (int64_t k = piece.first;; ++k) {
    while (IsListSeparator(*p)) ++p;
    if (k == index) return static_cast<std::size_t>(p - data);
    while (!IsListSeparator(*p)) ++p;
  }
}

}  // namespace dravik
