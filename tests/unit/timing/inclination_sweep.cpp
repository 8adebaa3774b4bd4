// The inclination worked out in double against the long double way, bit
// for bit. The inclination depends on a pair of a satellite and an instant
// only through the time since the reference (its years and its sidereal
// time) and the maximum inclination, so the sweep takes those: for each
// maximum inclination of a table (zero, a subnormal, tiny, the values a
// reference holds, huge, the largest float, and negative ones), times since
// the reference a prime stride apart over every int32_t, every second
// around the instants where the amplitude passes through zero (the
// cancellation that the bound must survive), and every second at both ends
// of the int32_t range and of the valid range. Built optimised and without
// sanitizers, as the program is, and run on every processor.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "timing/tracking_stages.hpp"

namespace {

using sidtrack::tracking_data;

// The sine of every check sidereal time, [-86163, 86163], as the tracking
// takes it.
std::vector<double> sines;
double sine_of(int32_t sidereal_time) {
  return sines[static_cast<std::size_t>(sidereal_time + 86163)];
}

const float MAX_INCLINATIONS[] = {
    0.0f,    -0.0f, 1e-45f, 1.2e-38f, 1e-20f,    1e-6f,      0.001f,  0.01f, 0.5f,
    1.0f,    2.5f,  4.99f,  7.25f,    9.999999f, 11.999999f, 12.0f,   30.0f, 60.0f,
    1000.0f, 1e6f,  1e20f,  FLT_MAX,  -2.5f,     -61.2f,     -1e-30f, 0.1f,  3.1415927f};
constexpr int SATELLITES = sizeof MAX_INCLINATIONS / sizeof MAX_INCLINATIONS[0];

std::atomic<long> pairs{0}, fallbacks{0}, differences{0};

// Whether the double way took the long double way for these values: it
// did where the product in double lies near the middle of two floats.
bool near_a_middle(const tracking_data& t, double sine, float max_inclin) {
  const double m = static_cast<double>(max_inclin);
  const double y = static_cast<double>(t.years_since_ref_time);
  const double q = sine * (m + y * sidtrack::AMPLITUDE_GROWTH_PER_YEAR);
  const double w = (std::fabs(m) + 62.0) * 0x1p-48;
  const auto lo = static_cast<float>(q - w), hi = static_cast<float>(q + w);
  return !(lo == hi && std::bit_cast<uint32_t>(lo) == std::bit_cast<uint32_t>(hi));
}

struct counts {
  long pairs = 0, fallbacks = 0, differences = 0;
};

void check(int32_t time_since_ref, float max_inclin, counts& c) {
  // A crossing at system time 0 and a check time of time_since_ref.
  const tracking_data t = sidtrack::tracking_before_phase(0, time_since_ref, 0);
  const double sine = sine_of(t.check_sidereal_time);
  const float fast = sidtrack::inclination_from_sine_in_double(t, sine, max_inclin);
  const float slow = sidtrack::inclination_from_sine(t, sine, max_inclin);
  ++c.pairs;
  if (near_a_middle(t, sine, max_inclin)) ++c.fallbacks;
  if (std::bit_cast<uint32_t>(fast) != std::bit_cast<uint32_t>(slow) && c.differences++ < 10) {
    std::printf("max %a, %d s since the reference: in double %a, in long double %a\n",
                static_cast<double>(max_inclin), time_since_ref, static_cast<double>(fast),
                static_cast<double>(slow));
  }
}

// Every second of [from, to], each int64_t clamped to int32_t.
void every_second(int64_t from, int64_t to, float max_inclin, counts& c) {
  from = std::max<int64_t>(from, INT32_MIN);
  to = std::min<int64_t>(to, INT32_MAX);
  for (int64_t s = from; s <= to; ++s) check(static_cast<int32_t>(s), max_inclin, c);
}

void sweep(int worker, int workers) {
  counts c;
  constexpr int64_t STRIDE = 31;             // a prime: every sidereal time is met
  constexpr int64_t WINDOW = 1 << 17;        // seconds each side of a place that matters
  constexpr int64_t VALID_LAST = INT32_MAX;  // the valid range's system times are [0, 2^31)
  for (int sat = 0; sat < SATELLITES; ++sat) {
    const float m = MAX_INCLINATIONS[sat];
    // The stride, shared among the workers.
    for (int64_t s = int64_t{INT32_MIN} + worker; s <= INT32_MAX; s += STRIDE * workers) {
      check(static_cast<int32_t>(s), m, c);
    }
    if (sat % workers != worker) continue;
    every_second(INT32_MIN, int64_t{INT32_MIN} + WINDOW, m, c);
    every_second(-WINDOW, WINDOW, m, c);
    every_second(VALID_LAST - WINDOW, VALID_LAST, m, c);
    // Where m + years * 0.9 is zero: years = -m / 0.9.
    const double zero_at = -static_cast<double>(m) / 0.9 * 31536000.0;
    if (std::fabs(zero_at) < 2147483648.0) {
      const auto centre = static_cast<int64_t>(zero_at);
      every_second(centre - WINDOW, centre + WINDOW, m, c);
    }
  }
  pairs += c.pairs;
  fallbacks += c.fallbacks;
  differences += c.differences;
}

}  // namespace

int main() {
  sines.resize(2 * 86163 + 1);
  for (int32_t s = -86163; s <= 86163; ++s) {
    sines[static_cast<std::size_t>(s + 86163)] =
        std::sin(sidtrack::phase_of(sidtrack::fraction_of_sidereal_day(s)));
  }
  const int workers = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::thread> running;
  for (int w = 0; w < workers; ++w) running.emplace_back(sweep, w, workers);
  for (std::thread& t : running) t.join();
  std::printf(
      "inclination: %ld pairs of a maximum inclination and a time since the reference, %ld taken "
      "the long double way, %ld differences from it\n",
      pairs.load(), fallbacks.load(), differences.load());
  // A sweep that met no value or took every one the slow way tells nothing.
  return differences.load() == 0 && pairs.load() > 0 && fallbacks.load() < pairs.load() ? 0 : 1;
}
