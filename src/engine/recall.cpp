// The "Recall" command: the run set-up, then the staged state and the iteration count from the
// state file. Part 0 reads the file; each other part gets the text of its own cells' values from
// it and parses that itself, so that every part parses its own share on its own threads.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/derived.h"
#include "engine/simulation.h"
#include "io/data_reader.h"
#include "io/number_list.h"
#include "io/text_files.h"
#include "model/chunks.h"
#include "model/text_format.h"
#include "persistence/state_file.h"
#include "persistence/state_recall.h"
#include "persistence/state_text.h"

namespace dravik {
namespace {

// Message tags of a recall: a text of values for the part it goes to, and the end of the texts.
constexpr int kRecallText = 1 << 20;
constexpr int kRecallEnd = kRecallText + 1;

// Where a text of values stands in the list of the restart blocks, as it goes to its part.
struct TextPlace {
  int64_t first = 0;
  int64_t line = 0;
  int64_t size = 0;
  int64_t afterCr = 0;
};

constexpr int64_t kWholeList = std::numeric_limits<int64_t>::max();
// The number of a fault that says that a part ran out of memory.
constexpr int64_t kOutOfMemory = -2;

// Puts the values of the list's numbers first .. first + n - 1 into the restart blocks of this
// part's own cells.
void PlaceOwn(Model& m, int64_t first, const double* values, std::size_t n) {
  ForEachRestartRun(m, first, values, n,
                    [&m](int block, int32_t from, const double* run, std::size_t count) {
                      float* to = &RestartValue(m, block, from - m.Part.cellBase);
                      for (std::size_t i = 0; i < count; ++i) to[i] = ToSingle(run[i]);
                    });
}

// The first token that is no number, in a form that travels between parts, and back.
std::string PackFault(const ListFault& fault) {
  const int64_t head[3] = {fault.index, fault.line, static_cast<int64_t>(fault.token.size())};
  std::string packed(reinterpret_cast<const char*>(head), sizeof head);
  return packed + fault.token;
}
// The first of the faults packed one after another, in list order; `outOfMemory` tells
// whether a part ran out of memory.
ListFault FirstFault(const std::string& packed, bool& outOfMemory) {
  ListFault first;
  for (std::size_t at = 0; at + 3 * sizeof(int64_t) <= packed.size();) {
    int64_t head[3];
    std::memcpy(head, packed.data() + at, sizeof head);
    at += sizeof head;
    const std::size_t size = static_cast<std::size_t>(head[2]);
    if (head[0] == kOutOfMemory) outOfMemory = true;
    if (head[0] >= 0 && (first.index < 0 || head[0] < first.index)) {
      first = {head[0], head[1], packed.substr(at, size)};
    }
    at += size;
  }
  return first;
}

// The texts of its own values that a part has received and not yet parsed, parsed in order on a
// thread of its own while the part's first thread receives the next: part 0 goes on reading
// while every part parses its share. The texts waiting take at most kWaitingBytes, unless one
// text alone is larger.
class TextQueue {
 public:
  TextQueue(Model& m, int threads) : m_(m), threads_(threads), parser_([this] { Parse(); }) {}
  ~TextQueue() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    parser_.join();
  }

  // A string for the next text, one that a text parsed before leaves where there is one, so that
  // its memory is not taken afresh for every text.
  std::string Spare() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::string text = std::move(spare_.back());
    spare_.pop_back();
    return text;
  }
  void Add(const TextPlace& place, std::string text) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() || bytes_ < kWaitingBytes; });
    bytes_ += text.size();
    waiting_.push_back({place, std::move(text)});
    changed_.notify_all();
  }
  // Once every text is parsed: the first of this part's tokens that is no number, if any.
  ListFault Finish() {
    std::unique_lock lock(mutex_);
    ended_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    return first_;
  }

 private:
  static constexpr std::size_t kWaitingBytes = 64 * kListPieceBytes;

  void Parse() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ended_ || !waiting_.empty(); });
      if (waiting_.empty()) break;
      std::pair<TextPlace, std::string> next = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      const TextPlace& place = next.first;
      if (first_.index == -1) {
        try {
          first_ = ListPieces({next.second, place.first, place.line, place.afterCr != 0},
                              kListPieceBytes, threads_)
                       .Parse(kWholeList, [this](int64_t from, const double* values,
                                                 std::size_t n) { PlaceOwn(m_, from, values, n); });
        } catch (const std::bad_alloc&) {
          first_.index = kOutOfMemory;
        }
      }
      lock.lock();
      bytes_ -= next.second.size();
      if (spare_.size() < 2) spare_.push_back(std::move(next.second));
      changed_.notify_all();
    }
    done_ = true;
    changed_.notify_all();
  }

  Model& m_;
  int threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<TextPlace, std::string>> waiting_;
  std::vector<std::string> spare_;
  std::size_t bytes_ = 0;
  bool ended_ = false;
  bool done_ = false;
  ListFault first_;
  std::thread parser_;
};

// The staged arrays that a recall fills: Mom(d) for every d, Heat and SpMass(k) for every k, at
// slot s.
std::vector<float*> StagedArrays(Model& m, int s) {
  std::vector<float*> arrays;
  for (int d = 1; d <= m.nDim; ++d) arrays.push_back(m.Mom.Slot(d, s));
  arrays.push_back(m.Heat.Slot(s));
  for (int k = 0; k <= m.nSpec; ++k) arrays.push_back(m.SpMass.Slot(k, s));
  return arrays;
}

// Calls fn(begin, end) for runs of the cells 0..nCells, on all threads.
template <class Fn>
void InCellRuns(const Model& m, Fn&& fn) {
  constexpr int64_t kRun = 1 << 16;
  const int64_t cells = int64_t{m.nCells} + 1;
  ForEachChunk(ChunksOf(0, cells, kRun, ThreadsFor(cells, 4 * kRun)),
               [&fn](const Chunk& c) { fn(c.begin, c.end); });
}

// Copies slot `from` of every staged array into slot `to`.
void CopySlot(Model& m, int from, int to) {
  const std::vector<float*> source = StagedArrays(m, from);
  const std::vector<float*> target = StagedArrays(m, to);
  InCellRuns(m, [&](int64_t begin, int64_t end) {
    for (std::size_t i = 0; i < source.size(); ++i) {
      std::copy(source[i] + begin, source[i] + end, target[i] + begin);
    }
  });
}

// Sets slots 1..4 of every staged array to zero.
void ZeroRateSlots(Model& m) {
  std::vector<float*> arrays;
  for (int s = 1; s <= 4; ++s) {
    for (float* array : StagedArrays(m, s)) arrays.push_back(array);
  }
  InCellRuns(m, [&](int64_t begin, int64_t end) {
    for (float* array : arrays) std::fill(array + begin, array + end, 0.0f);
  });
}

std::string NoMemoryText(const InputFile& file) {
  return "There is not enough memory to recall the state from " + file.Path() +
         ". Nothing was loaded.";
}

// Part 0: the cell count of the file, which must be the model's; tells every part whether it is.
// False, with the user told why, when it is not. A file with no number at all (a save that
// never got to write, or a file emptied by hand) is said to be empty rather than to hold
// another cell count.
bool CellCountFits(Model& m, UserPort& port, DataReader& reader, bool& outOfMemory) {
  int32_t cells = 0;
  bool fits = false;
  try {
    const bool read = reader.Whole("the number of cells", cells);
    fits = read && cells == WholeCells(m);
    if (!read && reader.Ended()) reader.Fail("is empty.");
    if (!fits) {
      port.Message(reader.ReadFailed() || reader.Ended()
                       ? reader.Problem() + " Nothing was loaded."
                       : "incorrect number of cells in saved state");
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  m.Part.peers->Broadcast(fits);
  return fits;
}

// Part 0: hands the text of every part's values in a batch to that part, its own to `own`.
void HandOut(Model& m, const ListPieces& pieces, int64_t count, TextQueue& own) {
  const Peers& peers = *m.Part.peers;
  const int64_t cells = WholeCells(m);
  const int64_t end = std::min(count, pieces.Text().first + pieces.Tokens());
  for (int64_t from = pieces.Text().first; from < end;) {
    const int32_t c = static_cast<int32_t>(from % cells) + 1;
    const int owner = PartOfCell(m, c);
    const int64_t to = std::min(end, from - c + OwnedCells(m, owner).end);
    const ListText part = pieces.Part(from, to);
    const TextPlace place{part.first, part.line, static_cast<int64_t>(part.text.size()),
                          part.afterCr ? 1 : 0};
    if (owner == 0) {
      std::string text = own.Spare();
      text.assign(part.text);
      own.Add(place, std::move(text));
    } else {
      peers.Send(&place, sizeof place, owner, kRecallText);
      if (place.size > 0) peers.Send(part.text.data(), part.text.size(), owner, kRecallText);
    }
    from = to;
  }
}

// Part 0: the restart blocks into its own cells, every other part's text handed to it, and its
// own parsed while it reads on; then every other part hears that the texts have ended and tells
// the first of its tokens that is no number, and every part hears whether all was loaded, and
// the iteration count. False, with the reason in `problem`, when the text fell short.
bool ReadAndHandOut(Model& m, DataReader& reader, const InputFile& file, int32_t& iterations,
                    std::string& problem) {
  const Peers& peers = *m.Part.peers;
  bool loaded = false;
  bool outOfMemory = false;
  ListFault own;  // the first of part 0's own tokens that is no number
  try {
    if (peers.Size() == 1) {
      loaded = ReadStateText(m, reader, iterations, [&m](const ListPieces& pieces, int64_t count) {
        return pieces.Parse(count, [&m](int64_t first, const double* values, std::size_t n) {
          PlaceOwn(m, first, values, n);
        });
      });
    } else {
      TextQueue queue(m, MaxThreads());
      loaded = ReadStateText(m, reader, iterations,
                             [&m, &queue](const ListPieces& pieces, int64_t count) {
                               HandOut(m, pieces, count, queue);
                               return ListFault{};
                             });
      own = queue.Finish();
    }
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (peers.Size() > 1) {
    const char end = 0;
    for (int r = 1; r < peers.Size(); ++r) peers.Send(&end, 1, r, kRecallEnd);
    const ListFault first = FirstFault(peers.GatherToFirst(PackFault(own)), outOfMemory);
    if (!outOfMemory && first.index >= 0 && (loaded || first.index < reader.FailedAt())) {
      loaded = false;
      reader.NotANumber(first, RestartValueName(m, first.index));
    }
    peers.Broadcast(loaded);
    peers.Broadcast(iterations);
  }
  if (outOfMemory) {
    problem = NoMemoryText(file);
  } else if (!loaded) {
    problem = reader.Problem() + " Nothing was loaded.";
  }
  return loaded && !outOfMemory;
}

// Every other part: parses the texts of its own cells' values as they come, until part 0 says
// they have ended; tells it the first of its tokens that is no number, and hears whether all
// was loaded.
bool TakeOwnValues(Model& m, int32_t& iterations) {
  const Peers& peers = *m.Part.peers;
  bool fits = false;
  peers.Broadcast(fits);
  if (!fits) return false;
  ListFault first;
  {
    TextQueue queue(m, MaxThreads());
    while (peers.NextTag(0) == kRecallText) {
      TextPlace place;
      peers.Receive(&place, sizeof place, 0, kRecallText);
      std::string text = queue.Spare();
      text.resize(static_cast<std::size_t>(place.size));
      if (place.size > 0) peers.Receive(text.data(), text.size(), 0, kRecallText);
      queue.Add(place, std::move(text));
    }
    first = queue.Finish();
  }
  char end = 0;
  peers.Receive(&end, 1, 0, kRecallEnd);
  peers.GatherToFirst(PackFault(first));
  bool loaded = false;
  peers.Broadcast(loaded);
  peers.Broadcast(iterations);
  return loaded;
}

}  // namespace

bool RecallState(Model& m, UserPort& port) {
  if (m.nDim == 0) {
    port.Message("select an input geometry first");
    return false;
  }
  const Peers& peers = *m.Part.peers;
  std::optional<InputFile> file;
  bool open = true;
  if (peers.IsFirst()) {
    file.emplace(StateFilePath(m));
    open = NoteOpen(m, port, *file);
  }
  if (!Agree(peers, port, open)) return false;

  m.RunState = kSetUp;
  if (!SetUpEveryPart(m, port)) return false;

  int32_t iterations = 0;
  bool loaded = false;
  if (peers.IsFirst()) {
    DataReader reader(file->Stream(), "state", file->Path());
    bool outOfMemory = false;
    std::string problem;  // why the restart blocks were not loaded
    if (CellCountFits(m, port, reader, outOfMemory)) {
      loaded = ReadAndHandOut(m, reader, *file, iterations, problem);
    } else if (outOfMemory) {
      problem = NoMemoryText(*file);
    } else {
      return false;
    }
    if (!loaded) {
      // Slot 5 still holds the fresh initial state: put it back into slot 0.
      CopySlot(m, 5, 0);
      port.Message(problem);
      return false;
    }
  } else if (!TakeOwnValues(m, iterations)) {
    CopySlot(m, 5, 0);
    return false;
  }
  m.IterCount = iterations;
  CopySlot(m, 0, 5);
  ZeroRateSlots(m);
  UpdateDerived(m, port);
  return true;
}

}  // namespace dravik
