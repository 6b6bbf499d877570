#include "io/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <system_error>

#include "model/chunks.h"
#include "model/text_format.h"

namespace dravik {

ListReader::Result ListReader::Next(double& value) {
  token_.clear();
  int ch;
  // Skip separators, counting line ends (CR LF, LF or a lone CR).
  for (;;) {
    ch = in_.Bump();
    if (ch == std::char_traits<char>::eof()) {
      return in_.Error().empty() ? Result::kEnd : Result::kReadError;
    }
    if (ch == '\r') {
      ++line_;
      lastWasCr_ = true;
      continue;
    }
    if (ch == '\n') {
      if (!lastWasCr_) ++line_;
      lastWasCr_ = false;
      continue;
    }
    lastWasCr_ = false;
    if (ch == ' ' || ch == '\t' || ch == ',') continue;
    break;
  }
  tokenLine_ = line_;
  for (;;) {
    if (token_.size() < 1000) token_.push_back(static_cast<char>(ch));
    ch = in_.Peek();
    if (ch == std::char_traits<char>::eof() || ch == ' ' || ch == '\t' || ch == ',' || ch == '\r' ||
        ch == '\n') {
      break;
    }
    in_.Bump();
  }
  if (!in_.Error().empty()) return Result::kReadError;
  const std::optional<double> parsed = ParseDataNumber(token_);
  if (!parsed) return Result::kNotANumber;
  value = *parsed;
  return Result::kNumber;
}

ListReader::Result ListReader::NextMany(int64_t count, const TakeList& take, int64_t& failed,
                                        std::size_t pieceBytes) {
  token_.clear();
  if (count <= 0) return Result::kNumber;
  const int threads = MaxThreads();
  // A batch of a piece or more for every thread, and always more than a number's longest
  // token, so that a batch without a separator holds a token that is no number.
  const std::size_t size = std::max<std::size_t>(pieceBytes * 4 * threads, 4096);
  struct Batch {
    std::unique_ptr<char[]> data;
    std::size_t held = 0;  // starting with the part of a token that the batch before cut off
    bool ended = false;
  };
  Batch batches[2] = {{std::unique_ptr<char[]>(new char[size])},
                      {std::unique_ptr<char[]>(new char[size])}};
  const auto fill = [this, size](Batch& b) {
    while (b.held < size) {
      const std::size_t n = in_.ReadHeld(b.data.get() + b.held, size - b.held);
      if (n == 0) {
        b.ended = true;
        return;
      }
      b.held += n;
    }
  };
  Batch* batch = &batches[0];
  Batch* next = &batches[1];
  fill(*batch);
  int64_t first = 0;     // the number of the batch's first token
  bool afterCr = false;  // a token was read last, or nothing
  for (;;) {
    char* const data = batch->data.get();
    const bool failedToRead = !in_.Error().empty();
    // The batch ends after its last separator, or at the end of the input: a token cut short by
    // a read error is not given.
    std::size_t cut = batch->held;
    if (!batch->ended || failedToRead) {
      while (cut > 0 && !IsListSeparator(data[cut - 1])) --cut;
      if (cut == 0 && !batch->ended) return LongToken(data, size, first, failed);
    }
    const ListPieces pieces({std::string_view(data, cut), first, line_, afterCr}, pieceBytes,
                            threads);
    // The next batch is read while the threads parse this one. The future waits for the
    // reading when it goes, even when take throws.
    std::future<void> reading;
    if (!batch->ended && first + pieces.Tokens() < count) {
      next->held = batch->held - cut;
      std::memcpy(next->data.get(), data + cut, next->held);
      reading = std::async(std::launch::async, [&fill, next] { fill(*next); });
    }
    ListFault fault = take(pieces, count);
    if (reading.valid()) reading.get();
    if (fault.index >= 0) {
      token_ = std::move(fault.token);
      tokenLine_ = fault.line;
      failed = fault.index;
      return Result::kNotANumber;
    }
    first += pieces.Tokens();
    if (first >= count) return Result::kNumber;
    if (batch->ended) {
      failed = first;
      return failedToRead ? Result::kReadError : Result::kEnd;
    }
    line_ += pieces.LineEnds();
    afterCr = data[cut - 1] == '\r';
    std::swap(batch, next);
  }
}

ListReader::Result ListReader::LongToken(char* data, std::size_t size, int64_t index,
                                         int64_t& failed) {
  failed = index;
  token_.assign(data, std::min(size, kShownTokenLength));
  tokenLine_ = line_;
  for (;;) {
    const std::size_t n = in_.ReadHeld(data, size);
    if (n == 0) return in_.Error().empty() ? Result::kNotANumber : Result::kReadError;
    if (std::any_of(data, data + n, IsListSeparator)) return Result::kNotANumber;
  }
}

bool LineReader::Next(std::string& line) {
  line.clear();
  int ch = in_.Bump();
  if (ch == std::char_traits<char>::eof()) return false;
  for (;;) {
    if (ch == '\n') return true;
    if (ch == '\r') {
      if (in_.Peek() == '\n') in_.Bump();
      return in_.Error().empty();
    }
    line.push_back(static_cast<char>(ch));
    ch = in_.Bump();
    if (ch == std::char_traits<char>::eof()) return in_.Error().empty();
  }
}

void InputBuffer::Failed(const std::exception& e) {
  // A file stream buffer throws a system error carrying the error number of the failed read.
  if (const auto* system = dynamic_cast<const std::system_error*>(&e);
      system != nullptr && system->code().category() != std::iostream_category()) {
    error_ = system->code().message();
  } else {
    error_ = e.what();
  }
  if (error_.empty()) error_ = "read error";
}

std::optional<FileRefusal> NotRegularFile(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return FileRefusal{EISDIR, std::strerror(EISDIR)};
  const char* kind = S_ISFIFO(mode) ? "a FIFO" : S_ISSOCK(mode) ? "a socket" : "a device";
  return FileRefusal{EINVAL, std::string("Not a regular file (") + kind + ")"};
}

InputFile::InputFile(const std::string& path) : path_(path) {
  errno = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    Refuse(errno, std::strerror(errno));
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    close(fd);
    Refuse(error, std::strerror(error));
    return;
  }
  if (std::optional<FileRefusal> refusal = NotRegularFile(info.st_mode)) {
    close(fd);
    Refuse(refusal->error, std::move(refusal->reason));
    return;
  }
  // A regular file never blocks; the flag only kept the open itself from waiting.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  size_ = static_cast<uint64_t>(info.st_size);
  buffer_.fd = fd;
}

InputFile::~InputFile() {
  if (buffer_.fd >= 0) close(buffer_.fd);
}

void InputFile::Refuse(int error, std::string reason) {
  errorNumber_ = error != 0 ? error : EIO;
  error_ = std::move(reason);
}

std::size_t InputBuffer::Read(char* data, std::size_t count) {
  if (!error_.empty()) return 0;
  try {
    return static_cast<std::size_t>(buffer_.sgetn(data, static_cast<std::streamsize>(count)));
  } catch (const std::exception& e) {
    Failed(e);
    return 0;
  }
}

std::size_t InputBuffer::ReadHeld(char* data, std::size_t count) {
  if (count == 0 || Peek() == std::char_traits<char>::eof()) return 0;
  std::streamsize held = 0;
  try {
    held = buffer_.in_avail();
  } catch (const std::exception& e) {
    Failed(e);
    return 0;
  }
  // A buffer that holds nothing it can tell of still gives the character Peek saw.
  return Read(data, std::min(count, static_cast<std::size_t>(std::max<std::streamsize>(held, 1))));
}

namespace {

// One read(2), repeated when a signal interrupts it; throws at an error, as a stream buffer
// reports one.
std::size_t ReadSome(int fd, char* data, std::size_t count) {
  ssize_t n = 0;
  do {
    n = read(fd, data, count);
  } while (n < 0 && errno == EINTR);
  if (n < 0) throw std::system_error(errno, std::generic_category());
  return static_cast<std::size_t>(n);
}

}  // namespace

std::streamsize InputFile::Buffer::xsgetn(char* s, std::streamsize count) {
  std::streamsize done = 0;
  // First what the buffer holds already.
  const std::streamsize held = std::min<std::streamsize>(count, egptr() - gptr());
  if (held > 0) {
    std::memcpy(s, gptr(), static_cast<std::size_t>(held));
    gbump(static_cast<int>(held));
    done = held;
  }
  // Then the rest: large reads straight from the file, a small tail through the buffer.
  while (done < count) {
    const std::streamsize left = count - done;
    if (left < static_cast<std::streamsize>(sizeof data_)) {
      done += std::streambuf::xsgetn(s + done, left);
      break;
    }
    const std::size_t n = ReadSome(fd, s + done, static_cast<std::size_t>(left));
    if (n == 0) break;
    done += static_cast<std::streamsize>(n);
  }
  return done;
}

InputFile::Buffer::int_type InputFile::Buffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t n = ReadSome(fd, data_, sizeof data_);
  if (n == 0) return traits_type::eof();
  setg(data_, data_, data_ + n);
  return traits_type::to_int_type(*gptr());
}

}  // namespace dravik
