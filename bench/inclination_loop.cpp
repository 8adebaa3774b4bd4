// The C++ loop that the Python module's inclination() is measured
// against: inclination_at over the same instants, from an array of system
// seconds into an array of floats, as the module's loop does. Prints the
// best of REPEATS runs' seconds, and a checksum of the results' bits, so
// that the caller can see both computed the same.
// Usage: inclination_loop COUNT REPEATS
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/engine.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const long count = std::strtol(argv[1], nullptr, 10);
  const long repeats = std::strtol(argv[2], nullptr, 10);
  if (count <= 0 || repeats <= 0) return 2;
  // The instants of bench/python_bench.py: across the whole range.
  std::vector<int64_t> times(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) {
    times[static_cast<std::size_t>(i)] = (int64_t{i} * 2147 + i % 1795) % 2147483648;
  }
  const sidtrack::satellite sat =
      sidtrack::satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});
  std::vector<float> out(times.size());
  double best = 1e300;
  for (long r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < times.size(); ++i) {
      out[i] = sidtrack::inclination_at(sat, sidtrack::system_seconds{times[i]});
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  uint64_t sum = 0;
  for (const float f : out) sum += std::bit_cast<uint32_t>(f);
  std::printf("%.9f %llu\n", best, static_cast<unsigned long long>(sum));
  return 0;
}
