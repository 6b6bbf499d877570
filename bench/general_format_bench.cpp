// The fast data format of numbers (model/general_format.h) against the exact one by
// std::to_chars.
//
//   general_format_bench            times both on 10^7 floats and their Celsius doubles
//   general_format_bench --sweep [THREADS]
//                                   compares them on every one of the 2^32 floats, and on
//                                   double(f) - 273.15 for every float f, on THREADS (4) threads;
//                                   exits 1 on a difference
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model/general_format.h"
#include "model/text_format.h"

namespace {

using Clock = std::chrono::steady_clock;

// The length is the end pointer that WriteDataExact returns minus the start, so this has the same
// shape as the fast writers and can stand in for them.
template <class T>
std::size_t Exact(char* buf, T value) {
  return static_cast<std::size_t>(dravik::WriteDataExact(buf, value) - buf);
}

// A declined value is counted in values as well, but not in wrong: it was never compared.
struct Tally {
  uint64_t values = 0;
  uint64_t declined = 0;
  uint64_t wrong = 0;
};

// A length of 0 from the fast writer means that it declines the value, which leaves the exact text
// to be used, so that is tallied apart from a difference.
template <class T, class Fast>
void Compare(T value, Fast fast, Tally& tally) {
  char a[dravik::kDataFastRoom];
  char b[dravik::kDataRoom];
  ++tally.values;
  const std::size_t n = fast(a, value);
  if (n == 0) {
    ++tally.declined;
    return;
  }
  const std::size_t m = Exact(b, value);
  if (std::string_view(a, n) != std::string_view(b, m)) {
    // Each difference is counted, but only the first five of a tally are printed. Each thread has
    // one tally per kind, so 4 threads print at most 40 lines.
    if (++tally.wrong <= 5) {
      std::printf("difference: %.17g fast %.*s exact %.*s\n", static_cast<double>(value),
                  static_cast<int>(n), a, static_cast<int>(m), b);
    }
  }
}

int Sweep(int threads) {
  // Thread t writes only to element t of each vector, so the tallies need no lock; they are added
  // up after the joins.
  std::vector<Tally> floats(threads), celsius(threads);
  std::vector<std::thread> team;
  const auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    team.emplace_back([&, t] {
      // The counter runs over bit patterns and must be wider than 32 bits, or it would wrap to 0
      // and never pass 0xffffffff. With 4 threads, thread 1 takes 1, 5, 9 and so on.
      for (uint64_t b = t; b <= 0xffffffffu; b += threads) {
        const float f = std::bit_cast<float>(static_cast<uint32_t>(b));
        // For an infinity f - f is not a number, which compares unequal to 0; for a finite f it is
        // 0. Both zeros and the subnormals are therefore compared.
        if (f != f || f - f != 0) continue;  // not a number, infinite
        Compare(f, dravik::WriteData7, floats[t]);
        Compare(static_cast<double>(f) - 273.15, dravik::WriteData15, celsius[t]);
      }
    });
  }
  for (std::thread& th : team) th.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  int status = 0;
  for (const auto& [name, tallies] :
       {std::pair{"float", &floats}, std::pair{"celsius", &celsius}}) {
    Tally all;
    for (const Tally& t : *tallies) {
      all.values += t.values;
      all.declined += t.declined;
      all.wrong += t.wrong;
    }
    std::printf("%s values %llu declined %llu different %llu\n", name,
                static_cast<unsigned long long>(all.values),
                static_cast<unsigned long long>(all.declined),
                static_cast<unsigned long long>(all.wrong));
    // Declined values leave the exit status at 0; only differing texts set it to 1.
    if (all.wrong != 0) status = 1;
  }
  std::printf("sweep %.1f s on %d threads\n", seconds, threads);
  return status;
}

// Gives the median of five passes over the values, so one disturbed pass does not shift the
// result. The values must not be empty, as their count is the divisor.
template <class T, class Fn>
double NanosecondsPerValue(const std::vector<T>& values, Fn&& fn) {
  std::vector<double> s;
  // Gathers the lengths and first bytes, and is tested after the passes, so that the compiler
  // cannot drop the formatting as unused.
  std::size_t sink = 0;
  for (int rep = 0; rep < 5; ++rep) {
    const auto start = Clock::now();
    char buf[dravik::kDataRoom];
    for (T v : values) {
      sink += fn(buf, v);
      sink += static_cast<unsigned char>(buf[0]);
    }
    s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (sink == 1) std::puts("");
  std::sort(s.begin(), s.end());
  return s[s.size() / 2] * 1e9 / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--sweep") == 0) {
    // Text that is no number reads as 0 and is raised to 1; with 0 threads nothing would be
    // compared and the sweep would still succeed.
    return Sweep(argc > 2 ? std::max(1, std::atoi(argv[2])) : 4);
  }
  // Values as a model holds them: temperatures of a few hundred kelvin, velocities and
  // pressures around zero, concentrations between 0 and 1.
  std::vector<float> floats;
  // The fixed seed gives the same values on every run, so timings can be compared between runs.
  uint64_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The top 53 bits fit a double exactly, and the scaling by 2^-53 puts the result in [0, 1).
    return static_cast<double>(seed >> 11) * 0x1p-53;
  };
  for (int i = 0; i < 10000000; ++i) {
    const double u = next();
    // The four ranges alternate value by value: about 250 to 1750, -5 to 5, 100825 to 101825, and
    // 0 to 1.
    switch (i % 4) {
      case 0:
        floats.push_back(static_cast<float>(250.0 + 1500.0 * u));
        break;
      case 1:
        floats.push_back(static_cast<float>((u - 0.5) * 10.0));
        break;
      case 2:
        floats.push_back(static_cast<float>(101325.0 + (u - 0.5) * 1000.0));
        break;
      default:
        floats.push_back(static_cast<float>(u));
        break;
    }
  }
  std::vector<double> celsius;
  for (float f : floats) celsius.push_back(static_cast<double>(f) - 273.15);
  // Falls back to the exact writer where the fast one declines, so the fast timing includes the
  // cost of both attempts for such values.
  const auto fastOrExact = [](auto fast) {
    return [fast](char* buf, auto v) {
      const std::size_t n = fast(buf, v);
      return n != 0 ? n : Exact(buf, v);
    };
  };
  std::printf("float   to_chars %.1f ns, fast %.1f ns\n",
              NanosecondsPerValue(floats, [](char* buf, float v) { return Exact(buf, v); }),
              NanosecondsPerValue(floats, fastOrExact(dravik::WriteData7)));
  std::printf("celsius to_chars %.1f ns, fast %.1f ns\n",
              NanosecondsPerValue(celsius, [](char* buf, double v) { return Exact(buf, v); }),
              NanosecondsPerValue(celsius, fastOrExact(dravik::WriteData15)));
  return 0;
}
