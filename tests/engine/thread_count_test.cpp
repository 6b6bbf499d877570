// The engine's results do not depend on how many threads share its passes: a model large enough
// to be split however the passes divide their cells (runs of cells, planes or tiles), with every
// term and flag, gives byte-identical state files and display tables on 1, 2, 3, 8 and all
// threads, after a fresh run and after a continuation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/golden_compare.h"
#include "engine/simulation.h"
#include "engine/threads.h"
#include "input/geometry_reader.h"
#include "persistence/view_factors.h"
#include "support/current_dir.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

constexpr int kX = 40;
constexpr int kY = 36;
constexpr int kZ = 30;  // 43 200 cells

int32_t CellNo(int x, int y, int z) {
  return x + kX * y + kX * kY * z + 1;
}

// The cell text at (x, y, z): held and frozen cells, prescribed, ramped and closed faces, a block
// of reaction cells, drag, body-force flags and varying sizes, spread through the whole model so
// that every part of every pass has work of every kind.
std::string CellText(int x, int y, int z) {
  std::string t;
  const auto add = [&](const char* code) {
    if (!t.empty()) t += ':';
    t += code;
  };
  if (z == 0 && y < 4) add("TT1300:WT-1");
  if (x == 0 && y >= 10 && y <= 20) add("WV1;-1:VV1;3:TT500");
  if (x == 0 && y >= 21 && y <= 25) add("WV1;-2:VV1;2");
  if (x == kX - 1 && y % 4 == 1) add("WP-1:PP101300");
  if (x >= 10 && x < 20 && y >= 10 && y < 20 && z >= 5 && z < 15) add("WC1:TT1000:CC1;0.15");
  if (x == 25 && y < 20) add("WV1;1");
  if (y == 30 && x % 3 == 0) add("WV2;2");
  if (z == 20 && x < 10) add("WV3;1");
  if ((x + y + z) % 97 == 0) add("WT1");
  if ((7 * x + 3 * y + z) % 89 == 0) add("WP1");
  if (x >= 30 && x <= 32 && y >= 5 && y <= 8) add("WC-1:CC1;0.4:CC2;0.1");
  if (y >= 30 && z > 25) add("RR150");
  if (x % 11 == 5 && y % 13 == 6 && z % 7 == 3) add("WV0;2");
  if (x % 17 == 3 && y % 5 == 1 && z == 12) add("WV0;-1:VV1;1:VV3;0.5");
  if (y == 0 && z == 0 && x % 5 == 0) add("DD-1;0.06");
  if (x == 0 && z == 0 && y % 6 == 0) add("DD-2;0.04");
  if ((x * y + z) % 23 == 0) add("DD3;0.03");
  if (x == 1 && y == 1) add("HH3;1.1");
  if (y == 17 && z > 2 && x > 30) add("PP104000:TT400");
  return t;
}

std::string BigModel() {
  std::string text =
      "NS2:DT1E-5:NT1:ST1:UT1:TR4:SW1:GP11;8.6E-13:GP12;25000:GP13;0.1:GP14;10000:GP15;0.05"
      "\tTT900:CC1;0.1:CC2;0.05\tDD0;0.05\tGG3;-9.81:GG1;1" +
      std::string(kX - 4, '\t') + "\r\n" + testing::LLine(kX);
  for (int z = 0; z < kZ; ++z) {
    for (int y = 0; y < kY; ++y) {
      for (int x = 0; x < kX; ++x) {
        if (x > 0) text += '\t';
        text += CellText(x, y, z);
      }
      text += "\r\n";
    }
    text += testing::LLine(kX);
  }
  return text;
}

// Links from the hot floor to the reaction block, to the default cell and, written negative, to
// cells above.
std::string BigLinks() {
  std::string links;
  int n = 0;
  for (int x = 0; x < kX; x += 2) {
    for (int y = 0; y < 4; ++y) {
      const int32_t a = CellNo(x, y, 0);
      const int32_t b = y == 0   ? 0
                        : y == 1 ? -CellNo(x, 20 + y, 10)
                                 : CellNo(10 + x % 10, 10 + y, 5 + x % 10);
      links += std::to_string(a) + "," + std::to_string(b) + ",0.01,0.5\r\n";
      ++n;
    }
  }
  return "0 0 " + std::to_string(n) + "\r\n" + links;
}

// The state file and the display table after the fresh run, then after the continuation.
using RunFiles = std::array<std::string, 4>;
constexpr std::array<const char*, 4> kFileNames = {
    "state after the fresh run", "display table after the fresh run",
    "state after the continuation", "display table after the continuation"};

RunFiles RunWith(int threads, const std::string& gmt, const std::string& rad) {
  SetEngineThreads(threads);
  EXPECT_EQ(EngineThreads(), threads);
  testing::TempDir dir;
  dir.Write("big.gmt", gmt);
  dir.Write("big_rad", rad);
  testing::CurrentDir here(dir.Path());
  testing::RecordingPort port;
  Model m;
  m.BatchMode = 1;
  RunFiles files;
  EXPECT_TRUE(ReadGeometry(m, port, dir.Path(), "big.gmt"));
  // Few enough cells per thread that every count asked for really splits the engine's passes.
  m.CellsPerThread = 1024;
  EXPECT_TRUE(ImportViewFactors(m, port));
  port.messages.clear();
  EXPECT_TRUE(RunSimulation(m, port));
  files[0] = dir.Read("big_state");
  files[1] = dir.Read("big_out");
  EXPECT_TRUE(ContCommand(m, port));
  files[2] = dir.Read("big_state");
  files[3] = dir.Read("big_out");
  EXPECT_EQ(m.IterCount, 2);
  EXPECT_TRUE(port.messages.empty()) << threads << " threads: " << port.messages.front();
  return files;
}

// Gives the engine its previous thread count back when the test ends, however it ends.
struct ThreadCountRestorer {
  int before = EngineThreads();
  ~ThreadCountRestorer() { SetEngineThreads(before); }
};

// The thread counts compared with one thread: 2, 3, 8 and every core of the machine.
std::vector<int> ThreadCounts() {
  std::vector<int> counts = {2, 3, 8};
#ifdef _OPENMP
  const int all = AvailableCores();
  if (all > 1 && std::find(counts.begin(), counts.end(), all) == counts.end()) {
    counts.push_back(all);
  }
#endif
  return counts;
}

// One case per thread count, each against the one-thread run, which is made once per process
// for all of them.
class ThreadCount : public ::testing::TestWithParam<int> {
 protected:
  struct Inputs {
    std::string gmt = BigModel();
    std::string rad = BigLinks();
  };
  static const Inputs& Files() {
    static const Inputs inputs;
    return inputs;
  }
  static const RunFiles& OneThread() {
    static const RunFiles one = RunWith(1, Files().gmt, Files().rad);
    return one;
  }
};

TEST_P(ThreadCount, ResultsAreByteIdenticalOnAnyNumberOfThreads) {
#ifndef _OPENMP
  GTEST_SKIP() << "built without OpenMP: the engine runs on one thread only";
#endif
  const ThreadCountRestorer restorer;
  const RunFiles& one = OneThread();
  for (const std::string& file : one) ASSERT_FALSE(file.empty());
  ASSERT_NE(one[0], one[2]) << "the continuation changed nothing";
  const int threads = GetParam();
  const RunFiles many = RunWith(threads, Files().gmt, Files().rad);
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_TRUE(testing::SameText(one[i], many[i])) << threads << " threads, " << kFileNames[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadCount, ::testing::ValuesIn(ThreadCounts()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

}  // namespace
}  // namespace dravik
