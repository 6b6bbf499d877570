// Whatever a geometry file's definitions say, importing it, setting it up and running it never
// crashes or reads outside the model: the set-up refuses what it cannot compute, and what it
// accepts runs (possibly into a negative density, which stops the run with its message).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/simulation.h"
#include "persistence/state_file.h"
#include "support/current_dir.h"
#include "support/gmt_builder.h"
#include "support/session.h"

namespace dravik {
namespace {

std::string RandomDefinition(std::mt19937& random) {
  // Every code but those that set the length of the run (DT, NT) and its intervals.
  static const char* const kCodes[] = {"TT", "PP", "CP", "LA", "ET", "RR", "RH", "WT",
                                       "WP", "WC", "WV", "VV", "CC", "DD", "HH", "FF",
                                       "TR", "GG", "GP", "SW", "SD", "SA", "SI"};
  static const char* const kNumbers[] = {"0",   "1",    "-1",    "2",     "-2",    "0.5",
                                         "3",   "1E30", "-1E30", "1E-30", "40000", "300",
                                         "1,5", "",     "x",     "1E400", "-0",    "9999999999"};
  const auto number = [&] { return std::string(kNumbers[random() % std::size(kNumbers)]); };
  std::string text = kCodes[random() % std::size(kCodes)];
  text += number();
  if (random() % 2 == 0) {
    text.push_back(';');
    text.append(number());
  }
  return text;
}

std::string RandomField(std::mt19937& random) {
  std::string field;
  const int n = static_cast<int>(random() % 3);
  for (int i = 0; i < n; ++i) {
    if (i > 0) field += ':';
    field += RandomDefinition(random);
  }
  return field;
}

TEST(Robustness, AnyDefinitionsSetUpAndRunOrAreRefused) {
  std::mt19937 random(42);
  testing::TempDir cwd;
  testing::CurrentDir here(cwd.Path());
  int ran = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<std::vector<std::string>> rows(2 + random() % 3,
                                               std::vector<std::string>(2 + random() % 3));
    for (auto& row : rows) {
      for (auto& field : row) field = random() % 3 == 0 ? RandomField(random) : "";
    }
    std::string header = "NS" + std::to_string(random() % 3) + ":DT0.00001:NT2:ST1";
    header.push_back(':');
    header.append(RandomField(random));
    testing::Session s(testing::Layer2D(header, rows));
    s.model.RadOn = random() % 2 ? 1 : 0;
    s.model.RadN = 1;
    s.model.RadCell = {{0, 0}, {1, static_cast<int32_t>(random() % 40) - 20}};
    s.model.RadF = {0, 1e-3f};
    s.model.SigmaRoot4 = 0.0154;
    if (RunSimulation(s.model, s.port)) {
      ++ran;
      RecallState(s.model, s.port);
      ContCommand(s.model, s.port);
    }
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace dravik
