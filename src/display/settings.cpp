/*
 * Translates the display selection held in the model into texts and list entries for a settings
 * form, and the form's answers back into the model. FillDisplayForm goes the first way, with its
 * lists from RoleList and ComponentList; ApplyDisplayChoice goes the other way and ends in
 * SelectQuantity. Both ways must keep the same numbering: a role entry is the slice number plus 2,
 * a quantity entry the quantity code minus 1.
 */
#include "display/settings.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>

#include "display/quantities.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// Entries of the role list before the slices.
constexpr int kRoleColumns = 0;
constexpr int kRoleRows = 1;
constexpr int kFirstSlice = 2;

// Names of the components of a vector quantity, two characters each.
constexpr std::string_view kComponentNames = " X Y Zd4";

bool HasComponents(int quantity) {
  switch (quantity) {
    case kVelocity:
    case kStdVelocity:
    case kConductiveStep:
    case kCellSize:
    case kGridCoordinate:
      return true;
    default:
      return false;
  }
}

// Needs j of at least 1. Dimension 2 takes the two characters from position 2, " Y"; dimension 5
// would start at 8, the end of the table, so its name is built from the number.
std::string ComponentName(int j) {
  const std::size_t at = static_cast<std::size_t>(2 * j - 2);
  if (at < kComponentNames.size()) return std::string(kComponentNames.substr(at, 2));
  std::string name(1, 'd');
  name.append(FormatWhole(j));
  return name;
}

float ReadSingle(const std::string& text) {
  return ToSingle(ReadNumber(text));
}

// Limits the read-back to columns that are on the form and in the structure, so that the "---" of
// an unused column is not parsed as a number.
int UsedColumns(const Model& m) {
  return m.nDim < kFormDimensions ? m.nDim : kFormDimensions;
}

}  // namespace

std::vector<std::string> QuantityList() {
  std::vector<std::string> list;
  for (int code = 1; code <= kQuantityCount; ++code) list.emplace_back(QuantityName(code));
  return list;
}

ListChoice ComponentList(const Model& m) {
  ListChoice list;
  if (HasComponents(m.DispQuantity)) {
    list.entries.emplace_back("Total");
    for (int j = 1; j <= m.nDim; ++j) list.entries.push_back(ComponentName(j));
  } else if (m.DispQuantity == kConcentration) {
    for (int k = 0; k <= m.nSpec; ++k) list.entries.push_back("Species " + FormatWhole(k + 1));
  }
  const int count = static_cast<int>(list.entries.size());
  // Entry numbers equal component numbers, entry 0 being the total or the species with index 0. A
  // DispComponent beyond the current list selects nothing.
  if (m.DispComponent >= 0 && m.DispComponent < count) list.selected = m.DispComponent;
  return list;
}

ListChoice RoleList(const Model& m, int d) {
  ListChoice list;
  // Must come before DimSize and DimSlice are indexed, since FillDisplayForm asks for all four
  // columns whatever nDim is.
  if (d < 1 || d > m.nDim) {
    list.entries.emplace_back(kUnusedDimension);
    list.selected = 0;
    return list;
  }
  list.entries.emplace_back("Columns");
  list.entries.emplace_back("Rows");
  // DimSlice is a 16-bit number, so slices beyond its range cannot be chosen.
  const int32_t size = std::min<int32_t>(m.DimSize[static_cast<std::size_t>(d)],
                                         std::numeric_limits<int16_t>::max() + 1);
  for (int32_t i = 0; i < size; ++i) list.entries.push_back("Slice " + FormatWhole(i));
  // DimSlice -2 gives entry 0 (columns), -1 gives entry 1 (rows) and slice 7 gives entry 9.
  const int64_t entry = static_cast<int64_t>(m.DimSlice[static_cast<std::size_t>(d)]) + kFirstSlice;
  if (entry >= 0 && entry < static_cast<int64_t>(list.entries.size())) {
    list.selected = static_cast<int>(entry);
  }
  return list;
}

DisplayForm FillDisplayForm(const Model& m) {
  DisplayForm form;
  form.minScale = FormatMessage(m.MinScale);
  form.maxScale = FormatMessage(m.MaxScale);
  for (int i = 0; i < kFormDimensions; ++i) {
    const int d = i + 1;
    DimensionControls& column = form.dimensions[static_cast<std::size_t>(i)];
    column.used = d <= m.nDim;
    column.role = RoleList(m, d);
    if (column.used) {
      column.zoom = FormatMessage(m.DimZoom[static_cast<std::size_t>(d)]);
      column.offset = FormatMessage(m.DimOffset[static_cast<std::size_t>(d)]);
    } else {
      column.zoom = kUnusedDimension;
      column.offset = kUnusedDimension;
    }
  }
  if (m.DispQuantity >= 1 && m.DispQuantity <= kQuantityCount) form.quantity = m.DispQuantity - 1;
  form.components = ComponentList(m);
  form.componentsVisible = !form.components.entries.empty();
  return form;
}

void SelectQuantity(Model& m, int entry) {
  if (entry < 0) return;
  m.DispQuantity = static_cast<int16_t>(entry + 1);
}

void ApplyDisplayChoice(Model& m, const DisplayChoice& choice) {
  m.MinScale = ReadSingle(choice.minScale);
  m.MaxScale = ReadSingle(choice.maxScale);
  for (int i = 0; i < UsedColumns(m); ++i) {
    const std::size_t d = static_cast<std::size_t>(i + 1);
    m.DimZoom[d] = ReadSingle(choice.zoom[static_cast<std::size_t>(i)]);
    m.DimOffset[d] = ReadSingle(choice.offset[static_cast<std::size_t>(i)]);
    const int role = choice.role[static_cast<std::size_t>(i)];
    if (role < 0) continue;
    // Entries from RoleList fit the 16 bits: the highest possible one, 32769, becomes slice 32767.
    m.DimSlice[d] = static_cast<int16_t>(role - kFirstSlice);
    // Dimensions run upwards and later ones overwrite: roles 0, 0, 1, 2 leave ColRowDim[0] at 2
    // and ColRowDim[1] at 3.
    if (role == kRoleColumns) m.ColRowDim[0] = static_cast<int16_t>(d);
    if (role == kRoleRows) m.ColRowDim[1] = static_cast<int16_t>(d);
  }
  if (choice.componentsVisible) m.DispComponent = static_cast<int16_t>(choice.component);
  SelectQuantity(m, choice.quantity);
}

}  // namespace dravik
