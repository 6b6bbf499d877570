// The options of parameter studies: header run parameters set on the command line (--set), the
// folder of the run's outputs (--output-dir) and the iteration the run ends at (--until).
#pragma once

#include <string>
#include <string_view>

#include "model/model.h"
#include "model/peers.h"
#include "model/user_port.h"
#include "options.h"

namespace dravik::run {

// A --set value CODE=VALUE as the header definition it stands for ("DT=1e-4" gives "DT1e-4",
// "GG2=9.81" gives "GG2;9.81"), or, when it is refused, the reason (definition empty). Only the
// run parameters of the header are taken: DT NT UT ST FT LT TR SA SI SW SD, GGi and GPi.
struct Setting {
  std::string definition;
  std::string refusal;
};
Setting ReadSetting(std::string_view text);

// Before the import: the output folder and the --set definitions, which every set-up reads after
// the header lines. Every part of a shared model takes them from its own command line.
void UseCommandLine(const Options& options, Model& model);

// Creates the output folder of --output-dir, on every part at once (each part writes the
// snapshot pieces of its own cells there). False, with the user told why, when it cannot be.
bool MakeOutputFolder(const Options& options, const Peers& peers, UserPort& port);

// After any recall, before the run: --until N as the definition "NT" of the iterations left
// after the `done` ones. False, with the user told why, when N is not beyond `done`.
bool RunUntil(const Options& options, Model& model, UserPort& port, int32_t done);

}  // namespace dravik::run
