#include "io/number_list.h"

#include <algorithm>
#include <array>
#include <optional>

#include "model/chunks.h"
#include "model/text_format.h"

namespace dravik {
namespace {

constexpr std::array<bool, 256> kSeparators = [] {
  std::array<bool, 256> table{};
  for (const char ch : {' ', '\t', ',', '\r', '\n'}) table[static_cast<unsigned char>(ch)] = true;
  return table;
}();

bool Separates(char ch) {
  return kSeparators[static_cast<unsigned char>(ch)];
}

// The line ends in [p, end): every CR, and every LF that does not follow a CR; `afterCr` says
// whether the character before p is a CR.
int64_t CountLineEnds(const char* p, const char* end, bool afterCr) {
  int64_t ends = 0;
  for (; p < end; ++p) {
    if (*p == '\r') {
      ++ends;
      afterCr = true;
    } else {
      if (*p == '\n' && !afterCr) ++ends;
      afterCr = false;
    }
  }
  return ends;
}

// The tokens in [p, end), which starts at a separator or where a token starts.
int64_t CountTokens(const char* p, const char* end) {
  int64_t tokens = 0;
  bool between = true;
  for (; p < end; ++p) {
    const bool separator = Separates(*p);
    tokens += between && !separator;
    between = separator;
  }
  return tokens;
}

}  // namespace

ListPieces::ListPieces(const ListText& text, std::size_t pieceBytes, int threads)
    : text_(text), threads_(threads) {
  const std::string_view t = text.text;
  pieceBytes = std::max<std::size_t>(1, pieceBytes);
  // Each piece after the first starts right after a separator.
  for (std::size_t begin = 0; begin < t.size();) {
    std::size_t end = std::min(t.size(), begin + pieceBytes);
    while (end < t.size() && !Separates(t[end - 1])) ++end;
    pieces_.push_back({begin, end});
    begin = end;
  }
  const char* data = t.data();
  ForEachChunk(ChunksOf(0, static_cast<int64_t>(pieces_.size()), 1, threads), [&](const Chunk& c) {
    Piece& piece = pieces_[static_cast<std::size_t>(c.begin)];
    const bool afterCr = piece.begin == 0 ? text.afterCr : data[piece.begin - 1] == '\r';
    piece.tokens = CountTokens(data + piece.begin, data + piece.end);
    piece.lineEnds = CountLineEnds(data + piece.begin, data + piece.end, afterCr);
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
    std::vector<double> values(static_cast<std::size_t>(wanted));
    const char* p = data + piece.begin;
    const char* const end = data + piece.end;
    int64_t n = 0;
    for (; n < wanted; ++n) {
      while (Separates(*p)) ++p;  // a token follows: the piece's count says so
      const char* const start = p;
      while (p < end && !Separates(*p)) ++p;
      const std::string_view token(start, static_cast<std::size_t>(p - start));
      const std::optional<double> value = ParseDataNumber(token);
      if (!value) {
        ListFault& fault = faults[static_cast<std::size_t>(c.begin)];
        const bool afterCr = piece.begin == 0 ? text_.afterCr : data[piece.begin - 1] == '\r';
        fault.index = piece.first + n;
        fault.line = piece.line + CountLineEnds(data + piece.begin, start, afterCr);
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
    const bool afterCr = piece.begin == 0 ? text_.afterCr : data[piece.begin - 1] == '\r';
    part.line = piece.line + CountLineEnds(data + piece.begin, data + begin, afterCr);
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
    while (Separates(*p)) ++p;
    if (k == index) return static_cast<std::size_t>(p - data);
    while (!Separates(*p)) ++p;
  }
}

}  // namespace dravik
