// The sidereal tracking computation: the reference ascending node, the
// sidereal time, the track table and the instantaneous inclination, each
// floating step in the type that its result depends on.
#include <cfloat>
#include <cmath>
#include <limits>

#include "timing/timing.hpp"
#include "timing/tracking_stages.hpp"
#include "timing/wrapping.hpp"

namespace sidtrack {

// The amplitude and the final product are held in x87 extended precision
// and rounded to float only where the result is stored.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must have a 64-bit significand");
// float * float must not be evaluated in a wider type behind our back: the
// widening below is explicit.
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

namespace {
constexpr double SECONDS_PER_365_DAY_YEAR = 31536000.0;
constexpr double AMPLITUDE_GROWTH_PER_YEAR = 0.9;  // degrees; the double nearest 0.9
}  // namespace

tracking_data tracking_before_sine(int32_t crossing_system_time, int32_t check_system_time,
                                   int32_t up_or_down, double& phase) {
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

  // Floating stage. Both results must be the float nearest to the exact
  // quotient. |check_sidereal_time| < 2^24 and 86164 are exact floats, and an
  // IEEE float division of exact operands is rounded once, correctly.
  t.frac_of_sidereal_day =
      static_cast<float>(t.check_sidereal_time) / static_cast<float>(SECONDS_PER_SIDEREAL_DAY);
  // The years are divided in double and rounded to float once more, which
  // cannot differ from rounding the exact quotient: a float midpoint near q
  // is a multiple of 2^-24 * 2^floor(log2 |q|), so a quotient a / 31536000
  // that is not one lies at least 2^-24 / 31536000 > 2^-49 (relative) away,
  // while the double division is off by at most 2^-53.
  t.years_since_ref_time =
      static_cast<float>(static_cast<double>(t.time_since_ref) / SECONDS_PER_365_DAY_YEAR);

  // float * float is exact in double (24 + 24 significant bits), and the
  // phase angle reaches sin without any rounding.
  phase = static_cast<double>(TWOPI) * static_cast<double>(t.frac_of_sidereal_day);
  return t;
}

float inclination_from_sine(const tracking_data& t, double sine, float max_inclin) {
  const long double amplitude = static_cast<long double>(max_inclin) +
                                static_cast<long double>(t.years_since_ref_time) *
                                    static_cast<long double>(AMPLITUDE_GROWTH_PER_YEAR);
  return static_cast<float>(static_cast<long double>(sine) * amplitude);
}

tracking_data compute_sidereal_tracking(int32_t crossing_system_time, int32_t check_system_time,
                                        int32_t up_or_down, float max_inclin) {
  double phase = 0.0;
  tracking_data t =
      tracking_before_sine(crossing_system_time, check_system_time, up_or_down, phase);
  t.instantaneous_inclin = inclination_from_sine(t, std::sin(phase), max_inclin);
  return t;
}

}  // namespace sidtrack
