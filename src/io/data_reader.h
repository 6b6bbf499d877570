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
  std::string prefix_;
  std::string problem_;
  bool ended_ = false;
};

// Records the outcome of opening a data file for reading in FileErr (0 when it opened, else the
// system's error number) and, when it failed, shows the open error (OpenErrorLines). Returns
// whether the file is open.
bool NoteOpen(Model& m, UserPort& port, const InputFile& file);

}  // namespace dravik
