// Waiting, in a test, for something another process does.
#pragma once

#include <chrono>
#include <thread>

namespace dravik::testing {

// Waits until `done` holds, for at most 30 s; false when it never did.
template <class Done>
bool WaitFor(Done&& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace dravik::testing
