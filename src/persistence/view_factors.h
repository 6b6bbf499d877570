// The view factor file BaseName_rad: the radiation links between cells.
//
// A text of numbers separated by commas, spaces, tabs or line ends in any mix: two values that
// are read and discarded, the number of links N, then N records "first cell, second cell,
// factor A, factor B". The second cell may be negative (its magnitude counts) and 0 stands for
// the default cell. A link's exchange factor is A times B in single precision.
#pragma once

#include <cstdint>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// The "import rad" command. Replaces the links, sets RadOn = 1 and SigmaRoot4, and reports
// "N Viewfactors imported". A file that cannot be opened ("An error occured opening the file"),
// ends early, holds something other than a number, gives a negative count or names a cell
// outside 0..nCells is refused with a message naming the record; the previous links and RadOn
// stay. Returns whether the links were replaced.
bool ImportViewFactors(Model& m, UserPort& port);

}  // namespace dravik
