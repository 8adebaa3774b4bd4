// The two stages of compute_sidereal_tracking on either side of its sine,
// for a caller that meets the same phase again and keeps its sine: the
// rows of a span meet each of their 49 table starts' phases once every
// sidereal day. compute_sidereal_tracking is these stages with std::sin
// between them, so a caller that puts the same sine between them gets its
// results bit for bit. Internal to the project: not installed.
#ifndef SIDTRACK_TIMING_TRACKING_STAGES_HPP
#define SIDTRACK_TIMING_TRACKING_STAGES_HPP

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "timing/timing.hpp"
#include "timing/wrapping.hpp"

namespace sidtrack {

// Both stages are defined here, inline, so that a caller that uses only
// some of the results (the rows want the inclination alone) has the others
// left out by the compiler, bit for bit the same.

// The amplitude and the final product are held in x87 extended precision
// and rounded to float only where the result is stored.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must have a 64-bit significand");
// float * float must not be evaluated in a wider type behind our back: the
// widening below is explicit.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

inline constexpr double SECONDS_PER_365_DAY_YEAR = 31536000.0;
inline constexpr double AMPLITUDE_GROWTH_PER_YEAR = 0.9;  // degrees; the double nearest 0.9

// The fraction of the sidereal day that a check sidereal time
// ([-86163, 86163]) is, the float nearest to the exact quotient:
// |check_sidereal_time| < 2^24 and 86164 are exact floats, and an IEEE
// float division of exact operands is rounded once, correctly.
inline float fraction_of_sidereal_day(int32_t check_sidereal_time) {
  return static_cast<float>(check_sidereal_time) / static_cast<float>(SECONDS_PER_SIDEREAL_DAY);
}

// The phase angle whose sine the inclination takes, of that fraction:
// float * float is exact in double (24 + 24 significant bits), and the
// phase angle reaches sin without any rounding.
inline double phase_of(float frac_of_sidereal_day) {
  return static_cast<double>(TWOPI) * static_cast<double>(frac_of_sidereal_day);
}

// The years of 365 days in `seconds`, as the float nearest to the
// quotient of seconds / 31536000.0 in double, which is the float nearest to
// the exact quotient (see tracking_before_phase). It is taken as the
// product by the double nearest 1 / 31536000, a multiplication where a
// division waits several times as long, and that is the same float for
// every int32_t: the product is off the exact quotient by at most 2^-52
// (relative), far within the 2^-49 that keeps it on the same side of every
// float midpoint, and a quotient that is a float itself (a multiple of
// 246375 over 2^7) is rounded back to it. A sweep of every int32_t holds
// the two to the same bits (tracking_sweep.cpp).
inline float years_of(int32_t seconds) {
  constexpr double YEARS_PER_SECOND = 1.0 / SECONDS_PER_365_DAY_YEAR;
  return static_cast<float>(static_cast<double>(seconds) * YEARS_PER_SECOND);
}

// Every result but the inclination, the fraction of the sidereal day and
// the phase: what the inclination needs besides the sine of a phase that
// is a function of check_sidereal_time alone.
inline tracking_data tracking_before_phase(int32_t crossing_system_time, int32_t check_system_time,
                                           int32_t up_or_down) {
  tracking_data t;

  // Integer stage: wraps modulo 2^32; quotients truncate toward zero and
  // remainders keep the dividend's sign. The divisors are positive constants,
  // so no quotient can overflow.
  t.ref_system_time =
      wrapping_sub(crossing_system_time, wrapping_mul(up_or_down, HALF_SIDEREAL_DAY_SECS));
  // The true difference whenever it fits in 32 bits, even if one of the two
  // system times has wrapped itself.
  t.time_since_ref = wrapping_sub(check_system_time, t.ref_system_time);
  t.check_sidereal_time = t.time_since_ref % SECONDS_PER_SIDEREAL_DAY;      // [-86163, 86163]
  t.reported_sidereal_time = check_system_time % SECONDS_PER_SIDEREAL_DAY;  // [-86163, 86163]
  t.track_table_entry = t.reported_sidereal_time / SECS_PER_TRACK_TABLE;    // [-48, 48]

  // Floating stage. The years are divided in double and rounded to float
  // once more, which cannot differ from rounding the exact quotient: a
  // float midpoint near q is a multiple of 2^-24 * 2^floor(log2 |q|), so a
  // quotient a / 31536000 that is not one lies at least 2^-24 / 31536000 >
  // 2^-49 (relative) away, while the double division is off by at most
  // 2^-53.
  t.years_since_ref_time = years_of(t.time_since_ref);
  return t;
}

// Every result but the inclination, and the phase angle whose sine it
// takes.
inline tracking_data tracking_before_sine(int32_t crossing_system_time, int32_t check_system_time,
                                          int32_t up_or_down, double& phase) {
  tracking_data t = tracking_before_phase(crossing_system_time, check_system_time, up_or_down);
  t.frac_of_sidereal_day = fraction_of_sidereal_day(t.check_sidereal_time);
  phase = phase_of(t.frac_of_sidereal_day);
  return t;
}

// The inclination of the results, from the sine of their phase.
inline float inclination_from_sine(const tracking_data& t, double sine, float max_inclin) {
  const long double amplitude = static_cast<long double>(max_inclin) +
                                static_cast<long double>(t.years_since_ref_time) *
                                    static_cast<long double>(AMPLITUDE_GROWTH_PER_YEAR);
  return static_cast<float>(static_cast<long double>(sine) * amplitude);
}

// The same float as inclination_from_sine, worked out in double where that
// is provably the same and by inclination_from_sine where it is not: x87
// arithmetic moves each operand through memory, double stays in registers.
//
// Why the double result is the same float where it is taken. Let s be the
// sine, m the maximum inclination, y the years, G the double nearest 0.9,
// all exact, x = s * (m + y * G) the exact result and B = |m| + |y| * G.
// As |s| <= 1 and |y| <= 2^31 / 31536000 < 68.1 (y * G < 61.3), |s| B is
// below C = |m| + 62. The long double way rounds y * G, m plus that and s
// times that, each to 64 bits (unit roundoff u = 2^-64): its amplitude is
// off m + y * G by at most u |y G| + u (|m| + |y G| (1 + u)) <= 2.01 u B,
// and its product r is off x by at most 2.01 u |s| B + u |s| B (1 + 2.01 u)
// < 2^-62 C. The double way does the same in 53 bits (2^-53 each): its
// product q is off x by less than 3.1 * 2^-53 |s| B < 2^-51 C, so
// |q - r| < 2^-50 C, however much m and y G cancel, since the bound is on
// B and not on the amplitude. A compiler that fuses a product and a sum
// into one rounding only makes these errors smaller. The margin w below is
// 2^-48 C less one rounding of 2^-53, and q - w and q + w are each rounded
// by at most 2^-53 (|q| + w) < 2^-52 C toward q: so lo <= r <= hi, with
// room to spare. Rounding to float is monotone, so where lo and hi round
// to the same float (bit for bit, so that -0 and +0 differ) every value
// between them does, and r with them. Where they do not, r lies too near
// the middle of two floats (or of zero) to tell in double, and the long
// double way is taken; a NaN or an infinity on the way fails the test as
// well (NaN compares unequal; inf - inf is NaN). The sweep of
// inclination_sweep.cpp holds the two ways to the same bits.
inline float inclination_from_sine_in_double(const tracking_data& t, double sine,
                                             float max_inclin) {
  const double m = static_cast<double>(max_inclin);
  const double y = static_cast<double>(t.years_since_ref_time);
  const double q = sine * (m + y * AMPLITUDE_GROWTH_PER_YEAR);
  const double w = (std::fabs(m) + 62.0) * 0x1p-48;
  const auto lo = static_cast<float>(q - w);
  const auto hi = static_cast<float>(q + w);
  if (lo == hi && std::bit_cast<uint32_t>(lo) == std::bit_cast<uint32_t>(hi)) return lo;
  return inclination_from_sine(t, sine, max_inclin);
}

}  // namespace sidtrack

#endif  // SIDTRACK_TIMING_TRACKING_STAGES_HPP
