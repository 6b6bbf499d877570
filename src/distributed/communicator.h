// The processes of one run on MPI, as Dravik uses them: each holds one part of the model
// (model/part.h), in rank order, which is cell order. Process 0 talks to the user and writes
// every file.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/part.h"

namespace dravik {

class Communicator : public PartPeers {
 public:
  // The processes of MPI_COMM_WORLD; MPI must have been started.
  Communicator();

  int Rank() const { return rank_; }
  int Size() const { return size_; }
  bool IsFirst() const { return rank_ == 0; }
  MPI_Comm Comm() const { return comm_; }

  std::string GatherAll(std::string_view mine) const override;
  // Every process's bytes in rank order on process 0; empty on the others. The bytes are
  // records of `unit` bytes each, counted as records in the messages, so that process 0 can get
  // more than 2 GB of them in all.
  std::string GatherToFirst(std::string_view mine, std::size_t unit = 1) const;
  // Process 0's value, on every process.
  template <class T>
  void Broadcast(T& value) const {
    MPI_Bcast(&value, sizeof(T), MPI_BYTE, 0, comm_);
  }
  bool AnyOf(bool mine) const;

 private:
  std::string Gather(std::string_view mine, bool everywhere, std::size_t unit) const;

  MPI_Comm comm_ = MPI_COMM_WORLD;
  int rank_ = 0;
  int size_ = 1;
};

}  // namespace dravik
