// Numbers for the files other programs read (ParaView, spreadsheets, plotting scripts): the
// shortest text that reads back to the same value, a period as decimal point whatever the locale,
// and the simulated time of an iteration.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/model.h"

namespace dravik {

// The shortest decimal text that reads back to exactly `value` ("0.1", "1e-05", "-273.15").
void AppendShortest(std::string& out, float value);
void AppendShortest(std::string& out, double value);

// A number as written by AppendShortest or FormatWhole; nothing for any other text.
std::optional<double> ParsePlainNumber(std::string_view text);

// DT as the decimal it was written as (0.01, not the single-precision value next to it).
double DecimalStep(const Model& m);

// The simulated time after IterCount iterations of DT seconds, IterCount x DecimalStep rounded
// to 15 significant digits, so that times read 0.25 and 0.8, not 0.2500000037252903 or
// 0.7999999999999999. Every file and report that gives the time of an iteration (the probe
// series, the totals, the VTK collection, the runner's progress) gives this value.
double SimulatedTime(const Model& m);

// A time with 15 significant digits, the shortest form ("0.25", "1234.5").
std::string FormatTime(double seconds);

}  // namespace dravik
