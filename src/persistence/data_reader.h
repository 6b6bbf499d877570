// Reading the numbers of a data file (state file, view factors) one after another, with a
// message that names what was expected wherever the file ends early or holds something else.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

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
  // `what` was expected.
  bool Number(const std::string& what, double& value) {
    const ListReader::Result result = list_.Next(value);
    if (result != ListReader::Result::kNumber) Describe(result, what);
    return result == ListReader::Result::kNumber;
  }

  // The next number as a 32-bit whole number (rounded half to even).
  bool Whole(const std::string& what, int32_t& value);

  // For loops over millions of values: the raw result, and its description only on failure.
  ListReader::Result Next(double& value) { return list_.Next(value); }
  void Describe(ListReader::Result result, const std::string& what);

  // Any other problem: "The <kind> file PATH " followed by `text`.
  void Fail(const std::string& text) { problem_ = prefix_ + text; }
  const std::string& Problem() const { return problem_; }

 private:
  ListReader list_;
  std::string prefix_;
  std::string problem_;
};

// Records the outcome of opening a data file in FileErr (0 when it opened, else the system's
// error number) and, when it failed, shows "An error occured opening the file". Returns `opened`.
bool NoteOpen(Model& m, UserPort& port, bool opened);

}  // namespace dravik
