// The processes that share one model, each holding one part of it (model/part.h), in rank order,
// which is cell order. Every command is written once against them: a model held whole is the
// group of one (Alone()), whose collectives hand back what they are given and whose stage
// exchange does nothing. Every part must make the same calls in the same order.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace dravik {

struct Model;
class UserPort;

// Which per-cell arrays a halo exchange copies into the halo slices.
enum class HaloArrays {
  kStage,  // what a stage's update and derived quantities write, which the rates read
  kAll,    // every per-cell array: properties, coefficients, flags and every slot
};

// What the parts exchange within one stage of an iteration: the edge slices that the neighbours'
// rates read, and the temperatures that radiation links to cells elsewhere read. A model held
// whole exchanges nothing, and its radiation is summed by the engine itself.
class StageExchange {
 public:
  virtual ~StageExchange() = default;
  // Sends this part's edge slices to its neighbours, once they are derived in this stage.
  virtual void SendEdges() {}
  // Sends the temperatures other parts' links read, once every own cell is derived.
  virtual void SendTemperatures(const Model&) {}
  // Waits until the halo slices hold the neighbours' edge slices.
  virtual void ReceiveHalos() {}
  // Adds the radiant flows of the links to the heat rates of slot s of this part's cells, and
  // says so; false when the engine sums the links itself, as for a model held whole.
  virtual bool AddRadiation(Model&, int /*s*/) { return false; }
};

class Peers {
 public:
  virtual ~Peers() = default;

  virtual int Rank() const = 0;
  virtual int Size() const = 0;
  bool IsFirst() const { return Rank() == 0; }
  // "Process 3 of 4, on node2: ", which tells where a failure that process 0 reports came from;
  // empty for the group of one.
  virtual std::string Name() const = 0;

  // Every part's bytes, concatenated in part order, on every part.
  virtual std::string GatherAll(std::string_view mine) const = 0;
  // The same on part 0 alone (empty on the others); the bytes are records of `unit` bytes each,
  // so that part 0 can get more than 2 GB of them in all.
  virtual std::string GatherToFirst(std::string_view mine, std::size_t unit = 1) const = 0;
  // Part `root`'s `size` bytes at `data`, on every part.
  virtual void Broadcast(void* data, std::size_t size, int root = 0) const = 0;
  template <class T>
  void Broadcast(T& value, int root = 0) const {
    Broadcast(&value, sizeof(T), root);
  }
  // Whether any part says yes.
  virtual bool AnyOf(bool mine) const = 0;

  // Bytes from this part to part `to`, and from part `from` to this one, matched by `tag`; in
  // the order sent between two parts. The group of one has no one to send to.
  virtual void Send(const void* data, std::size_t size, int to, int tag) const = 0;
  virtual void Receive(void* data, std::size_t size, int from, int tag) const = 0;
  // Waits for the next message from part `from` and returns its tag, leaving it to Receive.
  virtual int NextTag(int from) const = 0;
  // The parts on this part's machine, this one among them, whose threads share its cores.
  virtual int PartsOnThisMachine() const { return 1; }

  // Makes the halo slices of m copies of the neighbours' edge slices in the arrays named.
  virtual void ShareHalos(Model& m, HaloArrays arrays) const = 0;
  // The exchange of the stages of a run of m (its cells set up); every part makes it at once.
  virtual std::unique_ptr<StageExchange> StageExchangeFor(Model& m) const = 0;
};

// The answers of the group of one: every collective hands back what it was given, and nothing
// is ever sent or received, since a model held whole owns every cell. Alone() is one; a group
// whose answers come from a script (in the tests) may take the rest from it.
class SoloPeers : public Peers {
 public:
  int Rank() const override { return 0; }
  int Size() const override { return 1; }
  std::string Name() const override { return {}; }
  std::string GatherAll(std::string_view mine) const override { return std::string(mine); }
  std::string GatherToFirst(std::string_view mine, std::size_t) const override {
    return GatherAll(mine);
  }
  void Broadcast(void*, std::size_t, int) const override {}
  bool AnyOf(bool mine) const override { return mine; }
  void Send(const void*, std::size_t, int, int) const override {}
  void Receive(void*, std::size_t, int, int) const override {}
  int NextTag(int) const override { return -1; }
  void ShareHalos(Model&, HaloArrays) const override {}
  std::unique_ptr<StageExchange> StageExchangeFor(Model&) const override;
};

// The group of one: rank 0 of 1.
const Peers& Alone();

// What a part found in a walk over its cells: nothing (kind 0), or a kind of its own and a text.
struct PartFinding {
  char kind = 0;
  std::string text;
};
// The first finding in part order (cell order), or nothing when no part found anything; every
// part gets the same answer.
PartFinding FirstFinding(const Peers& peers, const PartFinding& mine);
// The first refusal in part order.
std::optional<std::string> FirstRefusal(const Peers& peers, const std::optional<std::string>& mine);

// Whether every part succeeded at a step they all took. When one did not, part 0 tells the user
// the message of the first that failed (a part other than the first talks through a QuietPort,
// which keeps it) and every part returns false. The group of one returns `ok`: its own port has
// told the user already.
bool Agree(const Peers& peers, UserPort& port, bool ok);

}  // namespace dravik
