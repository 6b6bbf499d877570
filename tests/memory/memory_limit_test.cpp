// The import and the set-up when memory runs out: each case runs in a child process whose
// address space is limited (RLIMIT_AS) to a little more than it uses, and must end with a
// message and a false result, never with an abort.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "input/geometry_reader.h"
#include "input/run_setup.h"
#include "persistence/view_factors.h"
#include "support/current_dir.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

using testing::CurrentDir;
using testing::RecordingPort;
using testing::TempDir;

constexpr const char* kExample =
    "NS1:DT0.005:NT200\tTT293\t\r\nL\t\t\r\n\tTT350:WT-1\t\r\n\t\t\r\nL\t\t\r\n\t\t\r\n\t\t\r\n"
    "L\t\t\r\n";

std::size_t AddressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGE_SIZE));
}

// Runs `check` in a child process, after limiting its address space to what it uses plus
// `budget` bytes. The child's threads are started first (the parent starts none: a forked child
// could not use them). Expects the child to end normally with `check` returning true.
void InChildWithin(std::size_t budget, const std::function<bool()>& prepare,
                   const std::function<bool()>& check) {
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
#ifdef _OPENMP
#pragma omp parallel
    { [[maybe_unused]] volatile int started = 1; }
#endif
    // Nothing may return into the test framework from here on: the child ends here.
    try {
      if (!prepare()) _exit(2);
      rlimit limit{};
      getrlimit(RLIMIT_AS, &limit);
      limit.rlim_cur = AddressSpaceBytes() + budget;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      const bool ok = check();
      std::fflush(nullptr);
      _exit(ok ? 0 : 1);
    } catch (...) {
      _exit(4);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: a check failed, 2: preparing failed, 4: an exception escaped";
}

// Prints what the child saw, for the parent's test log.
bool Expect(bool ok, const RecordingPort& port) {
  if (!ok) {
    for (const std::string& message : port.messages)
      std::fprintf(stderr, "message: %s\n", message.c_str());
  }
  return ok;
}

// Whether the port was told exactly `text` and nothing else.
bool OnlyMessage(const RecordingPort& port, const std::string& text) {
  return port.messages.size() == 1 && port.messages[0] == text;
}

// One layer of `rows` rows of empty cells, `tabs` + 1 to a row.
void WriteEmptyLayer(const std::string& path, int tabs, int rows) {
  std::string row(static_cast<std::size_t>(tabs), '\t');
  row += "\r\n";
  std::ofstream out(path, std::ios::binary);
  out << "L" << row;
  for (int r = 0; r < rows; ++r) out << row;
  out << "L\r\n";
}

// A model folder, the user port and the model of one test.
class MemoryLimit : public ::testing::Test {
 protected:
  MemoryLimit() { m.BatchMode = 1; }

  TempDir dir;
  RecordingPort port;
  Model m;
};

TEST_F(MemoryLimit, AFileBeyondTheMemoryLeftIsRefusedAndTheModelKept) {
  // 48 MB of one layer of rows of tabs, with 16 MB to spare.
  const auto prepare = [&] {
    dir.Write("good.gmt", kExample);
    WriteEmptyLayer(dir.File("big.gmt"), 4096, 12000);
    return ReadGeometry(m, port, dir.Path(), "good.gmt");
  };
  InChildWithin(16 << 20, prepare, [&] {
    port.messages.clear();
    const bool refused = !ReadGeometry(m, port, dir.Path(), "big.gmt");
    return Expect(refused &&
                      OnlyMessage(port, "There is not enough memory to import " +
                                            dir.File("big.gmt") + "; the model is as it was.") &&
                      m.BaseName == "good" && m.nCells == 12 && m.RunState == kImported &&
                      m.Grid.Field(3, 2) == "TT350:WT-1",
                  port);
  });
}

TEST_F(MemoryLimit, ArraysBeyondTheMemoryLeftLeaveNoModel) {
  // 1000 x 1500 cells need about 430 MB of arrays; 100 MB are left.
  const auto prepare = [&] {
    WriteEmptyLayer(dir.File("wide.gmt"), 999, 1500);
    return true;
  };
  InChildWithin(100 << 20, prepare, [&] {
    const bool refused = !ReadGeometry(m, port, dir.Path(), "wide.gmt");
    return Expect(refused &&
                      OnlyMessage(port, "There is not enough memory for the 1500000 cells of " +
                                            dir.File("wide.gmt") + "; no model is loaded.") &&
                      m.nDim == 0 && m.RunState == kNothingImported,
                  port);
  });
}

TEST_F(MemoryLimit, ASetUpWithoutMemoryIsRefused) {
  CurrentDir cwd{dir.Path()};
  // 60000 cells of distinct texts, each read once and kept by the set-up.
  const auto prepare = [&] {
    std::ofstream out(dir.File("many.gmt"), std::ios::binary);
    out << "NS1:NT5" << std::string(99, '\t') << "\r\nL\r\n";
    for (int c = 1; c <= 60000; ++c) {
      out << "TT300." << c << ":CC1;0.1:LA0.03:ET0.00002:WT-1:RR" << c;
      out << (c % 100 == 0 ? "\r\n" : "\t");
    }
    out << "L\r\n";
    out.close();
    return ReadGeometry(m, port, dir.Path(), "many.gmt");
  };
  InChildWithin(1 << 20, prepare, [&] {
    port.messages.clear();
    const bool refused = !RunSetup(m, port);
    return Expect(
        refused && OnlyMessage(port, "There is not enough memory to set up " +
                                         dir.File("many.gmt") + " for a run. No run was started."),
        port);
  });
}

TEST_F(MemoryLimit, ViewFactorsBeyondTheMemoryLeftAreRefusedAndTheOldOnesKept) {
  // Two million links take 24 MB and more as they are read; 8 MB are left.
  const auto prepare = [&] {
    dir.Write("m.gmt", kExample);
    std::ofstream out(dir.File("m_rad"), std::ios::binary);
    out << "0 0 2000000\r\n";
    for (int i = 0; i < 2000000; ++i) out << "1 2 .5 .5\r\n";
    out.close();
    return ReadGeometry(m, port, dir.Path(), "m.gmt");
  };
  InChildWithin(8 << 20, prepare, [&] {
    port.messages.clear();
    const bool refused = !ImportViewFactors(m, port);
    return Expect(
        refused &&
            OnlyMessage(port, "There is not enough memory to import the view factors of " +
                                  dir.File("m_rad") + ". The previous view factors stay.") &&
            m.RadN == 0,
        port);
  });
}

}  // namespace
}  // namespace dravik
