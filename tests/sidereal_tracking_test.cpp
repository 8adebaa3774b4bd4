/*
 * Pins compute_sidereal_tracking to known answers, from everyday check times to the ends of the
 * int32_t range. A table of cases checks integers and floats together at chosen phases of the
 * 86164-second sidereal day; single tests then cover the sign of zero, the edges of the
 * 1795-second tables and integer wrapping. The last test sweeps many distances from a reference of
 * 0 and holds both quotients to long double division.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>

#include <gtest/gtest.h>

#include "timing/timing.hpp"

namespace sidtrack {
namespace {

// Floats are compared by their bits: a nine-digit literal names one float.
#define EXPECT_SAME_FLOAT(actual, expected)                                     \
  EXPECT_EQ(std::bit_cast<uint32_t>(actual), std::bit_cast<uint32_t>(expected)) \
      << (actual) << " vs " << (expected)

// System time counts seconds from 1992-01-01: this is 445 days and 15300 s. It lies 38463300 - 446
// * 86164 = 34156 s into a sidereal day, and 34156 / 1795 gives table 19, as the first case
// expects.
constexpr int32_t REFERENCE = 38463300;  // 1993-03-21 04:15:00 GMT

struct tracking_case {
  const char* name;
  // An up_or_down of 1 moves the reference back half a sidereal day, 43082 s: 38463300 becomes
  // 38420218.
  int32_t crossing, check, up_or_down;
  float max_inclin;
  tracking_data expected;
};

// gtest finds this by its name and prints the case with it; otherwise it would dump the struct's
// bytes.
void PrintTo(const tracking_case& c, std::ostream* os) { *os << c.name; }

class SiderealTracking : public ::testing::TestWithParam<tracking_case> {};

TEST_P(SiderealTracking, EveryField) {
  const tracking_case& c = GetParam();
  const tracking_data t =
      compute_sidereal_tracking(c.crossing, c.check, c.up_or_down, c.max_inclin);
  EXPECT_EQ(t.ref_system_time, c.expected.ref_system_time);
  EXPECT_EQ(t.time_since_ref, c.expected.time_since_ref);
  // The remainder keeps the sign of the distance: -87164 gives -1000, not 85164. The reported time
  // is the remainder of the check time itself, so it does not depend on the reference.
  EXPECT_EQ(t.check_sidereal_time, c.expected.check_sidereal_time);
  EXPECT_EQ(t.reported_sidereal_time, c.expected.reported_sidereal_time);
  EXPECT_EQ(t.track_table_entry, c.expected.track_table_entry);
  EXPECT_SAME_FLOAT(t.frac_of_sidereal_day, c.expected.frac_of_sidereal_day);
  EXPECT_SAME_FLOAT(t.years_since_ref_time, c.expected.years_since_ref_time);
  // The amplitude is max_inclin plus 0.9 degree for each 365-day year since the reference, times
  // the sine of the phase: 2.5 + 0.9 * 1.00068 = 3.4006 at the peak a year on. At half a day the
  // float angle falls just short of pi, hence 3.78e-07 and not 0.
  EXPECT_SAME_FLOAT(t.instantaneous_inclin, c.expected.instantaneous_inclin);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Phases, SiderealTracking, ::testing::Values(
    tracking_case{"at the ascending node", REFERENCE, 38463300, 0, 2.5f,
                  {REFERENCE, 0, 0, 34156, 19, 0.0f, 0.0f, 0.0f}},
    tracking_case{"a quarter later", REFERENCE, 38484841, 0, 2.5f,
                  {REFERENCE, 21541, 21541, 55697, 31, 0.25f, 0.000683060614f, 2.50061464f}},
    tracking_case{"half a day later", REFERENCE, 38506382, 0, 2.5f,
                  {REFERENCE, 43082, 43082, 77238, 43, 0.5f, 0.00136612123f, 3.7767515e-07f}},
    tracking_case{"three quarters later", REFERENCE, 38527923, 0, 2.5f,
                  {REFERENCE, 64623, 64623, 12615, 7, 0.75f, 0.00204918184f, -2.50184417f}},
    tracking_case{"a quarter before", REFERENCE, 38441759, 0, 2.5f,
                  {REFERENCE, -21541, -21541, 12615, 7, -0.25f, -0.000683060614f, -2.49938536f}},
    tracking_case{"a day and 1000 s before", REFERENCE, 38376136, 0, 2.5f,
                  {REFERENCE, -87164, -1000, 33156, 18, -0.011605775f, -0.00276395236f,
                   -0.181960315f}},
    tracking_case{"366 days and a quarter later", REFERENCE, 70020865, 0, 2.5f,
                  {REFERENCE, 31557565, 21541, 55697, 31, 0.25f, 1.00068378f, 3.40061545f}},
    tracking_case{"negative check system time", REFERENCE, -43200, 0, 2.5f,
                  {REFERENCE, -38506500, -77356, -43200, -24, -0.897776306f, -1.2210331f,
                   0.839284778f}},
    tracking_case{"descending node, at the crossing", REFERENCE, 38463300, 1, 2.5f,
                  {38420218, 43082, 43082, 34156, 19, 0.5f, 0.00136612123f, 3.7767515e-07f}},
    tracking_case{"descending node, a quarter after", REFERENCE, 38484841, 1, 2.5f,
                  {38420218, 64623, 64623, 55697, 31, 0.75f, 0.00204918184f, -2.50184417f}},
    tracking_case{"amplitude below zero flips the sign", REFERENCE, 6948817, 0, 0.5f,
                  {REFERENCE, -31514483, -64623, 55697, 31, -0.75f,
                   -0.999317706f, -0.399385929f}}));
// clang-format on

TEST(SiderealTracking, NegativeZeroWhenAmplitudeIsNegativeAtTheNode) {
  // One sidereal day before the reference the phase is 0, but the negative distance makes the
  // amplitude slightly negative, and a negative number times +0 is -0.
  const tracking_data t = compute_sidereal_tracking(REFERENCE, 38377136, 0, 0.0f);
  EXPECT_EQ(t.time_since_ref, -86164);
  EXPECT_EQ(t.check_sidereal_time, 0);
  // EXPECT_EQ on the floats would accept +0 here, as the two zeros compare equal.
  EXPECT_SAME_FLOAT(t.instantaneous_inclin, -0.0f);
}

TEST(SiderealTracking, TrackTables) {
  struct row {
    int32_t check_system_time, sidereal_time, table;
  };
  // 48 * 1795 = 86160, so table 48 has only the last 4 s of the day. The division truncates
  // towards zero, so table 0 runs from -1794 to 1794.
  const row rows[] = {
      {1794, 1794, 0},    {1795, 1795, 1},    {86159, 86159, 47},
      {86160, 86160, 48}, {86163, 86163, 48}, {86164, 0, 0},
      {-1794, -1794, 0},  {-1795, -1795, -1}, {-86163, -86163, -48},
  };
  for (const row& r : rows) {
    const tracking_data t = compute_sidereal_tracking(0, r.check_system_time, 0, 2.5f);
    EXPECT_EQ(t.reported_sidereal_time, r.sidereal_time) << r.check_system_time;
    EXPECT_EQ(t.track_table_entry, r.table) << r.check_system_time;
  }
}

// 2060-01-19 03:14:08 GMT wraps to INT32_MIN, yet the distance to the
// reference is still the true one.
TEST(SiderealTracking, WrappedCheckSystemTime) {
  const tracking_data t = compute_sidereal_tracking(REFERENCE, INT32_MIN, 0, 2.5f);
  // INT32_MIN - 38463300 = -2185946948 leaves the int32_t range, and adding 2^32 gives this
  // distance.
  EXPECT_EQ(t.time_since_ref, 2109020348);
  EXPECT_EQ(t.reported_sidereal_time, -18276);
  EXPECT_EQ(t.track_table_entry, -10);
  EXPECT_GT(t.years_since_ref_time, 66.8f);
}

TEST(SiderealTracking, ExtremeIntegersWrapWithoutTrap) {
  const tracking_data t = compute_sidereal_tracking(INT32_MIN, INT32_MAX, INT32_MIN, 10.0f);
  EXPECT_EQ(t.ref_system_time, INT32_MIN);  // INT32_MIN * 43082 keeps its low bits: 0
  // INT32_MAX - INT32_MIN is 2^32 - 1, which wraps to -1.
  EXPECT_EQ(t.time_since_ref, -1);
  EXPECT_EQ(t.check_sidereal_time, -1);
  EXPECT_GT(t.frac_of_sidereal_day, -1.0f);
  EXPECT_TRUE(std::isfinite(t.instantaneous_inclin));
}

// The quotients must be the floats nearest to the exact quotients, as a
// division in 64-bit extended precision rounded to float gives them.
TEST(SiderealTracking, QuotientsAreTheNearestFloats) {
  // With a reference of 0 and less than a day either way, the remainder is since itself.
  for (int32_t since = -86163; since <= 86163; ++since) {  // every sidereal time
    const tracking_data t = compute_sidereal_tracking(0, since, 0, 1.0f);
    ASSERT_EQ(std::bit_cast<uint32_t>(t.frac_of_sidereal_day),
              std::bit_cast<uint32_t>(static_cast<float>(since / 86164.0L)))
        << since;
  }
  // An ASSERT in a lambda leaves only the lambda, so the sweeps below go on after a mismatch.
  const auto check_years = [](int32_t since) {
    const tracking_data t = compute_sidereal_tracking(0, since, 0, 1.0f);
    ASSERT_EQ(std::bit_cast<uint32_t>(t.years_since_ref_time),
              std::bit_cast<uint32_t>(static_cast<float>(since / 31536000.0L)))
        << since;
  };
  // The counter is 64 bits wide because an int32_t could never exceed INT32_MAX to end the loop.
  for (int64_t since = INT32_MIN; since <= INT32_MAX; since += 4099)
    check_years(static_cast<int32_t>(since));
  for (int32_t since = -100000; since <= 100000; ++since) check_years(since);
  // The bound is exclusive, as incrementing INT32_MAX would overflow.
  for (int32_t since = INT32_MAX - 100000; since < INT32_MAX; ++since) check_years(since);
}

}  // namespace
}  // namespace sidtrack
