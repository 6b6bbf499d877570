/*
 * Collects byte strings and flags from the processes of a run through MPI collectives. Both public
 * gathers go through Gather, which exchanges the lengths first, derives the offsets from them and
 * then moves the bytes. The processes must make these calls in the same order, since each call
 * needs all of them.
 */
#include "distributed/communicator.h"

#include <limits>
#include <stdexcept>

namespace dravik {

Communicator::Communicator() {
  MPI_Comm_rank(comm_, &rank_);
  MPI_Comm_size(comm_, &size_);
}

std::string Communicator::GatherAll(std::string_view mine) const {
  return Gather(mine, true, 1);
}

std::string Communicator::GatherToFirst(std::string_view mine, std::size_t unit) const {
  return Gather(mine, false, unit);
}

// The size of `mine` must be a multiple of `unit`, because the division below drops an incomplete
// record.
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
  std::vector<int> offsets(static_cast<std::size_t>(size_), 0);
  int64_t total = 0;
  // Lengths 3, 0, 2 give offsets 0, 3, 3 and total 5, which is 40 bytes for unit 8. The 64-bit
  // total lets the check below stop an offset too large for int before it is used.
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

// The flag travels as an int because MPI_LOR is applied to MPI_INT here.
bool Communicator::AnyOf(bool mine) const {
  int in = mine ? 1 : 0;
  int out = 0;
  MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_LOR, comm_);
  return out != 0;
}

}  // namespace dravik
