/*
 * Checks compute_sidereal_tracking, which turns a node crossing time, a check time, an up-or-down
 * flag and a maximum inclination into a reference time, remainders within the sidereal day, a
 * table number and an inclination. The parameterised suite compares the returned fields with
 * written-out rows. The separate tests cover negative zero, table boundaries, 32-bit wraparound,
 * the rounding of the two quotients and inclinations over several decades. Exact float results are
 * compared by bits, so a change in rounding or in the sign of zero fails.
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

// This instant is 34156 s into a sidereal day counted from system time 0 (38463300 = 446 * 86164 +
// 34156). At the node the reported sidereal time is therefore 34156 while the check sidereal time
// is 0, so a mix-up of the two shows.
constexpr int32_t REFERENCE = 38463300;  // 1993-03-21 04:15:00 GMT

struct tracking_case {
  const char* name;
  int32_t crossing, check, up_or_down;
  float max_inclin;
  // The rows fill this by position, so they depend on the member order of tracking_data: integers
  // first, then the three floats.
  tracking_data expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// tracking_case; a failure then shows the row's name instead of its raw bytes.
void PrintTo(const tracking_case& c, std::ostream* os) { *os << c.name; }

class SiderealTracking : public ::testing::TestWithParam<tracking_case> {};

TEST_P(SiderealTracking, EveryField) {
  const tracking_case& c = GetParam();
  const tracking_data t =
      compute_sidereal_tracking(c.crossing, c.check, c.up_or_down, c.max_inclin);
  // With the flag at 1 the reference moves back half a sidereal day: 38463300 - 43082 = 38420218.
  // With 0 it is the crossing itself.
  EXPECT_EQ(t.ref_system_time, c.expected.ref_system_time);
  EXPECT_EQ(t.time_since_ref, c.expected.time_since_ref);
  // The remainder of the time since the reference by 86164, which keeps the sign: -87164 s gives
  // -1000, not 85164.
  EXPECT_EQ(t.check_sidereal_time, c.expected.check_sidereal_time);
  // Taken from the check system time alone, not from the reference: 38484841 % 86164 is 55697,
  // which falls in table 55697 / 1795 = 31.
  EXPECT_EQ(t.reported_sidereal_time, c.expected.reported_sidereal_time);
  EXPECT_EQ(t.track_table_entry, c.expected.track_table_entry);
  EXPECT_SAME_FLOAT(t.frac_of_sidereal_day, c.expected.frac_of_sidereal_day);
  EXPECT_SAME_FLOAT(t.years_since_ref_time, c.expected.years_since_ref_time);
  // The sine of the day fraction's phase times an amplitude that grows by 0.9 a year. For the row
  // at 366 days and a quarter, the sine is 1 and 2.5 + 1.00068378 * 0.9 gives 3.400615. Half a day
  // gives about 3.8e-07 rather than 0, because the phase lands just short of pi.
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
  // Exactly one sidereal day before the reference, so the sine is +0 while the amplitude, 0 -
  // 0.0027 * 0.9, is negative; their product is -0.0.
  const tracking_data t = compute_sidereal_tracking(REFERENCE, 38377136, 0, 0.0f);
  EXPECT_EQ(t.time_since_ref, -86164);
  EXPECT_EQ(t.check_sidereal_time, 0);
  // EXPECT_EQ on the floats would accept +0.0 here, since the two zeros compare equal.
  EXPECT_SAME_FLOAT(t.instantaneous_inclin, -0.0f);
}

TEST(SiderealTracking, TrackTables) {
  struct row {
    int32_t check_system_time, sidereal_time, table;
  };
  // Tables last 1795 s, and 48 * 1795 = 86160, so table 48 covers just the last 4 s of the day.
  // Negative times truncate toward zero, so -1794 is still table 0 and -1795 is the first in table
  // -1.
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
  // INT32_MIN - 38463300 is -2185946948, which wraps by 2^32 to 2109020348.
  EXPECT_EQ(t.time_since_ref, 2109020348);
  // The remainder uses the wrapped, negative check time, so it and the table number come out
  // negative.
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
  // A crossing of 0 with the flag at 0 puts the reference at 0, so the check time is itself the
  // time since the reference.
  for (int32_t since = -86163; since <= 86163; ++since) {  // every sidereal time
    const tracking_data t = compute_sidereal_tracking(0, since, 0, 1.0f);
    ASSERT_EQ(std::bit_cast<uint32_t>(t.frac_of_sidereal_day),
              std::bit_cast<uint32_t>(static_cast<float>(since / 86164.0L)))
        << since;
  }
  // An ASSERT leaves only the lambda, so the loops below go on to the next value after a failure.
  const auto check_years = [](int32_t since) {
    const tracking_data t = compute_sidereal_tracking(0, since, 0, 1.0f);
    ASSERT_EQ(std::bit_cast<uint32_t>(t.years_since_ref_time),
              std::bit_cast<uint32_t>(static_cast<float>(since / 31536000.0L)))
        << since;
  };
  // The counter is 64-bit because the last step goes past INT32_MAX; a 32-bit one would overflow.
  for (int64_t since = INT32_MIN; since <= INT32_MAX; since += 4099)
    check_years(static_cast<int32_t>(since));
  for (int32_t since = -100000; since <= 100000; ++since) check_years(since);
  // Stops short of INT32_MAX so that the final increment does not overflow.
  for (int32_t since = INT32_MAX - 100000; since < INT32_MAX; ++since) check_years(since);
}

// Inclinations across the decades of the range, for two references,
// derived apart from this code: exact rational arithmetic for every rounding
// the computation makes (to float, to double, to the 64-bit significand of
// the intermediates) and a 300-bit sine rounded to double. Each of them
// changes if the amplitude or the final product is rounded to float early.
TEST(SiderealTracking, InclinationsAcrossTheDecades) {
  const struct {
    // Used only to label a failure; it does not enter the computation.
    int year;  // of the check instant
    int32_t crossing, check, up_or_down;
    // The expected values are hexadecimal literals, which name a float exactly; the decimals
    // beside them are for reading.
    float max_inclin, inclination;
  } rows[] = {
      {1992, 37980450, 13248078, 1, 2.5f, 0x1.b6ad1ep-2f},      // 0.428394765
      {1992, 37980450, 21841736, 1, 2.5f, 0x1.ee786p+0f},       // 1.93152428
      {1999, 37980450, 223355358, 1, 2.5f, -0x1.e352c6p+1f},    // -3.77596354
      {1999, 37980450, 233195283, 1, 2.5f, 0x1.60527ap+2f},     // 5.50503397
      {2005, 37980450, 429868720, 1, 2.5f, -0x1.7bda02p+3f},    // -11.8703623
      {2005, 37980450, 412259720, 1, 2.5f, 0x1.905dfcp+3f},     // 12.5114727
      {2012, 38463300, 632410145, 0, 7.25f, 0x1.790d18p+4f},    // 23.5656967
      {2012, 37980450, 633495959, 1, 2.5f, -0x1.2fe646p+3f},    // -9.49685955
      {2026, 38463300, 1081076910, 0, 7.25f, 0x1.f5e222p+4f},   // 31.3677082
      {2026, 38463300, 1076045423, 0, 7.25f, -0x1.91aa4ep+3f},  // -12.5520391
      {2035, 38463300, 1375488477, 0, 7.25f, 0x1.61b42p+5f},    // 44.2129517
      {2035, 37980450, 1371242900, 1, 2.5f, 0x1.62a052p+3f},    // 11.0820704
      {2047, 37980450, 1754663077, 1, 2.5f, -0x1.53a47p+4f},    // -21.2276459
      {2047, 38463300, 1754663077, 0, 7.25f, -0x1.8c2d86p+5f},  // -49.5222282
      {2059, 37980450, 2135433965, 1, 2.5f, 0x1.bd5a6ap+4f},    // 27.8345737
      {2059, 37980450, 2133942929, 1, 2.5f, -0x1.eefceap+5f},   // -61.8734932
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.year);
    EXPECT_SAME_FLOAT(compute_sidereal_tracking(r.crossing, r.check, r.up_or_down, r.max_inclin)
                          .instantaneous_inclin,
                      r.inclination);
  }
}

}  // namespace
}  // namespace sidtrack
