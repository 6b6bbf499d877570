/*
 * Reports how far a run has come, either as text on standard error or as JSON lines on standard
 * output. StartRun sets the reference point for rates, AtRefresh and AtYield offer chances to
 * report, and EndRun closes the series; Update decides whether a line is due and picks the format.
 * Outside StartRun and EndRun the refreshes and yields write nothing. Outcome comes last and
 * writes in JSON only.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "json_writer.h"
#include "model/text_format.h"

namespace dravik::run {
namespace {

// Simulated time, IterCount x DT, to the precision of DT.
float SimulatedTime(const Model& m) {
  // The product is formed in double and rounded once, so a large iteration count is not rounded
  // before it is multiplied.
  return ToSingle(double{m.DT} * m.IterCount);
}

void WriteLine(const JsonWriter& json) {
  std::fputs(json.Text().c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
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
  startIter_ = m.IterCount;
  // Both clocks start together, so the first update from a yield comes half a second into the run
  // at the earliest.
  start_ = last_ = std::chrono::steady_clock::now();
}

void ProgressReport::AtRefresh(const Model& m) {
  // Text on a terminal is left to AtYield, which limits its rate; once StopRun is set, the last
  // line is left to EndRun.
  const bool everyRefresh = format_ == ProgressFormat::kJson || !terminal_;
  if (m.StopRun == 0 && everyRefresh && running_) Update(m, true);
}

void ProgressReport::AtYield(const Model& m) {
  const bool timed = format_ == ProgressFormat::kJson || terminal_;
  if (timed && running_) Update(m, false);
}

void ProgressReport::EndRun(const Model& m) {
  // A run the set-up refused has done no iteration: nothing to report.
  if (running_ && m.IterCount != startIter_) Update(m, true);
  running_ = false;
  EndLine();
}

void ProgressReport::EndLine() {
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
}

void ProgressReport::Outcome(const Model& m, int status) {
  if (format_ != ProgressFormat::kJson) return;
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
      .Number(SimulatedTime(m))
      .EndObject();
  WriteLine(json);
}

void ProgressReport::Update(const Model& m, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_ < std::chrono::milliseconds(500)) return;
  // Forced updates move this too, so a yield soon after a refresh writes nothing.
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Counts only this run's iterations: recalled at 1000 and now at 1600 after 2 s, the rate is 300
  // it/s and not 800.
  const int32_t done = m.IterCount - startIter_;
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
    // A limit of 0 counts as fully done, which avoids dividing by zero. The cast below cuts the
    // fraction off, so 999 of 1000 shows 99%.
    const double share = m.MaxIter > 0 ? 100.0 * m.IterCount / m.MaxIter : 100;
    line +=
        " of " + FormatWhole(m.MaxIter) + " (" + FormatWhole(static_cast<int64_t>(share)) + "%)";
  }
  char figures[160];
  std::snprintf(figures, sizeof figures, ", %.3g it/s, %.3g cell-it/s", rate, rate * WholeCells(m));
  line += figures;
  if (m.MaxIter >= 0 && rate > 0) {
    const double left = (m.MaxIter - m.IterCount) / rate;
    // An iteration count beyond the limit would make the time negative; it is shown as 0.
    std::snprintf(figures, sizeof figures, ", %.0f s left", left > 0 ? left : 0.0);
    line += figures;
  }
  if (terminal_) {
    // Returns to the start of the line and erases what a longer earlier text left behind. No
    // newline follows, so EndLine has to add one before other output.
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
