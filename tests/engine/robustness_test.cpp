// Whatever a geometry file's definitions say, importing it, setting it up and running it never
// crashes or reads outside the model: the set-up refuses what it cannot compute, and what it
// accepts runs (possibly into a negative density, which stops the run with its message).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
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

constexpr int32_t kNT = 2;
constexpr std::string_view kNegativeDensity = "Stopped because of negative density in point ";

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
    std::string header =
        "NS" + std::to_string(random() % 3) + ":DT0.00001:NT" + std::to_string(kNT) + ":ST1";
    header.push_back(':');
    header.append(RandomField(random));
    testing::Session s(testing::Layer2D(header, rows));
    s.model.RadOn = random() % 2 ? 1 : 0;
    s.model.RadN = 1;
    s.model.RadCell = {{0, 0}, {1, static_cast<int32_t>(random() % 40) - 20}};
    s.model.RadF = {0, 1e-3f};
    s.model.SigmaRoot4 = 0.0154;
    // A refused set-up says why in one message. A run that starts goes its NT iterations, or
    // stops early on a negative density and says so; besides that it may only say once that the
    // display cannot draw this structure's slice.
    const auto checkRun = [&](const char* what, auto&& command) {
      SCOPED_TRACE(::testing::Message() << "round " << round << ", " << what);
      const std::size_t before = s.port.messages.size();
      const int32_t start = s.model.IterCount;
      const bool started = command();
      const std::vector<std::string> told(
          s.port.messages.begin() + static_cast<std::ptrdiff_t>(before), s.port.messages.end());
      if (!started) {
        EXPECT_EQ(told.size(), 1u);
        return false;
      }
      int negative = 0;
      int notDrawn = 0;
      for (const std::string& message : told) {
        if (message.rfind(kNegativeDensity, 0) == 0) {
          ++negative;
        } else if (message.rfind("Nothing drawn: ", 0) == 0) {
          ++notDrawn;
        } else {
          ADD_FAILURE() << "the run said: " << message;
        }
      }
      EXPECT_LE(notDrawn, 1);
      EXPECT_LE(s.model.IterCount, start + kNT);
      if (negative == 0) {
        EXPECT_EQ(s.model.IterCount, start + kNT);
      }
      return true;
    };
    if (checkRun("fresh run", [&] { return RunSimulation(s.model, s.port); })) {
      ++ran;
      RecallState(s.model, s.port);
      checkRun("continuation", [&] { return ContCommand(s.model, s.port); });
    }
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace dravik
