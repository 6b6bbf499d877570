// The run commands on a model shared among 2 and 3 parts, each on its own thread of this
// process, against the same model held whole: a fresh run, its continuation, a recall and the
// continuation of that give the same files and messages, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "model/user_port.h"
#include "support/current_dir.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"
#include "support/thread_peers.h"

namespace dravik {
namespace {

using testing::TempDir;

// The files a run leaves, read after each of its steps.
constexpr std::array<const char*, 3> kSuffixes = {"_state", "_out", "_log"};

struct Outcome {
  std::vector<std::string> files;  // per step, the files of kSuffixes
  std::vector<std::string> messages;
  std::vector<std::string> status;
  int32_t iterations = 0;
};

// The steps of every run: a fresh run, "Cont", "Recall", "Cont".
template <class Port>
void Steps(Model& m, Port& port, const TempDir& dir, const std::string& name, Outcome* out) {
  const auto keep = [&] {
    if (out == nullptr) return;
    for (const char* suffix : kSuffixes) {
      const std::string file = name + suffix;
      out->files.push_back(std::filesystem::exists(dir.File(file)) ? dir.Read(file) : "(none)");
    }
  };
  EXPECT_TRUE(RunSimulation(m, port));
  keep();
  // From here on the display shows the rows of the layers, with cells of every part.
  m.DimSlice = {0, -2, 1, -1};
  m.ColRowDim = {1, 3};
  EXPECT_TRUE(ContCommand(m, port));
  keep();
  EXPECT_TRUE(RecallState(m, port));
  keep();
  EXPECT_TRUE(ContCommand(m, port));
  keep();
}

Outcome Alone(const std::string& gmt, const std::string& name) {
  TempDir dir;
  const testing::CurrentDir here(dir.Path());
  dir.Write(name + ".gmt", gmt);
  Model m;
  testing::RecordingPort port;
  Outcome out;
  EXPECT_TRUE(ReadGeometry(m, port, dir.Path(), name + ".gmt"));
  Steps(m, port, dir, name, &out);
  out.messages = port.messages;
  out.status = port.status;
  out.iterations = m.IterCount;
  return out;
}

Outcome Shared(const std::string& gmt, const std::string& name, int parts) {
  TempDir dir;
  const testing::CurrentDir here(dir.Path());
  dir.Write(name + ".gmt", gmt);
  testing::ThreadGroup group(parts);
  Outcome out;
  group.Run([&](int rank, const Peers& peers) {
    Model m;
    testing::RecordingPort first;
    QuietPort quiet;
    UserPort& port = rank == 0 ? static_cast<UserPort&>(first) : quiet;
    const bool read = ReadGeometryPart(m, port, dir.Path(), name + ".gmt", peers, rank, parts);
    group.Hold(rank, m);
    if (!Agree(peers, port, read)) {
      ADD_FAILURE() << "part " << rank << " of " << parts << " was not read";
      return;
    }
    Steps(m, port, dir, name, rank == 0 ? &out : nullptr);
    if (rank != 0) return;
    out.messages = first.messages;
    out.status = first.status;
    out.iterations = m.IterCount;
  });
  return out;
}

// A 3-D box of 3 x 4 cells in 6 layers: gravity, two species, a hot cell held at its
// temperature, a wall, a held pressure at the top, a display refresh every 2 iterations and a
// save every 3.
std::string Box() {
  std::string gmt = "NT6:DT2E-5:UT2:ST3:NS1:GG-9.81:CC0;0.8:DD0.1;0.1:DD0.1;0.2\t\t\r\nL\t\t\r\n";
  for (int layer = 0; layer < 6; ++layer) {
    for (int row = 0; row < 4; ++row) {
      std::string line;
      for (int col = 0; col < 3; ++col) {
        if (col > 0) line += '\t';
        if (layer == 1 && row == 1 && col == 1) line += "TT900:WT-1";
        if (layer == 3 && row == 2 && col == 0) line += "WV1;1";
        if (layer == 5 && row == 0 && col == 2) line += "PP101000:WP-1";
        if (layer == 4 && row == 3) line += "CC1;0.4";
      }
      gmt += line + "\r\n";
    }
    gmt += "L\t\t\r\n";
  }
  return gmt;
}

class SharedModel : public ::testing::TestWithParam<int> {};

TEST_P(SharedModel, GivesTheFilesAndMessagesOfTheModelHeldWhole) {
  const std::string gmt = Box();
  const Outcome alone = Alone(gmt, "box");
  ASSERT_EQ(alone.iterations, 18);
  ASSERT_NE(alone.files[0], "(none)");
  ASSERT_NE(alone.files[0], alone.files[3]) << "the continuation changed nothing";
  ASSERT_EQ(alone.messages.size(), 1u) << "only the structure: " << alone.messages.back();
  ASSERT_NE(alone.files[1], alone.files[4]) << "the display of the continuation is the same";
  const Outcome shared = Shared(gmt, "box", GetParam());
  EXPECT_EQ(shared.iterations, alone.iterations);
  ASSERT_EQ(shared.files.size(), alone.files.size());
  for (std::size_t i = 0; i < alone.files.size(); ++i) {
    EXPECT_TRUE(shared.files[i] == alone.files[i])
        << "step " << i / kSuffixes.size() << ", " << kSuffixes[i % kSuffixes.size()];
  }
  EXPECT_EQ(shared.messages, alone.messages);
  EXPECT_EQ(shared.status, alone.status);
}

// What "Recall" of the state text `state` says and leaves, the model held whole or shared among
// `parts` parts: the messages, and whether part 0's cells are as freshly set up.
struct RecallOutcome {
  bool recalled = true;
  std::vector<std::string> messages;
  bool fresh = false;
};

RecallOutcome RecallText(const TempDir& dir, const std::string& state, int parts) {
  const testing::CurrentDir here(dir.Path());
  dir.Write("box_state", state);
  RecallOutcome out;
  const auto recall = [&](Model& m, UserPort& port) {
    const bool recalled = RecallState(m, port);
    bool fresh = true;
    for (int32_t c = 1; c <= m.nCells; ++c) fresh = fresh && m.Heat(c, 0) == m.Heat(c, 5);
    return std::pair{recalled, fresh};
  };
  if (parts == 1) {
    Model m;
    testing::RecordingPort port;
    EXPECT_TRUE(ReadGeometry(m, port, dir.Path(), "box.gmt"));
    port.messages.clear();
    std::tie(out.recalled, out.fresh) = recall(m, port);
    out.messages = port.messages;
    return out;
  }
  testing::ThreadGroup group(parts);
  group.Run([&](int rank, const Peers& peers) {
    Model m;
    testing::RecordingPort first;
    QuietPort quiet;
    UserPort& port = rank == 0 ? static_cast<UserPort&>(first) : quiet;
    const bool read = ReadGeometryPart(m, port, dir.Path(), "box.gmt", peers, rank, parts);
    group.Hold(rank, m);
    if (!Agree(peers, port, read)) return;
    first.messages.clear();
    const auto [recalled, fresh] = recall(m, port);
    if (rank != 0) return;
    out.recalled = recalled;
    out.fresh = fresh;
    out.messages = first.messages;
  });
  return out;
}

// A state text with tokens that are no numbers in the shares of several parts, or cut short, is
// refused by the shared model with the message of the model held whole, the first problem in
// the file's order whichever part parses it, and nothing is loaded.
TEST_P(SharedModel, RefusesABrokenStateFileAsTheModelHeldWhole) {
  TempDir dir;
  dir.Write("box.gmt", Box());
  {
    Model m;
    testing::RecordingPort port;
    ASSERT_TRUE(ReadGeometry(m, port, dir.Path(), "box.gmt"));
    ASSERT_TRUE(RunSimulation(m, port));
  }
  const std::string good = dir.Read("box_state");
  // The text with token `token` (0 is the cell count; the cells' values follow the three
  // iteration counts, 72 to a block) replaced by `text`.
  const auto replaced = [](std::string state, int token, const std::string& text) {
    std::size_t p = 0;
    for (int t = 0;; ++t) {
      p = state.find_first_not_of(" \t\r\n", p);
      if (t == token) break;
      p = state.find_first_of(" \t\r\n", p);
    }
    return state.replace(p, state.find_first_of(" \t\r\n", p) - p, text);
  };
  const int lastPart = 4 + 70;         // cell 71 of block 0: the last part's
  const int firstPart = 4 + 72 + 2;    // cell 3 of block 1: part 0's
  const int middle = 4 + 2 * 72 + 36;  // cell 37 of block 2
  const struct {
    const char* name;
    std::string state;
  } cases[] = {
      {"in the last part, then in the first",
       replaced(replaced(good, firstPart, "x1"), lastPart, "y2")},
      {"in the first part, then in the last",
       replaced(replaced(good, lastPart + 72 * 2, "x1"), firstPart, "y2")},
      {"in the middle", replaced(good, middle, "1.2.3")},
      {"in the middle, then cut short", replaced(good, middle, "z").substr(0, good.size() / 2)},
      {"cut short", good.substr(0, good.size() / 3)},
  };
  for (const auto& c : cases) {
    const RecallOutcome alone = RecallText(dir, c.state, 1);
    const RecallOutcome shared = RecallText(dir, c.state, GetParam());
    EXPECT_FALSE(alone.recalled) << c.name;
    EXPECT_TRUE(alone.fresh) << c.name;
    ASSERT_EQ(alone.messages.size(), 1u) << c.name;
    EXPECT_FALSE(shared.recalled) << c.name;
    EXPECT_TRUE(shared.fresh) << c.name;
    EXPECT_EQ(shared.messages, alone.messages) << c.name;
  }
  EXPECT_TRUE(RecallText(dir, good, GetParam()).recalled);
}

INSTANTIATE_TEST_SUITE_P(Parts, SharedModel, ::testing::Values(2, 3),
                         [](const auto& info) { return std::to_string(info.param) + "parts"; });

}  // namespace
}  // namespace dravik
