/*
 * Shares the temperatures that radiation links read across part borders and adds the links' heat
 * flows to the cells this part owns. The constructor works out once which remote cells the local
 * links need, tells their owners, and so fixes the order of packing and receiving. Each stage then
 * calls Start, once the temperatures of its own cells are final, and Add, which waits for the
 * values and sums the flows. A link between two parts is computed in both, each changing only its
 * own end.
 */
#include "distributed/radiation.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "engine/rates.h"

namespace dravik {

RadiationExchange::RadiationExchange(const Model& m, const Communicator& comm) : comm_(comm) {
  const int count = comm.Size();
  sendCounts_.assign(static_cast<std::size_t>(count), 0);
  sendOffsets_ = receiveCounts_ = receiveOffsets_ = sendCounts_;
  active_ = m.RadOn == 1;
  const int32_t slice = m.Stride[m.nDim];
  const int32_t slices = WholeDimSize(m, m.nDim);
  const int32_t ownBegin = WholeCell(m, OwnedBegin(m));
  const int32_t ownEnd = WholeCell(m, OwnedEnd(m));
  const auto own = [&](int32_t c) { return c >= ownBegin && c < ownEnd; };

  // The cells of other parts that this part's links read, by owner and in cell order.
  std::map<int32_t, int32_t> remote;  // whole cell -> place among the received values
  std::vector<std::vector<int32_t>> wanted(static_cast<std::size_t>(count));
  if (active_) {
    for (int32_t i = 1; i <= m.RadN; ++i) {
      const int32_t a = m.RadCell[static_cast<std::size_t>(i)][0];
      const int32_t b = std::abs(m.RadCell[static_cast<std::size_t>(i)][1]);
      if (!own(a) && !(b >= 1 && own(b))) continue;
      for (int32_t c : {a, b}) {
        // A cell read by several links gets one entry, so its value travels once.
        if (c >= 1 && !own(c)) remote.emplace(c, 0);
      }
    }
    for (auto& [cell, place] : remote) {
      // Cells count from 1: with 100 cells to a slice, cell 100 gives 99 / 100 = slice 0 and cell
      // 101 gives slice 1.
      wanted[static_cast<std::size_t>(SliceOwner(slices, (cell - 1) / slice, count))].push_back(
          cell);
    }
    // Places run owner by owner to match the receive offsets below: wanting 2 cells from part 0
    // and 3 from part 2, part 1 gets places 0-1 and 2-4, with offsets 0, 2, 2.
    int32_t place = 0;
    for (const auto& cells : wanted) {
      for (int32_t c : cells) remote[c] = place++;
    }
    for (int32_t i = 1; i <= m.RadN; ++i) {
      const int32_t a = m.RadCell[static_cast<std::size_t>(i)][0];
      const int32_t b = std::abs(m.RadCell[static_cast<std::size_t>(i)][1]);
      const auto end = [&](int32_t c) {
        End e;
        e.own = own(c);
        // Cell 0 is read from this part's own arrays but is not owned, so Add gives it no heat.
        if (c == 0 || e.own) {
          e.local = c == 0 ? 0 : c - m.Part.cellBase;
        } else {
          e.remote = remote.at(c);
        }
        return e;
      };
      // Kept in ascending link index, because the rounding of a cell's summed flows depends on the
      // order of adding.
      if (own(a) || (b >= 1 && own(b))) links_.push_back({i, end(a), end(b)});
    }
  }

  // Every part learns which of its cells the others want.
  std::vector<int> wantCounts(static_cast<std::size_t>(count));
  for (int r = 0; r < count; ++r) {
    wantCounts[static_cast<std::size_t>(r)] =
        static_cast<int>(wanted[static_cast<std::size_t>(r)].size());
  }
  MPI_Alltoall(wantCounts.data(), 1, MPI_INT, sendCounts_.data(), 1, MPI_INT, comm.Comm());
  receiveCounts_ = wantCounts;
  int sends = 0;
  int receives = 0;
  for (int r = 0; r < count; ++r) {
    sendOffsets_[static_cast<std::size_t>(r)] = sends;
    receiveOffsets_[static_cast<std::size_t>(r)] = receives;
    sends += sendCounts_[static_cast<std::size_t>(r)];
    receives += receiveCounts_[static_cast<std::size_t>(r)];
  }
  std::vector<int32_t> wantedCells;
  for (const auto& cells : wanted)
    wantedCells.insert(wantedCells.end(), cells.begin(), cells.end());
  sendCells_.resize(static_cast<std::size_t>(sends));
  // The requests travel against the later values, so here the receive counts describe what is sent
  // and the send counts what arrives.
  MPI_Alltoallv(wantedCells.data(), receiveCounts_.data(), receiveOffsets_.data(), MPI_INT32_T,
                sendCells_.data(), sendCounts_.data(), sendOffsets_.data(), MPI_INT32_T,
                comm.Comm());
  for (int32_t& c : sendCells_) c -= m.Part.cellBase;
  // Agreed by all parts, since the exchange is collective: a part with nothing to send or receive
  // must still join when another has something.
  exchange_ = comm.AnyOf(sends > 0 || receives > 0);
  sending_.resize(sendCells_.size());
  received_.resize(static_cast<std::size_t>(receives));
  receivedFlags_.resize(static_cast<std::size_t>(receives));

  // The flags do not change during a run: fetched once.
  if (exchange_) {
    std::vector<int16_t> flags(sendCells_.size());
    for (std::size_t i = 0; i < sendCells_.size(); ++i) {
      flags[i] = m.WT[static_cast<std::size_t>(sendCells_[i])];
    }
    // Waits at once because flags is freed at the end of this block.
    Exchange(flags.data(), receivedFlags_.data(), MPI_INT16_T, true);
  }
}

RadiationExchange::~RadiationExchange() {
  // MPI may still be using the buffers, which must outlive the exchange.
  if (request_ != MPI_REQUEST_NULL) MPI_Wait(&request_, MPI_STATUS_IGNORE);
}

void RadiationExchange::Exchange(const void* send, void* receive, MPI_Datatype type, bool wait) {
  MPI_Ialltoallv(send, sendCounts_.data(), sendOffsets_.data(), type, receive,
                 receiveCounts_.data(), receiveOffsets_.data(), type, comm_.Comm(), &request_);
  if (wait) MPI_Wait(&request_, MPI_STATUS_IGNORE);
}

void RadiationExchange::Start(const Model& m) {
  if (!exchange_) return;
  // Packed in the order the receivers asked for; sending_ must then stay unchanged until Add has
  // waited.
  for (std::size_t i = 0; i < sendCells_.size(); ++i) {
    sending_[i] = m.TT[static_cast<std::size_t>(sendCells_[i])];
  }
  Exchange(sending_.data(), received_.data(), MPI_FLOAT, false);
}

float RadiationExchange::Temperature(const Model& m, const End& e) const {
  return e.local >= 0 ? m.TT[static_cast<std::size_t>(e.local)]
                      : received_[static_cast<std::size_t>(e.remote)];
}

int16_t RadiationExchange::Flag(const Model& m, const End& e) const {
  return e.local >= 0 ? m.WT[static_cast<std::size_t>(e.local)]
                      : receivedFlags_[static_cast<std::size_t>(e.remote)];
}

void RadiationExchange::Add(Model& m, int s) {
  // The wait also resets request_ to MPI_REQUEST_NULL, so the next Start can reuse it and the
  // buffers.
  if (request_ != MPI_REQUEST_NULL) MPI_Wait(&request_, MPI_STATUS_IGNORE);
  if (!active_) return;
  for (const Link& link : links_) {
    const float q = RadiantFlow(m, link.index, Temperature(m, link.a), Temperature(m, link.b));
    // The first cell gives q away, the second (not the default cell) takes it; each only where
    // its temperature is free and it is this part's own.
    if (link.a.own && Flag(m, link.a) <= 0) AddRadiantFlow(m.Heat(link.a.local, s), q, false);
    if (link.b.own && Flag(m, link.b) <= 0) AddRadiantFlow(m.Heat(link.b.local, s), q, true);
  }
}

}  // namespace dravik
