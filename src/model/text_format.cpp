#include "model/text_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace dravik {
namespace {

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// Writes the general format of `value` into buf and returns its length.
template <class T>
std::size_t WriteGeneral(char* buf, std::size_t size, T value, int precision) {
  if (value == 0) {  // also -0, which is shown as 0
    buf[0] = '0';
    return 1;
  }
  const auto r = std::to_chars(buf, buf + size, value, std::chars_format::general, precision);
  const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  for (std::size_t i = 0; i < n; ++i) {
    if (buf[i] == 'e') buf[i] = 'E';
  }
  return n;
}

template <class T>
void AppendDataImpl(std::string& out, T value, int precision) {
  char buf[64];
  const std::size_t n = WriteGeneral(buf, sizeof buf, value, precision);
  std::string_view text(buf, n);
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  } else {
    out.push_back(' ');
  }
  if (text.size() > 1 && text[0] == '0' && text[1] == '.') text.remove_prefix(1);
  out.append(text);
  out.push_back(' ');
}

}  // namespace

std::string FormatGeneral(double value, int precision) {
  char buf[64];
  return std::string(buf, WriteGeneral(buf, sizeof buf, value, precision));
}

void AppendData(std::string& out, float value) {
  AppendDataImpl(out, value, 7);
}
void AppendData(std::string& out, double value) {
  AppendDataImpl(out, value, 15);
}

std::string FormatData(float value) {
  std::string out;
  AppendData(out, value);
  return out;
}

std::string FormatData(double value) {
  std::string out;
  AppendData(out, value);
  return out;
}

void AppendDataWhole(std::string& out, int64_t value) {
  if (value >= 0) out.push_back(' ');
  out.append(FormatWhole(value));
  out.push_back(' ');
}

std::string FormatWhole(int64_t value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

void AppendPadded(std::string& out, int64_t value, int digits) {
  const std::string text = FormatWhole(value);
  if (text.size() < static_cast<std::size_t>(digits)) out.append(digits - text.size(), '0');
  out += text;
}

double ReadNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  const auto skipBlanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  };

  std::string number;  // the number without blanks, in the form from_chars reads
  skipBlanks();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (negative) number.push_back('-');

  bool point = false;
  bool digits = false;
  int64_t intDigits = 0;     // significant digits before the point
  int64_t leadingZeros = 0;  // zeros right after the point before the first significant digit
  bool significant = false;
  for (;;) {
    skipBlanks();
    if (i >= n) break;
    const char ch = text[i];
    if (IsDigit(ch)) {
      digits = true;
      if (ch != '0') significant = true;
      if (!point && significant) ++intDigits;
      if (point && !significant) ++leadingZeros;
      number.push_back(ch);
    } else if (ch == '.' && !point) {
      point = true;
      number.push_back('.');
    } else {
      break;
    }
    ++i;
  }
  if (!digits) return 0.0;

  int64_t exponent = 0;
  if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::size_t save = i++;
    skipBlanks();
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    bool expDigits = false;
    for (;;) {
      skipBlanks();
      if (i >= n || !IsDigit(text[i])) break;
      expDigits = true;
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expDigits) {
      if (expNegative) exponent = -exponent;
      number.push_back('e');
      number.append(FormatWhole(exponent));
    } else {
      i = save;  // a bare exponent letter ends the number
    }
  }

  double value = 0.0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    if (!significant) return negative ? -0.0 : 0.0;
    const int64_t magnitude = intDigits > 0 ? intDigits + exponent : exponent - leadingZeros;
    const double big = std::numeric_limits<double>::infinity();
    value = magnitude > 0 ? big : 0.0;
    if (negative) value = -value;
  }
  return value;
}

double RoundHalfEven(double value) {
  if (!std::isfinite(value)) return value;
  const double down = std::floor(value);
  const double rest = value - down;
  if (rest > 0.5) return down + 1.0;
  if (rest < 0.5) return down;
  return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

std::optional<double> ParseDataNumber(std::string_view token) {
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (!token.empty() && token.front() == '-') return std::nullopt;  // one sign only
  }
  if (token.empty() || token.size() > 400) return std::nullopt;
  char buf[401];
  std::size_t n = 0;
  for (char ch : token) {
    if (ch == 'D' || ch == 'd') ch = 'E';
    buf[n++] = ch;
  }
  // from_chars in general form also accepts a leading period (".5", "-.25").
  double value = 0.0;
  const auto r = std::from_chars(buf, buf + n, value);
  if (r.ptr != buf + n) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    return ReadNumber(std::string_view(buf, n));  // gives the infinity or zero it rounds to
  }
  if (r.ec != std::errc()) return std::nullopt;
  return value;
}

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
  if (!S_ISREG(info.st_mode)) {
    close(fd);
    if (S_ISDIR(info.st_mode)) {
      Refuse(EISDIR, std::strerror(EISDIR));
    } else {
      const char* kind = S_ISFIFO(info.st_mode)   ? "a FIFO"
                         : S_ISSOCK(info.st_mode) ? "a socket"
                                                  : "a device";
      Refuse(EINVAL, std::string("Not a regular file (") + kind + ")");
    }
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

void UpperCaseAscii(std::string& text) {
  for (char& ch : text) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return (std::filesystem::path(dir) / std::filesystem::path(name)).string();
}

}  // namespace dravik
