// A stop signal to process 0 of a run under mpirun, at whatever point of an iteration it comes:
// every process ends, and the state is saved.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace dravik {
namespace {

using testing::TempDir;

// mpirun of three dravik-run processes on `model` in `dir`; each process first writes its
// process id to rankN.pid, so that the test can signal process 0 alone.
pid_t StartUnderMpirun(const TempDir& dir, const std::string& model) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (chdir(dir.Path().c_str()) != 0) _exit(99);
  if (!freopen("stderr.txt", "w", stderr) || !freopen("stdout.txt", "w", stdout)) _exit(97);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  std::vector<std::string> words = {DRAVIK_MPIEXEC};
  if (geteuid() == 0) words.push_back("--allow-run-as-root");
  for (const char* w : {"--oversubscribe", "--mca", "btl", "self,vader", "--mca",
                        "btl_vader_single_copy_mechanism", "none", "-np", "3", "/bin/sh", "-c",
                        "echo $$ > rank$OMPI_COMM_WORLD_RANK.pid; exec \"$0\" \"$@\"",
                        DRAVIK_RUN_PATH, "--threads", "1"}) {
    words.push_back(w);
  }
  words.push_back(model);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(98);
}

// The exit status of mpirun, or -1 when it has not ended within `limit` (it is then stopped).
int WaitOrStop(pid_t pid, std::chrono::seconds limit) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGTERM);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
    const pid_t mpirun = StartUnderMpirun(dir, "long.gmt");
    pid_t first = 0;
    ASSERT_TRUE(testing::WaitFor([&] {
      const std::string progress = dir.Read("stderr.txt");
      first = std::atoi(dir.Read("rank0.pid").c_str());
      return first > 0 && progress.find("iteration 2 ") != std::string::npos;
    })) << dir.Read("stderr.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    kill(first, SIGINT);
    EXPECT_EQ(WaitOrStop(mpirun, std::chrono::seconds(60)), 2) << dir.Read("stderr.txt");
    EXPECT_NE(dir.Read("stderr.txt").find("stopped by SIGINT"), std::string::npos)
        << dir.Read("stderr.txt");
    EXPECT_FALSE(dir.Read("long_state").empty());
  }
}

}  // namespace
}  // namespace dravik
