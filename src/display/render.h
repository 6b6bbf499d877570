// Drawing one two-dimensional slice of the cell structure: the graph title, the name of the
// quantity, an eleven-step colour legend, one filled box per cell coloured by its value and the
// cell walls as blue lines, or for the vector plot one cyan line per cell for the velocity in the
// plane of the slice. The same pass writes the slice's values to the display text file.
#pragma once

#include <string>

#include "display/surface.h"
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

// Why the current display selection cannot be drawn, or empty when it can: the structure must be
// set up, DispQuantity be 1..11, ColRowDim(0) name the one dimension marked as columns (-2) and
// ColRowDim(1) the one marked as rows (-1), and every other dimension hold a slice number inside
// it.
std::string SliceSelectionProblem(const Model& m);

// Draws the current display selection onto the port's picture and rewrites the display text file
// DirPath/OutName with the slice's values: a line end, then one line per row (row 0 first), the
// values of its cells from column 0 on in the data format, separated by tabs, with no line end
// after the last one (zeros for the vector plot).
//
// Does nothing at all while the default cell's density RH(0) is 0 or less. Writes back into the
// model: a column or row zoom of 0 or less becomes 1; QuantityValue may clamp DispComponent; the
// vector plot raises MinScale and MaxScale of 0 or less to 1. The legend labels and the vector
// lines are drawn over a black or white halo (HaloColor), since the labels take their swatch's
// colour and the vectors are cyan, which the grey picture would swallow. It clears the picture only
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
