// A satellite as its reference gives it: the record, the system time of its
// crossing counted once, and what in it no crossing can mean, as data.
// Each front end words the problems its own way from this one list:
// sidtrack warns after its results; sidtrack-schedule and the Python module
// refuse the reference in the words below. Allocates nothing; needs C++20.
#ifndef SIDTRACK_REFERENCE_SATELLITE_HPP
#define SIDTRACK_REFERENCE_SATELLITE_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

// Relative, so that the installed headers find each other as these do.
#include "../text/fixed_text.hpp"
#include "../timing/timing.hpp"
#include "reference.hpp"

namespace sidtrack {

// The fields of a crossing (and of any date and time) in the record's order.
enum class crossing_field { month, day, year, hour, minute, second, node, max_inclination };

// One value that no date, time, node or inclination can mean: which field,
// its value, and the values the field takes. An integer field is outside
// [least, greatest]; the day's range is its month's length by the
// calendar's own leap rule (every year divisible by 4), once the month is
// carried into the year. The maximum inclination is not finite, below 0 or
// above 10 (least 0, greatest 10); the node is neither 0 nor 1.
struct value_problem {
  crossing_field field = crossing_field::month;
  int32_t value = 0;         // the integer fields'
  float inclination = 0.0f;  // max_inclination's
  int32_t least = 0;
  int32_t greatest = 0;
};

// The problems of one record, in field order; at most one a field.
struct value_problems {
  value_problem items[8];
  std::size_t count = 0;
  const value_problem* begin() const { return items; }
  const value_problem* end() const { return items + count; }
  // The problem of `field`, or nullptr; only of a list that outlives it.
  const value_problem* find(crossing_field field) const&;
  const value_problem* find(crossing_field field) const&& = delete;
};

// Bit i of a `filled` mask stands for the i-th field of the record's order;
// a field that its source did not fill is not looked at.
inline constexpr unsigned ALL_FIELDS = (1u << CROSSING_FIELDS) - 1;

// The date and time fields (month to second, bits 0 to 5 of `filled`) that
// no date or time can mean, added to `problems`.
void add_calendar_problems(value_problems& problems, const calendar_fields& fields,
                           unsigned filled);

struct satellite {
  crossing_data record;
  int32_t crossing_system_time = 0;  // GMT as recorded, as sidtrack counts it

  // The satellite of a record: its crossing's system time counted once.
  static satellite of(const crossing_data& record);
  std::string_view name() const { return record.stored_sat_name_str; }
  calendar_fields crossing() const;
  // What in the record's `filled` fields no crossing can mean.
  value_problems problems(unsigned filled = ALL_FIELDS) const;
};

// The words that follow a reference's name and ": " when it cannot be
// scheduled; plain text (digits, words, a month's name). Empty where there
// is nothing to say.
using reference_words = fixed_text<160>;
// A record whose read ended after `fields` of its fields, [0, 8]: "no
// reference record (it must begin with the month)" for none, else "the
// record ends after the day" and so on.
reference_words incomplete_record_words(int fields);
// The first date, time or node that no crossing has (the year first, as it
// decides the others), its value and what to write instead: "year 1993 is
// not a two-digit year; write 93", "day 30 is not a day of February; write
// 1 to 28", "node 2 is neither; write 0 for an ascending node or 1 for a
// descending one".
reference_words refusal_words(const satellite& sat);
// A maximum inclination that is not a finite number in [0, 10], which is
// only warned about: "maximum inclination 12 is above 10.0, the range
// sidtrack asks for; it is used as it is".
reference_words inclination_warning_words(const satellite& sat);

// A reference file read and checked as every program reads one: its
// satellite, or why it is refused, in the words that follow the file's
// name and ": " ("No such file or directory", "is a FIFO, not a regular
// file", "the record ends after the day", "month 13 is not a month; write
// 1 to 12"). A maximum inclination out of its range is no refusal
// (inclination_warning_words tells of it).
struct reference_reading {
  satellite sat;            // when read
  reference_words refusal;  // empty when read
  int error = 0;            // the errno of a file that could not be opened or read, else 0
  bool read() const { return refusal.size == 0; }
};
// The file `name` relative to the folder, opened as `how` says.
reference_reading read_reference(int folder_fd, const char* name,
                                 file_opening how = file_opening::any);
// The record of an input already open (standard input, as "-" names it).
reference_reading read_reference(input_source& in);

}  // namespace sidtrack

#endif  // SIDTRACK_REFERENCE_SATELLITE_HPP
