#include "persistence/state_file.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/simulation.h"
#include "engine/threads.h"
#include "input/geometry_reader.h"
#include "io/data_reader.h"
#include "io/number_list.h"
#include "model/text_format.h"
#include "model/user_port.h"
#include "persistence/state_recall.h"
#include "persistence/state_text.h"
#include "support/faulty_file_ops.h"
#include "support/gmt_builder.h"
#include "support/ordinary_user.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"
#include "support/thread_peers.h"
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

// A model of 997 x 151 cells with every stored quantity set to values of every form the file
// writes: random bit patterns (subnormals among them), zeros of both signs, whole numbers,
// the extremes, and temperatures near the ice point. Its 8 blocks of 150 547 cells make 24
// pieces of the text, rows running across them.
Model ManyValueModel() {
  Model m;
  m.nDim = 2;
  m.DimSize = {0, 997, 151};
  m.nCells = 997 * 151;
  AllocateModel(m);
  FillStrides(m);
  m.IterCount = 123456;
  std::mt19937 random(19);
  const auto any = [&]() -> float {
    switch (random() % 8) {
      case 0:
        return 0.0f;
      case 1:
        return -0.0f;
      case 2:
        return static_cast<float>(static_cast<int32_t>(random() % 20001) - 10000);
      case 3:
        return (random() % 2 ? 1 : -1) * std::numeric_limits<float>::max();
      case 4:
        return (random() % 2 ? 1 : -1) * std::numeric_limits<float>::denorm_min();
      default:
        for (;;) {
          const float f = std::bit_cast<float>(static_cast<uint32_t>(random()));
          if (std::isfinite(f)) return f;
        }
    }
  };
  m.RH[0] = 1.2f;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    m.Mom(1, c, 0) = any();
    m.Mom(2, c, 0) = any();
    m.Heat(c, 0) = any();
    m.SpMass(c, 0, 0) = any();
    m.Vel(1, c) = any();
    m.Vel(2, c) = static_cast<float>(random() % 1000) / 7.0f;
    m.RH[c] = 0.5f + static_cast<float>(random() % 100) / 64.0f;
    m.TT[c] = random() % 4 == 0 ? 273.15f : 250.0f + static_cast<float>(random() % 100000) / 97.0f;
    m.CC(0, c) = static_cast<float>(random() % 1000) / 999.0f;
  }
  return m;
}

// The state text of a model that spans many pieces is the same on any number of threads, as
// EmitStateText and SaveState give it, and stops at a sink that fails; the values are taken and the
// text handed on in file order on the calling thread, as the parts of a shared model need it.
TEST(StateFile, TheTextIsTheSameOnAnyNumberOfThreads) {
  Model m = ManyValueModel();
  const int before = EngineThreads();
  SetEngineThreads(1);
  std::ostringstream one;
  WriteStateText(m, one);
  const std::string expected = one.str();
  ASSERT_GT(expected.size(), 12u << 20);

  testing::TempDir dir;
  m.DirPath = dir.Path();
  m.BaseName = "many";
  testing::RecordingPort port;
  for (int threads : {2, 3, 5, AvailableCores()}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    SetEngineThreads(threads);
    const std::thread::id caller = std::this_thread::get_id();
    int nextBlock = 0;  // where the file order goes on
    int32_t nextCell = 1;
    std::string text;
    bool inOrder = true;
    EXPECT_TRUE(EmitStateText(
        m,
        [&](int block, int32_t from, int32_t to, float* out) {
          inOrder = inOrder && std::this_thread::get_id() == caller && block == nextBlock &&
                    from == nextCell && to > from && to - from <= kStateChunk &&
                    (to % kStateChunk == 0 || to == m.nCells + 1);
          nextCell = to;
          if (to == m.nCells + 1) {
            ++nextBlock;
            nextCell = 1;
          }
          for (int32_t c = from; c < to; ++c) *out++ = StateBlockValue(m, block, c);
        },
        [&](std::string_view piece) {
          inOrder = inOrder && std::this_thread::get_id() == caller;
          text += piece;
          return true;
        }));
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(nextBlock, StateBlockCount(m));
    EXPECT_TRUE(text == expected);
    // A sink that fails is called no more.
    for (int fails : {1, 2, 5}) {
      int calls = 0;
      EXPECT_FALSE(EmitStateText(
          m,
          [&](int block, int32_t from, int32_t to, float* out) {
            for (int32_t c = from; c < to; ++c) *out++ = StateBlockValue(m, block, c);
          },
          [&](std::string_view) { return ++calls < fails; }));
      EXPECT_EQ(calls, fails);
    }
  }
  // The file on all threads, through the file seam and its temporary.
  ASSERT_TRUE(SaveState(m, port));
  EXPECT_TRUE(dir.Read("many_state") == expected);
  EXPECT_EQ(testing::TemporaryFiles(dir.Path()), std::vector<std::string>{});
  SetEngineThreads(before);
}

// What the parts of a shared model say to a save: part 0's messages and every part's answer.
struct SharedSave {
  std::vector<std::string> messages;
  std::vector<bool> saved;
};

// Reads dir/tube.gmt as `parts` parts, each on a thread of this process, runs it and saves the
// state, part 0 through `ops`.
SharedSave SaveShared(const testing::TempDir& dir, int parts, const FileOps& ops) {
  testing::ThreadGroup group(parts);
  SharedSave out;
  out.saved.resize(static_cast<std::size_t>(parts));
  std::vector<char> saved(static_cast<std::size_t>(parts));
  group.Run([&](int rank, const Peers& peers) {
    Model m;
    m.BatchMode = 1;
    testing::RecordingPort first;
    QuietPort quiet;
    UserPort& port = rank == 0 ? static_cast<UserPort&>(first) : quiet;
    const bool read = ReadGeometryPart(m, port, dir.Path(), "tube.gmt", peers, rank, parts);
    group.Hold(rank, m);
    if (!Agree(peers, port, read) || !RunSimulation(m, port)) {
      ADD_FAILURE() << "part " << rank << " of " << parts << " did not run";
      return;
    }
    first.messages.clear();
    saved[static_cast<std::size_t>(rank)] = SaveState(m, port, rank == 0 ? ops : SystemFileOps());
    if (rank == 0) out.messages = first.messages;
  });
  for (int r = 0; r < parts; ++r) out.saved[static_cast<std::size_t>(r)] = saved[r] != 0;
  return out;
}

// The parts of a shared model format their own cells' text, part 0 writes it: the file is that
// of the model held whole, on one formatting thread and on all, where the parts meet inside a
// piece of the text (a row of 70 001 cells, where they meet inside a line too, and a layer of
// 250 rows of 300 cells, the first piece holding cells of up to four parts). A write or a
// rename that fails on part 0 fails the save on every part, keeps the previous file and is
// told once.
TEST(StateFile, ASharedModelSavesTheFileOfTheModelHeldWhole) {
  const auto cell = [](int c) { return c % 7 == 0 ? "TT350" : c % 5 == 0 ? "CC0.5" : ""; };
  std::vector<std::string> row;
  for (int c = 0; c < 70001; ++c) row.push_back(cell(c));
  std::vector<std::vector<std::string>> layer(250, std::vector<std::string>(300));
  for (int r = 0; r < 250; ++r) {
    for (int c = 0; c < 300; ++c) layer[r][c] = cell(r * 300 + c);
  }
  const struct {
    const char* name;
    std::string gmt;
  } models[] = {{"row", Row1D("NT1:DT0.00001", row)}, {"layer", Layer2D("NT1:DT0.00001", layer)}};
  const int before = EngineThreads();
  for (const auto& model : models) {
    Fixture alone(model.gmt);
    ASSERT_TRUE(RunSimulation(alone.model, alone.port));
    ASSERT_TRUE(SaveState(alone.model, alone.port));
    const std::string expected = alone.StateText();
    ASSERT_GT(expected.size(), 2u * kStateChunk);
    // Three parts on one thread, and the failures; two and four on all threads.
    for (const auto& [threads, parts] :
         {std::pair{1, 3}, std::pair{AvailableCores(), 2}, std::pair{AvailableCores(), 4}}) {
      SetEngineThreads(threads);
      SCOPED_TRACE(std::string(model.name) + ", " + std::to_string(parts) + " parts on " +
                   std::to_string(threads) + " threads");
      testing::TempDir dir;
      dir.Write("tube.gmt", model.gmt);
      const SharedSave save = SaveShared(dir, parts, SystemFileOps());
      EXPECT_EQ(save.saved, std::vector<bool>(static_cast<std::size_t>(parts), true));
      EXPECT_EQ(save.messages, std::vector<std::string>{});
      EXPECT_TRUE(dir.Read("tube_state") == expected);
      if (threads > 1) continue;
      const std::string path = dir.File("tube_state");
      const std::string unchanged = ": No space left on device. The previous file is unchanged.";
      for (const auto& [step, told] :
           {std::pair{testing::FileStep::kWrite, " could not be written"},
            std::pair{testing::FileStep::kRename, " could not be replaced"}}) {
        dir.Write("tube_state", "the previous state");
        const SharedSave failed = SaveShared(dir, parts, testing::FaultyFileOps(step, 1));
        EXPECT_EQ(failed.saved, std::vector<bool>(3, false));
        EXPECT_EQ(failed.messages, std::vector<std::string>{"The file " + path + told + unchanged});
        EXPECT_EQ(dir.Read("tube_state"), "the previous state");
        EXPECT_EQ(testing::TemporaryFiles(dir.Path()), std::vector<std::string>{});
      }
    }
  }
  SetEngineThreads(before);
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
      {"empty", "",
       "The state file " + f.dir.File("tube_state") + " is empty. Nothing was loaded."},
      {"nothing but separators", " \t\r\n,\r\n",
       "The state file " + f.dir.File("tube_state") + " is empty. Nothing was loaded."},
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

// The restart blocks read in pieces of a byte or a few and batches of a few kilobytes give the
// values of a whole read, and a token that is no number deep in the text, after many pieces
// and batches, is told with its line and the value expected there.
TEST(StateFile, ReadsTheRestartBlocksInPiecesOfAnySize) {
  Fixture f(Layer2D("DT0.00001:NT1", std::vector<std::vector<std::string>>(
                                         3, std::vector<std::string>(1000, "TT300"))));
  ASSERT_TRUE(RunSimulation(f.model, f.port));
  ASSERT_TRUE(SaveState(f.model, f.port));
  const Model& m = f.model;
  const int32_t cells = WholeCells(m);
  const std::string good = f.StateText();
  // Where token `token` of the text starts (0 is the cell count), and its line.
  const auto at = [&](int64_t token) {
    std::size_t p = 0;
    for (int64_t t = 0;; ++t) {
      p = good.find_first_not_of(" \t\r\n", p);
      if (t == token) return p;
      p = good.find_first_of(" \t\r\n", p);
    }
  };
  const auto lineAt = [&](std::size_t p) {
    int64_t line = 1;
    for (std::size_t i = good.find("\r\n"); i < p; i = good.find("\r\n", i + 2)) ++line;
    return line;
  };
  const int32_t cell = 2500;  // the heat content of cell 2500 is the third block's
  const std::size_t bad = at(4 + int64_t{2} * cells + cell - 1);
  const std::string broken = good.substr(0, bad) + "1.2.3" + good.substr(good.find(' ', bad));
  const std::string told = "The state file PATH holds \"1.2.3\" on line " +
                           FormatWhole(lineAt(bad)) + " where " + RestartBlockName(m, 2) +
                           " of cell " + FormatWhole(cell) + " was expected.";
  // The numbers of the text read one at a time.
  std::vector<double> one;
  std::istringstream text(good);
  ListReader list(text);
  for (double v = 0; list.Next(v) == ListReader::Result::kNumber;) one.push_back(v);
  ASSERT_GT(bad, std::size_t{40000});  // beyond several batches of pieces of a few bytes
  ASSERT_GT(lineAt(bad), 8);

  for (const std::size_t piece : {std::size_t{1}, std::size_t{6}, kListPieceBytes}) {
    for (const bool fine : {true, false}) {
      std::istringstream in(fine ? good : broken);
      DataReader reader(in, "state", "PATH");
      int32_t count = 0;
      ASSERT_TRUE(reader.Whole("the number of cells", count));
      ASSERT_EQ(count, cells);
      std::vector<std::vector<float>> values(RestartBlockCount(m),
                                             std::vector<float>(cells + 1, -1.0f));
      const TakeList take = [&](const ListPieces& pieces, int64_t wanted) {
        return pieces.Parse(wanted, [&](int64_t first, const double* v, std::size_t n) {
          ForEachRestartRun(m, first, v, n,
                            [&](int block, int32_t from, const double* run, std::size_t k) {
                              for (std::size_t i = 0; i < k; ++i) {
                                values[block][from + i] = ToSingle(run[i]);
                              }
                            });
        });
      };
      int32_t iterations = 0;
      EXPECT_EQ(ReadStateText(m, reader, iterations, take, piece), fine) << piece;
      if (!fine) {
        EXPECT_EQ(reader.Problem(), told) << piece;
        continue;
      }
      EXPECT_EQ(iterations, 1);
      for (int block = 0; block < RestartBlockCount(m); ++block) {
        for (int32_t c = 1; c <= cells; ++c) {
          ASSERT_EQ(values[block][c], ToSingle(one[4 + int64_t{block} * cells + c - 1]))
              << block << " " << c;
        }
      }
    }
  }
}

// "Save" right after an import, before any set-up has filled the strides, writes the state the
// import left, as the text of the whole model gives it.
TEST(StateFile, SavesAModelOnlyImported) {
  Fixture f(Tube("NT2"));
  ASSERT_TRUE(SaveState(f.model, f.port)) << f.port.messages.front();
  std::ostringstream text;
  WriteStateText(f.model, text);
  EXPECT_EQ(f.StateText(), text.str());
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
  ASSERT_EQ(f.port.messages.size(), 2u);
  EXPECT_EQ(f.port.messages[0], "An error occured opening the file\r\n" + f.dir.File("tube_state") +
                                    ": No such file or directory");
  EXPECT_EQ(f.port.messages[1], "An error occured opening the file\r\n" +
                                    JoinPath(f.model.DirPath, "tube_state") +
                                    ": No such file or directory");
  EXPECT_EQ(f.model.FileErr, ENOENT);
}

// Any call of the save failing in turn, for every call until the save succeeds: the previous
// file stays byte for byte, no temporary is left, and the message names the file and the reason.
TEST(StateFile, ASaveThatFailsAtAnyCallKeepsThePreviousFileAndSaysWhy) {
  // 3 x 1000 cells: a state text of some 150 kB, written in several pieces.
  Fixture f(Layer2D("DT0.00001:NT1", std::vector<std::vector<std::string>>(
                                         3, std::vector<std::string>(1000, "TT300"))));
  ASSERT_TRUE(RunSimulation(f.model, f.port));
  ASSERT_TRUE(SaveState(f.model, f.port));
  const std::string old = f.StateText();
  ASSERT_TRUE(ContCommand(f.model, f.port));
  std::ostringstream expected;
  WriteStateText(f.model, expected);
  ASSERT_GT(expected.str().size(), 150000u);

  const std::string path = f.dir.File("tube_state");
  const std::string unchanged = ": No space left on device. The previous file is unchanged.";
  for (testing::FileStep step : testing::kAllSteps) {
    const std::string message =
        step == testing::FileStep::kOpen
            ? "An error occured opening the file\r\n" + path + ": No space left on device"
        : step == testing::FileStep::kRename
            ? "The file " + path + " could not be replaced" + unchanged
            : "The file " + path + " could not be written" + unchanged;
    for (int k = 1;; ++k) {
      SCOPED_TRACE(std::string(testing::StepName(step)) + " call " + std::to_string(k));
      ASSERT_LT(k, 100);
      f.port.messages.clear();
      f.model.Notices = {};
      f.model.Outcome = {};
      const testing::FaultyFileOps ops(step, k);
      const bool saved = SaveState(f.model, f.port, ops);
      EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), std::vector<std::string>{});
      if (saved) {
        EXPECT_EQ(f.StateText(), expected.str());
        EXPECT_TRUE(f.port.messages.empty());
        f.dir.Write("tube_state", old);
        break;
      }
      ASSERT_EQ(f.StateText(), old);
      EXPECT_EQ(f.port.messages, std::vector<std::string>{message});
      EXPECT_EQ(f.model.Notices.failedFiles, std::vector<std::string>{path});
      EXPECT_TRUE(f.model.Outcome.saveFailed);
      EXPECT_EQ(f.model.FileErr, step == testing::FileStep::kOpen ? ENOSPC : 0);
    }
  }
}

// A state file that the user may not write (mode 0444) is refused with the open error and kept
// as it is, mode and all: the rename of a new state over it would need only the folder's
// permission. Once through the file seam, which checks as an ordinary user even when the test
// runs as root, and once as an ordinary user.
TEST(StateFile, AWriteProtectedFileIsRefusedAndKept) {
  Fixture f(Tube("NT2"));
  ASSERT_TRUE(RunSimulation(f.model, f.port));
  const std::string path = f.dir.File("tube_state");
  f.dir.Write("tube_state", "an earlier state");
  testing::WriteProtect(path);
  f.port.messages.clear();
  const std::vector<std::string> told = {"An error occured opening the file\r\n" + path +
                                         ": Permission denied"};
  EXPECT_FALSE(SaveState(f.model, f.port, testing::OrdinaryUserFileOps()));
  EXPECT_EQ(f.port.messages, told);
  EXPECT_EQ(f.model.FileErr, EACCES);
  f.port.messages.clear();
  EXPECT_TRUE(testing::AsOrdinaryUser(
      f.dir.Path(), [&] { return !SaveState(f.model, f.port) && f.port.messages == told; }));
  EXPECT_EQ(f.StateText(), "an earlier state");
  EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0444));
  EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), std::vector<std::string>{});
}

// The saves of a run tell a failure once; a "Save" clicked by the user tells it every time.
TEST(StateFile, PeriodicSavesTellAFailureOncePerRun) {
  Fixture f(Tube("NT5:ST1"));
  f.model.DirPath = f.dir.File("gone");  // every file of the model fails to open
  ASSERT_TRUE(RunSimulation(f.model, f.port));
  const std::string state = JoinPath(f.model.DirPath, "tube_state");
  const std::string out = JoinPath(f.model.DirPath, "tube_out");
  EXPECT_EQ(f.port.messages,
            (std::vector<std::string>{
                "An error occured opening the file\r\n" + state + ": No such file or directory",
                "An error occured opening the file\r\n" + out + ": No such file or directory"}));
  EXPECT_EQ(f.model.Notices.failedFiles, (std::vector<std::string>{state, out}));
  EXPECT_FALSE(SaveState(f.model, f.port));
  EXPECT_FALSE(SaveState(f.model, f.port));
  EXPECT_EQ(f.port.messages.size(), 4u);
  ASSERT_TRUE(ContCommand(f.model, f.port));  // a new run tells it again
  EXPECT_EQ(f.port.messages.size(), 6u);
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

  bool saved = true;
  testing::WithFileSizeLimit(200, [&] {
    ContCommand(f.model, f.port);
    f.port.messages.clear();
    saved = SaveState(f.model, f.port);
  });

  EXPECT_FALSE(saved);
  EXPECT_EQ(f.port.messages,
            std::vector<std::string>{"The file " + f.dir.File("tube_state") +
                                     " could not be written: File too large. The previous file "
                                     "is unchanged."});
  EXPECT_EQ(f.StateText(), good);
  EXPECT_EQ(testing::TemporaryFiles(f.dir.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace dravik
