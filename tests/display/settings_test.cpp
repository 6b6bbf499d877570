/*
 * Checks how the display settings travel between a Model and a dialog. FillDisplayForm turns the
 * model into texts and list selections, Untouched copies those into a DisplayChoice, a test may
 * edit that copy, and ApplyDisplayChoice writes it back to the model. The expectations pin the
 * numbering on both sides: form columns and list entries count from 0, while dimensions and
 * quantity codes in the model count from 1. A selection of -1 means that no entry is selected.
 */
#include "display/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/set_up_model.h"

namespace dravik {
namespace {

using Entries = std::vector<std::string>;

// The controls as "OK" would find them right after the window opened.
DisplayChoice Untouched(const DisplayForm& form) {
  DisplayChoice choice;
  choice.minScale = form.minScale;
  choice.maxScale = form.maxScale;
  for (int i = 0; i < kFormDimensions; ++i) {
    const DimensionControls& column = form.dimensions[static_cast<std::size_t>(i)];
    choice.zoom[static_cast<std::size_t>(i)] = column.zoom;
    choice.offset[static_cast<std::size_t>(i)] = column.offset;
    // Only the selected index is carried over, not the entries, so a choice has meaning only
    // together with the lists of the form it came from.
    choice.role[static_cast<std::size_t>(i)] = column.role.selected;
  }
  choice.componentsVisible = form.componentsVisible;
  choice.component = form.components.selected;
  choice.quantity = form.quantity;
  return choice;
}

// The position in this list plus one is the code kept in DispQuantity: "Pressure" is entry 3 and
// code 4. Moving an entry would therefore change what a stored code selects.
TEST(DisplaySettings, QuantityListNamesTheElevenQuantitiesInCodeOrder) {
  EXPECT_EQ(QuantityList(),
            (Entries{"Temperature", "Velocity", "Std Velocity", "Pressure", "Density",
                     "Concentration", "X", "dx", "dh", "at", "VectorPlot"}));
}

TEST(DisplaySettings, FormBeforeAnyGeometryShowsDashesAndOkStoresOnlyScalesAndQuantity) {
  Model m;
  const DisplayForm form = FillDisplayForm(m);
  for (const DimensionControls& column : form.dimensions) {
    EXPECT_FALSE(column.used);
    EXPECT_EQ(column.zoom, "---");
    EXPECT_EQ(column.offset, "---");
    EXPECT_EQ(column.role.entries, Entries{"---"});
    EXPECT_EQ(column.role.selected, 0);
  }
  EXPECT_EQ(form.minScale, "0");
  EXPECT_EQ(form.quantity, -1);
  EXPECT_FALSE(form.componentsVisible);

  DisplayChoice choice = Untouched(form);
  choice.minScale = "12.5";
  choice.maxScale = "1E+03";
  choice.quantity = 3;
  ApplyDisplayChoice(m, choice);
  // Exact comparison of floats works here because 12.5 and 1000 have exact binary representations.
  EXPECT_EQ(m.MinScale, 12.5f);
  EXPECT_EQ(m.MaxScale, 1000.0f);
  EXPECT_EQ(m.DispQuantity, 4);
  // Without geometry the per-dimension arrays have no elements, so the dashes and role selections
  // of the four columns must not be written anywhere.
  EXPECT_TRUE(m.DimZoom.empty());
  EXPECT_TRUE(m.DimSlice.empty());
}

TEST(DisplaySettings, FormOfATwoDimensionalStructureFillsTwoColumns) {
  Model m = testing::MakeSetUpModel({3, 2});
  // DimZoom[2] belongs to dimension 2 and must appear in form.dimensions[1]; likewise DimOffset[1]
  // appears in form.dimensions[0].
  m.DimZoom[2] = 0.5f;
  m.DimOffset[1] = 0.00001f;
  m.MaxScale = 1234567.0f;
  m.DispQuantity = 2;
  m.DispComponent = 1;
  const DisplayForm form = FillDisplayForm(m);

  EXPECT_EQ(form.minScale, "600");
  // All seven digits must be shown: a text rounded to six would read back as another number and
  // break the MaxScale comparison after "OK" below.
  EXPECT_EQ(form.maxScale, "1234567");
  EXPECT_EQ(form.dimensions[0].zoom, "1");
  EXPECT_EQ(form.dimensions[0].offset, "1E-05");
  // Two fixed entries come first, then one slice for each cell along the dimension, so size 3
  // gives five entries and size 2 gives four.
  EXPECT_EQ(form.dimensions[0].role.entries,
            (Entries{"Columns", "Rows", "Slice 0", "Slice 1", "Slice 2"}));
  EXPECT_EQ(form.dimensions[0].role.selected, 0);
  EXPECT_EQ(form.dimensions[1].zoom, "0.5");
  EXPECT_EQ(form.dimensions[1].offset, "0");
  EXPECT_EQ(form.dimensions[1].role.entries, (Entries{"Columns", "Rows", "Slice 0", "Slice 1"}));
  EXPECT_EQ(form.dimensions[1].role.selected, 1);
  for (std::size_t i : {2u, 3u}) {
    EXPECT_FALSE(form.dimensions[i].used);
    EXPECT_EQ(form.dimensions[i].zoom, "---");
    EXPECT_EQ(form.dimensions[i].role.entries, Entries{"---"});
  }
  EXPECT_EQ(form.quantity, 1);
  EXPECT_EQ(form.components.entries, (Entries{"Total", " X", " Y"}));
  // Unlike the quantity, the component is stored without a shift: 0 is "Total" and 1 is " X".
  EXPECT_EQ(form.components.selected, 1);
  EXPECT_TRUE(form.componentsVisible);

  // "OK" on the untouched form reads back exactly what it showed; the dashes are never read.
  const Model before = m;
  ApplyDisplayChoice(m, Untouched(form));
  EXPECT_EQ(m.DimZoom, before.DimZoom);
  EXPECT_EQ(m.DimOffset, before.DimOffset);
  EXPECT_EQ(m.DimSlice, before.DimSlice);
  EXPECT_EQ(m.ColRowDim, before.ColRowDim);
  EXPECT_EQ(m.MaxScale, before.MaxScale);
  EXPECT_EQ(m.DispComponent, 1);
}

TEST(DisplaySettings, ComponentListFollowsTheQuantity) {
  struct Case {
    int dims;
    int nSpec;
    int16_t quantity;
    int16_t component;
    Entries entries;
    int selected;
  };
  // Directional quantities list "Total" and one entry per dimension, with names from "d4" on after
  // the third. Quantity 6 lists one species more than nSpec, and 1, 4 and 11 have no list. A
  // component past the end selects nothing: with three dimensions the entries are 0 to 3, so
  // component 4 gives -1.
  const Case cases[] = {
      {3, 0, 2, 2, {"Total", " X", " Y", " Z"}, 2},
      {3, 0, 3, 4, {"Total", " X", " Y", " Z"}, -1},
      {2, 0, 7, 0, {"Total", " X", " Y"}, 0},
      {5, 0, 8, 5, {"Total", " X", " Y", " Z", "d4", "d5"}, 5},
      {1, 0, 10, -1, {"Total", " X"}, -1},
      {2, 2, 6, 2, {"Species 1", "Species 2", "Species 3"}, 2},
      {2, 1, 6, 2, {"Species 1", "Species 2"}, -1},
      {2, 1, 1, 0, {}, -1},
      {2, 1, 4, 0, {}, -1},
      {2, 1, 11, 0, {}, -1},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> sizes(static_cast<std::size_t>(c.dims), 2);
    Model m = testing::MakeSetUpModel(sizes, c.nSpec);
    m.DispQuantity = c.quantity;
    m.DispComponent = c.component;
    const ListChoice list = ComponentList(m);
    EXPECT_EQ(list.entries, c.entries) << "quantity " << c.quantity;
    EXPECT_EQ(list.selected, c.selected) << "quantity " << c.quantity;
  }
}

TEST(DisplaySettings, OkStoresRolesWithTheLastDimensionOfARoleWinning) {
  struct Case {
    const char* what;
    std::array<int, kFormDimensions> roles;  // selected entries of the role lists
    std::array<int16_t, 3> slices;           // DimSlice(1..3) afterwards
    std::array<int16_t, 2> colRow;           // ColRowDim afterwards (was 1, 2)
  };
  // The stored slice is the role entry minus 2: Columns gives -2, Rows -1, and entry 3 gives slice
  // 1. ColRowDim holds the columns dimension, then the rows dimension. With roles {0, 1, 0},
  // dimensions 1 and 3 both ask for columns and 3 is kept. A role nobody takes leaves its old
  // value, as in {2, 0, 3}, where rows stay at 2. The fourth role belongs to no dimension of this
  // model and has no effect.
  const Case cases[] = {
      {"rows and columns swapped", {1, 0, 3, 0}, {-1, -2, 1}, {2, 1}},
      {"two dimensions as columns", {0, 1, 0, 0}, {-2, -1, -2}, {3, 2}},
      {"rows for 1, a slice for 2", {1, 2, 2, 0}, {-1, 0, 0}, {1, 1}},
      {"no rows at all", {2, 0, 3, 0}, {0, -2, 1}, {2, 2}},
  };
  for (const Case& c : cases) {
    Model m = testing::MakeSetUpModel({2, 2, 3});
    DisplayChoice choice = Untouched(FillDisplayForm(m));
    choice.role = c.roles;
    ApplyDisplayChoice(m, choice);
    EXPECT_EQ(m.DimSlice[1], c.slices[0]) << c.what;
    EXPECT_EQ(m.DimSlice[2], c.slices[1]) << c.what;
    EXPECT_EQ(m.DimSlice[3], c.slices[2]) << c.what;
    EXPECT_EQ(m.ColRowDim[0], c.colRow[0]) << c.what;
    EXPECT_EQ(m.ColRowDim[1], c.colRow[1]) << c.what;
  }
}

TEST(DisplaySettings, OkReadsTheLeadingNumberOfEveryTextBox) {
  Model m = testing::MakeSetUpModel({2, 2});
  DisplayChoice choice = Untouched(FillDisplayForm(m));
  // Text after the number is ignored, and a box that doesn't start with a number, or is empty,
  // counts as 0. Leading blanks are skipped, as the offset " -0.25" shows.
  choice.zoom = {"2.5x", "x2", "---", "---"};
  choice.offset = {" -0.25", "", "---", "---"};
  choice.minScale = "1e3 K";
  choice.maxScale = "hot";
  ApplyDisplayChoice(m, choice);
  EXPECT_EQ(m.DimZoom[1], 2.5f);
  EXPECT_EQ(m.DimZoom[2], 0.0f);
  EXPECT_EQ(m.DimOffset[1], -0.25f);
  EXPECT_EQ(m.DimOffset[2], 0.0f);
  EXPECT_EQ(m.MinScale, 1000.0f);
  EXPECT_EQ(m.MaxScale, 0.0f);
}

TEST(DisplaySettings, OkKeepsTheComponentOnlyWhileItsListIsHidden) {
  Model m = testing::MakeSetUpModel({2, 2}, 1);
  m.DispComponent = 2;

  // Temperature hides the list: the component stays.
  DisplayChoice choice = Untouched(FillDisplayForm(m));
  ApplyDisplayChoice(m, choice);
  EXPECT_EQ(m.DispComponent, 2);

  // Velocity with component 2 selected, then Concentration: two species, no third entry, so the
  // list has no selection and "OK" stores -1.
  SelectQuantity(m, 1);
  EXPECT_EQ(ComponentList(m).selected, 2);
  // SelectQuantity takes the list position, so 5 becomes code 6, "Concentration".
  SelectQuantity(m, 5);
  choice = Untouched(FillDisplayForm(m));
  EXPECT_TRUE(choice.componentsVisible);
  EXPECT_EQ(choice.component, -1);
  ApplyDisplayChoice(m, choice);
  EXPECT_EQ(m.DispComponent, -1);
  EXPECT_EQ(m.DispQuantity, 6);
}

TEST(DisplaySettings, SelectionsOutsideTheListsAreShownUnselectedAndKept) {
  Model m = testing::MakeSetUpModel({3, 2});
  m.DispQuantity = 12;
  // Slice 7 would be role entry 9, but the list of dimension 2 ends at entry 3.
  m.DimSlice[2] = 7;  // dimension 2 has slices 0 and 1 only
  const DisplayForm form = FillDisplayForm(m);
  EXPECT_EQ(form.quantity, -1);
  EXPECT_EQ(form.dimensions[1].role.selected, -1);

  // A quantity or role of -1 leaves the model's value alone, whereas a component of -1 in a
  // visible list is stored.
  ApplyDisplayChoice(m, Untouched(form));
  EXPECT_EQ(m.DispQuantity, 12);
  EXPECT_EQ(m.DimSlice[2], 7);
  EXPECT_EQ(m.ColRowDim[1], 2);
}

}  // namespace
}  // namespace dravik
