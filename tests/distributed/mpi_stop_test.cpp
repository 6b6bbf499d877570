// A stop signal to process 0 of a run under mpirun, at whatever point of an iteration it comes:
// every process ends, and the state is saved.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>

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
std::string LongModel() {
  const std::string row = "\t\t\t\t";
  std::string text = "NS1:DT0.00002:NT1000000:UT1:LT1000000:DD0;0.1" + row + "\r\nL" + row + "\r\n";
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

}  // namespace
}  // namespace dravik
