// The figures beneath sidtrack-schedule's front ends, with no I/O of their
// own: the two kinds of seconds, the rows of a span, the report of an
// instant and the pacing of rows against a clock. Laying them out (text,
// CSV, JSON, a picture, a live view) is each front end's; a new front end
// takes its figures from here.
//
// Instants are counted in two kinds of seconds, each of its own type so
// that they cannot be mixed: Unix seconds where they come from the clock or
// the command line, system seconds from the span on. Nothing here
// allocates or does I/O, and nothing holds state between calls that could
// change a figure (the inclination keeps the sines it met, each thread its
// own, and gives the same bits with or without them): every routine may be
// called from any thread. Needs C++20 (engine/chrono.hpp
// has the conversions to std::chrono::sys_seconds).
#ifndef SIDTRACK_ENGINE_ENGINE_HPP
#define SIDTRACK_ENGINE_ENGINE_HPP

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>

// Relative, so that the installed headers find each other as these do.
#include "../reference/reference.hpp"
#include "../reference/satellite.hpp"
#include "../timing/timing.hpp"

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

// One row: a track table that begins at `table.start`, as sidtrack would
// report that instant as its check time.
struct schedule_row {
  track_table table;
  float inclination = 0.0f;  // the instantaneous inclination at the start
};

// One instant as sidtrack reports it as its check time (given in GMT with
// offset 0), and the track table in force then.
struct instant_report {
  system_seconds at;          // [0, 2147483647]
  int32_t sidereal_time = 0;  // what sidtrack prints as MV4T_Sidereal_Time
  track_table table;          // its number is sidtrack's Track_Table_#
  float inclination = 0.0f;   // Instantaneous Inclin
  // The seconds from the instant to the table's end: [1, 1795].
  int64_t seconds_left() const { return table_end() - at.count; }
  // The first second after the table: past the range for the range's last
  // table.
  int64_t table_end() const { return int64_t{table.start} + table.seconds; }
};

// What sidtrack computes for the satellite with `at` as its check time (in
// GMT, offset 0): the one tracking call beneath every figure of the front
// ends. Exact for `at` in [FIRST_VALID_SYSTEM_TIME, LAST_VALID_SYSTEM_TIME];
// outside it the instant is taken modulo 2^32 into a signed 32-bit count,
// as sidtrack takes a check time past the range, and the figures are that
// count's (a front end refuses such an instant first).
tracking_data tracking_at(const satellite& sat, system_seconds at);
// Its instantaneous inclination in degrees: the float that sidtrack prints
// with two decimals, to the last bit. The sine of a phase met before is
// taken from a memory of them, each thread's own.
float inclination_at(const satellite& sat, system_seconds at);
// The report of `at`: its sidereal time, its table and the inclination.
// Over the valid range as tracking_at.
instant_report report_instant(const satellite& sat, system_seconds at);

// The least and the greatest inclination of the samples a minute apart
// from `first` on, and of the one at `last` (first <= last, both in [0,
// 2^31]): what sampling every minute gives, for a picture's column of a
// long span, from a handful of samples. Between the sine's peaks (a quarter
// of a sidereal day from each node) the inclination only rises or falls,
// so the extremes lie at the ends or at the minutes around a peak: those
// within five minutes of each, which holds the turn of any amplitude above
// 0.03 degree (it grows 0.9 degree a year, and the turn lies 5.4 / amplitude
// seconds from the sine's peak); a smaller amplitude moves less than 0.002
// degree over the column's minutes around it.
struct inclination_extremes {
  float least = 0.0f;
  float greatest = 0.0f;
};
inclination_extremes extremes_between(const satellite& sat, system_seconds first,
                                      system_seconds last);

// How old the reference is at an instant, and what the model makes of it
// there: the whole days from the reference crossing to the instant
// (rounded down: negative before it), and the amplitude of the inclination,
// the maximum inclination grown by 0.9 degree per 365-day year since the
// reference ascending node, as the tracking call grows it.
struct reference_age {
  int64_t days = 0;
  double amplitude = 0.0;  // degrees
};
reference_age reference_age_at(const satellite& sat, system_seconds at);
// Whether the figures at such an age deserve a word: more than a year from
// the reference either way, or an amplitude beyond 10 degrees either way
// (the range the dialogue asks for).
bool reference_is_doubtful(const reference_age& age);

// What the front ends tell of an instant besides its report: where the
// inclination goes, the next node and peak, and the reference's age there.
// The nodes lie every half sidereal day from the reference's ascending
// node, the peaks halfway between them; the next of each is strictly later
// than the instant, so an instant on a node or a peak names the following
// one. At a node the float inclination is a few millionths of a degree
// from 0, as the sine of a float phase is. For `now` in the valid range;
// the next node and peak may lie up to half a sidereal day past its end
// (peak_in_range says so, and the peak's inclination is then 0, as no
// instant past the range has one). The members are ordered for the least
// padding: front ends keep one a satellite.
struct instant_facts {
  instant_report now;
  system_seconds next_node;       // the inclination changes its sign there
  system_seconds next_peak;       // its size is greatest there
  reference_age age;              // at the instant
  float peak_inclination = 0.0f;  // the inclination at the next peak
  bool rising = false;            // the inclination grows towards its next peak
  bool peak_in_range = true;      // whether the next peak is an instant sidtrack counts
};
instant_facts facts_at(const satellite& sat, system_seconds now);

// The most satellites one span or instant follows at once.
inline constexpr std::size_t MOST_SATELLITES = 256;

// A satellite's name as a format's record of several satellites begins
// with it, escaped as the format needs: the formats make it once a run,
// zero past its text, for a copy in blocks of 32 bytes.
using record_name = fixed_text<160>;

// Everything the formats print besides the rows: the satellites and the
// span. `sat` is the first satellite; `all`, where it is given, holds every
// one in the order given, `sat` first. A heading of one satellite may
// leave it empty.
struct schedule_heading {
  const satellite& sat;
  system_seconds from;
  system_seconds until;
  std::span<const satellite> all{};
  // Whether the text heading tells each reference's age: as it does, and
  // as logs begun by earlier versions, whose headings did not, are read.
  bool ages = true;
  // Each satellite's record_name in the run's format, in the order of
  // satellites(), made once a run (the formats' record_names_of); where
  // empty, each record makes its own.
  std::span<const record_name> names{};

  std::span<const satellite> satellites() const {
    return all.empty() ? std::span<const satellite>(&sat, 1) : all;
  }
};

// The row of a table: the inclination at its start, for the heading's
// satellite. The table is one that track_table_covering gave.
schedule_row row_of(const schedule_heading& heading, const track_table& table);

// The rows of one table for every satellite of a heading: the table once,
// and each satellite's inclination at its start, in the heading's order.
// The table is the same for every satellite (it comes from the instant
// alone); only the inclination is each one's own.
struct table_rows {
  track_table table;
  std::span<const float> inclinations;  // one a satellite

  schedule_row row(std::size_t satellite) const { return {table, inclinations[satellite]}; }
};
// The rows of `table`, the inclinations written into `room` (at least one
// place a satellite of the heading).
table_rows rows_of(const schedule_heading& heading, const track_table& table,
                   std::span<float> room);

// The facts of an instant for every satellite of a heading, in its order,
// into `room` (at least one place a satellite); returns them. The report's
// table, times and sidereal time are the same for all of them.
std::span<const instant_facts> facts_at(const schedule_heading& heading, system_seconds now,
                                        std::span<instant_facts> room);

// The table that follows one that track_table_covering gave (or this gave
// of one), the one covering its end, without a division: the next number
// (table 48, four seconds long, is followed by table 0 of the next
// sidereal day), and its start where the other ends. For a table that ends
// within the valid range.
inline track_table table_after(const track_table& table) {
  track_table next;
  next.table = table.table == 48 ? 0 : table.table + 1;
  next.start = table.start + table.seconds;
  next.seconds = next.table == 48 ? SECONDS_PER_SIDEREAL_DAY - 48 * SECS_PER_TRACK_TABLE
                                  : SECS_PER_TRACK_TABLE;
  return next;
}

// The longest lead a row may be given: a table's length less one second,
// so that the row of the next table never falls due before the table in
// force has begun.
inline constexpr int32_t MOST_LEAD_SECONDS = SECS_PER_TRACK_TABLE - 1;

// Where the rows of a span stand against the clock: the next row is due
// `lead` seconds before its table begins ([0, MOST_LEAD_SECONDS]), and each
// row is taken once, in order. The starts less one lead grow as the starts
// do, so the rows fall due in their order. `from` lies in the valid range
// and `until` in (from, LAST_VALID_SYSTEM_TIME + 1] (the end is not
// included). A span's rows, all at once, are those taken against a clock at
// LAST_VALID_SYSTEM_TIME: the table in force at `from`, then each one that
// begins before `until`.
class follow_pacing {
 public:
  follow_pacing(system_seconds from, system_seconds until, int32_t lead = 0)
      : next_(from.count),
        until_(until.count),
        lead_(lead),
        coming_(track_table_covering(static_cast<int32_t>(from.count))) {}
  // The next row's table, if it is due by `now` (then the pacing moves
  // past it); false when it is not or no row is left.
  bool take_due(system_seconds now, track_table& table);
  bool finished() const { return next_ >= until_; }
  // When the next row falls due: the start of its table less the lead.
  // Only while rows are left.
  system_seconds next_due() const;

 private:
  int64_t next_;  // an instant of the next row's table: from, then each end
  int64_t until_;
  int32_t lead_;        // [0, MOST_LEAD_SECONDS]
  track_table coming_;  // the table covering next_, while rows are left
};

}  // namespace sidtrack

#endif  // SIDTRACK_ENGINE_ENGINE_HPP
