#include "shell/shell.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop.h"
#include "shell/startup.h"
#include "support/gmt_builder.h"

namespace dravik {
namespace {

using testing::Desktop;
using testing::Layer2D;

// A 4 x 3 box with a hot cell and a pressure step; `header` gives its run parameters.
std::string Box(const std::string& header) {
  return Layer2D(header, {{"TT400", "", "", ""}, {"", "", "PP102000", ""}, {"", "", "", ""}});
}

// Pixels of the picture that are neither its background nor the picture box's frame colour.
int DrawnPixels(const QImage& image) {
  const QColor background(ImageSurface::kBackground.r, ImageSurface::kBackground.g,
                          ImageSurface::kBackground.b);
  int drawn = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) drawn += image.pixelColor(x, y) != background;
  }
  return drawn;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(Desktop, ImportThenRecalcRunsTheModelAndDrawsIt) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT3:DT0.00001"));
  d.dir.Write("notes.txt", "not a geometry");
  d.Start();
  EXPECT_TRUE(d.in().isVisible());
  EXPECT_EQ(d.in().File1->FileNames(), QStringList{"box.gmt"});

  d.Import("box.gmt");
  ASSERT_EQ(d.m().nDim, 2);
  EXPECT_EQ(d.m().GeomFile, "box.gmt");
  EXPECT_TRUE(d.in().Text1->toPlainText().contains("columns"));
  ASSERT_EQ(d.prompter->messages.size(), 1u);
  EXPECT_EQ(d.prompter->messages[0].rfind("You have defined the cell structure: ", 0), 0u);

  d.in().Command2->click();
  EXPECT_EQ(d.m().IterCount, 3);
  EXPECT_EQ(d.in().Text1->toPlainText(), "3");
  EXPECT_TRUE(d.out().isVisible());
  EXPECT_GT(DrawnPixels(d.out().Surface().Image()), 1000);
  // The picture box fills the output window's client area.
  EXPECT_EQ(d.out().Picture1->geometry(), d.out().rect());
  EXPECT_EQ(d.prompter->messages.size(), 1u);
}

TEST(Desktop, ContWithoutGeometryAndRecalcRightAfterImport) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT2:DT0.00001"));
  d.Start();
  d.in().Command5->click();
  EXPECT_EQ(d.prompter->messages, std::vector<std::string>{"load an input geometry first"});

  // Right after an import "Cont" starts afresh, as "Recalc" does.
  d.Import("box.gmt");
  d.in().Command5->click();
  EXPECT_EQ(d.m().IterCount, 2);
  d.in().Command5->click();
  EXPECT_EQ(d.m().IterCount, 4);
}

TEST(Desktop, DirectoryChangeListsTheGeometryFilesOfTheNewDirectory) {
  Desktop d;
  std::filesystem::create_directory(d.dir.File("models"));
  d.dir.Write("models/b.gmt", Box(""));
  d.dir.Write("models/a.GMT", Box(""));
  d.dir.Write("models/a.gmt_state", "");
  d.dir.Write("top.gmt", Box(""));
  d.Start();
  EXPECT_EQ(d.in().File1->FileNames(), QStringList{"top.gmt"});

  d.in().Dir1->SetPath(QString::fromStdString(d.dir.File("models")));
  EXPECT_EQ(d.in().File1->Path().toStdString(), d.dir.File("models"));
  EXPECT_EQ(d.in().File1->FileNames(), (QStringList{"a.GMT", "b.gmt"}));
  EXPECT_TRUE(d.in().File1->FileName().isEmpty());

  // The list offers the directories around the current one.
  QStringList entries;
  for (int i = 0; i < d.in().Dir1->count(); ++i) entries << d.in().Dir1->item(i)->text().trimmed();
  EXPECT_TRUE(entries.contains("models"));
  EXPECT_EQ(entries.indexOf("models"), d.in().Dir1->currentRow());
}

TEST(Desktop, DispThenOkStoresTheChoiceAndRedraws) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT1:DT0.00001"));
  d.Start();
  d.Import("box.gmt");
  d.in().Command2->click();

  d.in().Command4->click();
  DisplayWindow& dsp = d.dsp();
  ASSERT_TRUE(dsp.isVisible());
  EXPECT_EQ(d.m().StopRun, 1);
  EXPECT_EQ(dsp.mMinscale->text(), "600");
  EXPECT_EQ(dsp.mMaxScale->text(), "1000");
  EXPECT_EQ(dsp.Combo1->currentText(), "Temperature");
  EXPECT_TRUE(dsp.Dimen->isHidden());
  EXPECT_EQ(dsp.ComboSlice[0]->currentText(), "Columns");
  EXPECT_EQ(dsp.ComboSlice[1]->currentText(), "Rows");
  EXPECT_EQ(dsp.ComboSlice[1]->count(), 2 + 3);
  // A two-dimensional structure leaves the third and fourth columns unused.
  for (std::size_t i : {2u, 3u}) {
    EXPECT_EQ(dsp.zzoom[i]->text(), "---");
    EXPECT_EQ(dsp.Offset[i]->text(), "---");
    ASSERT_EQ(dsp.ComboSlice[i]->count(), 1);
    EXPECT_EQ(dsp.ComboSlice[i]->currentText(), "---");
  }

  // The quantity takes effect at once and brings its component list.
  dsp.Combo1->setCurrentIndex(1);
  EXPECT_EQ(d.m().DispQuantity, 2);
  EXPECT_FALSE(dsp.Dimen->isHidden());
  EXPECT_EQ(dsp.Dimen->count(), 3);
  dsp.Combo1->setCurrentIndex(3);
  EXPECT_EQ(d.m().DispQuantity, 4);
  EXPECT_TRUE(dsp.Dimen->isHidden());

  // "OK": the scale is stored and the pressures are drawn from a cleared picture.
  dsp.mMinscale->setText("101000");
  dsp.mMaxScale->setText("103000x");
  const int shown = d.out().Surface().ShowCount();
  dsp.Command1->click();
  EXPECT_FALSE(dsp.isVisible());
  EXPECT_EQ(d.m().MinScale, 101000.0f);
  EXPECT_EQ(d.m().MaxScale, 103000.0f);
  EXPECT_EQ(d.out().Surface().ShowCount(), shown + 1);
  const std::string table = d.dir.Read("box_out");
  EXPECT_NE(table.find(" 101300 "), std::string::npos) << table;
}

TEST(Desktop, DisplayWindowBeforeAnyGeometryDrawsNothing) {
  Desktop d;
  d.Start();
  d.in().Command4->click();
  DisplayWindow& dsp = d.dsp();
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(dsp.ComboSlice[i]->currentText(), "---");
  EXPECT_EQ(dsp.Combo1->currentIndex(), -1);

  // Its close box is refused.
  dsp.close();
  EXPECT_TRUE(dsp.isVisible());

  dsp.Combo1->setCurrentIndex(4);
  dsp.mMaxScale->setText("2");
  dsp.Command1->click();
  EXPECT_FALSE(dsp.isVisible());
  EXPECT_EQ(d.m().DispQuantity, 5);
  EXPECT_EQ(d.m().MaxScale, 2.0f);
  EXPECT_EQ(d.out().Surface().ShowCount(), 0);
  EXPECT_TRUE(d.prompter->messages.empty());
}

TEST(Desktop, CloseRequestShowsTheExitDialogAndPausesTheRunUntilCont) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT40:DT0.00001"));
  d.Start();
  d.Import("box.gmt");

  bool closedDuringRun = false;
  d.AtIteration(1, [&] {
    closedDuringRun = d.shell.Running();
    d.in().close();
  });
  d.in().Command2->click();
  EXPECT_TRUE(closedDuringRun);
  EXPECT_EQ(d.m().IterCount, 1);  // the run ended after the iteration of the close request
  EXPECT_TRUE(d.in().isVisible());
  ExitDialog* dialog = d.shell.DK_einde();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());

  // The dialog's close box does nothing; "Cancel/Pause" hides it.
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());
  dialog->Command3->click();
  EXPECT_FALSE(dialog->isVisible());

  // "Cont" resumes the paused run: NT more iterations counted from where it stopped.
  d.in().Command5->click();
  EXPECT_EQ(d.m().IterCount, 41);

  // Closing the output window while idle shows the same dialog again, and nothing else.
  d.out().close();
  EXPECT_EQ(d.shell.DK_einde(), dialog);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(d.out().isVisible());
  EXPECT_EQ(d.m().IterCount, 41);
  EXPECT_EQ(d.ends, 0);
}

TEST(Desktop, StopRequestFileBringsUpTheExitDialog) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT40:DT0.00001"));
  d.Start();
  d.Import("box.gmt");
  d.AtIteration(2, [&] { d.dir.Write("checkstop", "1\r\n"); });
  d.in().Command2->click();
  EXPECT_LE(d.m().IterCount, 3);
  ASSERT_NE(d.shell.DK_einde(), nullptr);
  EXPECT_TRUE(d.shell.DK_einde()->isVisible());
}

TEST(Desktop, CommandsThatRebuildTheModelWaitForTheRunAndKeepTheirOrder) {
  Desktop d;
  d.dir.Write("long.gmt", Box("NT1000:DT0.00001"));
  d.dir.Write("short.gmt", Layer2D("NT2:DT0.00001", {{"", "", ""}, {"", "", ""}}));
  d.Start();
  d.Import("long.gmt");

  // During the first iteration of the long run the user imports the short model, runs it and
  // clicks "Recalc" again, which still waits once; "import rad" is refused on the spot.
  std::vector<std::string> importedWhileRunning;
  d.prompter->onMessage = [&](const std::string& text) {
    if (text.rfind("You have defined", 0) == 0 && d.shell.Running()) {
      importedWhileRunning.push_back(text);
    }
  };
  d.AtIteration(1, [&] {
    d.in().File1->SelectFile("short.gmt");
    d.in().Command1->click();
    d.in().Command2->click();
    d.in().Command8->click();
    d.in().Command2->click();
    EXPECT_EQ(d.shell.Pending(), 2u);
    EXPECT_EQ(d.m().GeomFile, "long.gmt");
  });
  d.in().Command2->click();

  EXPECT_TRUE(importedWhileRunning.empty());
  EXPECT_EQ(d.shell.Pending(), 0u);
  EXPECT_EQ(d.m().GeomFile, "short.gmt");
  EXPECT_EQ(d.m().nCells, 6);
  EXPECT_EQ(d.m().IterCount, 2);  // "Recalc" started the short model afresh
  EXPECT_EQ(d.m().RadOn, 0);
  EXPECT_TRUE(Has(d.prompter->messages,
                  "The view factors cannot be imported while a run is going on; click import rad "
                  "again when it has stopped."));
}

// A double click as the window system delivers it: a click, then a double-click press and its
// release.
void FirstHalfOfADoubleClick(QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}
void SecondHalfOfADoubleClick(QPushButton* button) {
  QTest::mouseDClick(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton);
}

TEST(Desktop, DoubleClickOnRecalcStartsOneRunThatDispStops) {
  // Where the double click's first click went, and when its second half comes.
  enum class SecondHalf { kSameYield, kInTheQueuedRun, kInTheRunItStarted };
  struct Case {
    const char* name;
    SecondHalf second;
  };
  const Case cases[] = {
      {"both halves while a run goes on", SecondHalf::kSameYield},
      {"second half once the run it queued has started", SecondHalf::kInTheQueuedRun},
      {"first half starts the run from idle", SecondHalf::kInTheRunItStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    d.StartWith("long.gmt", Box("NT2000:DT0.00001"));
    QPushButton* recalc = d.in().Command2;

    // The run the double click starts gets "disp" in its fifth iteration; any further run is
    // ended at once.
    const bool fromIdle = c.second == SecondHalf::kInTheRunItStarted;
    const int doubleClickRun = fromIdle ? 1 : 2;
    const auto runsStarted = [&] { return d.shell.RunsStarted(); };
    d.When(
        [&] {
          if (runsStarted() == doubleClickRun && d.m().IterCount == 5 && !d.dsp().isVisible()) {
            d.in().Command4->click();
          }
          if (runsStarted() > doubleClickRun) d.m().StopRun = 1;
          return false;
        },
        [] {});
    if (fromIdle) {
      d.AtIteration(1, [&] { SecondHalfOfADoubleClick(recalc); });
      FirstHalfOfADoubleClick(recalc);
    } else {
      d.AtIteration(3, [&] {
        FirstHalfOfADoubleClick(recalc);
        EXPECT_EQ(d.shell.Pending(), 1u);
        if (c.second == SecondHalf::kSameYield) {
          SecondHalfOfADoubleClick(recalc);
          EXPECT_EQ(d.shell.Pending(), 1u);
        } else {
          d.When([&] { return runsStarted() == 2; }, [&] { SecondHalfOfADoubleClick(recalc); });
        }
      });
      d.in().Command2->click();
    }

    EXPECT_EQ(runsStarted(), doubleClickRun);
    EXPECT_EQ(d.m().IterCount, 5);  // "disp" ended the double click's run after its fifth
    EXPECT_EQ(d.shell.Pending(), 0u);
    EXPECT_TRUE(d.dsp().isVisible());
  }
}

TEST(Desktop, AStopClickedWhileARunWaitsEndsThatRunAfterItsFirstIteration) {
  // During the third iteration of a run the user clicks these, in this order, each at a later
  // yield than the one before, while the run is still finishing that iteration.
  struct Case {
    const char* name;
    std::vector<std::function<void(Desktop&)>> clicks;
    int iterations;   // of the run that waited
    bool exitDialog;  // a close request brought it up
  };
  const auto recalc = [](Desktop& d) { d.in().Command2->click(); };
  const auto doubleClickRecalc = [](Desktop& d) {
    FirstHalfOfADoubleClick(d.in().Command2);
    SecondHalfOfADoubleClick(d.in().Command2);
  };
  const auto disp = [](Desktop& d) { d.in().Command4->click(); };
  const auto closeIn = [](Desktop& d) { d.in().close(); };
  const auto closeOut = [](Desktop& d) { d.out().close(); };
  const Case cases[] = {
      {"Recalc, then disp", {recalc, disp}, 1, false},
      {"double click on Recalc, then disp", {doubleClickRecalc, disp}, 1, false},
      {"Recalc, then close the main window", {recalc, closeIn}, 1, true},
      {"Recalc, then close the output window", {recalc, closeOut}, 1, true},
      // A stop before the click, or a click again after it, asks for the whole run.
      {"disp, then Recalc", {disp, recalc}, 30, false},
      {"Recalc, disp, Recalc", {recalc, disp, recalc}, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    d.StartWith("box.gmt", Box("NT30:DT0.00001"));
    std::size_t clicked = 0;
    std::function<void()> clickNext = [&] {
      c.clicks[clicked++](d);
      if (clicked < c.clicks.size()) d.When([] { return true; }, clickNext);
    };
    d.AtIteration(3, [&] {
      EXPECT_EQ(d.m().IterCount, 3);
      clickNext();
    });
    d.in().Command2->click();

    EXPECT_EQ(clicked, c.clicks.size());
    EXPECT_EQ(d.m().IterCount, c.iterations);
    EXPECT_EQ(d.shell.Pending(), 0u);
    EXPECT_EQ(d.shell.DK_einde() != nullptr && d.shell.DK_einde()->isVisible(), c.exitDialog);
  }
}

TEST(Desktop, ARunStartedFromTheQueueEndsAfterOneIterationWhileMoreCommandsWait) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT30:DT0.00001"));
  d.Start();
  d.Import("box.gmt");
  d.AtIteration(2, [&] {
    d.in().Command2->click();
    d.in().Command5->click();
  });
  d.in().Command2->click();
  // "Recalc" ran one iteration, as "Cont" was waiting behind it; "Cont" then ran NT more.
  EXPECT_EQ(d.m().IterCount, 31);
}

TEST(Desktop, ImportKeepsTheRadiationLinksThatFitAndDropsThoseThatDoNot) {
  Desktop d;
  const auto model = [](std::size_t cols, std::size_t rows) {
    return Layer2D("NT2:DT0.00001",
                   std::vector<std::vector<std::string>>(rows, std::vector<std::string>(cols, "")));
  };
  d.dir.Write("big.gmt", model(6, 5));    // 30 cells
  d.dir.Write("mid.gmt", model(7, 4));    // 28 cells
  d.dir.Write("small.gmt", model(4, 3));  // 12 cells
  d.dir.Write("big_rad", "0 0 2\r\n2 26 .5 .5\r\n1 -3 1 1\r\n");
  d.Start();
  d.Import("big.gmt");
  d.in().Command8->click();
  ASSERT_EQ(d.m().RadN, 2);

  // A model that holds both links keeps them.
  d.prompter->messages.clear();
  d.Import("mid.gmt");
  EXPECT_EQ(d.prompter->messages.size(), 1u);  // the structure summary only
  EXPECT_EQ(d.m().RadN, 2);
  EXPECT_EQ(d.m().RadCell[1], (std::array<int32_t, 2>{2, 26}));

  // One that does not loses them, says so once, and runs.
  d.prompter->messages.clear();
  d.Import("small.gmt");
  ASSERT_EQ(d.prompter->messages.size(), 2u);
  EXPECT_EQ(d.prompter->messages[1],
            "The view factors imported before do not fit this model: link 1 joins cells 2 and "
            "26, outside its cells 0 to 12. They were dropped; use \"import rad\" to import view "
            "factors for this model.");
  EXPECT_EQ(d.m().RadN, 0);
  d.in().Command2->click();
  EXPECT_EQ(d.m().IterCount, 2);
  EXPECT_EQ(d.prompter->messages.size(), 2u);
}

TEST(Desktop, RecallDuringARunWaitsForItAndContContinuesTheRecalledState) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT5:DT0.00001"));
  d.Start();
  d.Import("box.gmt");
  d.in().Command2->click();
  d.in().Command6->click();  // "Save" after iteration 5
  ASSERT_TRUE(std::filesystem::exists(d.dir.File("box_state")));

  d.AtIteration(7, [&] {
    d.in().Command7->click();
    d.in().Command5->click();
  });
  d.in().Command5->click();
  // The continued run stopped after iteration 7, the recall loaded iteration 5, and "Cont" ran
  // NT more iterations from there.
  EXPECT_EQ(d.m().IterCount, 10);
}

// A model run from the directory models/, which is then removed, so that its save fails.
void RunInAGoneDirectory(Desktop& d) {
  std::filesystem::create_directory(d.dir.File("models"));
  d.dir.Write("models/box.gmt", Box("NT1:DT0.00001"));
  d.Start();
  d.in().Dir1->SetPath(QString::fromStdString(d.dir.File("models")));
  d.Import("box.gmt");
  d.in().Command2->click();
  std::filesystem::remove_all(d.dir.File("models"));
  d.prompter->messages.clear();
}

TEST(Desktop, SaveAndExitEndsTheProgramOnlyWhenTheStateIsSafe) {
  {
    Desktop d;
    d.Start();
    d.shell.ShowExitDialog();
    d.shell.DK_einde()->Command1->click();
    EXPECT_EQ(d.prompter->messages, std::vector<std::string>{"select an input geometery first"});
    EXPECT_EQ(d.ends, 1);
  }
  {
    Desktop d;
    RunInAGoneDirectory(d);

    d.shell.ShowExitDialog();
    d.shell.DK_einde()->Command1->click();
    EXPECT_EQ(d.prompter->messages.size(), 1u);
    EXPECT_EQ(d.ends, 0);
    EXPECT_TRUE(d.shell.DK_einde()->isVisible());

    std::filesystem::create_directory(d.dir.File("models"));
    d.shell.DK_einde()->Command1->click();
    EXPECT_TRUE(std::filesystem::exists(d.dir.File("models/box_state")));
    EXPECT_EQ(d.ends, 1);
  }
  {
    Desktop d;
    d.Start();
    d.shell.ShowExitDialog();
    d.shell.DK_einde()->Command2->click();
    EXPECT_EQ(d.ends, 1);
    EXPECT_TRUE(d.prompter->messages.empty());
  }
}

TEST(Desktop, AnEndRequestSavesOnlyASetUpModelAndNeverWaits) {
  // A good state of iteration 26 lies beside the model; `setUp` is what the user did before.
  struct Case {
    const char* name;
    std::function<void(Desktop&)> setUp;
    bool saved;
  };
  const Case cases[] = {
      {"no model", [](Desktop&) {}, false},
      {"a fresh import", [](Desktop& d) { d.Import("box.gmt"); }, false},
      {"an import and a run",
       [](Desktop& d) {
         d.Import("box.gmt");
         d.in().Command2->click();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    d.dir.Write("box.gmt", Box("NT2:DT0.00001"));
    {
      Desktop earlier;  // a session that ran to iteration 26 and saved
      earlier.dir.Write("box.gmt", Box("NT26:DT0.00001"));
      earlier.Start();
      earlier.Import("box.gmt");
      earlier.in().Command2->click();
      earlier.in().Command6->click();
      d.dir.Write("box_state", earlier.dir.Read("box_state"));
    }
    const std::string good = d.dir.Read("box_state");
    ASSERT_FALSE(good.empty());
    d.Start();
    c.setUp(d);
    d.prompter->messages.clear();

    d.shell.EndOnRequest();
    EXPECT_EQ(d.ends, 1);
    EXPECT_EQ(d.status, 0);
    EXPECT_TRUE(d.prompter->messages.empty());
    EXPECT_TRUE(d.prompter->notices.empty());
    const std::string state = d.dir.Read("box_state");
    EXPECT_EQ(state == good, !c.saved);  // the run's two iterations are not those of the 26
  }
}

TEST(Desktop, AnEndRequestWhoseSaveFailsStaysOpenAndASecondOneEndsWithoutSaving) {
  Desktop d;
  RunInAGoneDirectory(d);

  d.shell.EndOnRequest();
  EXPECT_EQ(d.ends, 0);
  EXPECT_TRUE(d.prompter->messages.empty());  // nothing waited for a click
  ASSERT_EQ(d.prompter->notices.size(), 2u);
  EXPECT_EQ(d.prompter->notices[0].rfind("An error occured opening the file\r\n", 0), 0u);
  EXPECT_EQ(d.prompter->notices[1],
            "Dravik stays open, as the state was not saved; a second signal ends it without "
            "saving.");

  std::filesystem::create_directory(d.dir.File("models"));
  d.shell.EndOnRequest();
  EXPECT_EQ(d.ends, 1);
  EXPECT_EQ(d.status, kEndedUnsaved);
  EXPECT_FALSE(std::filesystem::exists(d.dir.File("models/box_state")));
}

TEST(Desktop, ProgramNameChoosesBatchMode) {
  struct Case {
    const char* name;
    bool batch;
  };
  const Case cases[] = {{"dravik_", true},     {"dravik_.exe", true}, {"dravik", false},
                        {"dravik.exe", false}, {"dravik_x", false},   {"_", true},
                        {".dravik_", true},    {"my.run_.bin", true}, {"dravik_.", true}};
  for (const Case& c : cases) EXPECT_EQ(IsBatchProgramName(c.name), c.batch) << c.name;
}

TEST(Desktop, BatchStartRunsTheFirstGeometryFileBeforeShowingTheMainWindow) {
  Desktop d;
  d.dir.Write("b.gmt", Box("NT5:DT0.00001"));
  d.dir.Write("a.gmt", Box("NT3:DT0.00001"));
  bool mainWindowHidden = false;
  d.AtIteration(1, [&] { mainWindowHidden = !d.in().isVisible(); });
  d.Start("dravik_");

  EXPECT_TRUE(mainWindowHidden);
  EXPECT_EQ(d.m().BatchMode, 1);
  EXPECT_EQ(d.m().GeomFile, "a.gmt");
  EXPECT_EQ(d.in().File1->FileName(), "a.gmt");
  EXPECT_EQ(d.m().IterCount, 3);
  EXPECT_TRUE(d.prompter->messages.empty());  // no structure summary
  EXPECT_TRUE(d.in().isVisible());
}

TEST(Desktop, BatchStartWithoutGeometryFileSaysSoAndWaits) {
  Desktop d;
  d.Start("dravik_");
  ASSERT_EQ(d.prompter->messages.size(), 1u);
  EXPECT_EQ(d.prompter->messages[0],
            "There is no geometry file (*.gmt) in " + d.dir.Path() + " to run.");
  EXPECT_EQ(d.m().nDim, 0);
  EXPECT_TRUE(d.in().isVisible());

  Desktop idle;
  idle.dir.Write("a.gmt", Box("NT3:DT0.00001"));
  idle.Start("dravik");
  EXPECT_EQ(idle.m().BatchMode, 0);
  EXPECT_EQ(idle.m().nDim, 0);
  EXPECT_TRUE(idle.prompter->messages.empty());
}

TEST(Desktop, AModelGivenAtStartIsImportedFromItsOwnDirectory) {
  struct Case {
    const char* program;
    bool absolute;  // the model's path, else relative to the current directory
  };
  for (const Case c : {Case{"dravik", false}, Case{"dravik", true}, Case{"dravik_", false}}) {
    SCOPED_TRACE(std::string(c.program) + (c.absolute ? " absolute" : " relative"));
    Desktop d;
    d.dir.Write("a.gmt", Box("NT5:DT0.00001"));
    std::filesystem::create_directory(d.dir.File("models"));
    d.dir.Write("models/box.gmt", Box("NT3:DT0.00001"));
    d.Start(c.program, c.absolute ? d.dir.File("models/box.gmt") : "models/box.gmt");

    const bool batch = c.program == std::string("dravik_");
    EXPECT_TRUE(d.in().isVisible());
    EXPECT_EQ(d.in().Dir1->Path().toStdString(), d.dir.File("models"));
    EXPECT_EQ(d.in().File1->FileName(), "box.gmt");
    EXPECT_EQ(d.m().DirPath, d.dir.File("models"));
    EXPECT_EQ(d.m().GeomFile, "box.gmt");
    EXPECT_EQ(d.m().nDim, 2);
    // As "import geometry": the structure summary, and no run; a batch start runs it at once.
    EXPECT_EQ(d.m().IterCount, batch ? 3 : 0);
    ASSERT_EQ(d.prompter->messages.size(), batch ? 0u : 1u);
    if (!batch) {
      EXPECT_EQ(d.prompter->messages[0].rfind("You have defined the cell structure: ", 0), 0u);
    }
  }
}

TEST(Desktop, AModelGivenAtStartThatCannotBeImportedGetsTheImportsMessage) {
  struct Case {
    const char* program;
    const char* model;
    const char* listed;  // the directory Dir1 then shows, under the test's directory
  };
  const Case cases[] = {{"dravik", "models/missing.gmt", "models"},
                        {"dravik_", "models/missing.gmt", "models"},
                        {"dravik", "nowhere/box.gmt", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.model);
    Desktop d;
    d.dir.Write("a.gmt", Box("NT5:DT0.00001"));
    std::filesystem::create_directory(d.dir.File("models"));
    d.Start(c.program, c.model);

    EXPECT_TRUE(d.in().isVisible());
    EXPECT_EQ(d.in().Dir1->Path().toStdString(),
              *c.listed != '\0' ? d.dir.File(c.listed) : d.dir.Path());
    EXPECT_EQ(d.m().nDim, 0);
    EXPECT_EQ(d.m().IterCount, 0);  // not a.gmt either
    ASSERT_EQ(d.prompter->messages.size(), 1u);
    const std::string opened = "The geometry file " + d.dir.File(c.model) + " could not be opened";
    EXPECT_EQ(d.prompter->messages[0].rfind(opened, 0), 0u) << d.prompter->messages[0];
  }
}

TEST(Desktop, ResizingTheOutputWindowClearsThePicture) {
  Desktop d;
  d.dir.Write("box.gmt", Box("NT1:DT0.00001"));
  d.Start();
  d.Import("box.gmt");
  d.in().Command2->click();
  ASSERT_GT(DrawnPixels(d.out().Surface().Image()), 0);

  d.out().resize(d.out().width() + 40, d.out().height() - 30);
  QCoreApplication::processEvents();
  EXPECT_EQ(DrawnPixels(d.out().Surface().Image()), 0);
  EXPECT_EQ(d.out().Surface().ClientWidth(), static_cast<float>(d.out().width()));

  // The next drawing fits the picture to the new size.
  d.in().Command5->click();
  EXPECT_EQ(d.out().Picture1->geometry(), d.out().rect());
  EXPECT_GT(DrawnPixels(d.out().Surface().Image()), 0);
}

}  // namespace
}  // namespace dravik
