// The satellite value: its crossing counted once, and the values that no
// crossing can mean as data (field, value, the range the field takes),
// which both programs word in their own ways.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "reference/satellite.hpp"

namespace sidtrack {
namespace {

crossing_data typical() { return {3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"}; }

TEST(Satellite, CountsItsCrossingOnce) {
  const satellite s = satellite::of(typical());
  EXPECT_EQ(s.crossing_system_time, 37980450);
  EXPECT_EQ(s.name(), "TESTSAT1");
  EXPECT_EQ(s.problems().count, 0u);
}

TEST(Satellite, ProblemsAreFieldValueAndRange) {
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    void (*change)(crossing_data&);
    crossing_field field;
    int32_t value, least, greatest;
  } rows[] = {
      {"month 13", [](crossing_data& r) { r.crossing_month = 13; }, crossing_field::month, 13, 1,
       12},
      {"February 29 in 93", [](crossing_data& r) { r.crossing_month = 2, r.crossing_day = 29; },
       crossing_field::day, 29, 1, 28},
      // 2000 is a leap year by the calendar's rule; a month of 14 is the
      // following February, 2001's: 28 days.
      {"day 29 of month 14 in 0",
       [](crossing_data& r) { r.crossing_month = 14, r.crossing_day = 29, r.crossing_year = 0; },
       crossing_field::month, 14, 1, 12},
      {"year 1993", [](crossing_data& r) { r.crossing_year = 1993; }, crossing_field::year, 1993, 0,
       99},
      {"hour 24", [](crossing_data& r) { r.crossing_hour = 24; }, crossing_field::hour, 24, 0, 23},
      {"minute -1", [](crossing_data& r) { r.crossing_minute = -1; }, crossing_field::minute, -1, 0,
       59},
      {"second 60", [](crossing_data& r) { r.crossing_second = 60; }, crossing_field::second, 60, 0,
       59},
      {"node 2", [](crossing_data& r) { r.up_or_down = 2; }, crossing_field::node, 2, 0, 1},
  };
  for (const auto& row : rows) {
    crossing_data r = typical();
    row.change(r);
    const value_problems problems = satellite::of(r).problems();
    ASSERT_GE(problems.count, 1u) << row.what;
    const value_problem& p = problems.items[0];
    EXPECT_EQ(p.field, row.field) << row.what;
    EXPECT_EQ(p.value, row.value) << row.what;
    EXPECT_EQ(p.least, row.least) << row.what;
    EXPECT_EQ(p.greatest, row.greatest) << row.what;
  }

  // The day's range follows the carried month: day 29 of month 14 of year
  // 0 (February 2001) is out, of month 2 of year 0 (February 2000) is in.
  crossing_data carried = typical();
  carried.crossing_month = 14, carried.crossing_day = 29, carried.crossing_year = 0;
  const value_problems carried_problems = satellite::of(carried).problems();
  const value_problem* day = carried_problems.find(crossing_field::day);
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->greatest, 28);
  carried.crossing_month = 2;
  EXPECT_EQ(satellite::of(carried).problems().count, 0u);

  // The inclination: the ends of 0 to 10 are in; below, above and not a
  // number are out.
  for (float in : {0.0f, 10.0f}) {
    crossing_data r = typical();
    r.max_inclin = in;
    EXPECT_EQ(satellite::of(r).problems().count, 0u) << in;
  }
  for (float out : {-0.5f, 10.5f, NaN, std::numeric_limits<float>::infinity()}) {
    crossing_data r = typical();
    r.max_inclin = out;
    const value_problems problems = satellite::of(r).problems();
    ASSERT_EQ(problems.count, 1u) << out;
    EXPECT_EQ(problems.items[0].field, crossing_field::max_inclination);
    EXPECT_TRUE(std::isnan(out) ? std::isnan(problems.items[0].inclination)
                                : problems.items[0].inclination == out);
  }

  // Every field at once, in the record's order; a field not filled is not
  // looked at.
  crossing_data all = typical();
  all.crossing_month = 0, all.crossing_day = 0, all.crossing_year = -1, all.crossing_hour = -1;
  all.crossing_minute = 60, all.crossing_second = 61, all.up_or_down = -1, all.max_inclin = -1;
  const value_problems every = satellite::of(all).problems();
  ASSERT_EQ(every.count, 8u);
  for (std::size_t i = 0; i < every.count; ++i) {
    EXPECT_EQ(static_cast<std::size_t>(every.items[i].field), i);
  }
  EXPECT_EQ(satellite::of(all).problems(1u << 6).count, 1u);
}

}  // namespace
}  // namespace sidtrack
