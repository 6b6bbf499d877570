// Peers for tests of one part on its own: every collective answers from a script instead of
// other processes, and nothing is sent or received.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/peers.h"

namespace dravik::testing {

// Part `rank` of `size`, which hears the bytes of the parts before and after it.
class ScriptedPeers : public SoloPeers {
 public:
  ScriptedPeers(std::string before = {}, std::string after = {}, int rank = 1, int size = 3)
      : before_(std::move(before)), after_(std::move(after)), rank_(rank), size_(size) {}
  int Rank() const override { return rank_; }
  int Size() const override { return size_; }
  std::string Name() const override { return "Part " + std::to_string(rank_) + ": "; }
  std::string GatherAll(std::string_view mine) const override {
    return before_ + std::string(mine) + after_;
  }

 private:
  std::string before_, after_;
  int rank_, size_;
};

}  // namespace dravik::testing
