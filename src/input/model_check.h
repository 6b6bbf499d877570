// A look at an imported model before it runs: what the run set-up makes of it, without running
// it and without touching a file.
//
// The facts: the structure; the run parameters in force, each marked as given in the header, on
// the command line (HeaderOverrides) or left at its built-in default; the number of cells and faces
// of each kind; the bytes of the model arrays; and the largest time step the explicit scheme is
// likely to stay stable with.
//
// The stable step estimate follows the scheme: four explicit Runge-Kutta stages per step, whose
// region of stability reaches |lambda DT| = 2 sqrt(2) along the imaginary axis (waves) and 2.785
// along the negative real axis (diffusion). Per cell, the fastest rates lambda are:
// - waves: 2 (c sqrt(sum 1/DD_k^2) + sum |u_k| / DD_k), the pressure waves of the staggered
//   faces at the sound speed c plus the upwind transport at the face speeds u_k. The energy
//   balance carries no pressure work, so the gas law p = Rgas rho T keeps T through a wave and
//   c is the isothermal sound speed sqrt(Rgas T) (kGamma = 1; 324 m/s at 310 K in the default
//   gas). u_k is the face velocity the model starts with, a prescribed face at its full value.
// - diffusion (Gershgorin's bound): 2 sum over the faces of CondK / (CP x cell mass) for the
//   heat, 2 sum of ViscK / cell mass plus RR x Vol / cell mass for the face momenta.
// A cell is stable while lambda_waves DT / 2.83 + lambda_diffusion DT / 2.785 <= 1 (the
// triangle between these two points lies inside the region); the estimate is the smallest such
// DT of any cell. The conversion of species 1 is cut at 0.5 / DT, and the radiation links of the
// shipped reformer change a cell's temperature at some 20 per second (4 sigma T^3 F / (CP x cell
// mass) at 1300 K), over a thousand times slower than its waves; neither limits the step.
//
// Checked against closed boxes of air with a pressure pulse in the middle, run at DT = f x the
// estimate (release build): 1-D, 2-D and 3-D boxes of 1 cm cells at 298 K, 2-D boxes of 10 cm
// cells at 1500 K and of 1 x 4 cm cells ran 20000 iterations at f = 1.05 and stopped with a
// negative density at f = 1.1 within 12 iterations; a box ruled by conduction (1 mm cells,
// LA 2000) ran at 1.05 and stopped at 1.1 after 192 iterations; one ruled by viscosity (ET 0.5)
// ran at 1.2 and stopped at 1.5; a row with an inflow of 100 m/s ran at 1.1 and stopped at 1.2.
// At f = 1.5 every box stopped within 20 iterations.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/user_port.h"

namespace dravik {

inline constexpr double kGamma = 1.0;
// |lambda DT| at the edge of the four-stage Runge-Kutta region: on the imaginary axis, 2 sqrt(2),
// and on the negative real axis.
inline constexpr double kWaveReach = 2.8284271247461903;
inline constexpr double kDiffusionReach = 2.785293563405282;
// DT this many times the estimate or more stopped every box tried within 20 iterations.
inline constexpr double kClearlyUnstable = 1.5;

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
  bool known = false;               // false without a cell of positive size, mass and temperature
  float smallestCell = 0;           // m
  float hottest = 0;                // K, the highest temperature of a cell at the start
  double soundSpeed = 0;            // m/s, sqrt(kGamma x Rgas x hottest)
  double fastestFlow = 0;           // m/s, the largest face speed at the start
  double waveDt = 0;                // s, the smallest step the waves alone allow
  double diffusionDt = 0;           // s, the same for the diffusion alone; 0 when nothing diffuses
  double stableDt = 0;              // s, the estimate: the smallest step of any cell, both together
  std::vector<int32_t> limitingAt;  // the 0-based coordinates of the cell that gives stableDt
  float dt = 0;                     // DT, s
  double ratio = 0;                 // DT / stableDt
  bool exceeded = false;            // DT > stableDt
  bool unstable = false;            // DT >= kClearlyUnstable x stableDt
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

// The stable step estimate of the state of a set-up model's own cells (all of them, for a model
// held whole).
TimeStepLimit EstimateStableStep(const Model& m);

// A time step to suggest instead: 0.9 x `step`, rounded down to two significant digits.
double SuggestedStep(double step);

// Sets the imported model up as a fresh run would, without touching the stop request file or the
// run log, and returns its facts. A refusal reaches the port as the set-up's own message, and
// leaves only the structure and the memory filled in (accepted = false). The model is left set up
// (RunState 1) when it is accepted, as it was otherwise.
ModelFacts CheckModel(Model& m, UserPort& port);

}  // namespace dravik
