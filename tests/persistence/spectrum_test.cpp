#include "persistence/spectrum.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "input/geometry_reader.h"
#include "io/text_files.h"
#include "support/faulty_file_ops.h"
#include "support/gmt_builder.h"
#include "support/ordinary_user.h"
#include "support/recording_port.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

// A 4 x 3 model with positions and velocities set by hand.
struct Fixture : testing::Session {
  explicit Fixture(int32_t columns = 4)
      : Session(testing::Layer2D("", std::vector<std::vector<std::string>>(
                                         3, std::vector<std::string>(columns))),
                "box.gmt") {
    FillStrides(model);
    for (int32_t c = 1; c <= model.nCells; ++c) {
      for (int d = 1; d <= 2; ++d) {
        model.Pos(d, c) = 0.01f * static_cast<float>(CellCoord(model, c, d));
        model.Vel(d, c) = static_cast<float>(d * c);
      }
    }
  }
  std::vector<std::pair<double, double>> Lines() const {
    std::istringstream in(dir.Read("DK_spectrum"));
    ListReader list(in);
    std::vector<std::pair<double, double>> lines;
    double s = 0, p = 0;
    while (list.Next(s) == ListReader::Result::kNumber) {
      EXPECT_EQ(list.Next(p), ListReader::Result::kNumber);
      lines.emplace_back(s, p);
    }
    return lines;
  }
};

TEST(Spectrum, WritesOneLinePerWaveVector) {
  Fixture f;
  f.port.answers = {"3"};
  ASSERT_TRUE(ComputeSpectrum(f.model, f.port));
  EXPECT_EQ(f.port.prompts, std::vector<std::string>{"How many frequency points?"});
  EXPECT_EQ(f.port.messages, std::vector<std::string>{"Spectrum Done!"});
  EXPECT_EQ(f.port.beeps, 1);
  const auto lines = f.Lines();
  ASSERT_EQ(lines.size(), 4u);
  const std::string text = f.dir.Read("DK_spectrum");
  EXPECT_EQ(text.substr(text.size() - 3), " \r\n");
  EXPECT_NE(text.find(" \t"), std::string::npos);
  for (const auto& [s, p] : lines) {
    // Mode numbers 0..1 along dimension 1 (4 cells) and 0..1 along 2 (3 cells) over extents
    // 0.03 and 0.02: the wave number is one of four values.
    const double k1 = 2 * 3.141592653589793 / 0.03;
    const double k2 = 2 * 3.141592653589793 / 0.02;
    const double candidates[] = {0, k1, k2, std::sqrt(k1 * k1 + k2 * k2)};
    bool found = false;
    for (double c : candidates) found = found || std::abs(s - c) < 1e-6 * (1 + c);
    EXPECT_TRUE(found) << s;
    EXPECT_GE(p, 0);
  }
  // The generator goes on: a second spectrum draws other wave vectors.
  f.port.answers = {"40"};
  ASSERT_TRUE(ComputeSpectrum(f.model, f.port));
  EXPECT_EQ(f.Lines().size(), 41u);
}

TEST(Spectrum, ZeroModeGivesTheSquaredSums) {
  // One cell along dimension 1 and rows of mode 0 only (3 rows: modes floor(r * 1.5) = 0 or 1).
  Fixture f(1);
  f.port.answers = {"0"};
  for (int attempt = 0; attempt < 50; ++attempt) {
    ASSERT_TRUE(ComputeSpectrum(f.model, f.port));
    const auto lines = f.Lines();
    ASSERT_EQ(lines.size(), 1u);
    if (lines[0].first != 0) {
      f.port.answers = {"0"};
      continue;
    }
    // Velocities (c, 2c) for c = 1..3: (1 + 2 + 3)^2 + (2 + 4 + 6)^2.
    EXPECT_EQ(lines[0].second, 36.0 + 144.0);
    return;
  }
  FAIL() << "no zero mode in 50 draws";
}

// A spectrum file that the user may not write is refused, as opening it for writing would be,
// although replacing it would need only the folder's permission.
TEST(Spectrum, AWriteProtectedFileIsRefusedAndKept) {
  Fixture f;
  f.dir.Write("DK_spectrum", "an earlier spectrum");
  testing::WriteProtect(f.dir.File("DK_spectrum"));
  f.port.answers = {"3"};
  const std::vector<std::string> told = {"An error occured opening the file\r\n" +
                                         f.dir.File("DK_spectrum") + ": Permission denied"};
  EXPECT_TRUE(testing::AsOrdinaryUser(f.dir.Path(), [&] {
    return !ComputeSpectrum(f.model, f.port) && f.port.messages == told &&
           f.model.FileErr == EACCES;
  }));
  EXPECT_EQ(f.dir.Read("DK_spectrum"), "an earlier spectrum");
  EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), std::vector<std::string>{});
}

TEST(Spectrum, AFileThatCannotBeOpenedStillUsesUpItsWaveVectors) {
  // Two models with the same generator: one writes a spectrum of 5 points, the other fails to
  // open its file for the same 5 points. The spectrum each writes next must be the same.
  Fixture written, failed;
  written.port.answers = {"5"};
  ASSERT_TRUE(ComputeSpectrum(written.model, written.port));
  const std::string dir = failed.model.DirPath;
  failed.model.DirPath = dir + "/missing";
  failed.port.answers = {"5"};
  EXPECT_FALSE(ComputeSpectrum(failed.model, failed.port));
  EXPECT_EQ(failed.port.messages,
            std::vector<std::string>{"An error occured opening the file\r\n" + dir +
                                     "/missing/DK_spectrum: No such file or directory"});
  EXPECT_EQ(failed.dir.Read("DK_spectrum"), "");

  failed.model.DirPath = dir;
  written.port.answers = failed.port.answers = {"20"};
  ASSERT_TRUE(ComputeSpectrum(written.model, written.port));
  ASSERT_TRUE(ComputeSpectrum(failed.model, failed.port));
  EXPECT_EQ(failed.dir.Read("DK_spectrum"), written.dir.Read("DK_spectrum"));
}

TEST(Spectrum, AnswersThatAreNoCountDoNothing) {
  for (const char* answer : {"", "abc", "-2", "3x"}) {
    Fixture f;
    f.port.answers = {answer};
    EXPECT_FALSE(ComputeSpectrum(f.model, f.port)) << answer;
    EXPECT_TRUE(f.port.messages.empty()) << answer;
    EXPECT_EQ(f.dir.Read("DK_spectrum"), "") << answer;
  }
  testing::RecordingPort port;
  Model none;
  EXPECT_FALSE(ComputeSpectrum(none, port));
  EXPECT_EQ(port.messages, std::vector<std::string>{"select an input geometry first"});
}

}  // namespace
}  // namespace dravik
