// Drawing one two-dimensional slice of the cell structure: the graph title, the name of the
// quantity, an eleven-step colour legend, one filled box per cell coloured by its value and the
// cell walls as blue lines, or for the vector plot one cyan line per cell for the velocity in the
// plane of the slice. The same pass writes the slice's values to the display text file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/surface.h"
#include "model/grid_shape.h"
#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Colour of a value on the scale MinScale..MaxScale: black through red and yellow to white.
// Channels R, G, B come from (3v - 3Min), (3v - 2Min - Max) and (3v - Min - 2Max), each divided by
// (Max - Min) and times 255, limited to 0..255 (not a number gives 0), the fraction dropped.
// Equal ends make every value above them white and every other black.
Rgb ValueColor(float v, float minScale, float maxScale);

// Colour of legend step f (0 = bottom of the scale, 1 = top) by the same rule: R from 3f * 255,
// G from (3f - 1) * 255, B from (3f - 2) * 255.
Rgb LegendColor(float f);

// WCAG relative luminance of a colour (0 for black, 1 for white), and the contrast ratio of two
// colours, (lighter + 0.05) / (darker + 0.05), from 1 to 21.
double RelativeLuminance(Rgb c);
double ContrastRatio(Rgb a, Rgb b);

// Black or white, whichever contrasts more with `c`: the halo that keeps a text or a line in
// colour `c` readable on any background (at least 4.5:1).
Rgb HaloColor(Rgb c);

// Why the display selection of `settings` cannot be drawn on a structure of this shape, or empty
// when it can: the shape must be set up (positive strides ending at nCells) and the settings'
// per-dimension lists cover it, DispQuantity be 1..11, ColRowDim(0) name the one dimension marked
// as columns (-2) and ColRowDim(1) the one marked as rows (-1), and every other dimension hold a
// slice number inside it. Reads only the display settings of `settings`, never its cells.
std::string SliceSelectionProblem(const Model& settings, const GridShape& shape);

// The same on the whole structure that m is or is a part of; m's own per-cell arrays must also
// be allocated for it.
std::string SliceSelectionProblem(const Model& m);

// A drawing goes in three steps, so that the cells of the slice can be collected from wherever
// they are held and drawn against the shape of the whole structure:
//   1. SliceIsSelected, with the selection problem for that structure;
//   2. FrameSlice, with the start of the structure's last cell along the columns and the rows;
//   3. DrawSlice, with the cells that SliceCellNumbers names, each taken by CollectSliceCell.
// RenderSlice is these steps on every part of a model at once: each part collects the cells it
// owns, and part 0 draws them.

// Step 1: false, and nothing drawn, while the default cell's density RH(0) is 0 or less (without
// a word) or while `problem` is not empty (shown unless it is the one shown last).
bool SliceIsSelected(Model& m, UserPort& port, const std::string& problem);

// What a drawing reads before the slice's cells are collected: where the structure's last cell
// starts along the column and the row dimension (the extents, before the zoom), and DispComponent
// as it stood (collecting may clamp it; the component label shows the value chosen).
struct SliceFrame {
  float lastPosC = 0;
  float lastPosR = 0;
  int16_t component = 0;
};

// Step 2, for a sound selection: a column or row zoom of 0 or less becomes 1; a slice whose zoomed
// extent is 0 along the columns or the rows is shown as a selection problem and gives nothing.
// Otherwise re-arms the selection note and gives the frame of the drawing.
std::optional<SliceFrame> FrameSlice(Model& m, UserPort& port, float lastPosC, float lastPosR);

// Cell numbers of the selected slice in drawing order: rows from 0 outer, columns from 0 inner.
// Needs a selection that is sound for this shape.
std::vector<int32_t> SliceCellNumbers(const Model& settings, const GridShape& shape);

// What a drawing reads of one cell of the slice: the value of the display quantity (0 for the
// vector plot), and along the column (C) and the row (R) dimension the cell's start position, its
// size, the velocity and the wall flag of its upper face.
struct SliceCell {
  float value = 0;
  float posC = 0, posR = 0;
  float ddC = 0, ddR = 0;
  float velC = 0, velR = 0;
  int16_t wallC = 0, wallR = 0;
};

// The cell c of m as a drawing reads it, for a selection that is sound for m. QuantityValue may
// clamp DispComponent.
SliceCell CollectSliceCell(Model& m, int32_t c);

// Step 3: draws the slice from its cells, given in the order of SliceCellNumbers, and rewrites the
// display text file, as RenderSlice describes. `m` gives the display settings and the file names
// only; its cells are not read, so it may hold any part of the structure or none. Draws nothing
// when the cells or the frame do not fit a sound selection for this shape.
void DrawSlice(Model& m, UserPort& port, const GridShape& shape,
               const std::vector<SliceCell>& cells, const SliceFrame& frame);

// Draws the current display selection onto the port's picture and rewrites the display text file
// OutName in the output folder (OutputPath) with the slice's values: a line end, then one line per
// row (row 0 first), the values of its cells from column 0 on in the data format, separated by
// tabs, with no line end after the last one (zeros for the vector plot).
//
// Does nothing at all while the default cell's density RH(0) is 0 or less. Writes back into the
// model: a column or row zoom of 0 or less becomes 1; QuantityValue may clamp DispComponent; the
// vector plot raises MinScale and MaxScale of 0 or less to 1. The legend labels and the vector
// lines are drawn over a black or white halo (HaloColor), since the labels take their swatch's
// colour and the vectors are cyan, which the grey picture would swallow. Every halo is drawn in a
// pass of its own before the swatches, the vectors and the walls, so that it covers only what lay
// there before this drawing (the blank picture, for the vector plot). It clears the picture only
// for the vector plot; otherwise the drawing paints over what is there. Cells, walls and vectors
// that would leave the map area are skipped whole.
//
// An inconsistent selection, or a slice without width or height, draws nothing, writes no file
// and shows one message saying what is wrong; the same problem is not shown again until a drawing
// has succeeded. A display text file that cannot be written does not stop the drawing; it is
// reported once, and again only after the file has been written in between. Without a picture
// (the port has none) only the file is written.
void RenderSlice(Model& m, UserPort& port);

}  // namespace dravik
