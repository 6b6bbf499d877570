// The display settings window DK_dsp, "Display": the quantity and its component, the two ends of
// the colour scale, and per dimension its role (columns, rows or a fixed slice), zoom and offset.
// It shows a DisplayForm and hands back a DisplayChoice; the rules behind both are in
// display/settings.h, the connection to the model in the shell.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "display/settings.h"
#include "shell/twips.h"

namespace dravik {

class DisplayWindow final : public QWidget {
 public:
  explicit DisplayWindow(const Twips& twips);

  // Fills the quantity list (Combo1).
  void SetQuantityList(const std::vector<std::string>& entries);
  // Fills every control from `form`, without reporting the quantity as a new choice.
  void Fill(const DisplayForm& form);
  // Refills the component list (Dimen) and shows it, or hides it when it is empty.
  void FillComponents(const ListChoice& list);
  // The controls as they are now.
  DisplayChoice Choice() const;

  std::array<QLabel*, kFormDimensions> DimensionLabels;  // Label7, Label5, Label8, Label9
  QLabel* Label6;                                        // "Zoom"
  QLabel* Label4;                                        // "Offset"
  QLabel* Label10;                                       // "Slice"
  QLabel* Label1;                                        // "Minscale"
  QLabel* Label2;                                        // "MaxScale"
  std::array<QLineEdit*, kFormDimensions> zzoom;
  std::array<QLineEdit*, kFormDimensions> Offset;
  std::array<QComboBox*, kFormDimensions> ComboSlice;
  QComboBox* Combo1;  // quantity
  QComboBox* Dimen;   // component
  QLineEdit* mMinscale;
  QLineEdit* mMaxScale;
  QPushButton* Command1;  // "OK"
  QPushButton* Command2;  // "ToFile"
  QPushButton* Command3;  // "Title"
  QPushButton* Command4;  // "Spectrum"

  // The user (or Fill's caller) chose entry `index` of the quantity list.
  std::function<void(int index)> onQuantity;

 protected:
  // Refused: only "OK" hides the window.
  void closeEvent(QCloseEvent* event) override;
};

}  // namespace dravik
