// The radiation links after a new geometry has been imported.
#pragma once

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

// Keeps the radiation links when every one of them joins cells of the model just imported.
// Otherwise drops them all (RadN = 0; RadOn stays, so an empty list exchanges nothing) and says
// so in one message, so that the new model can run without view factors or with its own.
// Returns whether links were dropped.
bool DropLinksOutsideModel(Model& m, UserPort& port);

}  // namespace dravik
