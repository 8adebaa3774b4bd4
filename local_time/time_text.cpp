// TIME texts and hours, and local time by the system's time zone database.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include <unistd.h>

#include "local_time/local_time.hpp"

namespace sidtrack {
namespace {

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

local_time local_time_asked(unix_seconds instant) {
  const std::time_t t = static_cast<std::time_t>(instant.count);
  std::tm tm{};
  local_time result;
  if (::localtime_r(&t, &tm) == nullptr) return result;  // beyond the tm year range
  result.fields = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  result.offset = static_cast<int32_t>(tm.tm_gmtoff);
  result.asked = true;
  return result;
}

namespace {

// What is remembered of the zone, for rows that come by the million: the
// TZ value it holds for, and a stretch of instants [from, until) over which
// one offset is in force and every local time is the GMT time of the
// instant plus that offset (not so in a zone that counts leap seconds).
//
// It rests on a rule of the time zone database: no zone changes its offset
// twice within a day (86400 s), so where the offsets a day apart are one,
// so is every offset between them, and where they differ, one change lies
// between them, found by halving. A test (zone_rule_check.py) holds every
// zone of the database to the rule over the whole range. Where the offsets
// found say otherwise (two changes within the day), nothing is remembered
// and every instant of that day is asked of the C library; so is every
// instant of a zone that the database does not vouch for: rules written out
// in TZ (with a ','), a file outside the database (a path, a TZDIR of its
// own, '..'), or a TZ too long to keep. Each thread keeps its own.
struct zone_memory {
  bool filled = false;  // TZ as below was looked at
  bool tz_set = false;
  char tz[256] = {};
  std::size_t tz_size = 0;
  bool rule_holds = false;  // the database vouches for the zone and its local times are plain
  int64_t from = 0;         // [from, until): `offset` throughout
  int64_t until = 0;
  int32_t offset = 0;
  // Where the stretch ended on an instant asked a day after its start (its
  // local time plain, its offset `offset`): the stretch that follows is
  // found from there by asking a day on from it alone.
  bool end_known = false;
  int64_t end = 0;
};

thread_local zone_memory memory;

bool vouched_for(const char* tz) {
  if (std::getenv("TZDIR") != nullptr) return false;
  if (tz == nullptr) return true;  // /etc/localtime, the system's zone
  const std::string_view name(tz[0] == ':' ? tz + 1 : tz);
  constexpr std::string_view DATABASE = "/usr/share/zoneinfo/";
  return name.find(',') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         (!name.starts_with('/') || name.starts_with(DATABASE));
}

// Where TZ stood in the environment when it was last looked for: the
// array, its place there (or where the array ends, when it has none) and
// the pointer in that place and in the one before it. setenv, putenv and
// unsetenv each change one of these: they put a new string in TZ's place,
// move the array, append to it or move the entries behind a removed one
// down. So as long as all four are as they were, so is TZ, short of a
// string given to putenv and then written over, and TZ is not looked for
// among the variables for every row.
struct environment_mark {
  char** array = nullptr;
  std::size_t place = 0;
  const char* at = nullptr;
  const char* before = nullptr;

  bool still() const {
    return array != nullptr && environ == array && array[place] == at &&
           (place == 0 || array[place - 1] == before);
  }
  static environment_mark now() {
    environment_mark m;
    m.array = environ;
    if (m.array == nullptr) return m;
    while (m.array[m.place] != nullptr && std::strncmp(m.array[m.place], "TZ=", 3) != 0) ++m.place;
    m.at = m.array[m.place];
    m.before = m.place > 0 ? m.array[m.place - 1] : nullptr;
    return m;
  }
};

thread_local environment_mark tz_mark;

// Whether `memory` holds for TZ as it is now; if not, it is emptied for it.
void look_at_zone() {
  if (memory.filled && tz_mark.still()) return;
  tz_mark = environment_mark::now();
  const char* tz = std::getenv("TZ");
  const std::size_t size = tz == nullptr ? 0 : std::strlen(tz);
  if (memory.filled && memory.tz_set == (tz != nullptr) && memory.tz_size == size &&
      (size == 0 || std::memcmp(memory.tz, tz, size) == 0)) {
    return;
  }
  memory = {};
  memory.filled = true;
  memory.tz_set = tz != nullptr;
  memory.rule_holds = vouched_for(tz);
  if (size <= sizeof memory.tz) {
    if (size > 0) std::memcpy(memory.tz, tz, size);
    memory.tz_size = size;
  } else {
    memory.rule_holds = false;
    memory.tz_size = SIZE_MAX;  // equal to no value's size: looked at again each time
  }
}

// A local time that is the GMT time of the instant plus the offset.
bool plain(const local_time& local, int64_t instant) {
  const gmt_time g = gmt_from_unix_seconds(instant + local.offset);
  const gmt_time& f = local.fields;
  return f.year == g.year && f.month == g.month && f.day == g.day && f.hour == g.hour &&
         f.minute == g.minute && f.second == g.second;
}

constexpr int64_t DAY = 86400;

// Remembers the stretch that begins at t, whose local time `first` the C
// library gave (plain): to a day on, or to the change within that day.
void remember_stretch(int64_t t, const local_time& first) {
  memory.end_known = false;
  const int64_t end = t + DAY;
  const local_time last = local_time_asked(unix_seconds{end});
  if (!last.asked || !plain(last, end)) return;
  if (last.offset == first.offset) {
    memory.from = t;
    memory.until = end + 1;
    memory.offset = first.offset;
    memory.end_known = true;
    memory.end = end;
    return;
  }
  // The offset is first's at lo and not at hi.
  int64_t lo = t, hi = end;
  while (hi - lo > 1) {
    const int64_t middle = lo + (hi - lo) / 2;
    const local_time m = local_time_asked(unix_seconds{middle});
    if (!m.asked) return;
    (m.offset == first.offset ? lo : hi) = middle;
  }
  // Otherwise more than one change lies within the day: nothing is
  // remembered, and each instant is asked for as it comes.
  if (local_time_asked(unix_seconds{hi}).offset == last.offset) {
    memory.from = t;
    memory.until = hi;
    memory.offset = first.offset;
  }
}

// The local time of an instant within the remembered stretch.
local_time remembered(int64_t t) {
  local_time result;
  result.fields = gmt_from_unix_seconds(t + memory.offset);
  result.offset = memory.offset;
  result.asked = true;
  return result;
}

// Asks the C library for the instant and remembers the stretch that
// begins there. An instant within a day after the end of the stretch
// last remembered, as the rows of a span come, takes the next stretch from
// that end, where the offset and the local time are known already: one
// question a day rather than two.
local_time remember_from(int64_t t) {
  if (memory.end_known && t > memory.end && t <= memory.end + DAY) {
    const int64_t end = memory.end;
    remember_stretch(end, remembered(end));
    if (t >= memory.from && t < memory.until) return remembered(t);
  }
  const local_time first = local_time_asked(unix_seconds{t});
  if (!first.asked) return first;
  if (!plain(first, t)) {
    memory.rule_holds = false;  // a zone that counts leap seconds: asked always
    return first;
  }
  remember_stretch(t, first);
  return first;
}

}  // namespace

bool plain_offset_at(unix_seconds instant, int32_t& offset) {
  const int64_t t = instant.count;
  // The rows' way, checked before anything is called.
  if (memory.filled && memory.rule_holds && t >= memory.from && t < memory.until &&
      tz_mark.still()) {
    offset = memory.offset;
    return true;
  }
  look_at_zone();
  if (memory.rule_holds && t >= memory.from && t < memory.until) {
    offset = memory.offset;
    return true;
  }
  const local_time local = local_time_at(instant);
  offset = local.offset;
  return local.asked && plain(local, t);
}

bool plain_stretch_at(unix_seconds instant, sys_info& stretch) {
  stretch.begin = instant;
  stretch.end = unix_seconds{instant.count + 1};
  if (!plain_offset_at(instant, stretch.offset)) return false;
  if (memory.rule_holds && instant.count >= memory.from && instant.count < memory.until) {
    stretch.end = unix_seconds{memory.until};
  }
  return true;
}

local_time local_time_at(unix_seconds instant) {
  look_at_zone();
  const int64_t t = instant.count;
  if (!memory.rule_holds) return local_time_asked(instant);
  if (t < memory.from || t >= memory.until) return remember_from(t);
  return remembered(t);
}

// The offsets in force a day before, a day after and at the reading are the
// only candidates, as no zone changes its offset twice within a day; one
// counts when it is the offset in force at its own instant.
local_info local_info_of(int64_t local) {
  const int32_t candidates[] = {offset_at(local - 86400), offset_at(local),
                                offset_at(local + 86400)};
  local_info info;
  for (int32_t offset : candidates) {
    const int64_t t = local - offset;
    if (offset_at(t) != offset) continue;
    if (info.result == local_info::nonexistent) {
      info = {local_info::unique, unix_seconds{t}, unix_seconds{t}};
    } else if (t < info.first.count) {
      info.first = unix_seconds{t};
    } else if (t > info.second.count) {
      info.second = unix_seconds{t};
    }
    if (info.first.count != info.second.count) info.result = local_info::ambiguous;
  }
  return info;
}

bool instant_of_local(int64_t local, unix_seconds& instant) {
  const local_info info = local_info_of(local);
  if (info.result == local_info::nonexistent) return false;
  instant = info.first;
  return true;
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

time_fault_text time_fault_words(time_status status, const time_fault& fault) {
  time_fault_text words;
  if (status == time_status::malformed) {
    words.append(
        "not a TIME (now, @SECONDS, YYYY-MM-DD[THH[:MM[:SS[.FRACTION]]]][ZONE], the hour alone "
        "only with a ZONE; ZONE is Z, +HH:MM, +HHMM, +HH or the same with -)");
    return words;
  }
  if (status == time_status::nonexistent) {
    words.append("that local time does not exist (the clocks skip it)");
    return words;
  }
  const auto outside = [&](std::string_view part, std::string_view low, std::string_view high) {
    words.append(part);
    words.append(" ");
    words.append(integer_text(fault.value).view());
    words.append(" is outside ");
    words.append(low);
    words.append(" to ");
    words.append(high);
  };
  switch (fault.what) {
    case time_fault::part::month:
      outside("month", "1", "12");
      break;
    case time_fault::part::day:
      outside("day", "1", integer_text(fault.days).view());
      words.append(", the days of ");
      words.append(fault.year_month);
      break;
    case time_fault::part::hour:
      outside("hour", "0", "23");
      break;
    case time_fault::part::minute:
      outside("minute", "0", "59");
      break;
    case time_fault::part::second:
      outside("second", "0", "59");
      if (fault.value == 60) words.append(" (system times count no leap second)");
      break;
    case time_fault::part::offset_hour:
      outside("the offset's hour", "0", "23");
      break;
    case time_fault::part::offset_minute:
      outside("the offset's minute", "0", "59");
      break;
  }
  return words;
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
