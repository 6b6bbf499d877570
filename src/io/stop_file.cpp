#include "io/stop_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "io/text_files.h"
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

// Tells the user once per run that the file cannot serve; the run goes on either way.
void Warn(Model& m, UserPort& port, const char* action, const std::string& reason) {
  if (m.Notices.stopFileFailed) return;
  m.Notices.stopFileFailed = true;
  port.Message("The stop request file " + StopFilePath() + " could not be " + action + ": " +
               reason + ". The run goes on, but it cannot be stopped through this file.");
}

// Replaces the content of the stop request file by `line`; the reason when it cannot. The open
// does not wait: on a FIFO without a reader it fails at once, and anything but a regular file
// is left alone.
std::optional<std::string> WriteStopFile(std::string_view line) {
  const int fd = open(std::string(kStopFileName).c_str(),
                      O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return std::strerror(errno);
  const auto fail = [fd](std::string reason) {
    close(fd);
    return std::optional<std::string>(std::move(reason));
  };
  struct stat info {};
  if (fstat(fd, &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("Not a regular file");
  if (ftruncate(fd, 0) != 0) return fail(std::strerror(errno));
  while (!line.empty()) {
    const ssize_t n = write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? std::strerror(errno) : "nothing was written");
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  if (close(fd) != 0) return std::strerror(errno);
  return std::nullopt;
}

}  // namespace

bool ResetStop(Model& m, UserPort& port) {
  const std::optional<std::string> problem = WriteStopFile(kNoRequest);
  if (problem) Warn(m, port, "written", *problem);
  return !problem;
}

bool PollStop(Model& m, UserPort& port) {
  std::optional<int16_t> value;
  {
    InputFile file{std::string(kStopFileName)};
    if (!file.IsOpen()) {
      if (file.ErrorNumber() != ENOENT) Warn(m, port, "read", file.Error());
      return false;
    }
    ListReader list(file.Stream());
    double number = 0;
    const ListReader::Result result = list.Next(number);
    if (result == ListReader::Result::kReadError) Warn(m, port, "read", list.ReadError());
    if (result != ListReader::Result::kNumber) return false;
    value = RoundToInt<int16_t>(number);
  }
  if (value != 1) return false;
  port.ShowExitDialog();
  m.StopRun = 1;
  ResetStop(m, port);
  return true;
}

}  // namespace dravik
