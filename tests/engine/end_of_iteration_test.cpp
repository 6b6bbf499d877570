/*
 * Checks what a run does between iterations: it appends to the run log, saves the state, refreshes
 * the display and polls the stop file, and it refuses to start when a radiation link does not fit
 * the model. Most tests run a small model in a temporary folder and look at the files from the
 * port's onYield callback, which the engine calls while the run is under way, so they see at which
 * iteration a file changed. The log and stop functions are also called directly, with a bare Model
 * that only names the folder and base name.
 */
#include "engine/end_of_iteration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/run_log.h"
#include "engine/simulation.h"
#include "input/geometry_reader.h"
#include "input/run_setup.h"
#include "io/stop_file.h"
#include "persistence/view_factors.h"
#include "support/current_dir.h"
#include "support/faulty_file_ops.h"
#include "support/gmt_builder.h"
#include "support/recording_port.h"
#include "support/session.h"
#include "support/temp_dir.h"
#include "support/unreadable.h"

namespace dravik {
namespace {

// A model run in a folder of its own, which is also the current directory (for "checkstop").
struct Session : testing::Session {
  explicit Session(const std::string& gmt) : testing::Session(gmt, "box.gmt") {}
  // The folder belongs to the base class, so it exists before this member enters it and outlives
  // this member on destruction.
  testing::CurrentDir here{dir.Path()};
};

// A three-dimensional box of 5 x 17 x 17 cells, large enough to hold the run log's probe cell.
std::string ProbeBox(const std::string& header) {
  // Four tabs separate five columns. Every layer has 17 rows, and an "L" line stands before the
  // first layer and after each one.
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
  // Text after the last CRLF counts as a line, but a final CRLF adds no empty one: "a\r\nb" and
  // "a\r\nb\r\n" both give two lines. Without a further CRLF, end is npos and substr cuts the
  // oversized length to what is left.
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
  // An iteration is noted when the log's line count differs from the one at the previous yield.
  // The count lives outside the callback, so the continuation compares against the four lines
  // already there and does not report them as new.
  s.port.onYield = [&] {
    const std::size_t now = Lines(s.dir.Read("box_log")).size();
    if (now != lines) recorded.push_back(s.model.IterCount);
    lines = now;
  };
  ASSERT_TRUE(RunSimulation(s.model, s.port));
  // 4 + 80 + 1360 + 1 = 1445, which is 5 * 17 * 17: in the smallest box that has a probe cell, it
  // is the last cell.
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
  // The interval is counted from iteration 1 of the first run, not from where the continuation
  // starts at 25: hence 31 and 41, then 50 as the end.
  EXPECT_EQ(recorded, (std::vector<int32_t>{31, 41, 50}));
  EXPECT_EQ(Lines(s.dir.Read("box_log")).size(), 7u);

  ASSERT_TRUE(ReadGeometry(s.model, s.port, s.dir.Path(), "box.gmt"));
  ASSERT_TRUE(RunSimulation(s.model, s.port));  // a new import starts the log afresh
  EXPECT_EQ(Lines(s.dir.Read("box_log")).size(), 4u);
}

// A run log that cannot be written: the set-up cannot empty it, the records cannot be appended.
// Either is told once per run, the run goes on without waiting, and no other file is touched.
TEST(RunLog, AnUnwritableLogIsReportedOncePerRun) {
  // A file elsewhere, which a link in the log's place points to.
  testing::TempDir outside;
  const std::string earlier = "another program's file\r\n";
  outside.Write("elsewhere", earlier);
  const testing::MakeUnreadable link = [&](const std::string& path) {
    std::filesystem::create_symlink(outside.File("elsewhere"), path);
    return nullptr;
  };
  struct Case {
    const char* name;
    testing::MakeUnreadable make;
    const char* reason;
  };
  // The reasons are the system's texts for EISDIR, ENXIO and ELOOP. A FIFO that nobody reads gives
  // ENXIO only when opened for writing without blocking, and a link gives ELOOP here because the
  // open does not follow it.
  const Case cases[] = {
      {"directory", testing::MakeDirectory, "Is a directory"},
      {"FIFO", testing::MakeFifo, "No such device or address"},
      {"symbolic link", link, "Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(ProbeBox("DT0.00001:NT3:LT1"));
    const std::string path = s.dir.File("box_log");
    const auto kept = c.make(path);
    for (int run = 0; run < 2; ++run) {
      s.port.messages.clear();
      // On a freshly read model ContCommand does the set-up too, so run 0 meets the emptying; run
      // 1 continues from there and meets only the append.
      ASSERT_TRUE(ContCommand(s.model, s.port));
      // The first run fails to empty it, the second to append to it: one message each.
      const std::string expected =
          run == 0
              ? "The run log " + path + " could not be emptied: " + c.reason + ". The run goes on."
              : "An error occured opening the file\r\n" + path + ": " + c.reason;
      // Comparing the whole list also proves that a failed emptying is not followed by a second
      // message from the appends of the same run.
      EXPECT_EQ(s.port.messages, std::vector<std::string>{expected}) << run;
      EXPECT_TRUE(s.model.Outcome.saveFailed);
    }
    EXPECT_FALSE(testing::WaitedOn(kept)) << "an open waited on the FIFO";
    EXPECT_EQ(outside.Read("elsewhere"), earlier);
  }
}

// Each file call of the emptying and of an append fails in turn through the file seam: the log
// keeps what it held, and the user hears why.
TEST(RunLog, AFailedFileCallLeavesTheLogAsItWas) {
  using Step = FileFailure::Step;
  struct Case {
    const char* name;
    bool empty;  // the set-up's emptying, else an append
    Step step;
    int error;
    const char* message;  // after the path
  };
  const Case cases[] = {
      {"emptying, open", true, Step::kOpen, EACCES,
       " could not be emptied: Permission denied. The run goes on."},
      {"emptying, close", true, Step::kClose, EIO,
       " could not be emptied: Input/output error. The run goes on."},
      {"append, open", false, Step::kOpen, EACCES, ": Permission denied"},
      {"append, write", false, Step::kWrite, ENOSPC,
       " could not be written: No space left on device."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::RecordingPort port;
    Model m;
    m.DirPath = dir.Path();
    m.BaseName = "box";
    const std::string before = " .5 \t 101325.5 \r\n";
    dir.Write("box_log", before);
    const testing::FaultyFileOps ops(c.step, 1, c.error);
    if (c.empty) {
      EmptyRunLog(m, port, ops);
      EXPECT_TRUE(m.Notices.logUnwritable);
      // Only a failed open is held to the old text: a close can fail only once the file has been
      // opened for emptying, so nothing is asserted about the content then.
      if (c.step == Step::kOpen) {
        EXPECT_EQ(dir.Read("box_log"), before);
      }
    } else {
      WriteLogRecord(m, port, LogSample{-0.25f, 0}, ops);
      EXPECT_EQ(dir.Read("box_log"), before);
    }
    const std::string path = dir.File("box_log");
    // Three openings are possible: one for the emptying, whichever call failed, and separate ones
    // for an append that cannot open the file and one that cannot write to it.
    const std::string lead = c.empty ? "The run log " + path
                             : c.step == Step::kOpen
                                 ? "An error occured opening the file\r\n" + path
                                 : "The file " + path;
    EXPECT_EQ(port.messages, std::vector<std::string>{lead + c.message});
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
  // Index 16 along the second dimension needs at least 17 cells, so with 16 there is no probe cell
  // and the result is 0.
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
  // Each number starts with a space or a minus sign, drops the zero before the decimal point and
  // ends with a space; a tab separates the two. So 0.5 becomes " .5 " and -0.25 becomes "-.25 ".
  EXPECT_EQ(dir.Read("box_log"), " .5 \t 101325.5 \r\n-.25 \t 0 \r\n");
  EXPECT_TRUE(port.messages.empty());
}

TEST(EndOfIteration, SavesAtTheSaveIntervalOnly) {
  Session s(testing::Layer2D("DT0.00001:NT7:ST3", {{"PP102000", ""}, {"", ""}}));
  std::set<std::string> saved;
  s.port.onYield = [&] {
    const std::vector<std::string> lines = Lines(s.dir.Read("box_state"));
    // The second line of the state file holds the iteration count. A set is used because the same
    // saved state can be seen at several yields before the next save replaces it; the size check
    // skips yields before the first save.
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
  // Intervals count from iteration 1, so UT3 shows 1, 4 and 7, and 7 appears once although it is
  // also the end. UT0 leaves only the last iteration, and UT-2 acts like an interval of 2, with 4
  // added as the end.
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
      // Other status texts are mixed in with the iteration numbers, so only those without a
      // non-digit character are kept.
      if (text.find_first_not_of("0123456789") == std::string::npos) shown.push_back(text);
    }
    EXPECT_EQ(shown, c.shown) << c.header;
  }
}

TEST(StopRequest, AOneInTheFileEndsTheRunAndIsReset) {
  Session s(testing::Layer2D("DT0.00001:NT-1", {{"PP102000", ""}, {"", ""}}));
  s.dir.Write("checkstop", "1\r\n");  // a request left from before is cleared by the set-up
  s.port.onYield = [&] {
    // Waiting for " 0 " proves that the set-up cleared the old request. The new one is written
    // during a yield of iteration 3 and must be noticed before a fourth iteration, so the count
    // stays at 3.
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
  // The value must be exactly one: 1.6 is not cut down to 1. Content that is no request must also
  // stay in the file as it was, since only an accepted request resets it.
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
  // The port serves every poll in this test, so a count of one shows that the refused contents and
  // the missing file opened no dialog.
  EXPECT_EQ(port.exitDialogs, 1);
  EXPECT_TRUE(port.messages.empty());
}

TEST(RadiationLinks, ALinkOutsideTheModelRefusesTheRun) {
  Session s(testing::Layer2D("DT0.00001:NT2", {{"", ""}, {"", ""}}));
  // The link joins cells 1 and -4. The sign is ignored for the range check, so it fits this model
  // of 2 x 2 = 4 cells and the first run starts.
  s.dir.Write("box_rad", "0 0 1 1 -4 1 1");
  ASSERT_TRUE(ImportViewFactors(s.model, s.port));
  ASSERT_TRUE(RunSimulation(s.model, s.port));

  s.dir.Write("three.gmt", testing::Row1D("DT0.00001:NT2", {"", "", ""}));
  // Reading another geometry keeps the imported links. With three cells, 4 is now out of range,
  // and the check at the start of the next run finds it.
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
