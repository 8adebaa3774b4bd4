// TIME texts and local time: what a TIME given on a command line or in a
// query means (its parse, and the part at fault in one refused), and the
// local time of an instant by the time zone of TZ, with the zone's
// stretches and a local reading's instants as values of their own. Shared
// by sidtrack-schedule and sidtrack-serve.
#ifndef SIDTRACK_LOCAL_TIME_LOCAL_TIME_HPP
#define SIDTRACK_LOCAL_TIME_LOCAL_TIME_HPP

#include <cstdint>
#include <string_view>

#include "engine/engine.hpp"
#include "text/fixed_text.hpp"
#include "timing/timing.hpp"

namespace sidtrack {

// TIME texts: "now", "@SECONDS" (Unix seconds), or YYYY-MM-DD, optionally
// with a time HH, HH:MM or HH:MM:SS[.FRACTION] after a T (or t or a blank),
// and optionally followed by Z (or z) or an offset +HH:MM, +HHMM or +HH (or
// with -); the hour alone only with one of these. Without Z or an offset the
// time is local, by the time zone of TZ.

enum class time_status {
  ok,
  malformed,     // not a TIME
  out_of_range,  // a TIME's shape, but a part out of its range (month 13, 24:00)
  nonexistent,   // a local time that the clocks skip
};

// The part that is out of its range, for out_of_range: the first one in
// the text's order.
struct time_fault {
  enum class part { month, day, hour, minute, second, offset_hour, offset_minute };
  part what = part::month;
  int value = 0;                // the part's number: [0, 99]
  std::string_view year_month;  // for a day: "YYYY-MM", a part of the text,
  int days = 0;                 // and the days of that month: [28, 31]
};

// The Unix seconds of a TIME; `now` stands for "now". A local time that
// exists twice (when the clocks go back) is the first of the two. `fault`
// names the part at fault when the status is out_of_range.
time_status parse_time(std::string_view text, unix_seconds now, unix_seconds& instant,
                       time_fault& fault);

// What is wrong with a TIME that parse_time refused (any status but ok),
// in the words every front end puts after the TIME it names: "not a TIME
// (now, @SECONDS, ...)", "month 13 is outside 1 to 12", "day 30 is outside
// 1 to 28, the days of 2026-02", "second 60 is outside 0 to 59 (system
// times count no leap second)", "that local time does not exist (the
// clocks skip it)". Digits, words and the forms only: safe in any output.
using time_fault_text = fixed_text<256>;
time_fault_text time_fault_words(time_status status, const time_fault& fault);

// Whether the C library took TZ, as the environment holds it, for the
// local times: false exactly where it fell back to GMT for a value it could
// not read (whole or in part). Unset (the system's zone) and empty (GMT, as
// asked) are known. Calls tzset().
bool time_zone_known();

// A decimal number of hours ("8", "0.5", ".25"), as whole seconds (rounded
// to the nearest, halves away from zero; at most 2^32, far beyond the valid
// range). False for anything else: a sign, an exponent, no digit.
bool parse_hours(std::string_view text, int64_t& seconds);

// The local time of an instant: its fields and the offset from GMT in force.
struct local_time {
  gmt_time fields;     // the local date and time, four-digit year
  int32_t offset = 0;  // seconds east of GMT
  bool asked = false;  // false beyond the C library's years: fields and offset 0
};
// As the C library's localtime_r gives it, by TZ as of the last tzset().
local_time local_time_asked(unix_seconds instant);
// The same, from a memory of the zone's offset over the stretch of instants
// around the last one asked about, for TZ as the environment holds it: for
// rows in order it asks the C library about once a day of them. Exactly
// what local_time_asked gives, for every zone of the system's database.
local_time local_time_at(unix_seconds instant);
// The offset in force at an instant, by the same memory, and whether the
// local time is the GMT time of the instant plus it (in every zone but one
// that counts leap seconds, and where the C library could give one).
bool plain_offset_at(unix_seconds instant, int32_t& offset);

// A stretch of the zone: the instants [begin, end) over which one offset
// is in force and every local time is the GMT time plus it.
struct sys_info {
  unix_seconds begin;
  unix_seconds end;
  int32_t offset = 0;  // seconds east of GMT
};
// The stretch from `instant` on, where its local time is plain (as
// plain_offset_at says): every instant up to its end has the same offset
// and a plain local time, as plain_offset_at would say of each, for TZ as
// it is now. It ends where the memory's stretch does (a day or less on),
// or after the instant alone where the memory holds none: rows in order
// ask once a stretch rather than once a row. False, and the offset alone
// given, for a local time that is not plain.
bool plain_stretch_at(unix_seconds instant, sys_info& stretch);

// A local clock reading counted as if it were GMT: Unix seconds of the
// fields (proleptic Gregorian calendar).
int64_t local_reading(const gmt_time& fields);
// What the local clock's `reading` is: shown at one instant, skipped by
// the clocks (they went forward over it), or shown twice (they went back
// over it), the first instant and the second.
struct local_info {
  enum kind { unique, nonexistent, ambiguous };
  kind result = nonexistent;
  unix_seconds first;   // unique, ambiguous: the (earlier) instant
  unix_seconds second;  // ambiguous: the later one
};
local_info local_info_of(int64_t reading);
// The instant at which the local clock shows `reading`; false for a reading
// that the clocks skip. Of two instants (the clocks went back) the first.
bool instant_of_local(int64_t reading, unix_seconds& instant);

// The fields of a clock reading counted as if it were GMT: the inverse of
// local_reading, for any reading (Hinnant's civil_from_days).
gmt_time fields_of_reading(int64_t reading);

}  // namespace sidtrack

#endif  // SIDTRACK_LOCAL_TIME_LOCAL_TIME_HPP
