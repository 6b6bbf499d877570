#include "io/text_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "model/text_format.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace dravik {
namespace {

TEST(ListReader, TakesEveryFormTheDataFormatWrites) {
  std::istringstream in(" .5 \t-.25 \t\r\n\r\n 1E-05 ,3\n\n+4\r1D2 inf\r\n");
  ListReader reader(in);
  const double expected[] = {0.5, -0.25, 1e-5, 3, 4, 100, std::numeric_limits<double>::infinity()};
  const int64_t lines[] = {1, 1, 3, 3, 5, 6, 6};
  for (int i = 0; i < 7; ++i) {
    double v = 0;
    ASSERT_EQ(reader.Next(v), ListReader::Result::kNumber) << i;
    EXPECT_EQ(v, expected[i]);
    EXPECT_EQ(reader.Line(), lines[i]);
  }
  double v = 0;
  EXPECT_EQ(reader.Next(v), ListReader::Result::kEnd);
}

TEST(ListReader, ReportsATokenThatIsNotANumber) {
  std::istringstream in("1 2x 3");
  ListReader reader(in);
  double v = 0;
  EXPECT_EQ(reader.Next(v), ListReader::Result::kNumber);
  EXPECT_EQ(reader.Next(v), ListReader::Result::kNotANumber);
  EXPECT_EQ(reader.Token(), "2x");
  for (const char* bad : {"1.2.3", "-", ".", "1E", "--1", "0x10", "+-5E511", "++1"}) {
    EXPECT_EQ(ParseDataNumber(bad), std::nullopt) << bad;
  }
}

TEST(LineReader, AcceptsEveryLineEnd) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}}, {"a\r\n", {"a"}},           {"", {}}, {"\r\n", {""}},
      {"a\r\r\nb", {"a", "", "b"}},           {"a\tb\n\n", {"a\tb", ""}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    LineReader reader(in);
    std::vector<std::string> got;
    std::string line;
    while (reader.Next(line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

// A stream buffer that gives `text` and then fails as a file stream buffer does on an I/O error.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override {
    throw std::ios_base::failure("read", std::error_code(EIO, std::generic_category()));
  }

 private:
  std::string text_;
};

TEST(ReadError, EndsTheInputWithTheReason) {
  {
    FailingBuffer buffer("first\r\nsecond half");
    std::istream in(&buffer);
    LineReader reader(in);
    std::string line;
    EXPECT_TRUE(reader.Next(line));
    EXPECT_EQ(line, "first");
    EXPECT_FALSE(reader.Next(line));  // the half line before the error is not given
    EXPECT_FALSE(reader.Next(line));
    EXPECT_EQ(reader.ReadError(), "Input/output error");
  }
  // The error between tokens, or inside one: a token cut short is not given.
  for (const auto& [text, numbers] : {std::pair{"1 2 ", 2}, std::pair{"1 2", 1}}) {
    FailingBuffer buffer(text);
    std::istream in(&buffer);
    ListReader reader(in);
    double v = 0;
    int read = 0;
    while (reader.Next(v) == ListReader::Result::kNumber) ++read;
    EXPECT_EQ(read, numbers) << text;
    EXPECT_EQ(reader.Next(v), ListReader::Result::kReadError) << text;
    EXPECT_EQ(reader.ReadError(), "Input/output error");
  }
}

// Anything but a regular file is refused at the open, which never waits; a regular file whose
// reading fails ends the readers' input with the reason.
TEST(ReadError, InputFileTakesRegularFilesOnly) {
  testing::TempDir dir;
  dir.Write("plain", "a\r\nb");
  std::filesystem::create_directory(dir.File("folder"));
  testing::Fifo fifo(dir.File("fifo"));
  ASSERT_TRUE(fifo.Made());
  std::filesystem::create_symlink("/proc/self/mem", dir.File("memory"));
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"plain", ""},
      {"memory", ""},  // a regular file to the system; its reading fails
      {"missing", "No such file or directory"},
      {"folder", "Is a directory"},
      {"fifo", "Not a regular file (a FIFO)"},
  };
  for (const auto& c : cases) {
    InputFile file(dir.File(c.name));
    EXPECT_EQ(file.Error(), c.error) << c.name;
    EXPECT_EQ(file.IsOpen(), *c.error == 0) << c.name;
    EXPECT_EQ(file.ErrorNumber() != 0, *c.error != 0) << c.name;
  }
  EXPECT_FALSE(fifo.Released()) << "the open waited on the FIFO";

  InputFile plain(dir.File("plain"));
  LineReader lines(plain.Stream());
  std::string line, last;
  while (lines.Next(line)) last = line;
  EXPECT_EQ(last, "b");
  EXPECT_EQ(lines.ReadError(), "");

  InputFile memory(dir.File("memory"));
  LineReader failing(memory.Stream());
  EXPECT_FALSE(failing.Next(line));
  EXPECT_EQ(failing.ReadError(), "Input/output error");
}

// A whole-file read: what the buffer holds already, then large pieces straight from the file and
// a tail through the buffer, give the bytes in order; a failing file gives nothing and the reason.
TEST(ReadError, BulkReadGivesTheWholeFileOrTheReason) {
  testing::TempDir dir;
  std::string text(200001, ' ');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  dir.Write("big", text);
  std::filesystem::create_symlink("/proc/self/mem", dir.File("memory"));

  InputFile big(dir.File("big"));
  EXPECT_EQ(big.Size(), text.size());
  InputBuffer in(*big.Stream().rdbuf());
  std::string read(text.size() + 10, '\0');
  read[0] = static_cast<char>(in.Bump());  // fills the buffer first
  read.resize(1 + in.Read(read.data() + 1, read.size() - 1));
  EXPECT_EQ(read, text);
  EXPECT_EQ(in.Read(read.data(), 1), 0u);
  EXPECT_EQ(in.Error(), "");

  InputFile memory(dir.File("memory"));
  InputBuffer failing(*memory.Stream().rdbuf());
  char buffer[100000];
  EXPECT_EQ(failing.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(failing.Error(), "Input/output error");
}

}  // namespace
}  // namespace dravik
