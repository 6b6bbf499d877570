// The headless runner as a process: its exit status, the stop request file, signals and the
// continuation of a saved run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/text_format.h"
#include "support/gmt_builder.h"
#include "support/runner_process.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::Row1D;
using testing::Runner;
using testing::RunToEnd;
using testing::WaitFor;

// A stable duct of two rows: 1 cm cells, a pressure step, a time step well inside the sound
// limit.
std::string Tube(const std::string& header) {
  return testing::Layer2D("DT0.00001:" + header, {{"PP102000", "", ""}, {"", "TT310", ""}});
}

TEST(Runner, ExitStatusSaysHowTheRunEnded) {
  testing::TempDir dir;
  EXPECT_EQ(RunToEnd(dir, {"--help"}), 0);
  EXPECT_NE(dir.Read("stdout.txt").find("usage: dravik-run"), std::string::npos);
  EXPECT_EQ(RunToEnd(dir, {}), 1);
  EXPECT_EQ(RunToEnd(dir, {"--bogus", "m.gmt"}), 1);
  EXPECT_EQ(RunToEnd(dir, {"missing.gmt"}), 1);
  EXPECT_NE(dir.Read("stderr.txt").find("Dravik: The geometry file "), std::string::npos);

  dir.Write("tube.gmt", Tube("NT5"));
  EXPECT_EQ(RunToEnd(dir, {"tube.gmt"}), 0);
  EXPECT_NE(dir.Read("tube_out"), "");  // the display refresh of the last iteration

  dir.Write("unstable.gmt", Row1D("DT0.01:NT5", {"PP200000", "", ""}));
  EXPECT_EQ(RunToEnd(dir, {"unstable.gmt"}), 3);
  EXPECT_NE(dir.Read("stderr.txt").find("Dravik: Stopped because of negative density in point "),
            std::string::npos);

  dir.Write("refused.gmt", Row1D("NT5", {"TT0", "", ""}));
  EXPECT_EQ(RunToEnd(dir, {"refused.gmt"}), 1);
}

TEST(Runner, AStopRequestEndsTheRunAndSavesTheState) {
  testing::TempDir dir;
  dir.Write("tube.gmt", Tube("NT-1"));  // no iteration limit
  Runner runner(dir, {"tube.gmt"});
  ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
  dir.Write("checkstop", "1\r\n");
  EXPECT_EQ(runner.Wait(), 2);
  EXPECT_EQ(dir.Read("checkstop"), " 0 \r\n");
  EXPECT_EQ(dir.Read("tube_state").rfind(" 6 \r\n", 0), 0u);
}

TEST(Runner, InterruptSavesTheState) {
  testing::TempDir dir;
  dir.Write("tube.gmt", Tube("NT-1"));
  Runner runner(dir, {"tube.gmt"});
  ASSERT_TRUE(WaitFor([&] { return dir.Read("checkstop") == " 0 \r\n"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  runner.Signal(SIGINT);
  EXPECT_EQ(runner.Wait(), 2);
  EXPECT_EQ(dir.Read("tube_state").rfind(" 6 \r\n", 0), 0u);
}

// The values of the display text file, in order.
std::vector<double> Values(const std::string& text) {
  std::istringstream in(text);
  ListReader list(in);
  std::vector<double> values;
  double v = 0;
  while (list.Next(v) == ListReader::Result::kNumber) values.push_back(v);
  return values;
}

TEST(Runner, RecallContinuesTheSavedRun) {
  // Saved after iteration 4 (ST4), then 3 more iterations from the file: they repeat the
  // interrupted step, so they end where an uninterrupted run of 4 + 2 iterations ends.
  testing::TempDir dir;
  dir.Write("tube.gmt", Tube("NT4:ST4:SW4"));
  ASSERT_EQ(RunToEnd(dir, {"tube.gmt"}), 0);
  dir.Write("tube.gmt", Tube("NT3:SW4"));
  ASSERT_EQ(RunToEnd(dir, {"--recall", "tube.gmt"}), 0);
  const std::vector<double> recalled = Values(dir.Read("tube_out"));

  testing::TempDir straight;
  straight.Write("tube.gmt", Tube("NT6:SW4"));
  ASSERT_EQ(RunToEnd(straight, {"tube.gmt"}), 0);
  const std::vector<double> expected = Values(straight.Read("tube_out"));
  ASSERT_EQ(recalled.size(), 6u);
  ASSERT_EQ(expected.size(), 6u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(recalled[i], expected[i], 1e-5 * std::abs(expected[i])) << i;
  }
}

}  // namespace
}  // namespace dravik
