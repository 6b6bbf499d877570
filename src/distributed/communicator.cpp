/*
 * Carries the messages between the processes of a run over MPI. Blocks that are broadcast or sent
 * to one process are cut into pieces whose length fits MPI's int counts, while gathering counts in
 * records and throws when a count does not fit. Broadcasting, gathering and AnyOf are collective,
 * so every process must reach them in the same order. Halo slices and radiation temperatures go
 * through exchange objects, which are started first and finished later so that work can be done in
 * between.
 */
#include "distributed/communicator.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "distributed/halo.h"
#include "distributed/radiation.h"
#include "model/text_format.h"

namespace dravik {
namespace {

// A message holds at most this many bytes; longer ones go as several, in order.
constexpr std::size_t kMessageBytes = std::size_t{1} << 30;

// The stages' exchange of a part: its halo slices, and the temperatures of radiation links
// whose other end lies elsewhere.
class PartStageExchange final : public StageExchange {
 public:
  PartStageExchange(Model& m, const Communicator& comm)
      : halos_(m, comm, HaloArrays::kStage), radiation_(m, comm) {}
  void SendEdges() override { halos_.Start(); }
  void SendTemperatures(const Model& m) override { radiation_.Start(m); }
  void ReceiveHalos() override { halos_.Finish(); }
  bool AddRadiation(Model& m, int s) override {
    radiation_.Add(m, s);
    return true;
  }

 private:
  HaloExchange halos_;
  RadiationExchange radiation_;
};

}  // namespace

Communicator::Communicator() {
  MPI_Comm_rank(comm_, &rank_);
  MPI_Comm_size(comm_, &size_);
  MPI_Comm local;
  // Groups the processes that can share memory, that is, those on one machine. Only the group's
  // size is kept, so the group is freed at once. The split is collective: every process must
  // construct its Communicator.
  MPI_Comm_split_type(comm_, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &local);
  MPI_Comm_size(local, &local_);
  MPI_Comm_free(&local);
}

std::string Communicator::Name() const {
  char host[256] = {};
  // The length given leaves out the last byte, so the name stays zero-terminated even when it is
  // cut short.
  gethostname(host, sizeof host - 1);
  return "Process " + FormatWhole(rank_) + " of " + FormatWhole(size_) + ", on " + host + ": ";
}

// Every process must pass the same size and root, since the pieces are matched one by one; a size
// of 0 makes no MPI call.
void Communicator::Broadcast(void* data, std::size_t size, int root) const {
  auto* bytes = static_cast<char*>(data);
  for (std::size_t at = 0; at < size; at += kMessageBytes) {
    MPI_Bcast(bytes + at, static_cast<int>(std::min(kMessageBytes, size - at)), MPI_BYTE, root,
              comm_);
  }
}

// The body runs before the test, so an empty message still goes out, as one of 0 bytes. 2.5 GiB
// goes as 1, 1 and 0.5 GiB under the same tag.
void Communicator::Send(const void* data, std::size_t size, int to, int tag) const {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kMessageBytes, size - at);
    MPI_Send(bytes + at, static_cast<int>(n), MPI_BYTE, to, tag, comm_);
    at += n;
  } while (at < size);
}

// The size must equal the sender's, so that both sides cut at the same places.
void Communicator::Receive(void* data, std::size_t size, int from, int tag) const {
  auto* bytes = static_cast<char*>(data);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kMessageBytes, size - at);
    MPI_Recv(bytes + at, static_cast<int>(n), MPI_BYTE, from, tag, comm_, MPI_STATUS_IGNORE);
    at += n;
  } while (at < size);
}

int Communicator::NextTag(int from) const {
  MPI_Status status;
  // Waits for a message but leaves it queued for the receive that follows.
  MPI_Probe(from, MPI_ANY_TAG, comm_, &status);
  return status.MPI_TAG;
}

void Communicator::ShareHalos(Model& m, HaloArrays arrays) const {
  HaloExchange halos(m, *this, arrays);
  halos.Start();
  halos.Finish();
}

std::unique_ptr<StageExchange> Communicator::StageExchangeFor(Model& m) const {
  return std::make_unique<PartStageExchange>(m, *this);
}

std::string Communicator::GatherAll(std::string_view mine) const {
  return Gather(mine, true, 1);
}

std::string Communicator::GatherToFirst(std::string_view mine, std::size_t unit) const {
  return Gather(mine, false, unit);
}

std::string Communicator::Gather(std::string_view mine, bool everywhere, std::size_t unit) const {
  if (mine.size() / unit > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw std::length_error("a part's bytes exceed what one MPI message holds");
  }
  const int length = static_cast<int>(mine.size() / unit);
  std::vector<int> lengths(static_cast<std::size_t>(size_));
  if (everywhere) {
    MPI_Allgather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, comm_);
  } else {
    MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, comm_);
  }
  // Lengths and offsets count units: with a unit of 40, parts of 80 and 40 bytes give lengths 2
  // and 1, offsets 0 and 2, and a result of 120 bytes.
  std::vector<int> offsets(static_cast<std::size_t>(size_), 0);
  // Summed in 64 bits, so that a total beyond int is caught before the offsets are used.
  int64_t total = 0;
  for (int r = 0; r < size_ && (everywhere || rank_ == 0); ++r) {
    offsets[static_cast<std::size_t>(r)] = static_cast<int>(total);
    total += lengths[static_cast<std::size_t>(r)];
  }
  if (total > std::numeric_limits<int>::max()) {
    throw std::length_error("the parts' bytes exceed what one MPI message holds");
  }
  std::string all(static_cast<std::size_t>(everywhere || rank_ == 0 ? total : 0) * unit, '\0');
  MPI_Datatype record = MPI_BYTE;
  if (unit > 1) {
    MPI_Type_contiguous(static_cast<int>(unit), MPI_BYTE, &record);
    MPI_Type_commit(&record);
  }
  if (everywhere) {
    MPI_Allgatherv(mine.data(), length, record, all.data(), lengths.data(), offsets.data(), record,
                   comm_);
  } else {
    MPI_Gatherv(mine.data(), length, record, all.data(), lengths.data(), offsets.data(), record, 0,
                comm_);
  }
  if (unit > 1) MPI_Type_free(&record);
  return all;
}

bool Communicator::AnyOf(bool mine) const {
  int in = mine ? 1 : 0;
  int out = 0;
  MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LOR, comm_);
  return out != 0;
}

}  // namespace dravik
