/*
 * Provides the group of one and the agreement steps built on a single gather. FirstRefusal and
 * Agree turn their outcome into a PartFinding, and FirstFinding picks the first in part order.
 * With several parts, each has to make the call even with nothing to report, because the gather
 * needs a contribution from all.
 */
#include "model/peers.h"

#include <cstdint>
#include <cstring>

#include "model/user_port.h"

namespace dravik {

std::unique_ptr<StageExchange> SoloPeers::StageExchangeFor(Model&) const {
  return std::make_unique<StageExchange>();
}

const Peers& Alone() {
  static const SoloPeers alone;
  return alone;
}

PartFinding FirstFinding(const Peers& peers, const PartFinding& mine) {
  if (peers.Size() == 1) return mine;
  // Each part sends its kind, the length of its text and the text.
  uint64_t length = mine.kind != 0 ? mine.text.size() : 0;
  std::string bytes(1, mine.kind);
  // The length goes in host byte order, so the parts must share one; kind 'r' with the text "bad"
  // makes 1 + 8 + 3 = 12 bytes.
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
  // Kind 'f' marks a failure even when its text is empty, as part 0's is.
  const PartFinding first = FirstFinding(peers, ok ? PartFinding{} : PartFinding{'f', mine});
  if (first.kind == 0) return true;
  if (peers.IsFirst() && ok) port.Message(first.text);
  return false;
}

}  // namespace dravik
