// Saving the result display as a bitmap whose name carries the date and time, so that the
// pictures of a long run sort in time order, and asking for the graph title drawn on them.
#pragma once

#include <functional>

#include <cstdint>
#include <string>
#include <string_view>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// The output folder (OutputPath) and BaseName, then the time as "_yyyymmdd_hhmmss", then the
// extension (tube_20260305_143015.bmp).
std::string PictureFileName(const Model& m, const LocalDateTime& time,
                            std::string_view extension = ".bmp");

// `path` while no file has that name; otherwise the first free of the names with "_2", "_3", ...
// before the extension (tube_20260305_143015_2.bmp).
std::string FreePictureName(const std::string& path);

// Draws the current display selection on a cleared picture with its persistent image on, saves
// that image under PictureFileName with the port's clock read once, clears the picture again,
// yields once and turns the persistent image off. With `announce` = 1 the user then sees the file
// name followed by " created"; any other value saves silently. The extension is the picture's
// own (.bmp, or .png for a surface that saves PNG). An export within the same second as an
// earlier one keeps both: the later one takes the next free name of FreePictureName.
//
// The picture is written to a temporary file beside it and then renamed, so a failed save leaves
// no partial file. A picture that cannot be saved (no geometry imported, no picture, a directory
// that cannot be written) is told with its path and the reason, whatever `announce` is, once per
// run for all the pictures of the run (their name pattern, BaseName_yyyymmdd_hhmmss.bmp, is kept
// among the model's failed files). Of a shared model, part 0 saves the picture, which every part
// helps to draw; every part calls it at once.
void ExportPicture(Model& m, UserPort& port, int16_t announce);
// The same with the drawing made by `render` instead of RenderSlice, which it calls at most once
// (not when the picture cannot be saved at all).
void ExportPicture(Model& m, UserPort& port, int16_t announce, const std::function<void()>& render);

// Asks for the graph title with the current one as default answer and stores the answer, also
// an empty one (Cancel gives an empty answer). Nothing is redrawn.
void AskTitle(Model& m, UserPort& port);

}  // namespace dravik
