#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "timing/timing.hpp"

namespace sidtrack {
namespace {

struct epoch_case {
  int32_t month, day, year, hour, minute, second, offset;
  int16_t check_time;
  int32_t expected;
  const char* echo;  // nullptr: nothing is written
};

void PrintTo(const epoch_case& c, std::ostream* os) {
  *os << c.month << ", " << c.day << ", " << c.year << ", " << c.hour << ", " << c.minute << ", "
      << c.second << ", " << c.offset << ", " << c.check_time;
}

class EpochSeconds : public ::testing::TestWithParam<epoch_case> {};

TEST_P(EpochSeconds, ResultAndEcho) {
  const epoch_case& c = GetParam();
  gmt_echo echo;
  echo.size = 999;  // must be left alone when nothing is echoed
  EXPECT_EQ(elapsed_seconds_since_1992(c.month, c.day, c.year, c.hour, c.minute, c.second, c.offset,
                                       c.check_time, &echo),
            c.expected);
  // The same count through the fields as one value.
  const calendar_fields fields{c.month, c.day, c.year, c.hour, c.minute, c.second};
  if (c.check_time == 1) {
    gmt_echo local_echo;
    EXPECT_EQ(system_time_of_local(fields, c.offset, &local_echo), c.expected);
    EXPECT_EQ(std::string(local_echo.text, local_echo.size), std::string(echo.text, echo.size));
  } else {
    EXPECT_EQ(system_time_of(fields), c.expected);
  }
  if (c.echo == nullptr) {
    EXPECT_EQ(echo.size, 999u);
  } else {
    EXPECT_EQ(std::string(echo.text, echo.size), c.echo);
    // The corrected fields as numbers are what the echo shows.
    const gmt_echo rebuilt = format_gmt_echo(
        gmt_correction({c.month, c.day, c.year, c.hour, c.minute, c.second}, c.offset));
    EXPECT_EQ(std::string(rebuilt.text, rebuilt.size), c.echo);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Calendar, EpochSeconds, ::testing::Values(
    epoch_case{1, 1, 92, 0, 0, 0, 0, 0, 0, nullptr},
    epoch_case{1, 1, 93, 0, 0, 0, 0, 0, 31622400, nullptr},
    epoch_case{3, 15, 93, 12, 30, 45, 0, 0, 37974645, nullptr},
    epoch_case{2, 29, 96, 12, 0, 0, 0, 0, 131371200, nullptr},
    epoch_case{3, 1, 97, 0, 0, 0, 0, 0, 162950400, nullptr},
    epoch_case{1, 1, 0, 0, 0, 0, 0, 0, 252460800, nullptr},
    epoch_case{1, 1, 100, 0, 0, 0, 0, 0, 252460800, nullptr},
    epoch_case{2, 29, 0, 0, 0, 0, 0, 0, 257558400, nullptr},
    epoch_case{1, 19, 60, 3, 14, 7, 0, 0, 2147483647, nullptr},
    epoch_case{1, 19, 60, 3, 14, 8, 0, 0, INT32_MIN, nullptr},
    epoch_case{1, 1, 1993, 0, 0, 0, 0, 0, -138479744, nullptr},
    epoch_case{1, 0, 92, 0, 0, 0, 0, 0, -86400, nullptr},
    epoch_case{1, 1, -9, 0, 0, 0, 0, 0, 0, nullptr}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(GmtCorrection, EpochSeconds, ::testing::Values(
    epoch_case{6, 15, 93, 10, 5, 0, 2, 1, 45921900, " Check GMT : 6/15/93  12:05:00\n"},
    epoch_case{6, 15, 93, 10, 5, 0, 2, 0, 45914700, nullptr},
    epoch_case{6, 15, 93, 10, 5, 0, 2, 2, 45914700, nullptr},
    epoch_case{6, 15, 93, 10, 9, 9, 0, 1, 45914949, " Check GMT : 6/15/93  10:09:09\n"},
    epoch_case{6, 15, 93, 10, 10, 10, 0, 1, 45915010, " Check GMT : 6/15/93  10:10:10\n"},
    epoch_case{12, 31, 95, 22, 15, 7, 3, 1, 126234907, " Check GMT : 1/1/96  1:15:07\n"},
    epoch_case{12, 31, 99, 23, 30, 5, 1, 1, 252462605, " Check GMT : 1/1/100  0:30:05\n"},
    epoch_case{1, 1, 0, 0, 45, 30, -5, 1, 252445530, " Check GMT : 12/31/-1  19:45:30\n"},
    epoch_case{1, 1, 97, 0, 30, 0, -1, 1, 157851000, " Check GMT : 12/31/96  23:30:00\n"},
    epoch_case{3, 1, 96, 2, 5, 9, -3, 1, 131411109, " Check GMT : 2/29/96  23:05:09\n"},
    epoch_case{3, 1, 97, 2, 5, 9, -3, 1, 162947109, " Check GMT : 2/28/97  23:05:09\n"},
    epoch_case{2, 28, 96, 23, 10, 0, 2, 1, 131332200, " Check GMT : 2/29/96  1:10:00\n"},
    epoch_case{2, 29, 96, 23, 10, 0, 2, 1, 131418600, " Check GMT : 3/1/96  1:10:00\n"},
    epoch_case{6, 15, 93, 23, 0, 0, 30, 1, 46069200, " Check GMT : 6/16/93  29:00:00\n"},
    epoch_case{6, 15, 93, 0, 0, 0, -30, 1, 45770400, " Check GMT : 6/14/93  -6:00:00\n"},
    epoch_case{1, 1, 92, 0, 30, 0, -1, 1, -1139209096, " Check GMT : 12/31/91  23:30:00\n"},
    epoch_case{12, 31, 91, 23, 30, 0, 1, 1, 1800, " Check GMT : 1/1/92  0:30:00\n"},
    epoch_case{4, 31, 93, 23, 0, 0, 1, 1, 41990400, " Check GMT : 5/1/93  0:00:00\n"},
    epoch_case{3, 0, 93, 0, 0, 0, -1, 1, 36630000, " Check GMT : 3/-1/93  23:00:00\n"},
    epoch_case{6, 15, 93, 10, -5, 0, 0, 1, 45914100, " Check GMT : 6/15/93  10:0-5:00\n"},
    // The extremes of every field wrap without a trap; the echo fits. The
    // month carries to April of 1968526677, the hour plus the offset wraps
    // to 0 (so no day moves), and the count, worked out apart from this code
    // modulo 2^32 from the carried fields, is -758580352.
    epoch_case{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, 1,
               -758580352, " Check GMT : 4/-2147483648/1968526677  0:0-2147483648:0-2147483648\n"}));
// clang-format on

// Months outside 1 to 12 are carried into the year first, so the echo shows
// the carried month and year, and the count equals the carried date's.
// clang-format off
INSTANTIATE_TEST_SUITE_P(MonthCarry, EpochSeconds, ::testing::Values(
    epoch_case{13, 1, 93, 0, 0, 0, 0, 1, 63158400, " Check GMT : 1/1/94  0:00:00\n"},
    epoch_case{0, 31, 93, 0, 0, 0, 0, 1, 31536000, " Check GMT : 12/31/92  0:00:00\n"},
    epoch_case{-11, 1, 93, 0, 0, 0, 0, 0, 0, nullptr},
    epoch_case{25, 1, 92, 12, 0, 0, 0, 0, 63158400 + 43200, nullptr},
    // The carried year wraps like any sum.
    epoch_case{INT32_MAX, 1, INT32_MAX, 0, 0, 0, 0, 1,
               elapsed_seconds_since_1992(7, 1, -1968526679, 0, 0, 0, 0, 0),
               " Check GMT : 7/1/-1968526679  0:00:00\n"}));
// clang-format on

// Every day from 1/1/92 through 12/31/59, at a time of day that varies with
// the date, against a textbook days-from-civil count (Hinnant's algorithm).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

TEST(EpochSecondsSweep, EveryDayFrom1992To2059) {
  constexpr int DAYS[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int64_t epoch = days_from_civil(1992, 1, 1);
  int days_checked = 0;
  for (int year = 1992; year <= 2059; ++year) {
    const bool leap = year % 4 == 0;
    for (int month = 1; month <= 12; ++month) {
      const int length = DAYS[month] + (month == 2 && leap ? 1 : 0);
      for (int day = 1; day <= length; ++day) {
        const int hour = day % 24, minute = (day * 7) % 60, second = (month * 13 + day) % 60;
        const int64_t expected = (days_from_civil(year, month, day) - epoch) * 86400 + hour * 3600 +
                                 minute * 60 + second;
        ASSERT_EQ(elapsed_seconds_since_1992(month, day, year % 100, hour, minute, second, 0, 0),
                  expected)
            << month << "/" << day << "/" << year;
        ++days_checked;
      }
    }
  }
  EXPECT_EQ(days_checked, days_from_civil(2060, 1, 1) - epoch);
}

// gmt_from_system_time inverts the count: every day of the valid range at
// a time of day that varies, and every second of the days around its ends,
// the month ends and the leap days.
void expect_round_trip(int32_t t) {
  const gmt_time g = gmt_from_system_time(t);
  ASSERT_EQ(
      elapsed_seconds_since_1992(g.month, g.day, g.year % 100, g.hour, g.minute, g.second, 0, 0), t)
      << g.year << "-" << g.month << "-" << g.day << " " << g.hour << ":" << g.minute << ":"
      << g.second;
  ASSERT_TRUE(g.month >= 1 && g.month <= 12 && g.day >= 1 && g.day <= 31 && g.hour >= 0 &&
              g.hour <= 23 && g.minute >= 0 && g.minute <= 59 && g.second >= 0 && g.second <= 59);
}

TEST(GmtFromSystemTime, RoundTripOverTheValidRange) {
  for (int64_t day = 0; day * 86400 <= INT32_MAX; ++day) {
    const int64_t t = std::min<int64_t>(day * 86400 + day * 7919 % 86400, INT32_MAX);
    expect_round_trip(static_cast<int32_t>(t));
  }
  const int64_t edges[] = {
      0,                                                                     // 1992-01-01
      (days_from_civil(1992, 2, 29) - days_from_civil(1992, 1, 1)) * 86400,  // a leap day
      (days_from_civil(2000, 2, 29) - days_from_civil(1992, 1, 1)) * 86400,
      (days_from_civil(2000, 12, 31) - days_from_civil(1992, 1, 1)) * 86400,  // a year end
      (days_from_civil(2059, 4, 30) - days_from_civil(1992, 1, 1)) * 86400,   // a month end
      INT32_MAX - 86399,  // the last day, to 2060-01-19 03:14:07
  };
  for (int64_t start : edges) {
    for (int64_t t = start - 86400; t < start + 2 * 86400; ++t) {
      if (t >= 0 && t <= INT32_MAX) expect_round_trip(static_cast<int32_t>(t));
    }
  }
  const gmt_time last = gmt_from_system_time(INT32_MAX);
  EXPECT_EQ(std::to_string(last.year) + "-" + std::to_string(last.month) + "-" +
                std::to_string(last.day) + " " + std::to_string(last.hour) + ":" +
                std::to_string(last.minute) + ":" + std::to_string(last.second),
            "2060-1-19 3:14:7");
}

// Dates that every calendar agrees on, on both sides of 1970 and across
// the century rules (2000 a leap year, 2100 and 1900 not).
TEST(GmtFromUnixSeconds, KnownDates) {
  const struct {
    int64_t seconds;
    gmt_time date;
  } rows[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {694224000, {1992, 1, 1, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {2147483647, {2038, 1, 19, 3, 14, 7}},
      {2841707647, {2060, 1, 19, 3, 14, 7}},
      {4107542400, {2100, 3, 1, 0, 0, 0}},
      {-2203891200, {1900, 3, 1, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    const gmt_time g = gmt_from_unix_seconds(r.seconds);
    EXPECT_EQ(std::vector<int32_t>({g.year, g.month, g.day, g.hour, g.minute, g.second}),
              std::vector<int32_t>({r.date.year, r.date.month, r.date.day, r.date.hour,
                                    r.date.minute, r.date.second}))
        << r.seconds;
  }
}

TEST(TrackTableCovering, StartsLengthsAndNumbers) {
  struct row {
    int32_t instant, table, start, seconds;
  };
  const row rows[] = {
      {0, 0, 0, 1795},
      {1794, 0, 0, 1795},
      {1795, 1, 1795, 1795},
      {86159, 47, 84365, 1795},
      {86160, 48, 86160, 4},
      {86163, 48, 86160, 4},
      {86164, 0, 86164, 1795},
      {86164 + 1795, 1, 86164 + 1795, 1795},
      {44715845, 46, 44715845 - (82893 - 46 * 1795), 1795},  // the typical check instant
      {INT32_MAX, 10, INT32_MAX - 325, 1795},  // 2147483647 % 86164 is 18275 = 10 * 1795 + 325
  };
  for (const row& r : rows) {
    const track_table t = track_table_covering(r.instant);
    EXPECT_EQ(t.table, r.table) << r.instant;
    EXPECT_EQ(t.start, r.start) << r.instant;
    EXPECT_EQ(t.seconds, r.seconds) << r.instant;
    // The number is what the tracking computation reports for the instant.
    EXPECT_EQ(t.table, compute_sidereal_tracking(0, r.instant, 0, 0.0f).track_table_entry);
  }
}

}  // namespace
}  // namespace sidtrack
