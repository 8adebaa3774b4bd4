// The two kinds of seconds that the engine counts instants in, and the
// range of instants that system times count exactly: where an instant or a
// span lies against it is decided here, once, with the words every front
// end says it in. Part of engine/engine.hpp.
#ifndef SIDTRACK_ENGINE_SECONDS_HPP
#define SIDTRACK_ENGINE_SECONDS_HPP

#include <compare>
#include <cstdint>
#include <string_view>

namespace sidtrack {

// Seconds from 1970-01-01 00:00:00 UTC: what the clock, TZ and the command
// line speak.
struct unix_seconds {
  int64_t count = 0;
  friend auto operator<=>(unix_seconds, unix_seconds) = default;
};
// Seconds from 1992-01-01 00:00:00 GMT, every year divisible by 4 a leap
// year (exact over the valid range): what sidtrack prints as a system time.
struct system_seconds {
  int64_t count = 0;
  friend auto operator<=>(system_seconds, system_seconds) = default;
};

// Unix seconds of the epoch of system times, 1992-01-01 00:00:00 GMT, and
// the one conversion each way.
inline constexpr int64_t UNIX_SECONDS_AT_1992 = 694224000;
constexpr system_seconds to_system_seconds(unix_seconds t) {
  return {t.count - UNIX_SECONDS_AT_1992};
}
constexpr unix_seconds to_unix_seconds(system_seconds t) {
  return {t.count + UNIX_SECONDS_AT_1992};
}

// The instants that system times count exactly: [0, 2147483647] in system
// seconds, 1992-01-01T00:00:00Z to 2060-01-19T03:14:07Z.
inline constexpr system_seconds FIRST_VALID_SYSTEM_TIME{0};
inline constexpr system_seconds LAST_VALID_SYSTEM_TIME{INT32_MAX};
// The first instant past the range: the latest end of a span, which does
// not include its end.
inline constexpr system_seconds END_OF_VALID_RANGE{LAST_VALID_SYSTEM_TIME.count + 1};

// Whether an instant is one that system times count exactly.
constexpr bool in_valid_range(system_seconds t) {
  return t >= FIRST_VALID_SYSTEM_TIME && t <= LAST_VALID_SYSTEM_TIME;
}
// The same of Unix seconds, any of them: compared as Unix seconds, so that
// no conversion can overflow.
constexpr bool in_valid_range(unix_seconds t) {
  return t >= to_unix_seconds(FIRST_VALID_SYSTEM_TIME) &&
         t <= to_unix_seconds(LAST_VALID_SYSTEM_TIME);
}

// What is said of an instant or a span outside the range, after what left
// it ("the span", "--from"): the range's bounds as ISO 8601 times in GMT.
inline constexpr std::string_view OUTSIDE_RANGE_WORDS =
    "leaves the range that system times count exactly, 1992-01-01T00:00:00Z to "
    "2060-01-19T03:14:07Z";

// What is wrong with a span [from, until) of system seconds: every fault at
// once, so that each front end words the one it names first. The end is
// not included: a span may end one second past the range.
struct span_check {
  bool empty = false;           // until == from
  bool reversed = false;        // until < from
  bool starts_outside = false;  // from is no instant of the range
  bool ends_outside = false;    // until is outside [FIRST, LAST + 1]
  constexpr bool fine() const { return !empty && !reversed && !starts_outside && !ends_outside; }
};
// The check of a span whose ends are counts of system seconds of any
// integer type: a front end may hold ends beyond 64 bits, and two of them
// are still told apart.
template <typename Count>
constexpr span_check check_span(Count from, Count until) {
  constexpr int64_t first = FIRST_VALID_SYSTEM_TIME.count;
  constexpr int64_t last = LAST_VALID_SYSTEM_TIME.count;
  constexpr int64_t end = END_OF_VALID_RANGE.count;
  return {until == from, until < from, from < first || from > last, until < first || until > end};
}
constexpr span_check check_span(system_seconds from, system_seconds until) {
  return check_span(from.count, until.count);
}

}  // namespace sidtrack

#endif  // SIDTRACK_ENGINE_SECONDS_HPP
