/*
 * Words the problem when no number was found, and records how opening a file went.
 */
#include "persistence/data_reader.h"

#include <cerrno>

namespace dravik {

void DataReader::Describe(ListReader::Result result, const std::string& what) {
  if (result == ListReader::Result::kEnd) {
    Fail("ends where " + what + " was expected.");
  } else {
    Fail("holds \"" + list_.Token() + "\" on line " + FormatWhole(list_.Line()) + " where " + what +
         " was expected.");
  }
}

bool NoteOpen(Model& m, UserPort& port, bool opened) {
  // A failure that left errno at 0 is stored as -1, keeping 0 for success.
  m.FileErr = opened ? 0 : (errno != 0 ? errno : -1);
  if (!opened) port.Message("An error occured opening the file");
  return opened;
}

}  // namespace dravik
