/*
 * Turns what each process found on its own into one answer shared by all, and works out which part
 * owns a slice. The answers agree because GatherAll returns the bytes in part order, so a process
 * with nothing to report must still make the call.
 */
#include "model/part.h"

#include <cstring>

namespace dravik {

PartFinding FirstFinding(const PartPeers* peers, const PartFinding& mine) {
  if (peers == nullptr) return mine;
  // Each part sends its kind, the length of its text and the text.
  uint64_t length = mine.kind != 0 ? mine.text.size() : 0;
  // Kind 0 goes out with length 0, so the scan below steps over that part's header to the next.
  std::string bytes(1, mine.kind);
  bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
  if (mine.kind != 0) bytes += mine.text;
  const std::string all = peers->GatherAll(bytes);
  for (std::size_t at = 0; at + 1 + sizeof length <= all.size();) {
    const char kind = all[at];
    std::memcpy(&length, all.data() + at + 1, sizeof length);
    at += 1 + sizeof length;
    if (kind != 0) return {kind, all.substr(at, length)};
    at += length;
  }
  return {};
}

std::optional<std::string> FirstRefusal(const PartPeers* peers,
                                        const std::optional<std::string>& mine) {
  // The nonzero kind keeps a refusal with an empty text distinct from no refusal.
  PartFinding first = FirstFinding(peers, mine ? PartFinding{'r', *mine} : PartFinding{});
  if (first.kind == 0) return std::nullopt;
  return std::move(first.text);
}

bool AnyPart(const PartPeers* peers, bool mine) {
  if (peers == nullptr) return mine;
  return peers->GatherAll(std::string(1, mine ? '\1' : '\0')).find('\1') != std::string::npos;
}

// With 10 slices in 4 parts, starting at 0, 2, 5 and 7, slice 4 gives (16 + 3) / 10 = 1.
int32_t SliceOwner(int32_t slices, int32_t slice, int32_t count) {
  // PartSlices gives part r the slices from floor(slices * r / count) on.
  int32_t r = static_cast<int32_t>((int64_t{slice} * count + count - 1) / slices);
  if (r >= count) r = count - 1;
  while (r > 0 && PartSlices(slices, r, count).first > slice) --r;
  while (r + 1 < count && PartSlices(slices, r + 1, count).first <= slice) ++r;
  return r;
}

}  // namespace dravik
