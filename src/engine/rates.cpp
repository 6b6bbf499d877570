#include "engine/rates.h"

#include <cmath>
#include <cstdlib>

#include "engine/sweep.h"

namespace dravik {
namespace {

// A single-precision rate plus a term evaluated in double, rounded once.
inline void Add(float& rate, double term) {
  rate = static_cast<float>(rate + term);
}

}  // namespace

void AddRadiation(Model& m, int s) {
  for (int32_t i = 1; i <= m.RadN; ++i) {
    const std::size_t li = static_cast<std::size_t>(i);
    const int32_t a = m.RadCell[li][0];
    const int32_t b = std::abs(m.RadCell[li][1]);
    const std::size_t ai = static_cast<std::size_t>(a);
    const std::size_t bi = static_cast<std::size_t>(b);
    const double ta = static_cast<float>(static_cast<double>(m.TT[ai]) * m.SigmaRoot4);
    const double tb = static_cast<float>(static_cast<double>(m.TT[bi]) * m.SigmaRoot4);
    const float q = static_cast<float>((std::pow(ta, 4.0) - std::pow(tb, 4.0)) * m.RadF[li]);
    if (m.WT[ai] <= 0) Add(m.Heat(a, s), -static_cast<double>(q));
    if (m.WT[bi] <= 0 && b >= 1) Add(m.Heat(b, s), q);
  }
}

void EvalRates(Model& m, int s) {
  RatesPass(m, s);
  if (m.RadOn == 1) AddRadiation(m, s);
}

}  // namespace dravik
