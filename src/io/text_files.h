// The text files as the program reads them: a regular file opened without waiting, read one
// character, one line or one number at a time, with a read error ending the input and kept with
// its reason.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>

#include "io/number_list.h"

namespace dravik {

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
  // Up to `count` of the characters the buffer holds, read from the input first when it holds
  // none, just as Bump and Peek read it; 0 at the end or after a read error.
  std::size_t ReadHeld(char* data, std::size_t count);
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

// Why a file of kind `mode` (its st_mode) cannot be read as a regular file, with the error number
// that stands for it: a directory gives EISDIR ("Is a directory"), a FIFO, a socket or a device
// EINVAL ("Not a regular file (a FIFO)"); a regular file gives nothing.
struct FileRefusal {
  int error = 0;
  std::string reason;
};
std::optional<FileRefusal> NotRegularFile(mode_t mode);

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

  // Reads the next `count` values at once: the text is read a batch at a time, cut into pieces
  // of about `pieceBytes` at separators and counted on all threads, and `take` parses them
  // (io/number_list.h). Gives kNumber when all were read; else what Next would have given at the
  // first value that was not, which is number `failed` (from 0), with Token() and Line() as Next
  // leaves them. The text after the last value is read ahead: nothing can be read after it.
  Result NextMany(int64_t count, const TakeList& take, int64_t& failed,
                  std::size_t pieceBytes = kListPieceBytes);

 private:
  // NextMany where the batch, which starts at the token numbered `index`, holds that token and
  // nothing else: a token too long for a number. Reads on to its end.
  Result LongToken(char* data, std::size_t size, int64_t index, int64_t& failed);

  InputBuffer in_;
  std::string token_;
  int64_t line_ = 1;
  int64_t tokenLine_ = 0;
  bool lastWasCr_ = false;
};

}  // namespace dravik
