#include "persistence/data_reader.h"

#include <cerrno>
#include <optional>

namespace dravik {

bool DataReader::Whole(const std::string& what, int32_t& value) {
  double number = 0;
  if (!Number(what, number)) return false;
  const std::optional<int32_t> whole = RoundToInt<int32_t>(number);
  if (!whole) {
    Fail("holds " + FormatMessage(number) + " where " + what + " (a whole number) was expected.");
    return false;
  }
  value = *whole;
  return true;
}

void DataReader::Describe(ListReader::Result result, const std::string& what) {
  if (result == ListReader::Result::kEnd) {
    Fail("ends where " + what + " was expected.");
  } else {
    Fail("holds \"" + list_.Token() + "\" on line " + FormatWhole(list_.Line()) + " where " + what +
         " was expected.");
  }
}

bool NoteOpen(Model& m, UserPort& port, bool opened) {
  m.FileErr = opened ? 0 : (errno != 0 ? errno : -1);
  if (!opened) port.Message("An error occured opening the file");
  return opened;
}

}  // namespace dravik
