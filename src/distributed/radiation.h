// Radiation links of a model shared among processes. A link's two cells may lie with different
// processes: each process computes the links that touch its own cells, with the temperatures
// of the other ends that lie elsewhere exchanged in every stage, and adds them to its cells'
// heat rates in link order, as one process would.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <vector>

#include "distributed/communicator.h"
#include "model/model.h"

namespace dravik {

class RadiationExchange {
 public:
  // Plans the links of the model's radiation (with RadOn = 1; nothing otherwise) and fetches the
  // flags WT of the cells elsewhere. Every process must build it at the same time.
  RadiationExchange(const Model& m, const Communicator& comm);
  RadiationExchange(const RadiationExchange&) = delete;
  RadiationExchange& operator=(const RadiationExchange&) = delete;
  ~RadiationExchange();

  // Sends the temperatures of this part's cells that other parts' links read; this part's own
  // cells must be derived.
  void Start(const Model& m);
  // Adds the radiant flows of the links to the heat rates of slot s of this part's cells, once
  // the rates of the stage are in.
  void Add(Model& m, int s);

 private:
  // Where a link reads one end's temperature and flag: a local cell, or a place among the
  // values received from elsewhere.
  struct End {
    int32_t local = -1;   // the local cell, or -1
    int32_t remote = -1;  // the place in received_, or -1
    bool own = false;     // the cell is this part's own, and so takes the flow
  };
  struct Link {
    int32_t index;
    End a, b;
  };
  float Temperature(const Model& m, const End& e) const;
  int16_t Flag(const Model& m, const End& e) const;
  void Exchange(const void* send, void* receive, MPI_Datatype type, bool wait);

  const Communicator& comm_;
  bool active_ = false;    // some link touches this part's cells
  bool exchange_ = false;  // some part reads values from another
  std::vector<Link> links_;
  // Per process: how many values go there and come from there, and where.
  std::vector<int> sendCounts_, sendOffsets_, receiveCounts_, receiveOffsets_;
  std::vector<int32_t> sendCells_;  // local cells whose values go out, by process
  std::vector<float> sending_, received_;
  std::vector<int16_t> receivedFlags_;
  MPI_Request request_ = MPI_REQUEST_NULL;
};

}  // namespace dravik
