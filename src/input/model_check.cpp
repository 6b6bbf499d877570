#include "input/model_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/cell_codes.h"
#include "input/cell_texts.h"
#include "input/run_setup.h"
#include "model/chunks.h"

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

// The kinds overlap, so their counts can add up to more than nCells: a cell with both WT and WP
// negative is counted under each. Walls count cells, while ramped and prescribed count faces. A
// cell with flags 1, 1 and -2 adds one wall and one ramped face.
CellKinds CountKinds(const Model& m) {
  CellKinds kinds;
  for (int32_t c = 1; c <= m.nCells; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    bool closed = false;
    for (int k = 1; k <= m.nDim; ++k) {
      const int16_t flag = m.WV(k, c);
      closed = closed || flag > 0;
      // Must come before the test for negative flags, which would otherwise take -2 as prescribed.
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

// Cells of a chunk of the stable-step scan.
constexpr int64_t kStepScanChunk = 1 << 15;

// What the cells of one chunk give the estimate.
struct StepScan {
  double slowest = 0;  // the largest lambda_waves / kWaveReach + lambda_diffusion / kDiffusionReach
  int32_t limiting = 0;  // the first cell that gives it
  double fastestWave = 0;
  double fastestDiffusion = 0;
  float smallestCell = 0;
  float hottest = 0;
  double fastestFlow = 0;

  // Takes in a later chunk's scan: on a tie the earlier cell stays the limiting one, as in one
  // pass over the cells in order.
  void Merge(const StepScan& later) {
    if (later.slowest > slowest) {
      slowest = later.slowest;
      limiting = later.limiting;
    }
    fastestWave = std::max(fastestWave, later.fastestWave);
    fastestDiffusion = std::max(fastestDiffusion, later.fastestDiffusion);
    if (later.smallestCell > 0 && (smallestCell == 0 || later.smallestCell < smallestCell)) {
      smallestCell = later.smallestCell;
    }
    hottest = std::max(hottest, later.hottest);
    fastestFlow = std::max(fastestFlow, later.fastestFlow);
  }
};

StepScan ScanCells(const Model& m, int32_t begin, int32_t end) {
  StepScan p;
  const double rh0 = m.RH[0];
  for (int32_t c = begin; c < end; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    const double mass = m.CellMass[i];
    const double temperature = m.TT[i];
    if (!(mass > 0) || !(temperature > 0) || !std::isfinite(mass * temperature)) continue;
    double inverseSquares = 0;  // sum of 1 / DD_k^2
    double transport = 0;       // sum of |u_k| / DD_k
    double conduction = 0;      // sum of CondK over the faces of the cell
    double viscosity = 0;       // sum of ViscK over the faces of the cell
    bool sized = true;
    bool open = false;  // the cell has an open face
    for (int k = 1; k <= m.nDim; ++k) {
      const double size = std::abs(m.DD(k, c));
      if (!(size > 0)) {
        sized = false;
        break;
      }
      const float smallest = static_cast<float>(size);
      if (p.smallestCell == 0 || smallest < p.smallestCell) p.smallestCell = smallest;
      // The upper face is stored with the cell, the lower one with the neighbour below.
      const int32_t below = c - m.Stride[static_cast<std::size_t>(k)];
      const bool upper = HasUpperNeighbour(m, c, k);
      const bool lower = HasLowerNeighbour(m, c, k);
      if (upper) {
        conduction += m.CondK(k, c);
        viscosity += m.ViscK(k, c);
      }
      if (lower) {
        conduction += m.CondK(k, below);
        viscosity += m.ViscK(k, below);
      }
      // Waves and flow cross the open faces only: a wall has none.
      if (!((upper && m.WV(k, c) <= 0) || (lower && m.WV(k, below) <= 0))) continue;
      open = true;
      // A prescribed face moves at its full value, whatever share of a ramp it starts with.
      const double speed =
          m.WV(k, c) < 0 ? std::abs(m.VV(k, c) * rh0 / m.RH[i]) : std::abs(double{m.Vel(k, c)});
      if (std::isfinite(speed)) {
        p.fastestFlow = std::max(p.fastestFlow, speed);
        transport += speed / size;
      }
      inverseSquares += 1.0 / (size * size);
    }
    if (!sized) continue;
    if (open) p.hottest = std::max(p.hottest, static_cast<float>(temperature));
    const double sound = std::sqrt(kGamma * double{m.Rgas} * temperature);
    const double waves = 2.0 * (sound * std::sqrt(inverseSquares) + transport);
    const double heat = m.WT[i] == 0 ? 2.0 * conduction / (double{m.CP[i]} * mass) : 0.0;
    const double momentum = (2.0 * viscosity + (m.WV(0, c) == 0 ? m.RR[i] : 0.0f)) / mass;
    const double diffusion = std::max(heat, momentum);
    const double rate = waves / kWaveReach + diffusion / kDiffusionReach;
    if (!std::isfinite(rate)) continue;
    p.fastestWave = std::max(p.fastestWave, waves);
    p.fastestDiffusion = std::max(p.fastestDiffusion, diffusion);
    if (rate > p.slowest) {
      p.slowest = rate;
      p.limiting = c;
    }
  }
  return p;
}

}  // namespace

TimeStepLimit EstimateStableStep(const Model& m) {
  TimeStepLimit step;
  step.dt = m.DT;
  // The cells go out in chunks to all cores; each chunk's scan is taken in cell order.
  const int64_t cells = int64_t{OwnedEnd(m)} - OwnedBegin(m);
  const int threads = ThreadsFor(cells, kStepScanChunk);
  const Chunks chunks = ChunksOf(OwnedBegin(m), OwnedEnd(m), kStepScanChunk, threads);
  std::vector<StepScan> scans(static_cast<std::size_t>(chunks.count));
  ForEachChunk(chunks, [&](const Chunk& c) {
    scans[static_cast<std::size_t>(c.index)] =
        ScanCells(m, static_cast<int32_t>(c.begin), static_cast<int32_t>(c.end));
  });
  StepScan all;
  for (const StepScan& scan : scans) all.Merge(scan);
  step.smallestCell = all.smallestCell;
  step.hottest = all.hottest;
  step.fastestFlow = all.fastestFlow;
  if (!(all.slowest > 0) || !(m.Rgas > 0)) return step;
  step.known = true;
  for (int k = 1; k <= m.nDim; ++k) step.limitingAt.push_back(WholeCoord(m, all.limiting, k));
  step.soundSpeed = std::sqrt(kGamma * double{m.Rgas} * step.hottest);
  step.waveDt = all.fastestWave > 0 ? kWaveReach / all.fastestWave : 0;
  step.diffusionDt = all.fastestDiffusion > 0 ? kDiffusionReach / all.fastestDiffusion : 0;
  step.stableDt = 1.0 / all.slowest;
  step.ratio = double{m.DT} / step.stableDt;
  step.exceeded = step.ratio > 1.0;
  step.unstable = step.ratio >= kClearlyUnstable;
  return step;
}

double SuggestedStep(double step) {
  const double target = 0.9 * step;
  if (!(target > 0) || !std::isfinite(target)) return 0;
  const double unit = std::pow(10.0, std::floor(std::log10(target)) - 1);
  const double digits = std::floor(target / unit * (1 + 1e-12));
  return digits * unit;
}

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
