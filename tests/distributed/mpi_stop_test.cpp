// A stop signal to process 0 of a run under mpirun, at whatever point of an iteration it comes:
// every process ends, and the state is saved. What a run killed in its save left behind is
// removed by the next run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/atomic_file.h"
#include "support/dead_process.h"
#include "support/mpi_run.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace dravik {
namespace {

using testing::TempDir;

// A 3-D model of 5 x 17 cells in 17 layers, which has the run log's probe cell, that runs long
// with the display refreshed at every iteration and the log written at its first: a signal
// that process 0 met during a refresh once made it write a log record alone, and the other
// processes waited for it for ever.
std::string LongModel(int iterations = 1000000) {
  const std::string row = "\t\t\t\t";
  std::string text = "NS1:DT0.00002:NT" + std::to_string(iterations) + ":UT1:LT1000000:DD0;0.1" +
                     row + "\r\nL" + row + "\r\n";
  for (int layer = 0; layer < 17; ++layer) {
    for (int y = 0; y < 17; ++y) text += (layer == 8 && y == 8 ? "TT350:WT-1" : "") + row + "\r\n";
    text += "L" + row + "\r\n";
  }
  return text;
}

TEST(MpiStop, ASignalToProcessZeroEndsEveryProcessAndSavesTheState) {
  // The signal lands at a different point of an iteration each time.
  for (const int wait : {150, 320, 470}) {
    TempDir dir;
    dir.Write("long.gmt", LongModel());
    testing::MpiRun mpirun(dir, 3, {"--threads", "1", "long.gmt"});
    std::optional<pid_t> first;
    ASSERT_TRUE(testing::WaitFor([&] {
      if (mpirun.Errors().find("iteration 2 ") == std::string::npos) return false;
      first = mpirun.Rank(0);
      return first.has_value();
    })) << dir.Read("stderr.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    kill(*first, SIGINT);
    EXPECT_EQ(mpirun.Wait(std::chrono::seconds(60)), 2) << dir.Read("stderr.txt");
    EXPECT_NE(dir.Read("stderr.txt").find("stopped by SIGINT"), std::string::npos)
        << dir.Read("stderr.txt");
    EXPECT_FALSE(dir.Read("long_state").empty());
  }
}

// A run killed by mpirun in the middle of its saves left their temporary files: the next run
// removes those of the model's files before it saves anything, and names them, but leaves a
// live process's and another model's.
TEST(MpiStop, ALaterRunRemovesWhatAKilledSaveLeftAndSaysSo) {
  TempDir dir;
  dir.Write("long.gmt", LongModel(3));
  const std::string dead = TemporaryMarkOf(testing::DeadProcess());
  const std::string live = TemporaryMarkOf(getpid());
  dir.Write("long_state", "the last good state");
  dir.Write("long_state" + dead + "0", "half a state");
  dir.Write("long_20300101_000000.bmp" + dead + "1", "half a picture");
  dir.Write("long_state" + live + "0", "a save under way");
  dir.Write("other_state" + dead + "0", "another model's");

  ASSERT_EQ(testing::MpiRunToEnd(dir, 3, {"--threads", "1", "long.gmt"}, std::chrono::seconds(60)),
            0)
      << dir.Read("stderr.txt");
  const std::vector<std::string> messages = testing::Messages(dir.Read("stderr.txt"));
  ASSERT_EQ(messages.size(), 1u) << dir.Read("stderr.txt");
  EXPECT_EQ(messages[0],
            "Dravik: removed the temporary files of a run that ended in the middle of a save: "
            "./long_20300101_000000.bmp" +
                dead + "1, ./long_state" + dead + "0");
  const auto exists = [&](const std::string& name) {
    return std::filesystem::exists(dir.File(name));
  };
  EXPECT_FALSE(exists("long_state" + dead + "0"));
  EXPECT_FALSE(exists("long_20300101_000000.bmp" + dead + "1"));
  EXPECT_TRUE(exists("long_state" + live + "0"));
  EXPECT_TRUE(exists("other_state" + dead + "0"));
  // No save came in this run: the last good state is as it was.
  EXPECT_EQ(dir.Read("long_state"), "the last good state");
}

}  // namespace
}  // namespace dravik
