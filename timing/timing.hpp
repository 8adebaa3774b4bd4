// sidtrack's orbit timing: the calendar arithmetic that turns a date and a
// time of day into epoch seconds, and the sidereal tracking computation.
//
// Epoch seconds count from 1992-01-01 00:00:00 GMT, every year divisible by 4
// a leap year, no leap seconds. Integer arithmetic wraps modulo 2^32.
#ifndef SIDTRACK_TIMING_TIMING_HPP
#define SIDTRACK_TIMING_TIMING_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sidtrack {

inline constexpr int32_t SECONDS_PER_NORMAL_YEAR = 31536000;
inline constexpr int32_t SECONDS_PER_LEAP_YEAR = 31622400;
inline constexpr int32_t SECONDS_PER_DAY = 86400;

inline constexpr int32_t SECONDS_PER_SIDEREAL_DAY = 86164;
inline constexpr int32_t HALF_SIDEREAL_DAY_SECS = 43082;
inline constexpr int32_t SECS_PER_TRACK_TABLE = 1795;
inline constexpr float TWOPI = 6.283185f;  // 0x40C90FDA, one ulp below 2*pi

// The GMT echo of a check time: " Check GMT : m/d/y  h:mm:ss\n". The longest
// possible line (every number -2147483648) is 88 bytes.
struct gmt_echo {
  char text[96];
  std::size_t size = 0;
};

// A date and a time of day as sidtrack's dialogue takes them: the year is
// the two-digit year as typed (93, 5, or what a correction made of it: 100
// or -1).
struct calendar_fields {
  int32_t month = 0;
  int32_t day = 0;
  int32_t year = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
};

// The GMT correction of a local check time: a month outside 1 to 12 is
// first carried into the year; then offset hours are added to the hour,
// once, carrying at most one day into the neighbouring month or year (an
// hour of 48 or more stays at 24 or more, one below -24 stays negative).
// Minute and second are never changed.
calendar_fields gmt_correction(calendar_fields local, int32_t offset);

// The days of a month as the calendar counts them, every year divisible by
// 4 a leap year; a month outside 1 to 12 is first carried into the year, as
// the calendar carries it.
int32_t days_in_calendar_month(int32_t month, int32_t year);
// The English name of a month, carried into [1, 12] as the calendar carries
// it: 13 is "January", 0 is "December".
std::string_view month_name(int32_t month);

// The echo line of corrected fields: " Check GMT : m/d/y  h:mm:ss\n", the
// year as the two-digit year it is, minute and second below 10 (negatives
// too) with a "0" in front.
gmt_echo format_gmt_echo(const calendar_fields& gmt);

// Epoch seconds of month/day/year hour:minute:second. The year is the
// two-digit year as typed: below 92 (negatives included) it is year + 2000,
// otherwise year + 1900.
//
// When check_time is exactly 1 the time is local: offset hours are added to
// the hour (once, carrying at most one day into the neighbouring month or
// year), and the corrected date and time are written to *echo when echo is
// given: the same as gmt_correction and format_gmt_echo. Any other
// check_time ignores offset and leaves *echo alone.
//
// Exact from 1/1/92 00:00:00 (0) through 1/19/60 03:14:07 (2147483647);
// outside that range, and for fields outside their usual range, the count
// goes on arithmetically and wraps modulo 2^32. A month outside 1 to 12 is
// first carried into the year (month 13 of 93 is January 94, month 0 of 93
// is December 92), so the month table is never read out of bounds.
int32_t elapsed_seconds_since_1992(int32_t month, int32_t day, int32_t year, int32_t hour,
                                   int32_t minute, int32_t second, int32_t offset,
                                   int16_t check_time, gmt_echo* echo = nullptr);

// The same count for the fields of a record, which are GMT: as
// elapsed_seconds_since_1992 with any check_time but 1.
int32_t system_time_of(const calendar_fields& gmt);
// The same count for a local check time and its GMT offset in hours (GMT is
// local + offset): as elapsed_seconds_since_1992 with check_time 1, the
// corrected fields' echo written to *echo when echo is given.
int32_t system_time_of_local(const calendar_fields& local, int32_t offset,
                             gmt_echo* echo = nullptr);

// A GMT date and time with its four-digit year.
struct gmt_time {
  int32_t year = 0;    // [1992, 2060] over the valid range
  int32_t month = 0;   // [1, 12]
  int32_t day = 0;     // [1, 31]
  int32_t hour = 0;    // [0, 23]
  int32_t minute = 0;  // [0, 59]
  int32_t second = 0;  // [0, 59]
};

// The instant of epoch seconds in [0, 2147483648] (1992-01-01 00:00:00 to
// 2060-01-19 03:14:08 GMT, the first instant past the range, which a span
// may end at) as a GMT date and time; the inverse of
// elapsed_seconds_since_1992 on [0, 2147483647]. A negative value gives the
// fields of 0, a larger one those of 2147483648.
gmt_time gmt_from_system_time(int64_t system_time);
// The GMT date and time of seconds from 1970-01-01 00:00:00 GMT (the
// proleptic Gregorian calendar, no leap seconds), for any value whose year
// fits in 32 bits: the one day-to-date conversion of both programs.
gmt_time gmt_from_unix_seconds(int64_t unix_seconds);
// Its inverse by days: the days from 1970-01-01 to a date of the proleptic
// Gregorian calendar (Hinnant's days_from_civil), month [1, 12], day [1,
// 31], in any signed integer type whose range holds 146097 times the year
// over 400: exact for any such year, the year 0 and those before it too.
// In int64_t unless another type is named: the arguments never choose it,
// so that fields of 32 bits are not counted in 32.
template <typename T>
struct days_from_civil_type {
  using type = T;
};
template <typename Int = int64_t>
constexpr Int days_from_civil(typename days_from_civil_type<Int>::type year,
                              typename days_from_civil_type<Int>::type month,
                              typename days_from_civil_type<Int>::type day) {
  year -= month <= 2 ? 1 : 0;
  const Int era = (year >= 0 ? year : year - 399) / 400;  // rounded down
  const Int year_of_era = year - era * 400;               // [0, 399]
  const Int day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // [0, 365]
  const Int day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;  // [0, 146096]
  return era * 146097 + day_of_era - 719468;
}

// The track table that covers an instant of epoch seconds in [0,
// 2147483647]: its number, the epoch seconds at which it begins and its
// length. Tables 0 to 47 last 1795 s and table 48 the last 4 s of the
// sidereal day (48 * 1795 = 86160); the sidereal day begins at the epoch
// and every 86164 s after it. A negative value gives the table of 0.
struct track_table {
  int32_t table = 0;    // [0, 48], what sidtrack prints as Track_Table_#
  int32_t start = 0;    // epoch seconds, at most the instant
  int32_t seconds = 0;  // 1795, or 4 for table 48
};
track_table track_table_covering(int32_t system_time);

struct tracking_data {
  int32_t ref_system_time = 0;         // epoch seconds of the reference ascending node
  int32_t time_since_ref = 0;          // check instant minus that node
  int32_t check_sidereal_time = 0;     // time_since_ref % 86164, sign kept
  int32_t reported_sidereal_time = 0;  // check_system_time % 86164, sign kept
  int32_t track_table_entry = 0;       // reported_sidereal_time / 1795: [-48, 48]
  float frac_of_sidereal_day = 0.0f;   // (-1, 1)
  float years_since_ref_time = 0.0f;   // 365-day years, about [-68.1, 68.1]
  float instantaneous_inclin = 0.0f;   // degrees
};

// The tracking results for a check instant, given the reference crossing
// (up_or_down 0: ascending node, 1: descending node; any other value moves
// the reference back by that many half sidereal days) and its maximum
// inclination. Pure; defined for a max_inclin that is zero or a normal float.
tracking_data compute_sidereal_tracking(int32_t crossing_system_time, int32_t check_system_time,
                                        int32_t up_or_down, float max_inclin);

}  // namespace sidtrack

#endif  // SIDTRACK_TIMING_TIMING_HPP
