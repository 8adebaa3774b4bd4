// The calendar: epoch seconds of a date and time (every year divisible by
// 4 a leap year, 32-bit wrap), the GMT correction of a check time and its
// echo, and the way back from epoch seconds to a GMT date and the track
// table in force.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "timing/timing.hpp"
#include "timing/wrapping.hpp"

namespace sidtrack {
namespace {

// Month lengths indexed by month number, and the days of a common year
// before each month; entry 0 belongs to no month. Each call counts February
// for the year at hand (step by step: as it was passed, then as corrected),
// so no February length carries over from one call to the next.
constexpr std::array<int16_t, 13> DAYS_PER_MONTH = {0,  31, 28, 31, 30, 31, 30,
                                                    31, 31, 30, 31, 30, 31};
constexpr std::array<int16_t, 13> DAYS_BEFORE_MONTH = {0,   0,   31,  59,  90,  120, 151,
                                                       181, 212, 243, 273, 304, 334};

// Every two-digit year divisible by 4 is a leap year (92, 96, 0, 4, ...).
// The remainder keeps the dividend's sign, so -4 counts as well.
constexpr int16_t february_days(int32_t year) {
  return wrapping_sub(year, 1988) % 4 == 0 ? 29 : 28;
}

// The length of a month in [1, 12], with February as given.
constexpr int16_t month_length(int32_t month, int16_t february) {
  return month == 2 ? february : DAYS_PER_MONTH[month];
}

class echo_writer {
 public:
  explicit echo_writer(gmt_echo& echo) : echo_(echo) { echo_.size = 0; }

  // The longest line fits (see gmt_echo); the bound only keeps that provable.
  void text(std::string_view s) {
    const std::size_t n = std::min(s.size(), sizeof echo_.text - echo_.size);
    std::memcpy(echo_.text + echo_.size, s.data(), n);
    echo_.size += n;
  }
  void number(int32_t value) {
    auto [end, ec] = std::to_chars(echo_.text + echo_.size, echo_.text + sizeof echo_.text, value);
    echo_.size = static_cast<std::size_t>(end - echo_.text);
  }
  // Minutes and seconds below 10, negatives too, get a "0" in front.
  void two_digit(int32_t value) {
    if (value < 10) text("0");
    number(value);
  }

 private:
  gmt_echo& echo_;
};

}  // namespace

gmt_echo format_gmt_echo(const calendar_fields& gmt) {
  gmt_echo echo;
  echo_writer w(echo);
  w.text(" Check GMT : ");
  w.number(gmt.month);
  w.text("/");
  w.number(gmt.day);
  w.text("/");
  w.number(gmt.year);  // as typed, never the four-digit year
  w.text("  ");
  w.number(gmt.hour);
  w.text(":");
  w.two_digit(gmt.minute);
  w.text(":");
  w.two_digit(gmt.second);
  w.text("\n");
  return echo;
}

namespace {

// Carries a month outside 1 to 12 into the year: floor division by 12 of
// month - 1, computed in 64 bits so that no month can overflow it.
void carry_month(calendar_fields& f) {
  if (f.month >= 1 && f.month <= 12) return;
  const int64_t zero_based = int64_t{f.month} - 1;  // [-2^31 - 1, 2^31 - 2]
  int64_t carry = zero_based / 12;
  if (zero_based % 12 < 0) --carry;                             // floor, not truncation
  f.month = static_cast<int32_t>(zero_based - carry * 12 + 1);  // [1, 12]
  f.year = wrapping_add(f.year, static_cast<int32_t>(carry));   // |carry| < 2^28
}

// The correction proper, on a month in [1, 12]; February is the one of the
// year as passed.
void correct(calendar_fields& f, int32_t offset) {
  const int16_t february = february_days(f.year);
  // One correction at most: an hour of 48 or more stays at 24 or more,
  // one below -24 stays negative, and the count goes on arithmetically.
  f.hour = wrapping_add(f.hour, offset);
  if (f.hour > 23) {
    f.hour -= 24;  // hour > 23, no overflow
    f.day = wrapping_add(f.day, 1);
    if (f.day > month_length(f.month, february)) {  // the month as passed: [1, 12]
      f.day = 1;
      if (++f.month > 12) {  // month was at most 12
        f.month = 1;
        f.year = wrapping_add(f.year, 1);
      }
    }
  } else if (f.hour < 0) {
    f.hour += 24;  // hour < 0, no overflow
    f.day = wrapping_sub(f.day, 1);
    if (f.day == 0) {
      if (--f.month == 0) {  // month was at least 1
        f.year = wrapping_sub(f.year, 1);
        f.month = 12;
      }
      // February is still the one of the year as passed: stepping back into
      // February happens only from 1 March of that same year.
      f.day = month_length(f.month, february);
    }
  }
}

}  // namespace

int32_t days_in_calendar_month(int32_t month, int32_t year) {
  calendar_fields f{month, 1, year, 0, 0, 0};
  carry_month(f);
  return month_length(f.month, february_days(f.year));
}

std::string_view month_name(int32_t month) {
  static constexpr std::string_view NAMES[] = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December",
  };
  calendar_fields f{month, 1, 0, 0, 0, 0};
  carry_month(f);
  return NAMES[f.month - 1];
}

calendar_fields gmt_correction(calendar_fields local, int32_t offset) {
  carry_month(local);
  correct(local, offset);
  return local;
}

int32_t elapsed_seconds_since_1992(int32_t month, int32_t day, int32_t year, int32_t hour,
                                   int32_t minute, int32_t second, int32_t offset,
                                   int16_t check_time, gmt_echo* echo) {
  calendar_fields f{month, day, year, hour, minute, second};
  carry_month(f);
  if (check_time == 1) {
    correct(f, offset);
    if (echo != nullptr) *echo = format_gmt_echo(f);
  }

  // The year may have moved (1 January back to 31 December above all), and
  // the days before the month below count that year's February.
  const int16_t february = february_days(f.year);

  const int32_t year_buf = wrapping_add(f.year, f.year < 92 ? 2000 : 1900);

  // The days of the months before `month`, [0, 335].
  const int32_t day_sum = DAYS_BEFORE_MONTH[f.month] + (f.month > 2 ? february - 28 : 0);

  int32_t ret_val = 0;  // seconds of the whole years 1992 through year_buf - 1
  if (year_buf > 1992) {
    const int32_t y = year_buf - 1;                        // [1992, 2^31 - 2]
    const int32_t leap_years = wrapping_sub(y, 1988) / 4;  // among 1992..y
    const int32_t since_1992 = y - 1992;                   // >= 0
    const int32_t common_years = since_1992 / 4 * 3 + since_1992 % 4;
    ret_val = wrapping_add(wrapping_mul(leap_years, SECONDS_PER_LEAP_YEAR),
                           wrapping_mul(common_years, SECONDS_PER_NORMAL_YEAR));
  }

  const int32_t days = wrapping_sub(wrapping_add(f.day, day_sum), 1);
  ret_val = wrapping_add(wrapping_mul(days, SECONDS_PER_DAY), ret_val);
  ret_val = wrapping_add(ret_val, wrapping_mul(f.hour, 3600));
  ret_val = wrapping_add(ret_val, wrapping_mul(f.minute, 60));
  return wrapping_add(ret_val, f.second);
}

int32_t system_time_of(const calendar_fields& f) {
  return elapsed_seconds_since_1992(f.month, f.day, f.year, f.hour, f.minute, f.second, 0, 0);
}

int32_t system_time_of_local(const calendar_fields& f, int32_t offset, gmt_echo* echo) {
  return elapsed_seconds_since_1992(f.month, f.day, f.year, f.hour, f.minute, f.second, offset, 1,
                                    echo);
}

namespace {

// The same for [0, 2^40) seconds (1970 to the year 36812) in unsigned
// 32-bit steps, which divide by constants faster: the rows' instants.
gmt_time gmt_from_small_unix_seconds(uint64_t unix_seconds) {
  const auto days = static_cast<uint32_t>(unix_seconds / 86400);
  const auto seconds = static_cast<uint32_t>(unix_seconds % 86400);
  const uint32_t z = days + 719468;
  const uint32_t era = z / 146097;
  const uint32_t doe = z - era * 146097;                                       // [0, 146096]
  const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const uint32_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0)),
          static_cast<int32_t>(month),
          static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1),
          static_cast<int32_t>(seconds / 3600),
          static_cast<int32_t>(seconds / 60 % 60),
          static_cast<int32_t>(seconds % 60)};
}

}  // namespace

gmt_time gmt_from_unix_seconds(int64_t unix_seconds) {
  if (unix_seconds >= 0 && unix_seconds < int64_t{1} << 40) {
    return gmt_from_small_unix_seconds(static_cast<uint64_t>(unix_seconds));
  }
  int64_t days = unix_seconds / SECONDS_PER_DAY, seconds = unix_seconds % SECONDS_PER_DAY;
  if (seconds < 0) {
    seconds += SECONDS_PER_DAY;
    --days;
  }
  // Hinnant's civil_from_days, on days counted from 0000-03-01 so that the
  // leap day ends each 400-year era: 1970-01-01 is day 719468.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int32_t>(yoe + era * 400 + (month <= 2 ? 1 : 0)),
          static_cast<int32_t>(month),
          static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1),
          static_cast<int32_t>(seconds / 3600),
          static_cast<int32_t>(seconds / 60 % 60),
          static_cast<int32_t>(seconds % 60)};
}

gmt_time gmt_from_system_time(int64_t system_time) {
  constexpr int64_t UNIX_SECONDS_AT_EPOCH = 694224000;  // 1992-01-01 00:00:00 GMT
  return gmt_from_unix_seconds(std::clamp<int64_t>(system_time, 0, int64_t{INT32_MAX} + 1) +
                               UNIX_SECONDS_AT_EPOCH);
}

track_table track_table_covering(int32_t system_time) {
  const int32_t t = system_time < 0 ? 0 : system_time;
  const int32_t sidereal = t % SECONDS_PER_SIDEREAL_DAY;  // [0, 86163]
  track_table table;
  table.table = sidereal / SECS_PER_TRACK_TABLE;  // [0, 48]
  table.start = t - (sidereal - table.table * SECS_PER_TRACK_TABLE);
  table.seconds = table.table == 48 ? SECONDS_PER_SIDEREAL_DAY - 48 * SECS_PER_TRACK_TABLE
                                    : SECS_PER_TRACK_TABLE;
  return table;
}

}  // namespace sidtrack
