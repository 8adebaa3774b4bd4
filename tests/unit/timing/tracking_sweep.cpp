// The tracking's years of 365 days, taken as a product by the reciprocal,
// against the quotient in double that they stand for, bit for bit: every
// int32_t a time since the reference can be. Built optimised and without
// sanitizers, as the program is, and run on every processor: some 4.3
// billion values.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "timing/tracking_stages.hpp"

namespace {

std::atomic<long> differences{0};

void sweep(int64_t start, int64_t step) {
  long found = 0;
  for (int64_t s = int64_t{INT32_MIN} + start; s <= INT32_MAX; s += step) {
    const auto seconds = static_cast<int32_t>(s);
    const float product = sidtrack::years_of(seconds);
    const auto quotient = static_cast<float>(static_cast<double>(seconds) / 31536000.0);
    uint32_t a = 0, b = 0;
    std::memcpy(&a, &product, sizeof a);
    std::memcpy(&b, &quotient, sizeof b);
    if (a != b && found++ < 10) {
      std::printf("years of %d s: %a, the quotient %a\n", seconds, static_cast<double>(product),
                  static_cast<double>(quotient));
    }
  }
  differences += found;
}

}  // namespace

int main() {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> running;
  for (unsigned t = 0; t < threads; ++t) running.emplace_back(sweep, t, threads);
  for (std::thread& t : running) t.join();
  const long found = differences.load();
  std::printf("tracking: the years of every int32_t, %ld differences from the quotient\n", found);
  return found == 0 ? 0 : 1;
}
