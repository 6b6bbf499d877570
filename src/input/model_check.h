// A look at an imported model before it runs: what the run set-up makes of it, without running
// it and without touching a file.
//
// The facts: the structure; the run parameters in force, each marked as given in the header, on
// the command line (HeaderOverrides) or left at its built-in default; the number of cells and faces
// of each kind; the bytes of the model arrays; and the largest time step the explicit scheme is
// likely to stay stable with.
//
// The stable step estimate is kStableFactor x the smallest cell size / the speed of sound, with
// the speed of sound sqrt(kGamma x Rgas x T) at the hottest initial temperature. The energy
// balance carries no pressure work, so pressure waves travel at the isothermal speed: kGamma = 1
// (320 m/s in the default gas at 25 °C). The estimate errs on the safe side: many models run
// stably with a somewhat longer step.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

inline constexpr double kStableFactor = 0.3;
inline constexpr double kGamma = 1.0;

// Where the value of a run parameter in force comes from: the last of these that gives it.
enum class ParameterSource {
  kDefault,      // the built-in default
  kHeader,       // the header lines of the model
  kCommandLine,  // the model's HeaderOverrides
};

// One run parameter of the header: its code, what it is, and its value as the set-up left it.
struct RunParameter {
  std::string_view code;
  std::string_view meaning;
  std::string_view unit;  // empty for a count of iterations
  double value = 0;
  ParameterSource source = ParameterSource::kDefault;
};

// An indexed header entry ("GG" i;v for dimension i, "GP" i;v).
struct IndexedParameter {
  int index = 0;
  float value = 0;
  ParameterSource source = ParameterSource::kDefault;
};

// Cells and faces of each kind after the set-up, the face flag 2 already turned into walls.
struct CellKinds {
  int64_t walls = 0;            // cells with a closed face (WV > 0), outer boundary included
  int64_t heldTemperature = 0;  // WT < 0
  int64_t frozenHeat = 0;       // WT > 0
  int64_t heldPressure = 0;     // WP < 0
  int64_t frozenMass = 0;       // WP > 0
  int64_t prescribedFaces = 0;  // WV < 0 other than -2
  int64_t rampedFaces = 0;      // WV = -2
  int64_t reactionCells = 0;    // WC = 1
  int64_t heldComposition = 0;  // WC < 0
};

struct TimeStepLimit {
  bool known = false;      // false without a positive temperature or cell size
  float smallestCell = 0;  // m
  float hottest = 0;       // K, the highest initial temperature of a cell
  double soundSpeed = 0;   // m/s
  double stableDt = 0;     // s
  float dt = 0;            // DT, s
  bool exceeded = false;   // DT > stableDt
};

struct ModelFacts {
  bool accepted = false;  // the set-up accepted the model; the rest below needs it
  int nDim = 0;
  int nSpec = 0;                 // the highest species index; species 0..nSpec
  std::vector<int32_t> dimSize;  // cells along dimensions 1..nDim (index 0 unused)
  int32_t nCells = 0;
  uint64_t arrayBytes = 0;  // ModelArrayBytes
  std::vector<RunParameter> parameters;
  float Rgas = 0;                         // from the default cell: PP(0) / (TT(0) x RH(0))
  std::vector<IndexedParameter> gravity;  // dimensions 1..nDim
  std::vector<IndexedParameter> gp;       // the entries given, and those the rates read
  int32_t radiationLinks = 0;             // 0 unless view factors are imported
  CellKinds kinds;
  TimeStepLimit step;
};

// Sets the imported model up as a fresh run would, without touching the stop request file or the
// run log, and returns its facts. A refusal reaches the port as the set-up's own message, and
// leaves only the structure and the memory filled in (accepted = false). The model is left set up
// (RunState 1) when it is accepted, as it was otherwise.
ModelFacts CheckModel(Model& m, UserPort& port);

}  // namespace dravik
