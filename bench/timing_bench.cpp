// The timing routines against their floors, measured in the same run:
// elapsed_seconds_since_1992 against a textbook days-from-civil conversion
// of the same dates, compute_sidereal_tracking against the bare double sin
// of the same phase angles.
#include <array>
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "timing/timing.hpp"

namespace {

struct date {
  int32_t month, day, year, hour, minute, second;
};

// Dates spread over 1992 to 2059, fixed so that every run sees the same.
const std::array<date, 1024> DATES = [] {
  std::array<date, 1024> dates{};
  uint32_t x = 12345;
  for (date& d : dates) {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined. The shifts below drop at least
    // four bits, so the casts to int32_t are non-negative and each remainder stays in range.
    x = x * 1664525u + 1013904223u;
    d.month = static_cast<int32_t>(x >> 8) % 12 + 1;
    // Stopping at 28 makes the day valid in every month, February included.
    d.day = static_cast<int32_t>(x >> 12) % 28 + 1;
    // Gives 92 to 159, which the next step folds to two digits: 99 stays 99, while 159 becomes 59,
    // for 2059.
    d.year = static_cast<int32_t>(x >> 16) % 68 + 92;
    d.year %= 100;
    d.hour = static_cast<int32_t>(x >> 4) % 24;
    d.minute = static_cast<int32_t>(x >> 20) % 60;
    d.second = static_cast<int32_t>(x >> 24) % 60;
  }
  return dates;
}();

struct check_pair {
  int32_t crossing, check;
};

const std::array<check_pair, 1024> PAIRS = [] {
  std::array<check_pair, 1024> pairs{};
  uint32_t x = 777;
  for (check_pair& p : pairs) {
    x = x * 1664525u + 1013904223u;
    p.crossing = static_cast<int32_t>(x % 300000000u);
    x = x * 1664525u + 1013904223u;
    // The check is drawn independently of the crossing, so it may fall before it.
    p.check = static_cast<int32_t>(x % 600000000u);
  }
  return pairs;
}();

void BM_elapsed_seconds_since_1992(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const date& d = DATES[i++ % DATES.size()];
    benchmark::DoNotOptimize(sidtrack::elapsed_seconds_since_1992(d.month, d.day, d.year, d.hour,
                                                                  d.minute, d.second, 0, 0));
  }
}
BENCHMARK(BM_elapsed_seconds_since_1992);

// Howard Hinnant's days_from_civil, then the seconds of the day.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, which puts the leap day last.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first to round down.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since March 1: March 1 itself gives 0, February 29 gives 337 + 28 = 365.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void BM_floor_days_from_civil(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const date& d = DATES[i++ % DATES.size()];
    const int64_t year = d.year < 92 ? d.year + 2000 : d.year + 1900;
    // 1992-01-01 is day 8035 from 1970, so subtracting it moves the count to the 1992 epoch. The
    // day count is 64-bit, and so is the product.
    benchmark::DoNotOptimize(
        (days_from_civil(year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day)) -
         8035) *
            86400 +
        d.hour * 3600 + d.minute * 60 + d.second);
  }
}
BENCHMARK(BM_floor_days_from_civil);

void BM_compute_sidereal_tracking(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const check_pair& p = PAIRS[i++ % PAIRS.size()];
    benchmark::DoNotOptimize(sidtrack::compute_sidereal_tracking(p.crossing, p.check, 1, 2.5f));
  }
}
BENCHMARK(BM_compute_sidereal_tracking);

// The same phase angles that the tracking computation hands to sin.
const std::array<double, 1024> PHASES = [] {
  std::array<double, 1024> phases{};
  for (std::size_t i = 0; i < phases.size(); ++i) {
    // Negative when the check comes well before the crossing; the remainder keeps that sign. Equal
    // times give 43082, hence a fraction of 0.5.
    const int32_t since = PAIRS[i].check - (PAIRS[i].crossing - 43082);
    // Divided in long double, then rounded to float, so the phase carries only float precision
    // into the double sine.
    const float frac = static_cast<float>((since % 86164) / 86164.0L);
    phases[i] = static_cast<double>(sidtrack::TWOPI) * static_cast<double>(frac);
  }
  return phases;
}();

void BM_floor_sin(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(std::sin(PHASES[i++ % PHASES.size()]));
}
BENCHMARK(BM_floor_sin);

}  // namespace

BENCHMARK_MAIN();
