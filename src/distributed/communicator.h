// The processes of one run on MPI as the peers of a shared model (model/peers.h): each holds one
// part of the model (model/part.h), in rank order, which is cell order. Process 0 talks to the
// user and writes every file.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/peers.h"

namespace dravik {

class Communicator : public Peers {
 public:
  // The processes of MPI_COMM_WORLD; MPI must have been started.
  Communicator();

  int Rank() const override { return rank_; }
  int Size() const override { return size_; }
  std::string Name() const override;
  MPI_Comm Comm() const { return comm_; }

  std::string GatherAll(std::string_view mine) const override;
  std::string GatherToFirst(std::string_view mine, std::size_t unit = 1) const override;
  void Broadcast(void* data, std::size_t size, int root = 0) const override;
  using Peers::Broadcast;
  bool AnyOf(bool mine) const override;
  void Send(const void* data, std::size_t size, int to, int tag) const override;
  void Receive(void* data, std::size_t size, int from, int tag) const override;
  int NextTag(int from) const override;
  int PartsOnThisMachine() const override { return local_; }
  void ShareHalos(Model& m, HaloArrays arrays) const override;
  std::unique_ptr<StageExchange> StageExchangeFor(Model& m) const override;

 private:
  std::string Gather(std::string_view mine, bool everywhere, std::size_t unit) const;

  MPI_Comm comm_ = MPI_COMM_WORLD;
  int rank_ = 0;
  int size_ = 1;
  int local_ = 1;
};

}  // namespace dravik
