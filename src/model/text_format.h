// Numbers to text and text to numbers in every form the program's files and messages use, and
// the line conventions of its text files. Nothing here depends on the user's locale: the decimal
// point is always a period.
#pragma once

#include <cstdint>
#include <exception>
#include <istream>
#include <limits>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace dravik {

// Line end written to every text file.
inline constexpr std::string_view kCrLf = "\r\n";

// --- Number to text -------------------------------------------------------------------------

// General format: the shortest of fixed or exponent notation for the value rounded to
// `precision` significant digits, trailing zeros dropped, exponent as "E", a sign and at least
// two digits (1E-05, 1.5E+07). Exponent form is used below 1E-04 and from 10^precision up.
// Infinities and not-a-number values come out as "inf", "-inf" and "nan".
std::string FormatGeneral(double value, int precision);

// Messages, text boxes and legend labels: general format, 7 digits for single precision and 15
// for double (0.5, -0.25, 1234567, 1.234568E+07).
inline std::string FormatMessage(float value) {
  return FormatGeneral(value, 7);
}
inline std::string FormatMessage(double value) {
  return FormatGeneral(value, 15);
}

// Data files (the print format): a space before a non-negative number or its minus sign, no 0
// before the decimal point of a magnitude below 1, one trailing space (" .5 ", "-.25 ").
void AppendData(std::string& out, float value);
void AppendData(std::string& out, double value);
std::string FormatData(float value);
std::string FormatData(double value);
// A whole number in the data format: " 12 ", "-3 ".
void AppendDataWhole(std::string& out, int64_t value);

// Whole numbers in messages and status texts: plain decimals, no leading space.
std::string FormatWhole(int64_t value);
// A whole number with at least `digits` digits, zeros in front (03, 0000100) as file names use.
void AppendPadded(std::string& out, int64_t value, int digits);

// --- Text to number -------------------------------------------------------------------------

// The number at the start of a text, as geometry files and text boxes are read: blanks (space,
// tab, line feed) are skipped anywhere inside the number and before it; an optional sign,
// digits with at most one period, then optionally an exponent "E" or "D" (either case) with an
// optional sign and digits. Reading stops at the first character that cannot continue the
// number. A text without digits gives 0. A magnitude beyond double range gives an infinity.
double ReadNumber(std::string_view text);

// Rounds to single precision, to the nearest; a magnitude beyond single range becomes an
// infinity of its sign, as the hardware rounding does.
inline float ToSingle(double value) {
  constexpr double kOverflow = 0x1.ffffffp127;  // half a unit above the largest single
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// The value rounded half to even when it fits the integer type; nothing when it does not (out
// of range, infinite or not a number), so that the caller can report it instead of wrapping.
template <class Int>
std::optional<Int> RoundToInt(double value) {
  const double r = RoundHalfEven(value);
  if (!(r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        r <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    return std::nullopt;
  }
  return static_cast<Int>(r);
}

// Parses one whole data-file token (see ListReader); nothing when it is not a number.
std::optional<double> ParseDataNumber(std::string_view token);

// --- Text files -----------------------------------------------------------------------------

// The characters of a stream buffer, one at a time, for the readers below. A buffer reports a
// read error by throwing (as a file stream buffer does on a directory or an I/O error); here it
// becomes the end of the input, with the reason kept in Error().
class InputBuffer {
 public:
  explicit InputBuffer(std::streambuf& buffer) : buffer_(buffer) {}

  // The next character, consumed (Bump) or not (Peek); eof at the end or after a read error.
  int Bump() {
    return Guard([this] { return buffer_.sbumpc(); });
  }
  int Peek() {
    return Guard([this] { return buffer_.sgetc(); });
  }
  // Up to `count` characters into `data`; fewer only at the end or after a read error. Returns
  // how many were read (the characters read before an error count as none).
  std::size_t Read(char* data, std::size_t count);
  // Empty while the input reads well, else the reason it could not be read on.
  const std::string& Error() const { return error_; }

 private:
  template <class Read>
  int Guard(Read&& read) {
    if (!error_.empty()) return std::char_traits<char>::eof();
    try {
      return read();
    } catch (const std::exception& e) {
      Failed(e);
      return std::char_traits<char>::eof();
    }
  }
  void Failed(const std::exception& e);

  std::streambuf& buffer_;
  std::string error_;
};

// Reads a text file line by line; a line ends at CR LF, LF or a lone CR, and the line end does
// not belong to the line. A last line without a line end is still a line.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(*in.rdbuf()) {}
  // False at the end of the input, and at a read error: then ReadError() says why, and the line
  // read so far is not given.
  bool Next(std::string& line);
  const std::string& ReadError() const { return in_.Error(); }

 private:
  InputBuffer in_;
};

// A file opened for reading by the readers above. The open never waits (on a FIFO without a
// writer it would wait forever) and takes a regular file only, so a directory, a FIFO or a
// device is refused at once with a reason. A read error later reaches the readers, which end
// their input there and report it.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool IsOpen() const { return buffer_.fd >= 0; }
  const std::string& Path() const { return path_; }
  // Why the open failed, in the system's words ("No such file or directory", "Is a directory",
  // "Permission denied"), and its error number; empty and 0 once the file is open.
  const std::string& Error() const { return error_; }
  int ErrorNumber() const { return errorNumber_; }
  // The size of the file when it was opened, in bytes; 0 when it is not open.
  uint64_t Size() const { return size_; }
  // The content; read it through LineReader or ListReader.
  std::istream& Stream() { return stream_; }

 private:
  class Buffer : public std::streambuf {
   public:
    int fd = -1;  // the open file; -1 when it could not be opened

   protected:
    int_type underflow() override;
    // Large reads go straight into the caller's memory rather than through data_.
    std::streamsize xsgetn(char* s, std::streamsize count) override;

   private:
    char data_[1 << 16];
  };

  void Refuse(int error, std::string reason);

  std::string path_;
  std::string error_;
  int errorNumber_ = 0;
  uint64_t size_ = 0;
  Buffer buffer_;
  std::istream stream_{&buffer_};
};

// Reads the numbers of a data file one after another. Numbers are separated by any run of
// spaces, tabs, commas and line ends, so empty lines are skipped. A token is a number when it
// is one whole: optional sign, digits with one optional period, optional exponent ("E" or "D"),
// or the forms "inf" and "nan" that the data format writes for such values.
class ListReader {
 public:
  enum class Result { kNumber, kEnd, kNotANumber, kReadError };

  explicit ListReader(std::istream& in) : in_(*in.rdbuf()) {}

  // Reads the next value. At kNotANumber, Token() holds the text that was found instead; at
  // kReadError, ReadError() says why the input could not be read on (and every later call
  // gives kReadError again).
  Result Next(double& value);
  const std::string& Token() const { return token_; }
  // Line of the last token, counted from 1.
  int64_t Line() const { return tokenLine_; }
  const std::string& ReadError() const { return in_.Error(); }

 private:
  InputBuffer in_;
  std::string token_;
  int64_t line_ = 1;
  int64_t tokenLine_ = 0;
  bool lastWasCr_ = false;
};

// Upper-cases the ASCII letters of a text (codes and exponent letters are ASCII).
void UpperCaseAscii(std::string& text);

// `dir` joined with `name` by the platform's path separator; `name` alone when `dir` is empty.
std::string JoinPath(std::string_view dir, std::string_view name);

}  // namespace dravik
