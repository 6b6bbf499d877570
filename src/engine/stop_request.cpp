#include "engine/stop_request.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "model/text_format.h"

namespace dravik {
namespace {

// The line that says "no request": 0 in print form, then CR LF.
constexpr std::string_view kNoRequest = " 0 \r\n";

// The stop request file as the user finds it: the full path when the current directory is
// known, else the bare name.
std::string StopFilePath() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  if (ec) return std::string(kStopFileName);
  return (dir / kStopFileName).string();
}

// Replaces the content of the stop request file by `line`; false with errno set on failure.
bool WriteStopFile(std::string_view line) {
  errno = 0;
  std::ofstream out{std::string(kStopFileName), std::ios::binary | std::ios::trunc};
  if (!out) return false;
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.close();
  return !out.fail();
}

}  // namespace

bool ResetStop(UserPort& port) {
  if (WriteStopFile(kNoRequest)) return true;
  const int error = errno;
  port.Message("The stop request file " + StopFilePath() + " could not be written" +
               (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) +
               ". The run goes on, but it cannot be stopped through this file.");
  return false;
}

bool PollStop(Model& m, UserPort& port) {
  std::optional<int16_t> value;
  {
    std::ifstream in{std::string(kStopFileName), std::ios::binary};
    if (!in) return false;
    ListReader list(in);
    double number = 0;
    if (list.Next(number) != ListReader::Result::kNumber) return false;
    value = RoundToInt<int16_t>(number);
  }
  if (value != 1) return false;
  port.ShowExitDialog();
  m.StopRun = 1;
  ResetStop(port);
  return true;
}

}  // namespace dravik
