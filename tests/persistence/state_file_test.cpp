#include "persistence/state_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace dravik {
namespace {

using testing::Layer2D;
using testing::Row1D;

struct Fixture {
  testing::TempDir dir;
  testing::RecordingPort port;
  Model model;

  explicit Fixture(const std::string& gmt) {
    dir.Write("tube.gmt", gmt);
    model.BatchMode = 1;
    EXPECT_TRUE(ReadGeometry(model, port, dir.Path(), "tube.gmt"));
  }
  std::string StateText() const { return dir.Read("tube_state"); }
};

TEST(StateFile, WritesTheExactLayout) {
  // Two rows of two cells, one species, values set by hand after a set-up.
  Model m;
  m.nDim = 2;
  m.DimSize = {0, 2, 2};
  m.nCells = 4;
  AllocateModel(m);
  FillStrides(m);
  m.IterCount = 7;
  m.RH[0] = 2;
  const float mom1[] = {0.5f, -0.25f, 1e-5f, 0};
  for (int32_t c = 1; c <= 4; ++c) {
    m.Mom(1, c, 0) = mom1[c - 1];
    m.Mom(2, c, 0) = static_cast<float>(c);
    m.Heat(c, 0) = 1.5e7f;
    m.SpMass(c, 0, 0) = 12345678.0f;
    m.Vel(1, c) = 1;
    m.Vel(2, c) = -3;
    m.RH[c] = 1;
    m.TT[c] = 298.15f;
    m.CC(0, c) = 1;
    m.Mom(1, c, 5) = 99;  // never written: only slot 0 is restart data
  }
  std::ostringstream out;
  WriteStateText(m, out);
  const std::string row = "\r\n";
  const std::string expected =
      " 4 \r\n 7 \r\n 7 \r\n 7 \r\n"
      " .5 \t-.25 \t\r\n 1E-05 \t 0 \t\r\n\r\n"
      " 1 \t 2 \t\r\n 3 \t 4 \t\r\n\r\n"
      " 1.5E+07 \t 1.5E+07 \t\r\n 1.5E+07 \t 1.5E+07 \t\r\n\r\n"
      " 1.234568E+07 \t 1.234568E+07 \t\r\n 1.234568E+07 \t 1.234568E+07 \t\r\n\r\n"
      " .5 \t .5 \t\r\n .5 \t .5 \t\r\n\r\n"
      "-1.5 \t-1.5 \t\r\n-1.5 \t-1.5 \t\r\n\r\n"
      // 298.15 in single precision is 298.149993896484, less 273.15 in double.
      " 24.9999938964844 \t 24.9999938964844 \t\r\n 24.9999938964844 \t 24.9999938964844 \t\r\n"
      "\r\n"
      " 1 \t 1 \t\r\n 1 \t 1 \t\r\n\r\n";
  EXPECT_EQ(out.str(), expected);
}

TEST(StateFile, OneDimensionWritesOneLinePerBlock) {
  Fixture f(Row1D("NT2:DT0.00001", {"PP102000", "", ""}));
  RunSimulation(f.model, f.port);
  ASSERT_TRUE(SaveState(f.model, f.port));
  const std::string text = f.StateText();
  // Header, then Mom, Heat, SpMass, Vel*RH/RH0, TT, CC: one line and one empty line each.
  int lines = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at + 2)) {
    ++lines;
  }
  EXPECT_EQ(lines, 4 + 6 * 2);
  ASSERT_TRUE(SaveState(f.model, f.port));
  EXPECT_EQ(f.StateText(), text);  // saving twice gives the same file
}

std::string Tube(const std::string& nt) {
  return Layer2D("NS1:DT0.00001:" + nt,
                 {{"PP103000:CC1;0.4", "", "TT320"}, {"", "WT-1:TT310", "CC1;0.2"}});
}

float Relative(float a, float b) {
  const float scale = std::max(std::abs(a), std::abs(b));
  return scale == 0 ? 0 : std::abs(a - b) / scale;
}

TEST(StateFile, RecallResumesTheInterruptedStep) {
  Fixture saved(Tube("NT4"));
  RunSimulation(saved.model, saved.port);
  ASSERT_TRUE(SaveState(saved.model, saved.port));

  Fixture recalled(Tube("NT3"));
  recalled.dir.Write("tube_state", saved.StateText());
  ASSERT_TRUE(RecallState(recalled.model, recalled.port));
  Model& r = recalled.model;
  EXPECT_EQ(r.IterCount, 4);
  EXPECT_EQ(r.RunState, kSetUp);
  for (int32_t c = 1; c <= r.nCells; ++c) {
    EXPECT_LE(Relative(r.Heat(c, 0), saved.model.Heat(c, 0)), 1e-6f);
    if (r.WT[c] == 0) {  // a held temperature writes its heat back into slot 5
      EXPECT_EQ(r.Heat(c, 5), r.Heat(c, 0));
    }
    EXPECT_EQ(r.SpMass(c, 1, 5), r.SpMass(c, 1, 0));
    EXPECT_EQ(r.Mom(2, c, 5), r.Mom(2, c, 0));
    for (int s = 1; s <= 4; ++s) {
      EXPECT_EQ(r.Heat(c, s), 0.0f);
      EXPECT_EQ(r.SpMass(c, 0, s), 0.0f);
      EXPECT_EQ(r.Mom(1, c, s), 0.0f);
    }
  }
  EXPECT_NEAR(r.TT[1], saved.model.TT[1], 0.01);  // derived quantities follow the loaded state

  // Three iterations after the recall repeat the interrupted step and two more: the run of
  // 4 + 2 iterations, to the seven digits of the file.
  ContCommand(r, recalled.port);
  EXPECT_EQ(r.IterCount, 7);
  Fixture straight(Tube("NT6"));
  RunSimulation(straight.model, straight.port);
  for (int32_t c = 1; c <= r.nCells; ++c) {
    EXPECT_LE(Relative(r.Heat(c, 0), straight.model.Heat(c, 0)), 1e-5f) << c;
    // Species masses against the cell's whole mass: a trace of species 1 has few digits.
    EXPECT_LE(std::abs(r.SpMass(c, 1, 0) - straight.model.SpMass(c, 1, 0)),
              1e-5f * straight.model.CellMass[c])
        << c;
    EXPECT_LE(Relative(r.TT[c], straight.model.TT[c]), 1e-5f) << c;
  }
}

TEST(StateFile, RefusedFilesLeaveTheFreshSetUp) {
  Fixture f(Tube("NT2"));
  RunSimulation(f.model, f.port);
  ASSERT_TRUE(SaveState(f.model, f.port));
  const std::string good = f.StateText();
  const std::size_t block1 = good.find(" \t");  // end of the first value of block 1

  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"another cell count", " 7 \r\n" + good.substr(good.find("\r\n") + 2),
       "incorrect number of cells in saved state"},
      {"ends in the heat block", good.substr(0, good.find("\r\n\r\n", good.find("\r\n\r\n") + 4)),
       "The state file " + f.dir.File("tube_state") +
           " ends where the heat content of cell 1 was expected. Nothing was loaded."},
      {"text instead of a number", good.substr(0, block1 + 2) + "x1" + good.substr(block1 + 2),
       "The state file " + f.dir.File("tube_state") +
           " holds \"x1\" on line 5 where the momentum along dimension 1 of cell 2 was expected."
           " Nothing was loaded."},
      {"empty", "", "incorrect number of cells in saved state"},
  };
  for (const Case& c : cases) {
    f.dir.Write("tube_state", c.text);
    f.port.messages.clear();
    EXPECT_FALSE(RecallState(f.model, f.port)) << c.name;
    EXPECT_EQ(f.port.messages, std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(f.model.IterCount, 0) << c.name;
    EXPECT_EQ(f.model.Mom(1, 1, 0), 0.0f) << c.name;  // the fresh state: gas at rest
    EXPECT_EQ(f.model.Heat(1, 0), f.model.Heat(1, 5)) << c.name;
  }
}

TEST(StateFile, MessagesWithoutGeometryOrFile) {
  testing::RecordingPort port;
  Model none;
  EXPECT_FALSE(SaveState(none, port));
  EXPECT_FALSE(RecallState(none, port));
  EXPECT_EQ(port.messages, (std::vector<std::string>{"select an input geometery first",
                                                     "select an input geometry first"}));

  Fixture f(Tube("NT2"));
  RunSimulation(f.model, f.port);
  const float heat = f.model.Heat(1, 0);
  f.port.messages.clear();
  EXPECT_FALSE(RecallState(f.model, f.port));  // no state file yet
  EXPECT_EQ(f.model.IterCount, 2);             // untouched
  EXPECT_EQ(f.model.Heat(1, 0), heat);
  f.model.DirPath = f.dir.File("no such directory");
  EXPECT_FALSE(SaveState(f.model, f.port));
  EXPECT_EQ(f.port.messages,
            (std::vector<std::string>{"An error occured opening the file\r\n" +
                                          f.dir.File("tube_state") + ": No such file or directory",
                                      "An error occured opening the file"}));
  EXPECT_NE(f.model.FileErr, 0);
}

// A state file that is no regular file is refused at the open, without waiting on a FIFO; one
// whose reading fails is reported with the system's reason. Either way nothing is loaded.
TEST(StateFile, UnreadableFileLoadsNothing) {
  struct Case {
    const char* name;
    testing::MakeUnreadable make;
    std::string message;  // after the path
  };
  const Case cases[] = {
      {"directory", testing::MakeDirectory, ": Is a directory"},
      {"FIFO", testing::MakeFifo, ": Not a regular file (a FIFO)"},
      {"I/O error", testing::MakeIoErrorFile,
       " could not be read on where the number of cells was expected: Input/output error. "
       "Nothing was loaded."},
  };
  for (const Case& c : cases) {
    Fixture f(Tube("NT2"));
    RunSimulation(f.model, f.port);
    const float heat = f.model.Heat(1, 0);
    const std::string path = f.dir.File("tube_state");
    const auto kept = c.make(path);
    f.port.messages.clear();
    EXPECT_FALSE(RecallState(f.model, f.port)) << c.name;
    const bool opened = c.message.front() != ':';
    EXPECT_EQ(f.port.messages,
              std::vector<std::string>{opened ? "The state file " + path + c.message
                                              : "An error occured opening the file\r\n" + path +
                                                    c.message})
        << c.name;
    // Refused at the open, the model is untouched; after the set-up it is freshly set up.
    EXPECT_EQ(f.model.IterCount, opened ? 0 : 2) << c.name;
    if (!opened) {
      EXPECT_EQ(f.model.Heat(1, 0), heat) << c.name;
    }
    EXPECT_FALSE(testing::WaitedOn(kept)) << "the open waited on the FIFO";
  }
}

TEST(StateFile, AFailedWriteKeepsThePreviousFile) {
  Fixture f(Tube("NT2"));
  RunSimulation(f.model, f.port);
  ASSERT_TRUE(SaveState(f.model, f.port));
  const std::string good = f.StateText();

  // A file-size limit makes the writes fail part-way, as a full disk would.
  rlimit previous{};
  getrlimit(RLIMIT_FSIZE, &previous);
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  ContCommand(f.model, f.port);
  f.port.messages.clear();
  const bool saved = SaveState(f.model, f.port);
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, handler);

  EXPECT_FALSE(saved);
  ASSERT_EQ(f.port.messages.size(), 1u);
  EXPECT_EQ(f.port.messages[0].rfind(
                "The state file " + f.dir.File("tube_state") + " could not be written (", 0),
            0u)
      << f.port.messages[0];
  EXPECT_EQ(f.StateText(), good);
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.Path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;  // no temporary file is left
  }
}

}  // namespace
}  // namespace dravik
