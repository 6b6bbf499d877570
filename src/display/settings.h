// The rules of the display settings window without its widgets: what each control shows when the
// window opens, what the component list holds for a quantity, and how "OK" stores what the user
// left in the controls. The window itself (src/shell) only copies these texts and indices into
// its controls and back.
//
// The window has controls for four dimensions; in a structure with more, dimensions 5 and up keep
// their settings and are changed only by a new run set-up.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/model.h"

namespace dravik {

// Columns of per-dimension controls in the window.
inline constexpr int kFormDimensions = 4;

// What the window shows in a control of a column beyond the structure.
inline constexpr const char* kUnusedDimension = "---";

// A drop-down list: its entries and the selected one (-1 = none).
struct ListChoice {
  std::vector<std::string> entries;
  int selected = -1;
};

// The quantity list, filled once at program start: "Temperature" .. "VectorPlot", entry i being
// quantity code i + 1.
std::vector<std::string> QuantityList();

// The component list of the current DispQuantity, with DispComponent selected when it is one of
// its entries. Velocity, Std Velocity, X, dx and at list "Total" and one entry per dimension
// (" X", " Y", " Z", "d4", then "d5" and so on); Concentration lists "Species 1" ..
// "Species nSpec + 1"; every other quantity lists nothing, and the list is then hidden.
ListChoice ComponentList(const Model& m);

// The role list of dimension d: "Columns", "Rows", "Slice 0" .. "Slice DimSize(d) - 1", entry e
// standing for DimSlice(d) = e - 2, with the entry of DimSlice(d) selected (none when DimSlice
// lies outside the list). For a column beyond the structure, the one entry "---", selected.
ListChoice RoleList(const Model& m, int d);

// One column of per-dimension controls.
struct DimensionControls {
  std::string zoom;    // DimZoom(d), or "---"
  std::string offset;  // DimOffset(d), or "---"
  ListChoice role;
  bool used = false;  // the dimension exists; only used columns are read back by "OK"
};

// Everything the window shows when it opens.
struct DisplayForm {
  std::string minScale;
  std::string maxScale;
  std::array<DimensionControls, kFormDimensions> dimensions;
  int quantity = -1;  // selected entry of the quantity list; -1 = none
  ListChoice components;
  bool componentsVisible = false;
};

// The window's controls filled from the current display selection. Numbers are shown in the
// general format of text boxes (0.5, 1E-05).
DisplayForm FillDisplayForm(const Model& m);

// The controls as the user left them when "OK" is clicked.
struct DisplayChoice {
  std::string minScale;
  std::string maxScale;
  std::array<std::string, kFormDimensions> zoom;
  std::array<std::string, kFormDimensions> offset;
  std::array<int, kFormDimensions> role{-1, -1, -1, -1};  // selected entry of each role list
  bool componentsVisible = false;
  int component = -1;  // selected entry of the component list
  int quantity = -1;   // selected entry of the quantity list
};

// A choice in the quantity list, which takes effect at once: DispQuantity = entry + 1. No entry
// (-1) changes nothing.
void SelectQuantity(Model& m, int entry);

// "OK": stores the choice into the display selection.
//  - MinScale and MaxScale are the leading numbers of their texts (0 when there is none).
//  - For every dimension of the structure that has a column: DimZoom and DimOffset likewise, and
//    DimSlice = selected role entry - 2. The dimension with role "Columns" becomes ColRowDim(0)
//    and the one with "Rows" ColRowDim(1); when several have the same role the last one counts,
//    and a role that no dimension has leaves its ColRowDim entry as it was. A role list without a
//    selection leaves DimSlice as it was.
//  - While the component list is shown, DispComponent = its selected entry (-1 when none);
//    while it is hidden, DispComponent stays.
//  - DispQuantity = selected quantity entry + 1; without a selection it stays.
// Nothing is redrawn here.
void ApplyDisplayChoice(Model& m, const DisplayChoice& choice);

}  // namespace dravik
