#include <array>
#include <charconv>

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

  void text(const char* s) {
    while (*s != '\0') echo_.text[echo_.size++] = *s++;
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

void write_echo(gmt_echo& echo, int32_t month, int32_t day, int32_t year, int32_t hour,
                int32_t minute, int32_t second) {
  echo_writer w(echo);
  w.text(" Check GMT : ");
  w.number(month);
  w.text("/");
  w.number(day);
  w.text("/");
  w.number(year);  // as typed, never the four-digit year
  w.text("  ");
  w.number(hour);
  w.text(":");
  w.two_digit(minute);
  w.text(":");
  w.two_digit(second);
  w.text("\n");
}

}  // namespace

int32_t elapsed_seconds_since_1992(int32_t month, int32_t day, int32_t year, int32_t hour,
                                   int32_t minute, int32_t second, int32_t offset,
                                   int16_t check_time, gmt_echo* echo) {
  // Carry a month outside 1 to 12 into the year: floor division by 12 of
  // month - 1, computed in 64 bits so that no month can overflow it.
  if (month < 1 || month > 12) {
    int64_t zero_based = int64_t{month} - 1;  // [-2^31 - 1, 2^31 - 2]
    int64_t carry = zero_based / 12;
    if (zero_based % 12 < 0) --carry;                           // floor, not truncation
    month = static_cast<int32_t>(zero_based - carry * 12 + 1);  // [1, 12]
    year = wrapping_add(year, static_cast<int32_t>(carry));     // |carry| < 2^28
  }

  int16_t february = february_days(year);  // of the year as passed

  if (check_time == 1) {
    // One correction at most: an hour of 48 or more stays at 24 or more,
    // one below -24 stays negative, and step 8 counts them on arithmetically.
    hour = wrapping_add(hour, offset);
    if (hour > 23) {
      hour -= 24;  // hour > 23, no overflow
      day = wrapping_add(day, 1);
      if (day > month_length(month, february)) {  // the month as passed: [1, 12]
        day = 1;
        if (++month > 12) {  // month was at most 12
          month = 1;
          year = wrapping_add(year, 1);
        }
      }
    } else if (hour < 0) {
      hour += 24;  // hour < 0, no overflow
      day = wrapping_sub(day, 1);
      if (day == 0) {
        if (--month == 0) {  // month was at least 1
          year = wrapping_sub(year, 1);
          month = 12;
        }
        // February is still the one of the year as passed: stepping back into
        // February happens only from 1 March of that same year.
        day = month_length(month, february);
      }
    }
    if (echo != nullptr) write_echo(*echo, month, day, year, hour, minute, second);
  }

  // The year may have moved (1 January back to 31 December above all), and
  // the days before the month below count that year's February.
  february = february_days(year);

  const int32_t year_buf = wrapping_add(year, year < 92 ? 2000 : 1900);

  // The days of the months before `month`, [0, 335].
  const int32_t day_sum = DAYS_BEFORE_MONTH[month] + (month > 2 ? february - 28 : 0);

  int32_t ret_val = 0;  // seconds of the whole years 1992 through year_buf - 1
  if (year_buf > 1992) {
    const int32_t y = year_buf - 1;                        // [1992, 2^31 - 2]
    const int32_t leap_years = wrapping_sub(y, 1988) / 4;  // among 1992..y
    const int32_t since_1992 = y - 1992;                   // >= 0
    const int32_t common_years = since_1992 / 4 * 3 + since_1992 % 4;
    ret_val = wrapping_add(wrapping_mul(leap_years, SECONDS_PER_LEAP_YEAR),
                           wrapping_mul(common_years, SECONDS_PER_NORMAL_YEAR));
  }

  const int32_t days = wrapping_sub(wrapping_add(day, day_sum), 1);
  ret_val = wrapping_add(wrapping_mul(days, SECONDS_PER_DAY), ret_val);
  ret_val = wrapping_add(ret_val, wrapping_mul(hour, 3600));
  ret_val = wrapping_add(ret_val, wrapping_mul(minute, 60));
  return wrapping_add(ret_val, second);
}

}  // namespace sidtrack
