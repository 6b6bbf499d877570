// Every model in examples/ imports, sets up and runs a few iterations without a single message
// (no negative density, no refused code, nothing the display cannot draw), with its view factors
// when it has a "_rad" file, so the examples keep working as the program changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "input/model_check.h"
#include "persistence/view_factors.h"
#include "support/current_dir.h"
#include "support/model_names.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

namespace fs = std::filesystem;

// Iterations each example runs: enough for a time step far beyond the stable one to show.
constexpr int kIterations = 20;

std::vector<std::string> ExampleNames() {
  return testing::ModelNames(DRAVIK_EXAMPLES_DIR);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Example : public ::testing::TestWithParam<std::string> {};

TEST_P(Example, RunsAFewIterationsQuietly) {
  const fs::path examples = DRAVIK_EXAMPLES_DIR;
  const std::string gmt = GetParam() + ".gmt";
  const std::string rad = GetParam() + "_rad";
  const bool hasRad = fs::exists(examples / rad);

  // A copy whose run length is cut to a few iterations; the run writes beside it.
  testing::TempDir dir;
  const std::string text = ReadFile(examples / gmt);
  const std::regex runLength("NT-?[0-9]+", std::regex::icase);
  ASSERT_TRUE(std::regex_search(text, runLength)) << "the example gives no number of iterations";
  dir.Write(gmt, std::regex_replace(text, runLength, "NT" + std::to_string(kIterations)));
  if (hasRad) dir.Write(rad, ReadFile(examples / rad));
  testing::CurrentDir here(dir.Path());

  Model m;
  m.BatchMode = 1;
  testing::RecordingPort port;
  ASSERT_TRUE(ReadGeometry(m, port, dir.Path(), gmt));
  EXPECT_TRUE(port.messages.empty()) << port.messages.front();
  if (hasRad) {
    ASSERT_TRUE(ImportViewFactors(m, port));
    EXPECT_EQ(m.RadOn, 1);
  }
  port.messages.clear();

  ASSERT_TRUE(RunSimulation(m, port));
  EXPECT_EQ(m.IterCount, kIterations);
  EXPECT_TRUE(port.messages.empty())
      << port.messages.size() << " messages, the first: " << port.messages.front();
}

// Every example's DT lies inside the stable step estimate that --check gives.
TEST_P(Example, RunsInsideTheStableStep) {
  const fs::path examples = DRAVIK_EXAMPLES_DIR;
  const std::string rad = GetParam() + "_rad";
  testing::TempDir dir;
  testing::CurrentDir here(dir.Path());
  Model m;
  m.BatchMode = 1;
  testing::RecordingPort port;
  ASSERT_TRUE(ReadGeometry(m, port, examples.string(), GetParam() + ".gmt"));
  if (fs::exists(examples / rad)) {
    ASSERT_TRUE(ImportViewFactors(m, port));
  }
  const ModelFacts facts = CheckModel(m, port);
  ASSERT_TRUE(facts.accepted);
  ASSERT_TRUE(facts.step.known);
  EXPECT_LE(facts.step.ratio, 1.0)
      << "DT " << facts.step.dt << " s against the stable " << facts.step.stableDt << " s";
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(ExampleNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace dravik
