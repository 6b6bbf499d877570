/*
 * Fills one stage's rates: RatesPass writes them for the cells, then radiation adds to the heat
 * rates, so it must come second. The links run serially because several may share a cell, and a
 * rounded sum depends on the order of its terms.
 */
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

float RadiantFlow(const Model& m, int32_t link, float ttA, float ttB) {
  // The scaled temperature is rounded to single precision before its fourth power is taken in
  // double; without the outer cast the result could differ in its last bits.
  const double ta = static_cast<float>(static_cast<double>(ttA) * m.SigmaRoot4);
  const double tb = static_cast<float>(static_cast<double>(ttB) * m.SigmaRoot4);
  return static_cast<float>((std::pow(ta, 4.0) - std::pow(tb, 4.0)) *
                            m.RadF[static_cast<std::size_t>(link)]);
}

void AddRadiantFlow(float& rate, float q, bool gains) {
  Add(rate, gains ? static_cast<double>(q) : -static_cast<double>(q));
}

void AddRadiation(Model& m, int s) {
  for (int32_t i = 1; i <= m.RadN; ++i) {
    const std::size_t li = static_cast<std::size_t>(i);
    const int32_t a = m.RadCell[li][0];
    // A negative second cell counts by its magnitude: with both flags at 0, the link (3, -7) and q
    // = 2 take 2 from cell 3 and give 2 to cell 7.
    const int32_t b = std::abs(m.RadCell[li][1]);
    const std::size_t ai = static_cast<std::size_t>(a);
    const std::size_t bi = static_cast<std::size_t>(b);
    const float q = RadiantFlow(m, i, m.TT[ai], m.TT[bi]);
    if (m.WT[ai] <= 0) AddRadiantFlow(m.Heat(a, s), q, false);
    if (m.WT[bi] <= 0 && b >= 1) AddRadiantFlow(m.Heat(b, s), q, true);
  }
}

void EvalRates(Model& m, int s) {
  RatesPass(m, s);
  if (m.RadOn == 1) AddRadiation(m, s);
}

}  // namespace dravik
