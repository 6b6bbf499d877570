// Recorded runs: every model in tests/data/golden runs a fresh run, a continuation and a recall
// followed by a continuation, and the state file and display table each leaves behind must equal,
// byte for byte, the files recorded beside the model. The models between them exercise every
// term of the engine and every flag, one to four dimensions and one to five species, so any
// change to the engine's arithmetic or to the order of its floating-point operations shows here.
//
// Files per model NAME: NAME.gmt, optionally NAME_rad (view factors, imported before the first
// run), and the recordings NAME.<phase>_state and NAME.<phase>_out for the phases fresh, cont and
// recall (no _out where the run draws nothing, as in one dimension).
//
//   row1d      1-D, 1 species: prescribed, ramped and closed faces, held and frozen heat, held
//              pressure, drag, gravity, WV(0), cell sizes and a volume factor; radiation links
//   plane2d    2-D, 2 species: walls on one and on both faces, WV(0) walls and prescribed faces,
//              held composition, frozen species and heat, held pressure, sizes per column and row
//   block3d    3-D, 3 species: reaction cells, radiation from a held hot wall (links to the
//              default cell, negative second cells, a frozen cell), upward inflow, open top
//   reactor2d  2-D, 2 species, long step: conversion cut at 0.5 / DT, a reaction cell at fixed
//              mass, a donor below the density threshold
//   group4d    4-D, 4 species: two groups of two layers, faces along the fourth dimension
//   species5   2-D, 5 species: more species than the other models
//
// Every model runs on each build of the engine's inner loops that this processor can run
// (baseline, AVX2, AVX-512): all of them must give the recorded bits.
//
// To re-record, on an engine whose results are known to be right (never to make a failing
// comparison pass):
//   DRAVIK_RECORD_GOLDEN=1 build/debug/tests/engine_tests --gtest_filter='Models/Golden*'
// then review and commit the changed files under tests/data/golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "engine/dispatch.h"
#include "engine/golden_compare.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "persistence/state_file.h"
#include "persistence/view_factors.h"
#include "support/current_dir.h"
#include "support/model_names.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = DRAVIK_GOLDEN_DIR;

bool Recording() {
  const char* flag = std::getenv("DRAVIK_RECORD_GOLDEN");
  return flag != nullptr && std::string(flag) == "1";
}

std::vector<std::string> GoldenModels() {
  return testing::ModelNames(kGoldenDir);
}

class Golden : public ::testing::TestWithParam<std::tuple<std::string, VectorPath>> {
 protected:
  const std::string& Name() const { return std::get<0>(GetParam()); }

  // Compares (or, when recording, stores) the file `suffix` the run left beside the model with
  // the recording NAME.<phase><suffix>. A missing file must be missing in the recording too.
  void Check(const std::string& phase, const std::string& suffix) {
    const fs::path produced = dir_.File(Name() + suffix);
    const fs::path recorded = kGoldenDir / (Name() + "." + phase + suffix);
    if (Recording()) {
      if (fs::exists(produced)) {
        fs::copy_file(produced, recorded, fs::copy_options::overwrite_existing);
      } else {
        fs::remove(recorded);
      }
      return;
    }
    ASSERT_EQ(fs::exists(produced), fs::exists(recorded))
        << phase << suffix
        << (fs::exists(produced) ? " written but not recorded" : " recorded but not written");
    if (fs::exists(produced)) {
      EXPECT_TRUE(testing::SameBytes(recorded, produced)) << "after the " << phase << " run";
    }
  }

  // Drops the files a run writes, so each phase is judged only by what it wrote itself.
  void RemoveOutputs() {
    fs::remove(dir_.File(Name() + "_state"));
    fs::remove(dir_.File(Name() + "_out"));
  }

  // The run must have shown nothing, except that a one-dimensional slice cannot be drawn.
  void CheckPhase(const std::string& phase) {
    for (const std::string& message : port_.messages) {
      EXPECT_TRUE(message.starts_with("Nothing drawn")) << phase << ": " << message;
    }
    port_.messages.clear();
    Check(phase, "_state");
    Check(phase, "_out");
  }

  testing::TempDir dir_;
  testing::RecordingPort port_;
};

TEST_P(Golden, RunsReproduceTheRecordedFiles) {
  const std::string name = Name();
  const VectorPath path = std::get<1>(GetParam());
  if (!PathSupported(path)) GTEST_SKIP() << "this processor has no " << PathName(path);
  // Recording takes the baseline only: the other builds must reproduce it.
  if (Recording() && path != VectorPath::kBaseline) GTEST_SKIP() << "recorded from the baseline";
  fs::copy_file(kGoldenDir / (name + ".gmt"), dir_.File(name + ".gmt"));
  const bool hasRad = fs::exists(kGoldenDir / (name + "_rad"));
  if (hasRad) fs::copy_file(kGoldenDir / (name + "_rad"), dir_.File(name + "_rad"));
  testing::CurrentDir here(dir_.Path());

  Model m;
  m.BatchMode = 1;
  ASSERT_TRUE(ReadGeometry(m, port_, dir_.Path(), name + ".gmt"));
  m.EnginePath = path;
  if (hasRad) {
    ASSERT_TRUE(ImportViewFactors(m, port_));
    port_.messages.clear();
  }

  RemoveOutputs();
  ASSERT_TRUE(RunSimulation(m, port_));
  const int32_t nt = m.IterCount;
  ASSERT_GT(nt, 1);
  CheckPhase("fresh");

  RemoveOutputs();
  ASSERT_TRUE(ContCommand(m, port_));
  EXPECT_EQ(m.IterCount, 2 * nt);
  CheckPhase("cont");

  // The continuation saved its last state; recall it into a fresh set-up and continue.
  ASSERT_TRUE(RecallState(m, port_));
  EXPECT_EQ(m.IterCount, 2 * nt);
  RemoveOutputs();
  ASSERT_TRUE(ContCommand(m, port_));
  EXPECT_EQ(m.IterCount, 3 * nt);
  CheckPhase("recall");
}

INSTANTIATE_TEST_SUITE_P(Models, Golden,
                         ::testing::Combine(::testing::ValuesIn(GoldenModels()),
                                            ::testing::Values(VectorPath::kBaseline,
                                                              VectorPath::kAvx2,
                                                              VectorPath::kAvx512)),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" +
                                  std::string(PathName(std::get<1>(info.param)));
                         });

}  // namespace
}  // namespace dravik
