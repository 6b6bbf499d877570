/*
 * Lays out the display settings and carries them between the controls and two plain structures.
 * Fill writes a DisplayForm into the controls, and Choice reads them back as text and list indices
 * without checking or converting anything. Programmatic changes to the lists are made with their
 * signals blocked, so onQuantity hears only of changes made outside these fill methods.
 * SetQuantityList has to run before Fill, which sets only the index of the quantity list.
 */
#include "shell/display_window.h"

#include <QCloseEvent>
#include <QSignalBlocker>
#include <algorithm>

#include "shell/qt_text.h"
#include "shell/window_style.h"

namespace dravik {
namespace {

// Left edge of the controls of dimension column i.
int ColumnLeft(int i) {
  // The four columns start at 720, 1920, 3120 and 4320; with boxes 1095 wide this leaves a gap of
  // 105 between them.
  return 720 + 1200 * i;
}

// Clearing, adding the first entry and setting the index can each emit currentIndexChanged, so the
// signals stay blocked until the list is complete. A selected index of -1 leaves the list without
// a choice.
void FillList(QComboBox& box, const ListChoice& list) {
  const QSignalBlocker quiet(box);
  box.clear();
  for (const std::string& entry : list.entries) box.addItem(ToQString(entry));
  box.setCurrentIndex(list.selected);
}

}  // namespace

DisplayWindow::DisplayWindow(const Twips& twips) {
  setWindowTitle(QStringLiteral("Display"));
  SetWindowFont(*this);
  setFixedSize(twips.Size(5790, 3135));

  const auto label = [&](const char* caption, int left, int top, int width, int height) {
    auto* l = new QLabel(QString::fromLatin1(caption), this);
    QRect place = twips.Rect(left, top, width, height);
    // A label grows to the right when the font needs more room than the layout gives.
    place.setWidth(std::max(place.width(), l->sizeHint().width()));
    l->setGeometry(place);
    return l;
  };
  const auto textBox = [&](int left, int top, int width, int height) {
    auto* t = new QLineEdit(this);
    t->setGeometry(twips.Rect(left, top, width, height));
    return t;
  };
  const auto list = [&](int left, int top, int width, int height) {
    auto* c = new QComboBox(this);
    c->setGeometry(twips.Rect(left, top, width, height));
    return c;
  };
  const auto button = [&](const char* caption, int left, int top, int width, int height) {
    return AddButton(*this, twips, caption, left, top, width, height);
  };

  const char* headings[kFormDimensions] = {"X", "Y", "Z", "d4"};
  // The headings have their own positions and do not follow ColumnLeft: \"X\" at 1320 stands over
  // the box that runs from 720 to 1815. Moving a column means changing both.
  const int headingLeft[kFormDimensions] = {1320, 2400, 3600, 4800};
  for (int i = 0; i < kFormDimensions; ++i) {
    DimensionLabels[static_cast<std::size_t>(i)] = label(headings[i], headingLeft[i], 0, 375, 195);
  }
  Label6 = label("Zoom", 240, 360, 405, 195);
  Label4 = label("Offset", 240, 840, 420, 195);
  Label10 = label("Slice", 240, 1200, 345, 195);
  for (std::size_t i = 0; i < kFormDimensions; ++i) {
    const int left = ColumnLeft(static_cast<int>(i));
    zzoom[i] = textBox(left, 240, 1095, 375);
    Offset[i] = textBox(left, 720, 1095, 375);
    ComboSlice[i] = list(left, 1200, 1095, 315);
  }
  Combo1 = list(120, 1680, 1935, 315);
  Dimen = list(840, 2160, 1215, 315);
  Label1 = label("Minscale", 2280, 2160, 630, 195);
  mMinscale = textBox(3000, 2040, 1095, 375);
  Label2 = label("MaxScale", 2280, 2640, 705, 195);
  mMaxScale = textBox(3000, 2520, 1095, 375);
  Command2 = button("ToFile", 4200, 1680, 1335, 375);
  Command3 = button("Title", 4200, 2040, 1335, 375);
  Command4 = button("Spectrum", 120, 2640, 1335, 375);
  Command1 = button("OK", 4920, 2760, 855, 375);

  // Labels take no focus, so the tab order runs through the other controls only.
  QWidget* order[] = {mMinscale,     mMaxScale,     Command1,  Combo1,        Command2,
                      Command3,      zzoom[0],      Offset[0], ComboSlice[0], ComboSlice[1],
                      ComboSlice[2], ComboSlice[3], Dimen,     zzoom[1],      zzoom[2],
                      zzoom[3],      Offset[1],     Offset[2], Offset[3],     Command4};
  // Each call links one neighbouring pair, so the 20 controls need 19 calls, and the loop stops
  // one short of the end.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

  // The callback is looked up at each change, so it can be set or replaced after construction.
  connect(Combo1, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (onQuantity) onQuantity(index);
  });
}

void DisplayWindow::SetQuantityList(const std::vector<std::string>& entries) {
  // The index -1 leaves no quantity chosen until Fill selects one.
  FillList(*Combo1, ListChoice{entries, -1});
}

void DisplayWindow::Fill(const DisplayForm& form) {
  mMinscale->setText(ToQString(form.minScale));
  mMaxScale->setText(ToQString(form.maxScale));
  for (std::size_t i = 0; i < kFormDimensions; ++i) {
    const DimensionControls& column = form.dimensions[i];
    zzoom[i]->setText(ToQString(column.zoom));
    Offset[i]->setText(ToQString(column.offset));
    FillList(*ComboSlice[i], column.role);
  }
  {
    // Without the block, showing the current quantity would call onQuantity as if the user had
    // picked it.
    const QSignalBlocker quiet(Combo1);
    Combo1->setCurrentIndex(form.quantity);
  }
  FillComponents(form.components);
}

void DisplayWindow::FillComponents(const ListChoice& list) {
  FillList(*Dimen, list);
  // The visibility set here is also data: Choice reports it as componentsVisible.
  Dimen->setVisible(!list.entries.empty());
}

DisplayChoice DisplayWindow::Choice() const {
  DisplayChoice choice;
  choice.minScale = ToStdString(mMinscale->text());
  choice.maxScale = ToStdString(mMaxScale->text());
  for (std::size_t i = 0; i < kFormDimensions; ++i) {
    choice.zoom[i] = ToStdString(zzoom[i]->text());
    choice.offset[i] = ToStdString(Offset[i]->text());
    // A list without a selection gives -1 here, as do the component and quantity lists below.
    choice.role[i] = ComboSlice[i]->currentIndex();
  }
  // The list's own hidden flag is asked because isVisible would also be false whenever the window
  // itself is not shown.
  choice.componentsVisible = !Dimen->isHidden();
  choice.component = Dimen->currentIndex();
  choice.quantity = Combo1->currentIndex();
  return choice;
}

void DisplayWindow::closeEvent(QCloseEvent* event) {
  // An accepted close event would hide the window; ignoring it leaves the window as it is.
  event->ignore();
}

}  // namespace dravik
