#include "input/model_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "input/cell_codes.h"
#include "input/cell_texts.h"
#include "input/run_setup.h"

namespace dravik {
namespace {

struct ParameterName {
  std::string_view code;
  std::string_view meaning;
  std::string_view unit;
};

// The run parameters of the header, in the order the set-up reads them ("CY" has no effect).
constexpr std::array<ParameterName, 7> kParameters{{
    {"DT", "time step", "s"},
    {"NT", "iterations of the run (negative: no limit)", ""},
    {"UT", "display refresh interval", ""},
    {"ST", "state save interval", ""},
    {"FT", "picture export interval", ""},
    {"LT", "run log interval (0 or less: no log)", ""},
    {"TR", "ramp length of faces flagged -2", ""},
}};

// The GP entries the rates read: the conversion of species 1 in reaction cells.
constexpr int kFirstReactionGp = 11;
constexpr int kLastReactionGp = 15;

// Where each header code and each "GG" and "GP" index in force comes from: the header lines,
// then the command line's definitions. The set-up finds a code anywhere in a definition, and so
// does this.
struct GivenInHeader {
  std::array<ParameterSource, kParameters.size()> parameters{};
  std::map<int, ParameterSource> gravity;
  std::map<int, ParameterSource> gp;

  void Scan(std::string& d, ParameterSource source) {
    for (std::size_t i = 0; i < kParameters.size(); ++i) {
      if (d.find(kParameters[i].code) != std::string::npos) parameters[i] = source;
    }
    CodeRangeError unused;
    if (const auto pair = ParsePair(d, "GG")) {
      if (const auto i = PairIndex("GG", pair->first, unused)) gravity[*i] = source;
    }
    if (const auto pair = ParsePair(d, "GP")) {
      if (const auto i = PairIndex("GP", pair->first, unused)) gp[*i] = source;
    }
  }
};

GivenInHeader ScanHeader(const Model& m) {
  GivenInHeader given;
  const auto scan = [&](std::string_view text, ParameterSource source) {
    ForEachDefinition(text, [&](std::string& d) {
      given.Scan(d, source);
      return true;
    });
  };
  for (int32_t line = 1; line <= m.FirstL; ++line) {
    for (int32_t field = 1; field <= m.nCols; ++field) {
      scan(m.Grid.Field(line, field), ParameterSource::kHeader);
    }
  }
  for (const std::string& text : m.HeaderOverrides) scan(text, ParameterSource::kCommandLine);
  return given;
}

ParameterSource SourceOf(const std::map<int, ParameterSource>& sources, int index) {
  const auto at = sources.find(index);
  return at == sources.end() ? ParameterSource::kDefault : at->second;
}

CellKinds CountKinds(const Model& m) {
  CellKinds kinds;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    bool closed = false;
    for (int k = 1; k <= m.nDim; ++k) {
      const int16_t flag = m.WV(k, c);
      closed = closed || flag > 0;
      if (flag == -2) {
        ++kinds.rampedFaces;
      } else if (flag < 0) {
        ++kinds.prescribedFaces;
      }
    }
    kinds.walls += closed ? 1 : 0;
    kinds.heldTemperature += m.WT[i] < 0 ? 1 : 0;
    kinds.frozenHeat += m.WT[i] > 0 ? 1 : 0;
    kinds.heldPressure += m.WP[i] < 0 ? 1 : 0;
    kinds.frozenMass += m.WP[i] > 0 ? 1 : 0;
    kinds.reactionCells += m.WC[i] == 1 ? 1 : 0;
    kinds.heldComposition += m.WC[i] < 0 ? 1 : 0;
  }
  return kinds;
}

TimeStepLimit EstimateStableStep(const Model& m) {
  TimeStepLimit step;
  float smallest = 0;
  float hottest = 0;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    for (int k = 1; k <= m.nDim; ++k) {
      const float size = std::abs(m.DD(k, c));
      if (size > 0 && (smallest == 0 || size < smallest)) smallest = size;
    }
    hottest = std::max(hottest, m.TT[static_cast<std::size_t>(c)]);
  }
  step.smallestCell = smallest;
  step.hottest = hottest;
  step.dt = m.DT;
  const double speedSquared = kGamma * double{m.Rgas} * hottest;
  if (!(smallest > 0) || !(speedSquared > 0) || !std::isfinite(speedSquared)) return step;
  step.known = true;
  step.soundSpeed = std::sqrt(speedSquared);
  step.stableDt = kStableFactor * smallest / step.soundSpeed;
  step.exceeded = double{m.DT} > step.stableDt;
  return step;
}

}  // namespace

ModelFacts CheckModel(Model& m, UserPort& port) {
  ModelFacts facts;
  facts.nDim = m.nDim;
  facts.nSpec = m.nSpec;
  facts.nCells = m.nCells;
  facts.dimSize.assign(
      m.DimSize.begin(),
      m.DimSize.begin() +
          std::min<std::size_t>(m.DimSize.size(), static_cast<std::size_t>(m.nDim) + 1));
  facts.arrayBytes = ModelArrayBytes(m.nDim, m.nSpec, m.nCells);
  if (m.RunState == kContinue) m.RunState = kSetUp;  // a check looks at a fresh run
  if (!RunSetup(m, port, SetUpFiles::kLeave)) return facts;
  facts.accepted = true;

  const GivenInHeader given = ScanHeader(m);
  const std::array<double, kParameters.size()> values{m.DT,
                                                      static_cast<double>(m.MaxIter) - m.IterCount,
                                                      static_cast<double>(m.DispEvery),
                                                      static_cast<double>(m.SaveEvery),
                                                      static_cast<double>(m.PicEvery),
                                                      static_cast<double>(m.LogEvery),
                                                      static_cast<double>(m.RampSteps)};
  for (std::size_t i = 0; i < kParameters.size(); ++i) {
    facts.parameters.push_back({kParameters[i].code, kParameters[i].meaning, kParameters[i].unit,
                                values[i], given.parameters[i]});
  }
  facts.Rgas = m.Rgas;
  for (int k = 1; k <= m.nDim; ++k) {
    facts.gravity.push_back({k, m.Grav[static_cast<std::size_t>(k)], SourceOf(given.gravity, k)});
  }
  facts.kinds = CountKinds(m);
  for (int i = 1; i < kGpSize; ++i) {
    const bool read =
        facts.kinds.reactionCells > 0 && i >= kFirstReactionGp && i <= kLastReactionGp;
    const float value = m.GP[static_cast<std::size_t>(i)];
    if (read || given.gp.contains(i) || value != 0.0f) {
      facts.gp.push_back({i, value, SourceOf(given.gp, i)});
    }
  }
  facts.radiationLinks = m.RadOn == 1 ? m.RadN : 0;
  facts.step = EstimateStableStep(m);
  return facts;
}

}  // namespace dravik
