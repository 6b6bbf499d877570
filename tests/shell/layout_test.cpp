// The windows as laid out: captions, client sizes, positions, background colours, the captions
// and places of their controls, and the tab order of the display settings.
#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <string>
#include <vector>

#include "desktop.h"
#include "shell/twips.h"

namespace dravik {
namespace {

using testing::Desktop;

// A twip is 1/1440 inch, so a pixel count is twips times dots per inch divided by 1440, rounded to
// the nearest pixel: 855 twips at 96 dots per inch give 57. X uses the first resolution and Y the
// second, which the unequal pair 120 and 144 tells apart.
TEST(Layout, TwipsBecomePixelsAtTheScreensResolution) {
  const Twips normal(96, 96);
  EXPECT_EQ(normal.X(1440), 96);
  EXPECT_EQ(normal.X(855), 57);
  EXPECT_EQ(normal.Y(495), 33);
  const Twips large(120, 144);
  EXPECT_EQ(large.X(855), 71);  // 71.25
  EXPECT_EQ(large.Y(495), 50);  // 49.5 rounds up
  // Position and size are both converted: 240 and 1335 twips across become 20 and 111 (111.25),
  // 120 and 495 down become 12 and 50 (49.5).
  EXPECT_EQ(large.Rect(240, 120, 1335, 495), QRect(20, 12, 111, 50));
}

// The offscreen screen has 96 dots per inch, 15 twips to the pixel, so every size below is the
// twips of the layout divided by 15.
class WindowLayout : public ::testing::Test {
 protected:
  // A failed assertion or a skip in SetUp also keeps the test body from running, so no pixel is
  // compared on a screen of another resolution.
  void SetUp() override {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    if (screen->logicalDotsPerInchX() != 96 || screen->logicalDotsPerInchY() != 96) {
      GTEST_SKIP() << "the expected pixels are for a screen of 96 dots per inch";
    }
    d.Start();
    // The tests dereference DK_einde(), so the dialog has to be brought up before they run.
    d.shell.ShowExitDialog();
  }
  Desktop d;
};

// Reads the colour from the palette, not from painted pixels, which is why the tests check
// autoFillBackground() beside it.
QColor Background(const QWidget& w) {
  return w.palette().color(QPalette::Window);
}

TEST_F(WindowLayout, WindowsHaveTheirCaptionsSizesPlacesAndColours) {
  EXPECT_EQ(d.in().windowTitle(), "Commands");
  EXPECT_EQ(d.in().size(), QSize(176, 358));
  EXPECT_EQ(d.in().pos(), QPoint(18, 30));

  EXPECT_EQ(d.out().windowTitle(), "Dravik");
  EXPECT_EQ(d.out().size(), QSize(568, 690));
  EXPECT_EQ(d.out().pos(), QPoint(440, 51));
  EXPECT_EQ(Background(d.out()), QColor(255, 192, 255));
  EXPECT_TRUE(d.out().autoFillBackground());
  // This is the place before anything is drawn. A run fits the box to the window's client area, so
  // the check needs a desktop that has not run a model.
  EXPECT_EQ(d.out().Picture1->geometry(), QRect(16, 16, 657, 457));

  EXPECT_EQ(d.dsp().windowTitle(), "Display");
  EXPECT_EQ(d.dsp().size(), QSize(386, 209));

  ExitDialog& exit = *d.shell.DK_einde();
  EXPECT_EQ(exit.windowTitle(), "You Called?");
  EXPECT_EQ(exit.size(), QSize(185, 138));
  EXPECT_EQ(Background(exit), QColor(192, 255, 192));
  EXPECT_TRUE(exit.autoFillBackground());
}

TEST_F(WindowLayout, ButtonsCarryTheirCaptionsInTheirPlaces) {
  // Places are x, y, width and height in pixels within the window. Neighbours share an edge pixel:
  // "Recalc" covers x = 0 to 56 and "Cont" starts at 56.
  struct Case {
    QPushButton* button;
    const char* caption;
    QRect place;
  };
  ExitDialog& exit = *d.shell.DK_einde();
  const Case cases[] = {
      {d.in().Command1, "import geometry", {0, 0, 113, 33}},
      {d.in().Command2, "Recalc", {0, 32, 57, 33}},
      {d.in().Command5, "Cont", {56, 32, 57, 33}},
      {d.in().Command4, "disp", {0, 64, 57, 33}},
      {d.in().Command8, "import rad", {56, 64, 57, 33}},
      {d.in().Command6, "Save", {0, 328, 49, 25}},
      {d.in().Command7, "Recall", {48, 328, 49, 25}},
      {d.dsp().Command1, "OK", {328, 184, 57, 25}},
      {d.dsp().Command2, "ToFile", {280, 112, 89, 25}},
      {d.dsp().Command3, "Title", {280, 136, 89, 25}},
      {d.dsp().Command4, "Spectrum", {8, 176, 89, 25}},
      {exit.Command1, "Save and Exit", {16, 8, 89, 33}},
      {exit.Command2, "EXIT (no save)", {16, 48, 89, 33}},
      {exit.Command3, "Cancel/Pause", {16, 88, 89, 33}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.button->text(), c.caption);
    // The caption is added to the failure text because a rectangle alone would not tell which
    // button is misplaced.
    EXPECT_EQ(c.button->geometry(), c.place) << c.caption;
  }
  EXPECT_EQ(d.in().Text1->geometry(), QRect(0, 96, 113, 57));
  EXPECT_EQ(d.in().Dir1->geometry(), QRect(0, 160, 145, 66));
  EXPECT_EQ(d.in().File1->geometry(), QRect(0, 240, 145, 84));
  EXPECT_TRUE(d.in().Text1->toPlainText().isEmpty());
}

TEST_F(WindowLayout, DisplaySettingsControlsAndTabOrder) {
  DisplayWindow& w = d.dsp();
  const std::vector<std::pair<QLabel*, const char*>> labels = {
      {w.DimensionLabels[0], "X"},  {w.DimensionLabels[1], "Y"}, {w.DimensionLabels[2], "Z"},
      {w.DimensionLabels[3], "d4"}, {w.Label6, "Zoom"},          {w.Label4, "Offset"},
      {w.Label10, "Slice"},         {w.Label1, "Minscale"},      {w.Label2, "MaxScale"}};
  for (const auto& [label, caption] : labels) EXPECT_EQ(label->text(), caption);
  for (int i = 0; i < 4; ++i) {
    // The four columns start at 48, 128, 208 and 288: 720 / 15 = 48, then 1200 / 15 = 80 further
    // for each. Both divide evenly, so no rounding is involved.
    const int left = (720 + 1200 * i) / 15;
    EXPECT_EQ(w.zzoom[static_cast<std::size_t>(i)]->geometry(), QRect(left, 16, 73, 25));
    EXPECT_EQ(w.Offset[static_cast<std::size_t>(i)]->geometry(), QRect(left, 48, 73, 25));
    EXPECT_EQ(w.ComboSlice[static_cast<std::size_t>(i)]->geometry(), QRect(left, 80, 73, 21));
  }
  EXPECT_EQ(w.Combo1->geometry(), QRect(8, 112, 129, 21));
  EXPECT_EQ(w.Dimen->geometry(), QRect(56, 144, 81, 21));
  EXPECT_EQ(w.mMinscale->geometry(), QRect(200, 136, 73, 25));
  EXPECT_EQ(w.mMaxScale->geometry(), QRect(200, 168, 73, 25));

  // The order matters as much as the texts, since the model's DispQuantity is the list index plus
  // one: "Velocity" at index 1 selects 2, "VectorPlot" at index 10 selects 11.
  QStringList quantities;
  for (int i = 0; i < w.Combo1->count(); ++i) quantities << w.Combo1->itemText(i);
  EXPECT_EQ(quantities,
            (QStringList{"Temperature", "Velocity", "Std Velocity", "Pressure", "Density",
                         "Concentration", "X", "dx", "dh", "at", "VectorPlot"}));

  const std::vector<QWidget*> expected = {
      w.mMinscale,     w.mMaxScale,     w.Command1,  w.Combo1,        w.Command2,
      w.Command3,      w.zzoom[0],      w.Offset[0], w.ComboSlice[0], w.ComboSlice[1],
      w.ComboSlice[2], w.ComboSlice[3], w.Dimen,     w.zzoom[1],      w.zzoom[2],
      w.zzoom[3],      w.Offset[1],     w.Offset[2], w.Offset[3],     w.Command4};
  std::vector<QWidget*> order;
  QWidget* next = w.mMinscale;
  // The focus chain is a ring, so the walk ends on returning to its first widget. The test comes
  // after the step because the walk starts on that widget. The cap of 40, twice the 20 controls
  // expected, ends the walk if the tab stops never lead back.
  do {
    // Tests the tab bit alone, as policies such as Qt::StrongFocus combine it with others. Labels,
    // which take no focus by default, drop out here.
    if (next->focusPolicy() & Qt::TabFocus) order.push_back(next);
    next = next->nextInFocusChain();
  } while (next != w.mMinscale && order.size() < 40);
  // The chain also passes the window itself and the inner parts of controls; keep the controls.
  std::erase_if(order, [&](QWidget* x) {
    return std::find(expected.begin(), expected.end(), x) == expected.end();
  });
  // A control that has left the chain or no longer accepts Tab makes the list shorter and fails
  // here, just as a changed order does.
  EXPECT_EQ(order, expected);
}

}  // namespace
}  // namespace dravik
