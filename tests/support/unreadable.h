// Things that stand where a file is expected and cannot be read as one: a directory, a FIFO, and
// a file whose reading fails with an I/O error.
//
// The FIFO is for tests of code that must never wait on one. Its watchdog opens the FIFO from
// the other side after a few seconds, which releases any open that is still waiting, and
// remembers that it had to: a test then fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dravik::testing {

class Fifo {
 public:
  explicit Fifo(std::string path) : path_(std::move(path)) {
    made_ = mkfifo(path_.c_str(), 0644) == 0;
    watchdog_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_.wait_for(lock, std::chrono::seconds(5), [this] { return stop_; })) return;
      released_ = true;
      // Both ends at once: whichever open is waiting, reader or writer, goes on.
      const int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        close(fd);
      }
    });
  }
  ~Fifo() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    done_.notify_all();
    watchdog_.join();
    unlink(path_.c_str());
  }
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  bool Made() const { return made_; }
  // Whether some open had to be released by the watchdog.
  bool Released() {
    std::lock_guard lock(mutex_);
    return released_;
  }

 private:
  std::string path_;
  bool made_ = false;
  std::mutex mutex_;
  std::condition_variable done_;
  bool stop_ = false;
  bool released_ = false;
  std::thread watchdog_;
};

// Puts something unreadable at `path`; what it returns must be kept while the test uses it.
using MakeUnreadable = std::function<std::shared_ptr<Fifo>(const std::string& path)>;

inline std::shared_ptr<Fifo> MakeDirectory(const std::string& path) {
  std::filesystem::create_directory(path);
  return nullptr;
}
inline std::shared_ptr<Fifo> MakeFifo(const std::string& path) {
  return std::make_shared<Fifo>(path);
}
// A link to this process's memory: a regular file to the system, whose reading and writing at
// its start fail with EIO.
inline std::shared_ptr<Fifo> MakeIoErrorFile(const std::string& path) {
  std::filesystem::create_symlink("/proc/self/mem", path);
  return nullptr;
}

// Whether an open had to be released from waiting on what MakeUnreadable made.
inline bool WaitedOn(const std::shared_ptr<Fifo>& kept) {
  return kept != nullptr && kept->Released();
}

}  // namespace dravik::testing
