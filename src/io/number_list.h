// Long lists of numbers in the data format (ListReader in io/text_files.h) parsed on all
// threads: a text of whole tokens is cut into pieces at separators, the tokens of every piece are
// counted on the threads, and then every piece is parsed on a thread of its own, its values
// placed by the count of the tokens before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

// Whether ch separates the numbers of a list: a space, a tab, a comma, a CR or an LF.
inline bool IsListSeparator(char ch) {
  return ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' || ch == '\n';
}

// A list's texts are parsed in pieces of about this many bytes, each on one thread.
inline constexpr std::size_t kListPieceBytes = std::size_t{1} << 20;
// A token is shown in a message with at most this many characters.
inline constexpr std::size_t kShownTokenLength = 1000;

// Takes the values of the numbers first .. first + count - 1 of a list (counted from 0). It is
// called on several threads at once, never twice for one number.
using PutNumbers = std::function<void(int64_t first, const double* values, std::size_t count)>;

// A text of whole tokens of a list: it starts at a separator or where a token starts, and ends
// after a separator or where the input ends.
struct ListText {
  std::string_view text;
  int64_t first = 0;     // the number of its first token in the list
  int64_t line = 1;      // the line of its first character
  bool afterCr = false;  // whether a CR comes right before it, so that an LF at its start ends
                         // no line of its own
};

// The first token of a text that is not a number: its number in the list (-1 for none), its
// line, and its first kShownTokenLength characters.
struct ListFault {
  int64_t index = -1;
  int64_t line = 0;
  std::string token;
};

class ListPieces;
// Takes a batch of a list, its text cut into pieces and counted, of which the tokens numbered
// below `count` are wanted; gives the first of them that is not a number, if any.
using TakeList = std::function<ListFault(const ListPieces& pieces, int64_t count)>;

// A ListText cut into pieces at separators, with the tokens and line ends of each.
class ListPieces {
 public:
  // Cuts `text` into pieces of about `pieceBytes` and counts them on `threads` threads.
  ListPieces(const ListText& text, std::size_t pieceBytes, int threads);

  const ListText& Text() const { return text_; }
  int64_t Tokens() const { return tokens_; }
  int64_t LineEnds() const { return lineEnds_; }
  // Parses the tokens numbered below `limit` on the threads, each piece handing its values to
  // put; the first of them in the text that is not a number, if any.
  ListFault Parse(int64_t limit, const PutNumbers& put) const;
  // Where token `index` of the list starts in the text, or the text's end when the text holds
  // the tokens before it only.
  std::size_t OffsetOf(int64_t index) const;
  // The part of the text that holds the tokens numbered [from, to) of those it holds.
  ListText Part(int64_t from, int64_t to) const;

 private:
  struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool afterCr = false;  // whether a CR comes right before it
    int64_t first = 0;     // its first token's number in the list
    int64_t line = 0;      // the line of its first character
    int64_t tokens = 0;
    int64_t lineEnds = 0;
  };

  ListText text_;
  int threads_;
  std::vector<Piece> pieces_;
  int64_t tokens_ = 0;
  int64_t lineEnds_ = 0;
};

}  // namespace dravik
