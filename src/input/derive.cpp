#include "input/derive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/text_format.h"

namespace dravik {
namespace {

// Every loop below runs over the cells 1..nCells of one contiguous row. Within a pass each cell
// depends only on its own values (Pos on its lower neighbour, which comes earlier in its row), so
// taking a pass row by row gives the same values as taking it cell by cell.

void VolumesAndComposition(Model& m) {
  const std::size_t n = static_cast<std::size_t>(m.nCells);
  float* vol = m.Vol.data();
  const float* hh = m.HH.data();
  for (std::size_t c = 1; c <= n; ++c) vol[c] = hh[c];
  for (int k = 1; k <= m.nDim; ++k) {
    const float* dd = m.DD.Row(k);
    // Stored after each multiplication: the product of two singles is exact in double, so the
    // single product is that product rounded once.
    for (std::size_t c = 1; c <= n; ++c) vol[c] = ToSingle(double{vol[c]} * dd[c]);
  }

  // Species 0 balances the others; the sum starts from 0 and adds species 1..nSpec in order.
  std::vector<const float*> fraction;
  for (int k = 1; k <= m.nSpec; ++k) fraction.push_back(m.CC.Row(k));
  float* cc0 = m.CC.Row(0);
  for (std::size_t c = 1; c <= n; ++c) {
    double sum = 0;
    for (const float* cc : fraction) sum += cc[c];
    cc0[c] = ToSingle(1.0 - sum);
  }
}

void InitialState(Model& m) {
  const std::size_t n = static_cast<std::size_t>(m.nCells);
  m.IterCount = 0;

  const double rgas = m.Rgas;
  const float* pp = m.PP.data();
  const float* tt = m.TT.data();
  const float* cp = m.CP.data();
  const float* vol = m.Vol.data();
  float* rh = m.RH.data();
  float* mass = m.CellMass.data();
  for (std::size_t c = 1; c <= n; ++c) {
    rh[c] = ToSingle(pp[c] / (rgas * tt[c]));
    mass[c] = ToSingle(double{vol[c]} * rh[c]);
  }

  for (int k = 0; k <= m.nSpec; ++k) {
    const float* cc = m.CC.Row(k);
    float* sp = m.SpMass.Block(k, 0);
    for (std::size_t c = 1; c <= n; ++c) sp[c] = ToSingle(double{cc[c]} * mass[c]);
  }
  float* heat = m.Heat.Block(0);
  for (std::size_t c = 1; c <= n; ++c) heat[c] = ToSingle(double{tt[c]} * mass[c] * cp[c]);

  // Faces flagged -1 carry the mass flux of VV at the default density whatever the density of
  // their cell; faces flagged -2 start at 1 / RampSteps of it.
  const double rh0 = m.RH[0];
  const double ramp = m.RampSteps != 0 ? 1.0 / m.RampSteps : 0.0;  // 0 only without -2 faces
  for (int k = 1; k <= m.nDim; ++k) {
    const float* vv = m.VV.Row(k);
    const int16_t* wv = m.WV.Row(k);
    float* vel = m.Vel.Row(k);
    float* mom = m.Mom.Block(k, 0);
    for (std::size_t c = 1; c <= n; ++c) {
      double v = vv[c];
      if (wv[c] == -1) v = double{vv[c]} * rh0 / rh[c];
      if (wv[c] == -2) v = double{vv[c]} * ramp * rh0 / rh[c];
      vel[c] = ToSingle(v);
      mom[c] = ToSingle(double{vel[c]} * mass[c]);
    }
  }

  // Slot 5, the working state, starts equal to slot 0; the stage rates start at 0.
  const auto startSlots = [n](float* slot0, auto block) {
    std::copy(slot0 + 1, slot0 + n + 1, block(5) + 1);
    for (int s = 1; s <= 4; ++s) std::fill(block(s) + 1, block(s) + n + 1, 0.0f);
  };
  for (int k = 0; k <= m.nSpec; ++k) {
    startSlots(m.SpMass.Block(k, 0), [&m, k](int s) { return m.SpMass.Block(k, s); });
  }
  startSlots(m.Heat.Block(0), [&m](int s) { return m.Heat.Block(s); });
  for (int k = 1; k <= m.nDim; ++k) {
    startSlots(m.Mom.Block(k, 0), [&m, k](int s) { return m.Mom.Block(k, s); });
  }
}

void FaceFlags(Model& m) {
  const std::size_t n = static_cast<std::size_t>(m.nCells);
  const int16_t* all = m.WV.Row(0);
  for (int k = 1; k <= m.nDim; ++k) {
    int16_t* wv = m.WV.Row(k);
    for (std::size_t c = 1; c <= n; ++c) {
      if (all[c] != 0) wv[c] = all[c];
    }
  }
  // A flag 2 walls the cell on both of its faces along k: its own upper face and the upper face
  // of its lower neighbour, when that neighbour lies in the same block.
  for (int k = 1; k <= m.nDim; ++k) {
    int16_t* wv = m.WV.Row(k);
    const std::size_t stride = static_cast<std::size_t>(m.Stride[k]);
    for (std::size_t c = 1; c <= n; ++c) {
      if (wv[c] != 2) continue;
      wv[c] = 1;
      if (HasLowerNeighbour(m, static_cast<int32_t>(c), k)) wv[c - stride] = 1;
    }
  }
}

void Coefficients(Model& m) {
  const std::size_t n = static_cast<std::size_t>(m.nCells);
  const float* vol = m.Vol.data();
  const float* la = m.LA.data();
  const float* et = m.ET.data();
  float* rr = m.RR.data();
  // The file gives the drag per unit volume; the engine needs it per cell.
  for (std::size_t c = 1; c <= n; ++c) rr[c] = ToSingle(double{rr[c]} * vol[c]);

  for (int k = 1; k <= m.nDim; ++k) {
    const float* dd = m.DD.Row(k);

    // Pos is 0 for the first cell along k in every block of dimension k + 1 and grows by the
    // lower neighbour's size from there.
    float* pos = m.Pos.Row(k);
    const std::size_t stride = static_cast<std::size_t>(m.Stride[k]);
    const std::size_t block = static_cast<std::size_t>(m.Stride[k + 1]);
    for (std::size_t first = 1; first <= n; first += block) {
      std::fill(pos + first, pos + first + stride, 0.0f);
      for (std::size_t c = first + stride; c < first + block; ++c) {
        pos[c] = ToSingle(double{dd[c - stride]} + pos[c - stride]);
      }
    }

    float* invDx = m.InvDx.Row(k);
    float* faceA = m.FaceA.Row(k);
    float* condK = m.CondK.Row(k);
    float* viscK = m.ViscK.Row(k);
    for (std::size_t c = 1; c <= n; ++c) {
      const double size = dd[c];
      const double squared = size * size;
      invDx[c] = ToSingle(1.0 / size);
      faceA[c] = ToSingle(vol[c] / size);
      condK[c] = ToSingle(double{la[c]} * vol[c] / squared);
      viscK[c] = ToSingle(double{et[c]} * vol[c] / squared);
    }
  }
}

}  // namespace

void DeriveCellArrays(Model& m) {
  VolumesAndComposition(m);
  if (m.RunState != kContinue) InitialState(m);
  FaceFlags(m);
  Coefficients(m);
}

}  // namespace dravik
