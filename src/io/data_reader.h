// Reading the numbers of a data file (state file, view factors) one after another, with a
// message that names what was expected wherever the file ends early or holds something else.
#pragma once

#include <concepts>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "io/text_files.h"
#include "model/model.h"
#include "model/text_format.h"
#include "model/user_port.h"

namespace dravik {

class DataReader {
 public:
  // `kind` names the file in messages: "state" gives "The state file PATH ...".
  DataReader(std::istream& in, std::string kind, std::string path)
      : list_(in), prefix_("The " + std::move(kind) + " file " + std::move(path) + " ") {}

  // The next number; false when there is none, with Problem() saying what was found where
  // `what` was expected. `what` may also be a function that words it, called only on failure,
  // so loops over many values build no text.
  bool Number(const std::string& what, double& value) {
    return Number([&] { return what; }, value);
  }
  template <class What>
  requires std::invocable<What>
  bool Number(What&& what, double& value) {
    const ListReader::Result result = list_.Next(value);
    if (result != ListReader::Result::kNumber) Describe(result, what());
    return result == ListReader::Result::kNumber;
  }

  // The next `count` numbers at once, parsed on all threads in pieces of about `pieceBytes`
  // (ListReader::NextMany); put(first, values, n) takes them, on several threads at once. False
  // at the first that is not read, with Problem() as Number gives it, what(index) wording
  // number `index` (from 0), and FailedAt() that index. The text after the last number is read
  // ahead: nothing can be read after it.
  template <class What>
  requires std::invocable<What, int64_t>
  bool Numbers(int64_t count, What&& what, const PutNumbers& put,
               std::size_t pieceBytes = kListPieceBytes) {
    return Numbers(
        count, what,
        [&put](const ListPieces& pieces, int64_t wanted) { return pieces.Parse(wanted, put); },
        pieceBytes);
  }
  // The same with `take` parsing every batch of the text, or handing it on.
  template <class What>
  requires std::invocable<What, int64_t>
  bool Numbers(int64_t count, What&& what, const TakeList& take,
               std::size_t pieceBytes = kListPieceBytes) {
    const ListReader::Result result = list_.NextMany(count, take, failedAt_, pieceBytes);
    if (result != ListReader::Result::kNumber) Describe(result, what(failedAt_));
    return result == ListReader::Result::kNumber;
  }
  // The number of the first value that Numbers did not read.
  int64_t FailedAt() const { return failedAt_; }
  // A token that is no number, where `what` was expected, found in text that Numbers handed on:
  // the problem as Number gives it.
  void NotANumber(const ListFault& fault, const std::string& what);

  // The next number as a 32-bit whole number (rounded half to even).
  bool Whole(const std::string& what, int32_t& value) {
    return Whole([&] { return what; }, value);
  }
  template <class What>
  requires std::invocable<What>
  bool Whole(What&& what, int32_t& value) {
    double number = 0;
    if (!Number(what, number)) return false;
    const std::optional<int32_t> whole = RoundToInt<int32_t>(number);
    if (!whole) {
      Fail("holds " + FormatMessage(number) + " where " + what() +
           " (a whole number) was expected.");
      return false;
    }
    value = *whole;
    return true;
  }

  // Any other problem: "The <kind> file PATH " followed by `text`.
  void Fail(const std::string& text) { problem_ = prefix_ + text; }
  const std::string& Problem() const { return problem_; }
  // Whether the problem is that the file could not be read on (an I/O error), rather than
  // what it holds.
  bool ReadFailed() const { return !list_.ReadError().empty(); }
  // Whether the problem is that the file ended where a number was expected.
  bool Ended() const { return ended_; }

 private:
  void Describe(ListReader::Result result, const std::string& what);

  ListReader list_;
  int64_t failedAt_ = 0;
  std::string prefix_;
  std::string problem_;
  bool ended_ = false;
};

// Records the outcome of opening a data file for reading in FileErr (0 when it opened, else the
// system's error number) and, when it failed, shows the open error (OpenErrorLines). Returns
// whether the file is open.
bool NoteOpen(Model& m, UserPort& port, const InputFile& file);

}  // namespace dravik
