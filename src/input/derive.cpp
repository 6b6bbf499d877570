#include "input/derive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/parallel.h"
#include "model/chunks.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// Every loop below runs over cells of one contiguous row. Within a pass each cell depends only
// on its own values (Pos on its lower neighbour, which comes earlier in its row), so a pass can
// be taken tile of cells by tile of cells, every loop of the pass over one tile before the next
// tile, and the tiles handed out as chunks among the cores: each value is the one a loop over
// all cells gives. A tile is small enough for the rows a pass reads again to stay in the cache.

// Cells in a tile; a pass over fewer than kParallelCells cells runs on one thread.
constexpr int64_t kTileCells = 4096;

// Calls fn(begin, end) for the tiles [begin, end) covering the cells 1..n, each a chunk handed
// to whichever thread is free, so that a core slowed by other work does not hold the others back.
template <class Fn>
void InTiles(std::size_t n, Fn&& fn) {
  const auto cells = static_cast<int64_t>(n);
  ForEachChunk(ChunksOf(1, cells + 1, kTileCells, ThreadsFor(cells, kParallelCells)),
               [&](const Chunk& c) {
                 fn(static_cast<std::size_t>(c.begin), static_cast<std::size_t>(c.end));
               });
}

// The rows a pass works on, found once for all tiles.
template <class T>
std::vector<T*> Rows(int lo, int hi, auto row) {
  std::vector<T*> rows;
  for (int k = lo; k <= hi; ++k) rows.push_back(row(k));
  return rows;
}

// Pass 1 for the cells [b, e): volumes, composition and, when `fresh`, the initial state.
struct FirstPass {
  explicit FirstPass(Model& m)
      : sizes(Rows<const float>(1, m.nDim, [&](int k) { return m.DD.Row(k); })),
        fractions(Rows<const float>(1, m.nSpec, [&](int k) { return m.CC.Row(k); })),
        species(Rows<float>(0, m.nSpec, [&](int k) { return m.SpMass.Slot(k, 0); })),
        moments(Rows<float>(1, m.nDim, [&](int k) { return m.Mom.Slot(k, 0); })),
        m(m) {}

  void Volumes(std::size_t b, std::size_t e) const {
    float* vol = m.Vol.data();
    const float* hh = m.HH.data();
    // Stored after each multiplication: the product of two singles is exact in double, so the
    // single product is that product rounded once.
    for (std::size_t c = b; c < e; ++c) vol[c] = hh[c];
    for (const float* dd : sizes) {
      for (std::size_t c = b; c < e; ++c) vol[c] = ToSingle(double{vol[c]} * dd[c]);
    }
    // Species 0 balances the others; the sum starts from 0 and adds species 1..nSpec in order.
    float* cc0 = m.CC.Row(0);
    for (std::size_t c = b; c < e; ++c) {
      double sum = 0;
      for (const float* cc : fractions) sum += cc[c];
      cc0[c] = ToSingle(1.0 - sum);
    }
  }

  void InitialState(std::size_t b, std::size_t e) const {
    const double rgas = m.Rgas;
    const float* pp = m.PP.data();
    const float* tt = m.TT.data();
    const float* cp = m.CP.data();
    const float* vol = m.Vol.data();
    float* rh = m.RH.data();
    float* mass = m.CellMass.data();
    for (std::size_t c = b; c < e; ++c) {
      rh[c] = ToSingle(pp[c] / (rgas * tt[c]));
      mass[c] = ToSingle(double{vol[c]} * rh[c]);
    }
    for (int k = 0; k <= m.nSpec; ++k) {
      const float* cc = m.CC.Row(k);
      float* sp = species[static_cast<std::size_t>(k)];
      for (std::size_t c = b; c < e; ++c) sp[c] = ToSingle(double{cc[c]} * mass[c]);
    }
    float* heat = m.Heat.Slot(0);
    for (std::size_t c = b; c < e; ++c) heat[c] = ToSingle(double{tt[c]} * mass[c] * cp[c]);

    // Faces flagged -1 carry the mass flux of VV at the default density whatever the density of
    // their cell; faces flagged -2 start at 1 / RampSteps of it.
    const double rh0 = m.RH[0];
    const double ramp = m.RampSteps != 0 ? 1.0 / m.RampSteps : 0.0;  // 0 only without -2 faces
    for (int k = 1; k <= m.nDim; ++k) {
      const float* vv = m.VV.Row(k);
      const int16_t* wv = m.WV.Row(k);
      float* vel = m.Vel.Row(k);
      float* mom = moments[static_cast<std::size_t>(k - 1)];
      for (std::size_t c = b; c < e; ++c) {
        double v = vv[c];
        if (wv[c] == -1) v = double{vv[c]} * rh0 / rh[c];
        if (wv[c] == -2) v = double{vv[c]} * ramp * rh0 / rh[c];
        vel[c] = ToSingle(v);
        mom[c] = ToSingle(double{vel[c]} * mass[c]);
      }
    }

    // Slot 5, the working state, starts equal to slot 0; the stage rates start at 0.
    const auto startSlots = [b, e](float* slot0, auto slot) {
      std::copy(slot0 + b, slot0 + e, slot(5) + b);
      for (int s = 1; s <= 4; ++s) std::fill(slot(s) + b, slot(s) + e, 0.0f);
    };
    for (int k = 0; k <= m.nSpec; ++k) {
      startSlots(species[static_cast<std::size_t>(k)],
                 [this, k](int s) { return m.SpMass.Slot(k, s); });
    }
    startSlots(m.Heat.Slot(0), [this](int s) { return m.Heat.Slot(s); });
    for (int k = 1; k <= m.nDim; ++k) {
      startSlots(moments[static_cast<std::size_t>(k - 1)],
                 [this, k](int s) { return m.Mom.Slot(k, s); });
    }
  }

  const std::vector<const float*> sizes, fractions;
  const std::vector<float*> species, moments;  // slot 0
  Model& m;
};

void FaceFlags(Model& m) {
  const std::size_t n = static_cast<std::size_t>(m.nCells);
  const int16_t* all = m.WV.Row(0);
  const std::vector<int16_t*> flags = Rows<int16_t>(1, m.nDim, [&](int k) { return m.WV.Row(k); });
  InTiles(n, [&](std::size_t b, std::size_t e) {
    for (int16_t* wv : flags) {
      for (std::size_t c = b; c < e; ++c) {
        if (all[c] != 0) wv[c] = all[c];
      }
    }
  });
  // A flag 2 walls the cell on both of its faces along k: its own upper face and the upper face
  // of its lower neighbour, when that neighbour lies in the same block of dimension k + 1. One
  // thread: a cell writes its neighbour's flag.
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
  InTiles(n, [&](std::size_t b, std::size_t e) {
    for (std::size_t c = b; c < e; ++c) rr[c] = ToSingle(double{rr[c]} * vol[c]);
    for (int k = 1; k <= m.nDim; ++k) {
      const float* dd = m.DD.Row(k);
      float* invDx = m.InvDx.Row(k);
      float* faceA = m.FaceA.Row(k);
      float* condK = m.CondK.Row(k);
      float* viscK = m.ViscK.Row(k);
      for (std::size_t c = b; c < e; ++c) {
        const double size = dd[c];
        const double squared = size * size;
        invDx[c] = ToSingle(1.0 / size);
        faceA[c] = ToSingle(vol[c] / size);
        condK[c] = ToSingle(double{la[c]} * vol[c] / squared);
        viscK[c] = ToSingle(double{et[c]} * vol[c] / squared);
      }
    }
  });

  for (int k = 1; k <= m.nDim; ++k) {
    const float* dd = m.DD.Row(k);

    // Pos is 0 for the first cell along k in every block of dimension k + 1 and grows by the
    // lower neighbour's size from there.
    float* pos = m.Pos.Row(k);
    const std::size_t stride = static_cast<std::size_t>(m.Stride[k]);
    const std::size_t block = static_cast<std::size_t>(m.Stride[k + 1]);
    // The blocks are independent, and within a block so are the cells of one coordinate along
    // k: whichever is more numerous is shared out among the cores.
    const std::size_t blocks = n / block;
    const auto along = [&](std::size_t first, std::size_t from, std::size_t to) {
      for (std::size_t c = first + from; c < first + to; ++c) pos[c] = 0.0f;
      for (std::size_t step = stride; step < block; step += stride) {
        for (std::size_t c = first + step + from; c < first + step + to; ++c) {
          pos[c] = ToSingle(double{dd[c - stride]} + pos[c - stride]);
        }
      }
    };
    const int threads = ThreadsFor(static_cast<int64_t>(n), kParallelCells);
    if (blocks >= stride) {
      ForEachChunk(ChunksOf(0, static_cast<int64_t>(blocks), 16, threads), [&](const Chunk& c) {
        for (auto b = static_cast<std::size_t>(c.begin); b < static_cast<std::size_t>(c.end); ++b) {
          along(1 + b * block, 0, stride);
        }
      });
    } else {
      const Chunks coords = ChunksOf(0, static_cast<int64_t>(stride), 1024, threads);
      for (std::size_t first = 1; first <= n; first += block) {
        ForEachChunk(coords, [&](const Chunk& c) {
          along(first, static_cast<std::size_t>(c.begin), static_cast<std::size_t>(c.end));
        });
      }
    }
  }
}

}  // namespace

void DeriveCellArrays(Model& m) {
  const bool fresh = m.RunState != kContinue;
  if (fresh) m.IterCount = 0;
  const FirstPass first(m);
  InTiles(static_cast<std::size_t>(m.nCells), [&](std::size_t b, std::size_t e) {
    first.Volumes(b, e);
    if (fresh) first.InitialState(b, e);
  });
  FaceFlags(m);
  Coefficients(m);
}

}  // namespace dravik
