// A model imported from a geometry text written into a folder of its own, with a recording port:
// the usual start of a test that runs the program's commands.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "input/geometry_reader.h"
#include "model/model.h"
#include "support/recording_port.h"
#include "support/temp_dir.h"

namespace dravik::testing {

struct Session {
  TempDir dir;
  RecordingPort port;
  Model model;

  // Imports `gmt` as `name` in batch mode (no summary message); the status texts of the import
  // are cleared so a test sees only what its commands show.
  explicit Session(const std::string& gmt, const std::string& name = "m.gmt") {
    dir.Write(name, gmt);
    model.BatchMode = 1;
    EXPECT_TRUE(ReadGeometry(model, port, dir.Path(), name));
    port.status.clear();
  }
};

}  // namespace dravik::testing
