// The parts of a shared model on threads of one process, for tests of the core without MPI:
// every part runs on its own thread (the collectives block until every part has come to them),
// and the halo slices are copied straight from the neighbours' models. Radiation links are left
// to the engine, which sums them over a model held whole, so a model run this way has none.
#pragma once

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/halo_layout.h"
#include "model/model.h"
#include "model/peers.h"

namespace dravik::testing {

class ThreadGroup {
 public:
  explicit ThreadGroup(int size)
      : size_(size),
        models_(static_cast<std::size_t>(size)),
        slots_(static_cast<std::size_t>(size)) {
    for (int r = 0; r < size; ++r) peers_.push_back(std::make_unique<Member>(*this, r));
  }

  // Runs body(rank, peers) on a thread of its own for every part and waits for them all.
  void Run(const std::function<void(int, const Peers&)>& body) {
    std::vector<std::thread> threads;
    for (int r = 0; r < size_; ++r) {
      threads.emplace_back([&, r] { body(r, *peers_[static_cast<std::size_t>(r)]); });
    }
    for (std::thread& t : threads) t.join();
  }

  // The model that part `rank` works on, which the halo copies read; set before the first
  // exchange.
  void Hold(int rank, Model& m) { models_[static_cast<std::size_t>(rank)] = &m; }

 private:
  struct Message {
    int from, tag;
    std::string bytes;
  };

  class Member final : public Peers {
   public:
    Member(ThreadGroup& group, int rank) : group_(group), rank_(rank) {}
    int Rank() const override { return rank_; }
    int Size() const override { return group_.size_; }
    std::string Name() const override { return "Part " + std::to_string(rank_) + ": "; }
    std::string GatherAll(std::string_view mine) const override {
      return group_.Gather(rank_, mine, true);
    }
    std::string GatherToFirst(std::string_view mine, std::size_t) const override {
      return group_.Gather(rank_, mine, rank_ == 0);
    }
    void Broadcast(void* data, std::size_t size, int root) const override {
      const std::string all = group_.Gather(
          rank_, std::string_view(static_cast<char*>(data), rank_ == root ? size : 0), true);
      std::memcpy(data, all.data(), size);
    }
    bool AnyOf(bool mine) const override {
      return GatherAll(std::string(1, mine ? '\1' : '\0')).find('\1') != std::string::npos;
    }
    void Send(const void* data, std::size_t size, int to, int tag) const override {
      group_.Post(to, {rank_, tag, std::string(static_cast<const char*>(data), size)});
    }
    void Receive(void* data, std::size_t size, int from, int tag) const override {
      const std::string bytes = group_.Take(rank_, from, tag);
      std::memcpy(data, bytes.data(), std::min(size, bytes.size()));
    }
    int NextTag(int from) const override { return group_.PeekTag(rank_, from); }
    void ShareHalos(Model& m, HaloArrays arrays) const override {
      group_.CopyHalos(rank_, m, arrays);
    }
    std::unique_ptr<StageExchange> StageExchangeFor(Model& m) const override {
      return std::make_unique<Exchange>(group_, rank_, m);
    }

   private:
    ThreadGroup& group_;
    int rank_;
  };

  class Exchange final : public StageExchange {
   public:
    Exchange(ThreadGroup& group, int rank, Model& m) : group_(group), rank_(rank), m_(m) {}
    void ReceiveHalos() override { group_.CopyHalos(rank_, m_, HaloArrays::kStage); }

   private:
    ThreadGroup& group_;
    int rank_;
    Model& m_;
  };

  // Every part's bytes in part order, once all have given theirs.
  std::string Gather(int rank, std::string_view mine, bool wanted) {
    std::unique_lock lock(mutex_);
    slots_[static_cast<std::size_t>(rank)] = std::string(mine);
    Arrive(lock);
    std::string all;
    if (wanted) {
      for (const std::string& s : slots_) all += s;
    }
    Arrive(lock);  // nobody writes a slot again before everyone has read them
    return all;
  }

  // Waits until every part has arrived here.
  void Arrive(std::unique_lock<std::mutex>& lock) {
    const long round = round_;
    if (++arrived_ == size_) {
      arrived_ = 0;
      ++round_;
      changed_.notify_all();
    } else {
      changed_.wait(lock, [&] { return round_ != round; });
    }
  }

  // Each part copies the neighbours' edge slices into its halo slices, once every part's edges
  // are final, and no part goes on before all are copied.
  void CopyHalos(int rank, Model& m, HaloArrays arrays) {
    {
      std::unique_lock lock(mutex_);
      Arrive(lock);
    }
    const HaloSlices h = HaloSlicesOf(m);
    const std::vector<HaloColumn> mine = HaloColumns(m, arrays);
    const auto copy = [&](int other, std::size_t from, std::size_t to) {
      const std::vector<HaloColumn> theirs =
          HaloColumns(*models_[static_cast<std::size_t>(other)], arrays);
      for (std::size_t i = 0; i < mine.size(); ++i) {
        std::memcpy(mine[i].base + to * mine[i].size, theirs[i].base + from * mine[i].size,
                    h.sliceCells * mine[i].size);
      }
    };
    if (h.hasLower) {
      copy(rank - 1, HaloSlicesOf(*models_[static_cast<std::size_t>(rank - 1)]).upperEdge,
           h.lowerHalo);
    }
    if (h.hasUpper) {
      copy(rank + 1, HaloSlicesOf(*models_[static_cast<std::size_t>(rank + 1)]).lowerEdge,
           h.upperHalo);
    }
    std::unique_lock lock(mutex_);
    Arrive(lock);
  }

  void Post(int to, Message message) {
    std::lock_guard lock(mutex_);
    mail_[static_cast<std::size_t>(to)].push_back(std::move(message));
    changed_.notify_all();
  }
  // The first message from `from` with `tag`, in the order sent.
  std::string Take(int rank, int from, int tag) {
    std::unique_lock lock(mutex_);
    auto& box = mail_[static_cast<std::size_t>(rank)];
    for (;;) {
      for (auto it = box.begin(); it != box.end(); ++it) {
        if (it->from == from && it->tag == tag) {
          std::string bytes = std::move(it->bytes);
          box.erase(it);
          return bytes;
        }
      }
      changed_.wait(lock);
    }
  }
  int PeekTag(int rank, int from) {
    std::unique_lock lock(mutex_);
    auto& box = mail_[static_cast<std::size_t>(rank)];
    for (;;) {
      for (const Message& message : box) {
        if (message.from == from) return message.tag;
      }
      changed_.wait(lock);
    }
  }

  const int size_;
  std::vector<std::unique_ptr<Member>> peers_;
  std::vector<Model*> models_;
  std::vector<std::string> slots_;
  std::vector<std::deque<Message>> mail_ =
      std::vector<std::deque<Message>>(static_cast<std::size_t>(size_));
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  long round_ = 0;
};

}  // namespace dravik::testing
