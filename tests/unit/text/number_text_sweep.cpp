// Every float of the number texts' fast ways against std::to_chars, byte
// for byte: the shortest text of every float of magnitude in [2^-7, 2^7)
// and two decimals of every one in [2^-8, 2^20), of both signs (below
// 2^-8 two decimals are all "0.00" or "-0.00", as the unit test's spread
// shows); and the whole numbers: every one in [-10^6, 10^8], where the
// texts of one to eight digits are made, and about 270 million spread
// over all of int64_t, an odd step apart, so that every length of digits
// and every block of eight comes round. Built optimised and without
// sanitizers, as the program is, and run on every processor: some 1.1
// billion values.
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "text/fixed_text.hpp"

namespace {

using namespace sidtrack;

constexpr uint32_t bits_of(int power_of_two) {
  return static_cast<uint32_t>(127 + power_of_two) << 23;
}

std::atomic<long> differences{0};

void report(const char* what, float v, const char* got, const char* got_end, const char* want,
            const char* want_end) {
  if (differences++ < 10) {
    std::printf("%s of %a: %.*s, to_chars %.*s\n", what, static_cast<double>(v),
                static_cast<int>(got_end - got), got, static_cast<int>(want_end - want), want);
  }
}

void check_integer(int64_t v) {
  char got[64], want[64];
  char* const got_end = write_integer(got, v);
  char* const want_end = std::to_chars(want, want + sizeof want, v).ptr;
  if (got_end - got != want_end - want || std::memcmp(got, want, got_end - got) != 0) {
    if (differences++ < 10) {
      std::printf("integer %lld: %.*s, to_chars %.*s\n", static_cast<long long>(v),
                  static_cast<int>(got_end - got), got, static_cast<int>(want_end - want), want);
    }
  }
}

void sweep_integers(uint32_t start, uint32_t step) {
  for (int64_t v = -1000000 + int64_t{start}; v <= 100000000; v += step) check_integer(v);
  // 2^36 + 1 apart, an odd step: 2^28 values spread over the 2^64 of
  // int64_t.
  constexpr uint64_t SPREAD = (uint64_t{1} << 36) + 1;
  for (uint64_t i = start; i < (uint64_t{1} << 28); i += step) {
    check_integer(static_cast<int64_t>(i * SPREAD));
  }
}

void sweep(uint32_t first, uint32_t end, uint32_t start, uint32_t step, bool shortest) {
  for (uint64_t b = first + start; b < end; b += step) {
    for (const uint32_t sign : {0u, 0x80000000u}) {
      float v = 0;
      const uint32_t bits = static_cast<uint32_t>(b) | sign;
      std::memcpy(&v, &bits, sizeof v);
      char got[64], want[64];
      char* got_end = nullptr;
      char* want_end = nullptr;
      if (shortest) {
        got_end = write_shortest(got, v);
        want_end = std::to_chars(want, want + sizeof want, v).ptr;
      } else {
        got_end = write_two_decimals(got, v);
        want_end = std::to_chars(want, want + sizeof want, static_cast<double>(v),
                                 std::chars_format::fixed, 2)
                       .ptr;
      }
      if (got_end - got != want_end - want || std::memcmp(got, want, got_end - got) != 0) {
        report(shortest ? "shortest" : "two decimals", v, got, got_end, want, want_end);
      }
    }
  }
}

}  // namespace

int main() {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> running;
  for (unsigned t = 0; t < threads; ++t) {
    running.emplace_back([t, threads] {
      sweep(bits_of(-7), bits_of(7), t, threads, true);
      sweep(bits_of(-8), bits_of(20), t, threads, false);
      sweep_integers(t, threads);
    });
  }
  for (std::thread& t : running) t.join();
  const long found = differences.load();
  std::printf(
      "number texts: every float of the fast ways and the whole numbers, %ld differences "
      "from to_chars\n",
      found);
  return found == 0 ? 0 : 1;
}
