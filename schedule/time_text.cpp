// TIME texts and hours, and local time by the system's time zone database.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "schedule/schedule.hpp"

namespace sidtrack {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar
// (Hinnant's days_from_civil); exact for any year of four digits.
constexpr int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                                    // [0, 399]
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146097 + doe - 719468;
}
static_assert(days_from_civil(1992, 1, 1) * 86400 == UNIX_SECONDS_AT_1992);

constexpr int days_in_month(int64_t y, int64_t m) {
  constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : DAYS[m - 1];
}

// A cursor over the text that takes fixed-width digit groups.
class scanner {
 public:
  explicit scanner(std::string_view text) : text_(text) {}

  // Exactly `width` decimal digits.
  bool digits(int width, int& value) {
    if (text_.size() < static_cast<std::size_t>(width)) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
      const char c = text_[static_cast<std::size_t>(i)];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(static_cast<std::size_t>(width));
    return true;
  }
  bool take(char c) {
    if (text_.empty() || text_.front() != c) return false;
    text_.remove_prefix(1);
    return true;
  }
  bool done() const { return text_.empty(); }
  char next() const { return text_.empty() ? '\0' : text_.front(); }

 private:
  std::string_view text_;
};

// The offset in force at a clock reading taken as if it were GMT: near
// enough to the instant to find the candidates below.
int32_t offset_at(int64_t reading) { return local_time_at(unix_seconds{reading}).offset; }

}  // namespace

int64_t local_reading(const gmt_time& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + int64_t{t.hour} * 3600 +
         int64_t{t.minute} * 60 + t.second;
}

// For any reading, so that ticks just outside the valid range (in a zone far
// from GMT) still step on.
gmt_time fields_of_reading(int64_t reading) { return gmt_from_unix_seconds(reading); }

local_time local_time_at(unix_seconds instant) {
  const std::time_t t = static_cast<std::time_t>(instant.count);
  std::tm tm{};
  local_time result;
  if (::localtime_r(&t, &tm) == nullptr) return result;  // beyond the tm year range
  result.fields = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  result.offset = static_cast<int32_t>(tm.tm_gmtoff);
  return result;
}

// The offsets in force a day before, a day after and at the reading are the
// only candidates, as no zone changes its offset twice within a day; one
// counts when it is the offset in force at its own instant.
bool instant_of_local(int64_t local, unix_seconds& instant) {
  const int32_t candidates[] = {offset_at(local - 86400), offset_at(local),
                                offset_at(local + 86400)};
  bool found = false;
  for (int32_t offset : candidates) {
    const int64_t t = local - offset;
    if (offset_at(t) == offset && (!found || t < instant.count)) {
      instant = unix_seconds{t};
      found = true;
    }
  }
  return found;
}

namespace {

// "@SECONDS", as date -d takes it: Unix seconds with an optional sign and
// fraction, counted down to the whole second.
bool parse_unix_seconds(std::string_view text, unix_seconds& instant) {
  const std::size_t point = text.find_first_of(".,");
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (point != std::string_view::npos &&
      (fraction.empty() || fraction.find_first_not_of("0123456789") != std::string_view::npos)) {
    return false;
  }
  const std::string_view digits =
      whole.substr(!whole.empty() && (whole[0] == '+' || whole[0] == '-'));
  if (digits.empty() || digits.size() > 15 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;  // 15 digits reach far past the valid range, and fit
  }
  int64_t seconds = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
  const bool negative = whole[0] == '-';
  const bool below = fraction.find_first_not_of('0') != std::string_view::npos;
  instant = unix_seconds{negative ? -seconds - (below ? 1 : 0) : seconds};
  return true;
}

}  // namespace

time_status parse_time(std::string_view text, unix_seconds now, unix_seconds& instant) {
  time_fault fault;
  return parse_time(text, now, instant, fault);
}

// The text's shape first, then each part's range in the text's order, so
// that a refusal names the first part out of range only in a text that is
// a TIME's shape throughout.
time_status parse_time(std::string_view text, unix_seconds now, unix_seconds& instant,
                       time_fault& fault) {
  if (text == "now") {
    instant = now;
    return time_status::ok;
  }
  if (text.starts_with('@')) {
    return parse_unix_seconds(text.substr(1), instant) ? time_status::ok : time_status::malformed;
  }
  scanner s(text);
  // The year [0, 9999], the other fields [0, 99], each as the text has it.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!s.digits(4, year) || !s.take('-') || !s.digits(2, month) || !s.take('-') ||
      !s.digits(2, day)) {
    return time_status::malformed;
  }
  bool whole_hour = false;  // HH alone, as date -Ihours prints it
  if (s.take('T') || s.take('t') || s.take(' ')) {
    if (!s.digits(2, hour)) return time_status::malformed;
    if (s.take(':')) {
      if (!s.digits(2, minute)) return time_status::malformed;
      if (s.take(':')) {
        if (!s.digits(2, second)) return time_status::malformed;
        // A fraction, as date -Ins prints it, is counted down to the second.
        if (s.take('.') || s.take(',')) {
          int digit = 0;
          if (!s.digits(1, digit)) return time_status::malformed;
          while (s.digits(1, digit)) {
          }
        }
      }
    } else {
      whole_hour = true;
    }
  }

  bool local = true;
  int sign = 1;
  int offset_hours = 0, offset_minutes = 0;  // [0, 99]
  if (s.take('Z') || s.take('z')) {
    local = false;
  } else if (s.next() == '+' || s.next() == '-') {
    sign = s.next() == '-' ? -1 : 1;
    s.take(s.next());
    if (!s.digits(2, offset_hours)) return time_status::malformed;
    // +HH:MM, +HHMM, or +HH alone.
    if (s.take(':') ? !s.digits(2, offset_minutes) : !s.done() && !s.digits(2, offset_minutes)) {
      return time_status::malformed;
    }
    local = false;
  }
  if (!s.done() || (whole_hour && local)) return time_status::malformed;

  const auto out_of_range = [&](time_fault::part what, int value) {
    fault = {what, value, {}, 0};
    return time_status::out_of_range;
  };
  if (month < 1 || month > 12) return out_of_range(time_fault::part::month, month);
  if (day < 1 || day > days_in_month(year, month)) {
    fault = {time_fault::part::day, day, text.substr(0, 7), days_in_month(year, month)};
    return time_status::out_of_range;
  }
  // No 24:00, and no leap second: system times count none.
  if (hour > 23) return out_of_range(time_fault::part::hour, hour);
  if (minute > 59) return out_of_range(time_fault::part::minute, minute);
  if (second > 59) return out_of_range(time_fault::part::second, second);
  if (offset_hours > 23) return out_of_range(time_fault::part::offset_hour, offset_hours);
  if (offset_minutes > 59) return out_of_range(time_fault::part::offset_minute, offset_minutes);

  const int64_t reading = local_reading({year, month, day, hour, minute, second});
  if (!local) {
    const int64_t offset = int64_t{sign} * (offset_hours * 3600 + offset_minutes * 60);  // east
    instant = unix_seconds{reading - offset};
    return time_status::ok;
  }
  return instant_of_local(reading, instant) ? time_status::ok : time_status::nonexistent;
}

bool parse_hours(std::string_view text, int64_t& seconds) {
  // Digits with an optional point and fraction, at least one digit; no sign,
  // no exponent, nothing else.
  std::size_t digits = 0, points = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && points == 0) {
      ++points;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  double hours = 0.0;
  // Beyond the valid range's length no span fits: saturate there, before
  // llround could overflow, and leave the refusal to the range check. A
  // number beyond the double range is such a length too; one too small for
  // it is none.
  constexpr double CEILING = 4294967296.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hours);
  if (ec == std::errc::result_out_of_range) {
    const std::string_view whole = text.substr(0, text.find('.'));
    hours = whole.find_first_not_of('0') != std::string_view::npos ? CEILING : 0.0;
  } else if (ec != std::errc{} || end != text.data() + text.size()) {
    return false;
  }
  seconds =
      hours * 3600.0 >= CEILING ? static_cast<int64_t>(CEILING) : std::llround(hours * 3600.0);
  return true;
}

bool time_zone_known() {
  ::tzset();
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || *tz == '\0') return true;
  // glibc names every zone it reads: a zone file by its abbreviations, a
  // POSIX string by its standard and daylight-time names (the standard one
  // twice when there is no daylight time). It leaves the daylight-time name
  // empty only where it read none and put offset 0 in its place: when it
  // could read no standard time ('Europe/Berlni', 'FOO', a file that is no
  // zone), GMT all year under whatever name it kept; when text that is no
  // such name follows the standard time ('EST5 '), a nameless daylight time
  // at offset 0, in force west of GMT all year but its first hours and
  // never east of it. The offset glibc then gives on any day past those
  // hours tells whether local times are GMT.
  if (tzname[1] != nullptr && tzname[1][0] != '\0') return true;
  return local_time_at(unix_seconds{1784116800}).offset != 0;  // 2026-07-15 12:00:00 GMT
}

}  // namespace sidtrack
