#include "model/peers.h"

#include <cstdint>
#include <cstring>

#include "model/user_port.h"

namespace dravik {
namespace {

class AlonePeers final : public Peers {
 public:
  int Rank() const override { return 0; }
  int Size() const override { return 1; }
  std::string Name() const override { return {}; }
  std::string GatherAll(std::string_view mine) const override { return std::string(mine); }
  std::string GatherToFirst(std::string_view mine, std::size_t) const override {
    return std::string(mine);
  }
  void Broadcast(void*, std::size_t, int) const override {}
  bool AnyOf(bool mine) const override { return mine; }
  // A model held whole owns every cell, so nothing is ever sent or received.
  void Send(const void*, std::size_t, int, int) const override {}
  void Receive(void*, std::size_t, int, int) const override {}
  int NextTag(int) const override { return -1; }
  void ShareHalos(Model&, HaloArrays) const override {}
  std::unique_ptr<StageExchange> StageExchangeFor(Model&) const override {
    return std::make_unique<StageExchange>();
  }
};

}  // namespace

const Peers& Alone() {
  static const AlonePeers alone;
  return alone;
}

PartFinding FirstFinding(const Peers& peers, const PartFinding& mine) {
  if (peers.Size() == 1) return mine;
  // Each part sends its kind, the length of its text and the text.
  uint64_t length = mine.kind != 0 ? mine.text.size() : 0;
  std::string bytes(1, mine.kind);
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  if (mine.kind != 0) bytes += mine.text;
  const std::string all = peers.GatherAll(bytes);
  for (std::size_t at = 0; at + 1 + sizeof length <= all.size();) {
    const char kind = all[at];
    std::memcpy(&length, all.data() + at + 1, sizeof length);
    at += 1 + sizeof length;
    if (kind != 0) return {kind, all.substr(at, length)};
    at += length;
  }
  return {};
}

std::optional<std::string> FirstRefusal(const Peers& peers,
                                        const std::optional<std::string>& mine) {
  PartFinding first = FirstFinding(peers, mine ? PartFinding{'r', *mine} : PartFinding{});
  if (first.kind == 0) return std::nullopt;
  return std::move(first.text);
}

bool Agree(const Peers& peers, UserPort& port, bool ok) {
  if (peers.Size() == 1) return ok;
  // Part 0 has told the user its own failure already.
  std::string mine;
  if (!ok && !peers.IsFirst()) {
    const auto* quiet = dynamic_cast<const QuietPort*>(&port);
    mine = peers.Name() + (quiet != nullptr ? quiet->LastMessage() : std::string());
  }
  const PartFinding first = FirstFinding(peers, ok ? PartFinding{} : PartFinding{'f', mine});
  if (first.kind == 0) return true;
  if (peers.IsFirst() && ok) port.Message(first.text);
  return false;
}

}  // namespace dravik
