#include "engine/end_of_iteration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/run_log.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "io/stop_file.h"
#include "persistence/view_factors.h"
#include "support/current_dir.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/session.h"
#include "support/temp_dir.h"

namespace dravik {
namespace {

// A model run in a folder of its own, which is also the current directory (for "checkstop").
struct Session : testing::Session {
  explicit Session(const std::string& gmt) : testing::Session(gmt, "box.gmt") {}
  testing::CurrentDir here{dir.Path()};
};

// A three-dimensional box of 5 x 17 x 17 cells, large enough to hold the run log's probe cell.
std::string ProbeBox(const std::string& header) {
  std::string text = header + std::string(4, '\t') + "\r\n";
  const std::string closing = "L\t\t\t\t\r\n";
  text += closing;
  for (int layer = 0; layer < 17; ++layer) {
    for (int row = 0; row < 17; ++row)
      text += layer == 0 && row == 0 ? "PP102000\t\t\t\t\r\n" : "\t\t\t\t\r\n";
    text += closing;
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

TEST(RunLog, RecordsAtTheLogIntervalAndAtTheEnd) {
  Session s(ProbeBox("DT0.00001:NT25:LT10"));
  std::vector<int32_t> recorded;
  std::size_t lines = 0;
  s.port.onYield = [&] {
    const std::size_t now = Lines(s.dir.Read("box_log")).size();
    if (now != lines) recorded.push_back(s.model.IterCount);
    lines = now;
  };
  ASSERT_TRUE(RunSimulation(s.model, s.port));
  EXPECT_EQ(ProbeCell(s.model), 4 + 16 * 5 + 16 * 85 + 1);
  EXPECT_EQ(recorded, (std::vector<int32_t>{1, 11, 21, 25}));
  const std::vector<std::string> log = Lines(s.dir.Read("box_log"));
  ASSERT_EQ(log.size(), 4u);
  const std::string& last = log.back();
  ASSERT_NE(last.find(" \t"), std::string::npos);
  EXPECT_TRUE(last.front() == ' ' || last.front() == '-');
  EXPECT_EQ(last.back(), ' ');

  recorded.clear();
  ASSERT_TRUE(ContCommand(s.model, s.port));  // appended to the same log
  EXPECT_EQ(recorded, (std::vector<int32_t>{31, 41, 50}));
  EXPECT_EQ(Lines(s.dir.Read("box_log")).size(), 7u);

  ASSERT_TRUE(ReadGeometry(s.model, s.port, s.dir.Path(), "box.gmt"));
  ASSERT_TRUE(RunSimulation(s.model, s.port));  // a new import starts the log afresh
  EXPECT_EQ(Lines(s.dir.Read("box_log")).size(), 4u);
}

TEST(RunLog, AnUnwritableLogIsReportedOncePerRun) {
  Session s(ProbeBox("DT0.00001:NT3:LT1"));
  std::filesystem::create_directory(s.dir.File("box_log"));  // a folder where the log would go
  for (int run = 0; run < 2; ++run) {
    s.port.messages.clear();
    ASSERT_TRUE(ContCommand(s.model, s.port));
    ASSERT_EQ(s.port.messages.size(), 1u) << run << ": " << s.port.messages[0];
    // The first run fails to empty it, the second to append to it: one message each.
    const std::string expected =
        run == 0
            ? "The run log " + s.dir.File("box_log") + " could not be emptied"
            : "An error occured opening the file\r\n" + s.dir.File("box_log") + ": Is a directory";
    EXPECT_EQ(s.port.messages[0].rfind(expected, 0), 0u) << s.port.messages[0];
    EXPECT_TRUE(s.model.Outcome.saveFailed);
  }
}

TEST(RunLog, AModelWithoutProbeCellSaysSoOnce) {
  Session s(testing::Layer2D("DT0.00001:NT3:LT1", {{"", ""}, {"", ""}}));
  ASSERT_TRUE(RunSimulation(s.model, s.port));
  EXPECT_EQ(s.port.messages,
            std::vector<std::string>{
                "This model has no probe cell for the run log (it needs at least 5, 17 and 17 "
                "cells along three dimensions); no log records are written."});
  EXPECT_EQ(s.dir.Read("box_log"), "");
}

TEST(RunLog, TheProbeCellAndTheRecordNeedOnlyTheShapeAndTheNumbers) {
  // 6 x 17 x 18 cells: the probe (4, 16, 16) is cell 4 + 16 * 6 + 16 * 102 + 1.
  GridShape shape{3, {0, 6, 17, 18}, {0, 1, 6, 102, 1836}, 1836};
  EXPECT_EQ(ProbeCell(shape), 1733);
  shape.dimSize[2] = 16;
  EXPECT_EQ(ProbeCell(shape), 0);

  // Written beside a model that holds no cells at all.
  testing::TempDir dir;
  testing::RecordingPort port;
  Model names;
  names.DirPath = dir.Path();
  names.BaseName = "box";
  WriteLogRecord(names, port, LogSample{0.5f, 101325.5f});
  WriteLogRecord(names, port, LogSample{-0.25f, 0});
  EXPECT_EQ(dir.Read("box_log"), " .5 \t 101325.5 \r\n-.25 \t 0 \r\n");
  EXPECT_TRUE(port.messages.empty());
}

TEST(EndOfIteration, SavesAtTheSaveIntervalOnly) {
  Session s(testing::Layer2D("DT0.00001:NT7:ST3", {{"PP102000", ""}, {"", ""}}));
  std::set<std::string> saved;
  s.port.onYield = [&] {
    const std::vector<std::string> lines = Lines(s.dir.Read("box_state"));
    if (lines.size() > 1) saved.insert(lines[1]);
  };
  ASSERT_TRUE(RunSimulation(s.model, s.port));
  EXPECT_EQ(saved, (std::set<std::string>{" 3 ", " 6 "}));
}

TEST(EndOfIteration, DisplayAfterTheFirstIterationEveryIntervalAndAtTheEnd) {
  struct Case {
    const char* header;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"DT0.00001:NT5:UT25", {"1", "5"}},
      {"DT0.00001:NT7:UT3", {"1", "4", "7"}},
      {"DT0.00001:NT4:UT0", {"4"}},
      {"DT0.00001:NT4:UT-2", {"1", "3", "4"}},
  };
  for (const Case& c : cases) {
    Session s(testing::Layer2D(c.header, {{"PP102000", ""}, {"", ""}}));
    ASSERT_TRUE(RunSimulation(s.model, s.port));
    std::vector<std::string> shown;
    for (const std::string& text : s.port.status) {
      if (text.find_first_not_of("0123456789") == std::string::npos) shown.push_back(text);
    }
    EXPECT_EQ(shown, c.shown) << c.header;
  }
}

TEST(StopRequest, AOneInTheFileEndsTheRunAndIsReset) {
  Session s(testing::Layer2D("DT0.00001:NT-1", {{"PP102000", ""}, {"", ""}}));
  s.dir.Write("checkstop", "1\r\n");  // a request left from before is cleared by the set-up
  s.port.onYield = [&] {
    if (s.model.IterCount == 3 && s.dir.Read("checkstop") == " 0 \r\n") {
      s.dir.Write("checkstop", " 1 \r\n");
    }
  };
  ASSERT_TRUE(RunSimulation(s.model, s.port));
  EXPECT_EQ(s.model.IterCount, 3);
  EXPECT_EQ(s.port.exitDialogs, 1);
  EXPECT_TRUE(s.model.Outcome.stopRequested);
  EXPECT_EQ(s.dir.Read("checkstop"), " 0 \r\n");
}

TEST(StopRequest, OtherContentIsNoRequest) {
  testing::TempDir dir;
  testing::CurrentDir here(dir.Path());
  testing::RecordingPort port;
  Model m;
  for (const char* content : {" 0 \r\n", "2", "-1", "", "stop", "1.6"}) {
    dir.Write("checkstop", content);
    EXPECT_FALSE(PollStop(m, port)) << content;
    EXPECT_EQ(dir.Read("checkstop"), content);
  }
  std::filesystem::remove(dir.File("checkstop"));
  EXPECT_FALSE(PollStop(m, port));  // a missing file is no request either
  EXPECT_FALSE(m.Outcome.stopRequested);
  dir.Write("checkstop", "1,0");
  EXPECT_TRUE(PollStop(m, port));
  EXPECT_EQ(m.StopRun, 1);
  EXPECT_TRUE(m.Outcome.stopRequested);
  EXPECT_EQ(port.exitDialogs, 1);
  EXPECT_TRUE(port.messages.empty());
}

TEST(RadiationLinks, ALinkOutsideTheModelRefusesTheRun) {
  Session s(testing::Layer2D("DT0.00001:NT2", {{"", ""}, {"", ""}}));
  s.dir.Write("box_rad", "0 0 1 1 -4 1 1");
  ASSERT_TRUE(ImportViewFactors(s.model, s.port));
  ASSERT_TRUE(RunSimulation(s.model, s.port));

  s.dir.Write("three.gmt", testing::Row1D("DT0.00001:NT2", {"", "", ""}));
  ASSERT_TRUE(ReadGeometry(s.model, s.port, s.dir.Path(), "three.gmt"));
  s.port.messages.clear();
  EXPECT_FALSE(RunSimulation(s.model, s.port));
  EXPECT_EQ(s.port.messages,
            std::vector<std::string>{"Radiation link 1 joins cells 1 and -4, outside this "
                                     "model's cells 0 to 3. No run was started; import view "
                                     "factors that fit this model."});
}

}  // namespace
}  // namespace dravik
