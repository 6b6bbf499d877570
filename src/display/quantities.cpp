#include "display/quantities.h"

#include <array>
#include <cmath>

#include "model/text_format.h"

namespace dravik {
namespace {

constexpr std::array<std::string_view, kQuantityCount + 1> kQuantityNames = {
    "",  "Temperature", "Velocity", "Std Velocity", "Pressure",  "Density", "Concentration",
    "X", "dx",          "dh",       "at",           "VectorPlot"};

constexpr double kZeroCelsius = 273.15;

// Clamps DispComponent to at most `hi` and stores it back.
int ClampAbove(Model& m, int hi) {
  if (m.DispComponent > hi) m.DispComponent = static_cast<int16_t>(hi);
  return m.DispComponent;
}

// Clamps DispComponent into [lo, hi] (the upper limit first) and stores it back.
int ClampInto(Model& m, int lo, int hi) {
  ClampAbove(m, hi);
  if (m.DispComponent < lo) m.DispComponent = static_cast<int16_t>(lo);
  return m.DispComponent;
}

// Velocity component k of cell n, or for k = 0 the speed, with the squares summed in single
// precision.
double VelocityOf(const Model& m, int k, int32_t n) {
  if (k >= 1) return m.Vel(k, n);
  float sum = 0;
  for (int j = 1; j <= m.nDim; ++j) {
    const double v = m.Vel(j, n);
    sum = ToSingle(sum + v * v);
  }
  return std::sqrt(static_cast<double>(sum));
}

// Conductive step from cell n to its upper neighbour along j.
double ConductiveStep(const Model& m, int32_t n, int j) {
  const int32_t up = n + m.Stride[j];
  return (static_cast<double>(m.TT[n]) - m.TT[up]) * m.LA[n] / 1000.0;
}

}  // namespace

std::string_view QuantityName(int code) {
  if (code < 1 || code > kQuantityCount) return {};
  return kQuantityNames[code];
}

float QuantityValue(Model& m, int quantity, int32_t n) {
  if (m.nDim < 1 || n < 1 || n > m.nCells) return 0;
  switch (quantity) {
    case kTemperature:
      return ToSingle(m.TT[n] - kZeroCelsius);
    case kVelocity:
      return ToSingle(VelocityOf(m, ClampInto(m, 0, m.nDim), n));
    case kStdVelocity: {
      const int k = ClampInto(m, 0, m.nDim);
      return ToSingle(VelocityOf(m, k, n) * m.RH[n] / m.RH[0]);
    }
    case kPressure:
      return m.PP[n];
    case kDensity:
      return m.RH[n];
    case kConcentration:
      return m.CC(ClampInto(m, 0, m.nSpec), n);
    case kConductiveStep: {
      const int k = ClampAbove(m, m.nDim);
      if (k >= 1) {
        if (!HasUpperNeighbour(m, n, k) || m.WT[n] > 0) return 0;
        return ToSingle(ConductiveStep(m, n, k));
      }
      float sum = 0;
      for (int j = 1; j <= m.nDim; ++j) {
        if (!HasUpperNeighbour(m, n, j)) continue;
        const double q = ConductiveStep(m, n, j);
        sum = ToSingle(sum + q * q);
      }
      return ToSingle(std::sqrt(static_cast<double>(sum)));
    }
    case kCellSize:
      return m.DD(ClampInto(m, 1, m.nDim), n);
    case kVolumeFactor:
      return m.HH[n];
    case kGridCoordinate:
      return ToSingle(WholeCoord(m, n, ClampInto(m, 1, m.nDim)));
    default:
      return 0;
  }
}

}  // namespace dravik
