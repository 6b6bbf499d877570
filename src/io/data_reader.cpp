/*
 * Words the failures of reading a data file: a failed read becomes one sentence kept for
 * Problem(), a failed open goes to the user at once.
 */
#include "io/data_reader.h"
#include "io/text_files.h"
#include "io/write_failure.h"

namespace dravik {

void DataReader::Describe(ListReader::Result result, const std::string& what) {
  ended_ = result == ListReader::Result::kEnd;
  if (ended_) {
    Fail("ends where " + what + " was expected.");
  } else if (result == ListReader::Result::kReadError) {
    Fail("could not be read on where " + what + " was expected: " + list_.ReadError() + ".");
  } else {
    // NotANumber uses only the line and the token, so the index can stay 0.
    NotANumber({0, list_.Line(), list_.Token()}, what);
  }
}

void DataReader::NotANumber(const ListFault& fault, const std::string& what) {
  Fail("holds \"" + fault.token + "\" on line " + FormatWhole(fault.line) + " where " + what +
       " was expected.");
}

bool NoteOpen(Model& m, UserPort& port, const InputFile& file) {
  m.FileErr = file.IsOpen() ? 0 : file.ErrorNumber();
  if (!file.IsOpen()) {
    port.Message(OpenErrorLines(file.Path(), file.Error()));
  }
  return file.IsOpen();
}

}  // namespace dravik
