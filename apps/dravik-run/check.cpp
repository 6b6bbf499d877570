/*
 * Dry-runs a model and reports the findings. Check imports and sets up the model, then gathers
 * facts, messages and warnings into one CheckResult; PrintText and PrintJson are two views of that
 * same result and change nothing in it. Sound gives the verdict that both reports and the exit
 * status share, so these cannot disagree. Tables such as Kinds and TextsOf hold the wording for
 * both forms, which keeps the text lines and the JSON members in step. Check has to finish first,
 * because the printers take the last message as the reason for a refusal.
 */
#include "check.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/threads.h"
#include "input/geometry_reader.h"
#include "input/model_check.h"
#include "json_writer.h"
#include "model/text_format.h"
#include "persistence/view_factors.h"
#include "studies.h"

namespace dravik::run {
namespace {

// What Check hands to the printers. The facts are filled only when imported is true, and imported
// covers the view factors and the set-up run as well as the geometry. The order of messages
// matters: for a refused model the last one is shown as the refusal.
struct CheckResult {
  bool imported = false;
  ModelFacts facts;
  std::vector<std::string> messages;
  std::vector<std::string> warnings;
};

// A message's line breaks (CR LF) become a line break and an indent.
std::string Indented(std::string text) {
  // The search resumes where the replacement was put in. That is enough to move on, since the new
  // text holds no CR and cannot match again.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "\n  ");
  }
  return text;
}

std::string Short(double value) {
  return FormatGeneral(value, 4);
}

// "(3, 7)": 0-based coordinates.
std::string Coordinates(const std::vector<int32_t>& at) {
  std::string text = "(";
  for (std::size_t k = 0; k < at.size(); ++k) text += (k > 0 ? ", " : "") + FormatWhole(at[k]);
  return text + ")";
}

// Called for a step that exceeds the estimate. An unstable step gets a firm prediction of failure,
// any other a caution; both end with the step from SuggestedStep, not with the bare estimate.
std::string StepWarning(const TimeStepLimit& step) {
  const std::string dt = "DT " + FormatMessage(step.dt) + " s is " + Short(step.ratio) +
                         " times the stable estimate of " + Short(step.stableDt) + " s";
  const std::string suggested = Short(SuggestedStep(step.stableDt));
  if (step.unstable) {
    return dt +
           ": the run will stop with a negative density within its first iterations. "
           "Use DT " +
           suggested + " s or less.";
  }
  return dt +
         "; a step this long may make the run unstable (it then stops with a negative "
         "density). DT " +
         suggested + " s or less stays inside the estimate.";
}

// The port collects messages throughout, so a failure at any stage still leaves its explanation in
// the result. Warnings are added here and not by the engine, and concern only the time step.
CheckResult Check(const Options& options) {
  Model model;
  model.BatchMode = 1;
  // Keeps the messages of the import and the set-up for the report.
  QuietPort port;
  CheckResult result;
  const ModelLocation where = LocateModel(options);
  UseCommandLine(options, model);
  // The chain stops at the first step that fails: with a bad geometry neither the view factors nor
  // the set-up are tried, and the last message then comes from the step that failed. View factors
  // are read only when the rad option is set.
  result.imported = ReadGeometry(model, port, where.dir, where.file) &&
                    (!options.rad || ImportViewFactors(model, port)) &&
                    RunUntil(options, model, port, 0);
  if (result.imported) result.facts = CheckModel(model, port);
  // Moved only after CheckModel, which is given the port too; taken earlier, anything it reported
  // would be lost.
  result.messages = std::move(port.messages);
  const ModelFacts& f = result.facts;
  // Without an estimate there is nothing to compare DT with, so the missing estimate is itself the
  // warning. It does not make the model unsound.
  if (f.accepted && !f.step.known) {
    result.warnings.push_back(
        "No stable time step can be estimated: the model has no cell with a positive size and "
        "a positive temperature.");
  }
  if (f.accepted && f.step.exceeded) result.warnings.push_back(StepWarning(f.step));
  return result;
}

// A model the set-up accepts whose time step is not clearly unstable.
bool Sound(const CheckResult& r) {
  // A step that is exceeded but not unstable still passes, so a model can be sound and carry a
  // warning.
  return r.imported && r.facts.accepted && !r.facts.step.unstable;
}

// --- Text ---------------------------------------------------------------------------------------

// The cell kinds, by their JSON name and their description.
struct Kind {
  const char* key;
  const char* text;
  int64_t count;
};

// The rows appear in this order in both reports, and each key becomes a JSON member name, so
// renaming one changes the output for scripts. The array size must follow the number of rows: with
// fewer rows than 9 the rest would be filled with null texts, which the printers would then use.
std::array<Kind, 9> Kinds(const CellKinds& k) {
  return {{
      {"walls", "walls (cells with a closed face, WV > 0)", k.walls},
      {"heldTemperature", "held temperature (WT < 0)", k.heldTemperature},
      {"frozenHeat", "frozen heat content (WT > 0)", k.frozenHeat},
      {"heldPressure", "held pressure (WP < 0)", k.heldPressure},
      {"frozenMass", "frozen mass (WP > 0)", k.frozenMass},
      {"prescribedFaces", "prescribed faces (WV -1 and other negatives)", k.prescribedFaces},
      {"rampedFaces", "ramped faces (WV -2)", k.rampedFaces},
      {"reactionCells", "reaction cells (WC 1)", k.reactionCells},
      {"heldComposition", "held composition (WC < 0)", k.heldComposition},
  }};
}

// Where a parameter's value comes from: the mark of the text lines, and the JSON name.
struct SourceTexts {
  const char* mark;
  const char* name;
};

SourceTexts TextsOf(ParameterSource source) {
  switch (source) {
    case ParameterSource::kDefault:
      return {"  (default)", "default"};
    case ParameterSource::kCommandLine:
      return {"  (command line)", "command line"};
    // Leaves the switch for the return below, which gives a header value no mark in the text
    // report, since that is the ordinary case, but still a name in the JSON.
    case ParameterSource::kHeader:
      break;
  }
  return {"", "header"};
}

const char* SourceMark(ParameterSource source) {
  return TextsOf(source).mark;
}
const char* SourceName(ParameterSource source) {
  return TextsOf(source).name;
}

// Prints as much as the check reached: the structure needs an import, the parameters, cell kinds
// and time step need an accepted model. Threads, messages, warnings and the closing verdict are
// printed in every case.
void PrintText(const Options& options, const CheckResult& r) {
  const ModelFacts& f = r.facts;
  std::printf("Model %s\n", options.model.c_str());
  if (r.imported) {
    std::string sizes;
    // Dimensions are counted from 1, so entry 0 of dimSize is not read. Sizes 10, 20 and 5 give
    // "10 x 20 x 5".
    for (int k = 1; k <= f.nDim; ++k) {
      if (k > 1) sizes += " x ";
      sizes += FormatWhole(f.dimSize[static_cast<std::size_t>(k)]);
    }
    // Species are numbered from 0, so their count is nSpec + 1: an nSpec of 2 prints "3 species (0
    // to 2)".
    std::printf("Structure: %d dimension%s, %s = %s cells, %d species (0 to %d)\n", f.nDim,
                f.nDim == 1 ? "" : "s", sizes.c_str(), FormatWhole(f.nCells).c_str(), f.nSpec + 1,
                f.nSpec);
    std::printf("Memory of the model arrays: %s bytes (%s MB)\n",
                FormatWhole(static_cast<int64_t>(f.arrayBytes)).c_str(),
                Short(static_cast<double>(f.arrayBytes) / 1e6).c_str());
  }
  std::printf("Threads: %d\n", EngineThreads());
  if (f.accepted) {
    std::printf(
        "Run parameters in force (default: not given in the header; command line: --set or "
        "--until):\n");
    for (const RunParameter& p : f.parameters) {
      // DT is the one parameter shown with a fraction; the others are cut to whole numbers.
      // PrintJson makes the same distinction, so a new fractional parameter needs a case in both
      // places.
      std::string value = p.code == "DT" ? FormatMessage(static_cast<float>(p.value))
                                         : FormatWhole(static_cast<int64_t>(p.value));
      if (!p.unit.empty()) value.append(" ").append(p.unit);
      // The meaning is printed by its length and so needs no terminating zero; the code is copied
      // into a string to get one for %s.
      std::printf("  %-4s %-18s %.*s%s\n", std::string(p.code).c_str(), value.c_str(),
                  static_cast<int>(p.meaning.size()), p.meaning.data(), SourceMark(p.source));
    }
    std::printf("  Rgas %-18s gas constant of the default cell, PP / (TT x RH)\n",
                (FormatMessage(f.Rgas) + " J/(kg K)").c_str());
    for (const IndexedParameter& g : f.gravity) {
      std::printf("  GG%-2d %-18s gravity along dimension %d%s\n", g.index,
                  (FormatMessage(g.value) + " m/s2").c_str(), g.index, SourceMark(g.source));
    }
    for (const IndexedParameter& g : f.gp) {
      // The index takes three places with no blank after it, so that the values line up with those
      // above: "GP" and three places fill the same five columns as "Rgas " does.
      std::printf("  GP%-3d%-18s general parameter%s\n", g.index, FormatMessage(g.value).c_str(),
                  SourceMark(g.source));
    }
    if (!options.settings.empty()) {
      std::string set;
      for (const std::string& text : options.settings) set += " " + text;
      std::printf("  set on the command line:%s\n", set.c_str());
    }
    if (f.radiationLinks > 0) {
      std::printf("  radiation links: %s\n", FormatWhole(f.radiationLinks).c_str());
    }
    std::printf("Cells of each kind:\n");
    for (const Kind& kind : Kinds(f.kinds)) {
      std::printf("  %-46s %s\n", kind.text, FormatWhole(kind.count).c_str());
    }
    if (f.step.known) {
      const TimeStepLimit& s = f.step;
      std::printf("Stable time step: %s s, limited by the cell at %s; DT is %s times it\n",
                  Short(s.stableDt).c_str(), Coordinates(s.limitingAt).c_str(),
                  Short(s.ratio).c_str());
      std::printf(
          "  waves alone: %s s (sound speed sqrt(Rgas x T) = %s m/s at the hottest cell, %s K, "
          "plus flow up to %s m/s, in cells down to %s m)\n",
          Short(s.waveDt).c_str(), Short(s.soundSpeed).c_str(), FormatMessage(s.hottest).c_str(),
          Short(s.fastestFlow).c_str(), FormatMessage(s.smallestCell).c_str());
      // A diffusion limit of 0 gets no line, just as the JSON report writes null for it.
      if (s.diffusionDt > 0) {
        std::printf("  diffusion alone (conduction, viscosity, drag): %s s\n",
                    Short(s.diffusionDt).c_str());
      }
    }
  }
  // A refusal is the last message; it is shown once, in the verdict.
  const bool refused = !(r.imported && f.accepted);
  // A refused model with three messages lists two here and the third in the verdict; an accepted
  // one lists all three. The test for an empty list keeps the unsigned subtraction from wrapping
  // below zero.
  const std::size_t notes = r.messages.size() - (!refused || r.messages.empty() ? 0 : 1);
  for (std::size_t i = 0; i < notes; ++i) {
    std::printf("Message: %s\n", Indented(r.messages[i]).c_str());
  }
  for (const std::string& w : r.warnings) std::printf("Warning: %s\n", w.c_str());
  if (Sound(r)) {
    std::printf("The model is sound.\n");
  } else if (r.imported && f.accepted) {
    // The model was imported and accepted yet is not sound, which leaves an unstable step as the
    // only cause; hence the ratio is the reason given.
    std::printf("The model is unsound: its time step DT is %s times the stable estimate.\n",
                Short(f.step.ratio).c_str());
  } else {
    std::printf("The model is refused%s\n",
                r.messages.empty() ? "." : (": " + Indented(r.messages.back())).c_str());
  }
}

// --- JSON ---------------------------------------------------------------------------------------

void Indexed(JsonWriter& json, const char* indexName, const std::vector<IndexedParameter>& list) {
  // Writes a value without its name, so the caller must have written the key just before. The
  // index member is "dimension" for gravity and "index" for the general parameters.
  json.BeginArray();
  for (const IndexedParameter& p : list) {
    json.BeginObject()
        .Key(indexName)
        .Whole(p.index)
        .Key("value")
        .Number(p.value)
        .Key("default")
        .Bool(p.source == ParameterSource::kDefault)
        .Key("source")
        .String(SourceName(p.source))
        .EndObject();
  }
  json.EndArray();
}

void Strings(JsonWriter& json, const std::vector<std::string>& list) {
  json.BeginArray();
  for (const std::string& s : list) json.String(s);
  json.EndArray();
}

// The text is built whole and printed once at the end. The members from "structure" on depend on
// how far the check came, so a reader of the output must expect them to be absent.
void PrintJson(const Options& options, const CheckResult& r) {
  const ModelFacts& f = r.facts;
  JsonWriter json;
  json.BeginObject().Key("model").String(options.model).Key("sound").Bool(Sound(r));
  json.Key("refusal");
  // A model refused without any message also gets null here, so "sound" and not "refusal" tells
  // whether the model passed.
  if ((r.imported && f.accepted) || r.messages.empty()) {
    json.Null();
  } else {
    json.String(r.messages.back());
  }
  json.Key("messages");
  // Unlike the text report, this list keeps the refusal, which therefore appears twice in the
  // object.
  Strings(json, r.messages);
  json.Key("warnings");
  Strings(json, r.warnings);
  json.Key("threads").Whole(EngineThreads());
  if (r.imported) {
    json.Key("structure").BeginObject().Key("dimensions").Whole(f.nDim).Key("sizes").BeginArray();
    for (int k = 1; k <= f.nDim; ++k) json.Whole(f.dimSize[static_cast<std::size_t>(k)]);
    json.EndArray().Key("cells").Whole(f.nCells).Key("species").Whole(f.nSpec + 1).EndObject();
    json.Key("memoryBytes").Whole(static_cast<int64_t>(f.arrayBytes));
  }
  if (f.accepted) {
    json.Key("parameters").BeginObject();
    for (const RunParameter& p : f.parameters) {
      json.Key(p.code).BeginObject().Key("value");
      if (p.code == "DT") {
        // The cast selects the float overload of Number. As a double, a float of 0.1 would be
        // written 0.10000000149011612.
        json.Number(static_cast<float>(p.value));
      } else {
        json.Whole(static_cast<int64_t>(p.value));
      }
      json.Key("default").Bool(p.source == ParameterSource::kDefault);
      json.Key("source").String(SourceName(p.source)).Key("meaning").String(p.meaning);
      if (!p.unit.empty()) json.Key("unit").String(p.unit);
      json.EndObject();
    }
    json.EndObject().Key("set");
    Strings(json, options.settings);
    json.Key("gasConstant").Number(f.Rgas).Key("gravity");
    Indexed(json, "dimension", f.gravity);
    json.Key("gp");
    Indexed(json, "index", f.gp);
    json.Key("radiationLinks").Whole(f.radiationLinks);
    json.Key("cells").BeginObject();
    for (const Kind& kind : Kinds(f.kinds)) json.Key(kind.key).Whole(kind.count);
    json.EndObject();
    const TimeStepLimit& s = f.step;
    // An unknown value is null.
    const auto known = [&](const char* key, double value) {
      json.Key(key);
      // A value of 0 counts as unknown too, such as a diffusion limit that does not apply.
      s.known&& value > 0 ? json.Number(value) : json.Null();
    };
    json.Key("timeStep").BeginObject();
    json.Key("dt").Number(s.dt);
    json.Key("gamma").Number(kGamma);
    json.Key("smallestCell").Number(s.smallestCell);
    json.Key("hottest").Number(s.hottest);
    known("soundSpeed", s.soundSpeed);
    json.Key("fastestFlow").Number(s.fastestFlow);
    known("waves", s.waveDt);
    known("diffusion", s.diffusionDt);
    known("stable", s.stableDt);
    known("ratio", s.ratio);
    // The suggestion is computed even without an estimate; the lambda then discards it and writes
    // null.
    known("suggested", SuggestedStep(s.stableDt));
    json.Key("limitingCell");
    // A cell position is a list, which the lambda cannot write, so the test for an estimate is
    // made again here.
    if (s.known) {
      json.BeginArray();
      for (const int32_t at : s.limitingAt) json.Whole(at);
      json.EndArray();
    } else {
      json.Null();
    }
    json.Key("exceeded").Bool(s.exceeded);
    json.Key("unstable").Bool(s.unstable);
    json.EndObject();
  }
  json.EndObject();
  std::printf("%s\n", json.Text().c_str());
}

}  // namespace

// An accepted model with an unstable step also returns 1, because the status follows Sound and not
// acceptance alone. The status does not depend on the output form chosen.
int CheckCommand(const Options& options) {
  const CheckResult result = Check(options);
  if (options.json) {
    PrintJson(options, result);
  } else {
    PrintText(options, result);
  }
  return Sound(result) ? 0 : 1;
}

}  // namespace dravik::run
