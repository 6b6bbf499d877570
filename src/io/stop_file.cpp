#include "io/stop_file.h"

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <system_error>

#include "io/in_place_file.h"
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

// Replaces the content of the stop request file by `line`; the reason when it cannot. The file
// is opened in place: on a FIFO without a reader the open fails at once, a symbolic link in its
// place is refused, and anything but a regular file is left alone.
std::optional<std::string> WriteStopFile(std::string_view line, const FileOps& ops) {
  const InPlaceFile opened = OpenInPlace(std::string(kStopFileName), O_WRONLY | O_CREAT, ops);
  if (opened.refusal) return opened.refusal->reason;
  const int fd = opened.fd;
  const auto fail = [&ops, fd](std::string reason) {
    ops.Close(fd);
    return std::optional<std::string>(std::move(reason));
  };
  if (ops.Truncate(fd, 0) != 0) return fail(std::strerror(errno));
  while (!line.empty()) {
    const ssize_t n = ops.Write(fd, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? std::strerror(errno) : "nothing was written");
    line.remove_prefix(static_cast<std::size_t>(n));
  }
  if (ops.Close(fd) != 0) return std::strerror(errno);
  return std::nullopt;
}

// The stop request file opened for reading through `ops`, in place as it is written. Its reads
// go through a stream buffer that, like InputFile's, throws the system error of a failed read,
// which the list reader then reports. At most kStopFileReadLimit bytes are read: the buffer ends
// there, and tells whether the file went on beyond (Cut).
class StopFile : public std::streambuf {
 public:
  explicit StopFile(const FileOps& ops) : ops_(ops) {
    InPlaceFile opened = OpenInPlace(std::string(kStopFileName), O_RDONLY, ops_);
    fd_ = opened.fd;
    refusal_ = std::move(opened.refusal);
  }
  ~StopFile() override {
    if (fd_ >= 0) ops_.Close(fd_);
  }
  StopFile(const StopFile&) = delete;
  StopFile& operator=(const StopFile&) = delete;

  // Why the file cannot be read, when it cannot.
  const std::optional<FileRefusal>& Refusal() const { return refusal_; }
  // Whether the reader ran into the limit of a file that holds more.
  bool Cut() const { return cut_; }

 protected:
  int_type underflow() override {
    if (cut_) return traits_type::eof();
    const std::size_t room = kStopFileReadLimit - read_;
    // At the limit, one byte more only tells whether the file goes on.
    const ssize_t n = ReadSome(room > 0 ? room : 1);
    if (n == 0) return traits_type::eof();
    if (room == 0) {
      cut_ = true;
      return traits_type::eof();
    }
    read_ += static_cast<std::size_t>(n);
    setg(data_, data_, data_ + n);
    return traits_type::to_int_type(data_[0]);
  }

 private:
  ssize_t ReadSome(std::size_t size) {
    ssize_t n = 0;
    do {
      n = ops_.Read(fd_, data_, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw std::system_error(errno, std::generic_category());
    return n;
  }

  const FileOps& ops_;
  int fd_ = -1;
  std::optional<FileRefusal> refusal_;
  std::size_t read_ = 0;
  bool cut_ = false;
  char data_[kStopFileReadLimit];
};

}  // namespace

void RequestStop(Model& m) {
  m.StopRun = 1;
  m.Outcome.stopRequested = true;
}

bool ResetStop(Model& m, UserPort& port, const FileOps& ops) {
  const std::optional<std::string> problem = WriteStopFile(kNoRequest, ops);
  if (problem) Warn(m, port, "written", *problem);
  return !problem;
}

bool PollStop(Model& m, UserPort& port, const FileOps& ops) {
  std::optional<int16_t> value;
  {
    StopFile file(ops);
    if (file.Refusal()) {
      if (file.Refusal()->error != ENOENT) Warn(m, port, "read", file.Refusal()->reason);
      return false;
    }
    std::istream stream(&file);
    ListReader list(stream);
    double number = 0;
    const ListReader::Result result = list.Next(number);
    if (result == ListReader::Result::kReadError) Warn(m, port, "read", list.ReadError());
    // A number that runs into the limit may go on beyond it: it is no request.
    if (result != ListReader::Result::kNumber || file.Cut()) return false;
    value = RoundToInt<int16_t>(number);
  }
  if (value != 1) return false;
  port.ShowExitDialog();
  RequestStop(m);
  ResetStop(m, port, ops);
  return true;
}

}  // namespace dravik
