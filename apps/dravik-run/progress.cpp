/*
 * Reports the progress and the outcome of a run, as text on standard error or as one JSON object
 * per line on standard output. StartRun sets the baseline from which iterations and time are
 * counted; AtRefresh and AtYield then lead to Update, which limits the pace and hands the rate to
 * Text or Json. EndRun fixes the iteration count and wall time that Outcome builds its closing
 * figures from, so it has to come before Outcome.
 */
#include "progress.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "json_writer.h"
#include "model/text_format.h"
#include "output/plain_numbers.h"

namespace dravik::run {
namespace {

void WriteLine(const JsonWriter& json) {
  std::fputs(json.Text().c_str(), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered in blocks, so without the flush a reading program would get the
  // objects late.
  std::fflush(stdout);
}

// A figure to `digits` significant digits, the shortest form ("0.05", "3.1e+07").
std::string Figure(double value, int digits = 6) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
  // to_chars writes no terminating zero, so the end pointer gives the length.
  return std::string(buf, r.ptr);
}

const char* OutcomeName(int status) {
  switch (status) {
    case kLimitReached:
      return "completed";
    case kStopped:
      return "stopped";
    case kDensityStop:
      return "negativeDensity";
    case kSaveFailed:
      return "saveFailed";
    default:
      return "failed";
  }
}

}  // namespace

ProgressReport::ProgressReport(ProgressFormat format)
    : format_(format), terminal_(isatty(STDERR_FILENO) != 0) {}

void ProgressReport::StartRun(const Model& m) {
  running_ = true;
  // A recalled run does not begin at iteration 0, so rates and counts are taken relative to this
  // value.
  startIter_ = m.IterCount;
  start_ = last_ = std::chrono::steady_clock::now();
}

// Text on a terminal is left to AtYield, while text to a file or pipe gets a line at every
// refresh; JSON is reported from both. Forced, so the half-second limit does not apply.
void ProgressReport::AtRefresh(const Model& m) {
  const bool everyRefresh = format_ == ProgressFormat::kJson || !terminal_;
  if (m.StopRun == 0 && everyRefresh && running_) Update(m, true);
}

void ProgressReport::AtYield(const Model& m) {
  const bool timed = format_ == ProgressFormat::kJson || terminal_;
  if (timed && running_) Update(m, false);
}

void ProgressReport::EndRun(const Model& m) {
  // A run the set-up refused has done no iteration: nothing to report.
  if (running_ && m.IterCount != startIter_) {
    Update(m, true);
    doneIter_ = m.IterCount - startIter_;
    wallSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  // Cleared for a refused run too, so later refreshes and yields report nothing until the next
  // StartRun.
  running_ = false;
  EndLine();
}

void ProgressReport::EndLine() {
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
}

void ProgressReport::Outcome(const Model& m, int status) {
  // 5000 iterations of 100000 cells in 16 s give 3.125e+07. The cast keeps the product in floating
  // point, where it cannot overflow an integer, and a wall time of 0 gives the rate 0 instead of a
  // division by zero.
  const double cellRate =
      wallSeconds_ > 0 ? static_cast<double>(doneIter_) * WholeCells(m) / wallSeconds_ : 0;
  if (format_ != ProgressFormat::kJson) {
    EndLine();
    Summary(m, cellRate);
    return;
  }
  JsonWriter json;
  json.BeginObject()
      .Key("event")
      .String("end")
      .Key("outcome")
      .String(OutcomeName(status))
      .Key("exitStatus")
      .Whole(status)
      .Key("iteration")
      .Whole(m.IterCount)
      .Key("time")
      .Number(SimulatedTime(m));
  // Without a finished iteration there is no measured time, so a reader of the JSON has to expect
  // these keys, and the totals, to be absent.
  if (doneIter_ > 0) {
    json.Key("wallSeconds").Number(wallSeconds_).Key("cellItPerSecond").Number(cellRate);
  }
  if (doneIter_ > 0 && totals_) {
    const Totals& t = *totals_;
    json.Key("totals").BeginObject().Key("mass").Number(t.mass).Key("speciesMass").BeginArray();
    for (double mass : t.species) json.Number(mass);
    json.EndArray()
        .Key("heat")
        .Number(t.heat)
        .Key("kineticEnergy")
        .Number(t.kinetic)
        .Key("maxSpeed")
        .Number(t.maxSpeed)
        .Key("minDensity")
        .Number(t.minDensity)
        .Key("minDensityAt")
        .BeginArray();
    for (int32_t x : t.minDensityAt) json.Whole(x);
    json.EndArray().Key("meanPressure").Number(t.meanPressure).EndObject();
  }
  json.EndObject();
  WriteLine(json);
}

// "run of 5000 iterations to 0.05 s in 16.2 s, 3.1e+07 cell-it/s" and a line of the totals:
// "totals: mass 1.2 kg, heat 340000 J, kinetic energy 0.02 J, max speed 1.5 m/s, min density
// 1.1 kg/m3 at (3 7), mean pressure 101325 Pa". Figures for a person, to six digits and with a
// period whatever the locale; the totals file has them all.
void ProgressReport::Summary(const Model& m, double cellRate) const {
  if (doneIter_ == 0) return;
  std::string text = "run of " + FormatWhole(doneIter_) + " iterations to " +
                     FormatTime(SimulatedTime(m)) + " s in " + Figure(wallSeconds_, 3) + " s, " +
                     Figure(cellRate, 3) + " cell-it/s\n";
  if (totals_) {
    const Totals& t = *totals_;
    std::string at;
    for (int32_t x : t.minDensityAt) {
      if (!at.empty()) at += ' ';
      at += FormatWhole(x);
    }
    text += "totals: mass " + Figure(t.mass) + " kg, heat " + Figure(t.heat) +
            " J, kinetic energy " + Figure(t.kinetic) + " J, max speed " + Figure(t.maxSpeed) +
            " m/s, min density " + Figure(t.minDensity) + " kg/m3 at (" + at + "), mean pressure " +
            Figure(t.meanPressure) + " Pa\n";
  }
  std::fputs(text.c_str(), stderr);
}

void ProgressReport::Update(const Model& m, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(500)) return;
  // Forced reports move this mark too, so a timed one comes at least half a second after any
  // other.
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const int32_t done = m.IterCount - startIter_;
  // A run recalled at iteration 1000 that stands at 1600 after 2 s has done 600, which gives 300
  // it/s.
  const double rate = seconds > 0 ? done / seconds : 0;
  if (format_ == ProgressFormat::kJson) {
    Json(m, rate);
  } else {
    Text(m, rate);
  }
}

// "iteration 1200 of 5000 (24%), 310 it/s, 3.1e+07 cell-it/s, 12 s left".
void ProgressReport::Text(const Model& m, double rate) {
  std::string line = "iteration " + FormatWhole(m.IterCount);
  if (m.MaxIter >= 0) {
    // The share is cut to a whole number, not rounded: 4999 of 5000 shows 99%, so 100% appears
    // only once the limit is reached. A limit of 0 counts as 100 and avoids the division.
    const double share = m.MaxIter > 0 ? 100.0 * m.IterCount / m.MaxIter : 100;
    line +=
        " of " + FormatWhole(m.MaxIter) + " (" + FormatWhole(static_cast<int64_t>(share)) + "%)";
  }
  char figures[160];
  std::snprintf(figures, sizeof figures, ", %.3g it/s, %.3g cell-it/s", rate, rate * WholeCells(m));
  line += figures;
  if (m.MaxIter >= 0 && rate > 0) {
    // At iteration 1200 of 5000 and 310 it/s, 3800 / 310 shows as 12 s. A count beyond the limit
    // would give a negative time and is shown as 0.
    const double left = (m.MaxIter - m.IterCount) / rate;
    std::snprintf(figures, sizeof figures, ", %.0f s left", left > 0 ? left : 0.0);
    line += figures;
  }
  if (terminal_) {
    // The carriage return goes back to the start of the line and the escape sequence erases what a
    // longer previous text left there. No newline follows, so EndLine has to close the line later.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    lineOpen_ = true;
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void ProgressReport::Json(const Model& m, double rate) const {
  JsonWriter json;
  json.BeginObject().Key("event").String("progress").Key("iteration").Whole(m.IterCount);
  json.Key("maxIteration");
  // A negative limit means no known end: the key stays in the object with null as its value.
  if (m.MaxIter >= 0) {
    json.Whole(m.MaxIter);
  } else {
    json.Null();
  }
  json.Key("time")
      .Number(SimulatedTime(m))
      .Key("itPerSecond")
      .Number(ToSingle(rate))
      .Key("cellItPerSecond")
      .Number(ToSingle(rate * WholeCells(m)))
      .EndObject();
  WriteLine(json);
}

}  // namespace dravik::run
