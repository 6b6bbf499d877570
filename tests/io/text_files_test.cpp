#include "io/text_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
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

// Where a reader of the first `count` numbers of a text stops, and what it read before.
struct ListOutcome {
  std::vector<double> values;
  ListReader::Result result = ListReader::Result::kNumber;
  int64_t failed = -1;
  std::string token;
  int64_t line = 0;
  bool operator==(const ListOutcome&) const = default;
};

ListOutcome OneByOne(std::streambuf& buffer, int64_t count) {
  std::istream in(&buffer);
  ListReader reader(in);
  ListOutcome out;
  for (int64_t i = 0; i < count; ++i) {
    double v = 0;
    out.result = reader.Next(v);
    if (out.result != ListReader::Result::kNumber) {
      out.failed = i;
      if (out.result == ListReader::Result::kNotANumber) {
        out.token = reader.Token();
        out.line = reader.Line();
      }
      break;
    }
    out.values.push_back(v);
  }
  return out;
}

ListOutcome AtOnce(std::streambuf& buffer, int64_t count, std::size_t pieceBytes) {
  std::istream in(&buffer);
  ListReader reader(in);
  ListOutcome out;
  out.values.assign(static_cast<std::size_t>(count), -1.0);
  std::vector<int> puts(static_cast<std::size_t>(count));
  const TakeList take = [&](const ListPieces& pieces, int64_t wanted) {
    return pieces.Parse(wanted, [&](int64_t first, const double* values, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        out.values[static_cast<std::size_t>(first) + i] = values[i];
        ++puts[static_cast<std::size_t>(first) + i];
      }
    });
  };
  int64_t failed = -1;
  out.result = reader.NextMany(count, take, failed, pieceBytes);
  for (const int n : puts) EXPECT_LE(n, 1) << "a number given twice";
  if (out.result != ListReader::Result::kNumber) {
    out.failed = failed;
    out.values.resize(static_cast<std::size_t>(failed));
    if (out.result == ListReader::Result::kNotANumber) {
      out.token = reader.Token();
      out.line = reader.Line();
    }
  }
  return out;
}

// Long lists read at once, cut into pieces of a byte or more and batches of a few kilobytes,
// give what the reader gives one number at a time: the same values, and the same first problem,
// token and line, wherever the pieces and batches end, with every kind of line end, a token
// longer than a batch, the end of the input and a read error anywhere.
TEST(ListReader, ReadsALongListAtOnceAsOneByOne) {
  std::mt19937 random(7);
  const char* const separators[] = {" \t", "\r\n", "\n", "\r", ",", "\t\r\n\r\n", " ", "\r\r\n"};
  std::string good;
  for (int i = 0; i < 1200; ++i) {
    good += FormatData(std::ldexp(static_cast<float>(random() % 100000) - 50000.0f,
                                  static_cast<int>(random() % 60) - 40));
    good += separators[random() % std::size(separators)];
  }
  const auto at = [&](int token) {  // where token `token` of `good` starts
    std::istringstream in(good);
    std::string word;
    for (int i = 0; i < token; ++i) in >> word;
    in >> std::ws;
    return static_cast<std::size_t>(in.tellg());
  };
  const auto with = [&](int token, const std::string& text) {
    const std::size_t p = at(token);
    return good.substr(0, p) + text + good.substr(p);
  };
  const std::string longToken(5000, '7');
  struct Case {
    const char* name;
    std::string text;
    int64_t count;
  };
  const Case cases[] = {
      {"every number", good, 1200},
      {"fewer than the text holds", good + "junk", 1199},
      {"more than the text holds", good, 1201},
      {"a bad token first", "x1 " + good, 1200},
      {"a bad token late", with(1100, "1.5E "), 1200},
      {"a bad token after the count", with(800, "x "), 800},
      {"two bad tokens", with(1150, "y ") + "z", 1201},
      {"a token longer than a batch", with(600, longToken + "\r\n"), 1200},
      {"a long token at the end", good + longToken, 1201},
      {"no separator at the end", good + "8", 1201},
      {"a long number after the count", good + longToken, 1200},
  };
  for (const Case& c : cases) {
    for (const bool failing : {false, true}) {
      std::istringstream once(c.text);
      FailingBuffer onceFailing(c.text);
      const ListOutcome expected =
          OneByOne(failing ? static_cast<std::streambuf&>(onceFailing) : *once.rdbuf(), c.count);
      if (!failing && expected.result != ListReader::Result::kNumber) {
        EXPECT_NE(expected.failed, -1) << c.name;
      }
      for (const std::size_t piece :
           {std::size_t{1}, std::size_t{3}, std::size_t{40}, kListPieceBytes}) {
        std::istringstream in(c.text);
        FailingBuffer inFailing(c.text);
        const ListOutcome got =
            AtOnce(failing ? static_cast<std::streambuf&>(inFailing) : *in.rdbuf(), c.count, piece);
        EXPECT_TRUE(got == expected)
            << c.name << (failing ? ", read error at the end" : "") << ", pieces of " << piece
            << ": result " << static_cast<int>(got.result) << " at " << got.failed << " line "
            << got.line << ", expected " << static_cast<int>(expected.result) << " at "
            << expected.failed << " line " << expected.line;
      }
    }
  }
}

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
