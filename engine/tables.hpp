// The tables of a span and the rows of its satellites: a heading of the
// satellites and the span, the one walk over the tables from an instant on
// (the coming tables, the rows of a span, the bands of a picture), and the
// pacing of rows against a clock. Part of engine/engine.hpp.
#ifndef SIDTRACK_ENGINE_TABLES_HPP
#define SIDTRACK_ENGINE_TABLES_HPP

#include <cstddef>
#include <cstdint>
#include <span>

// Relative, so that the installed headers find each other as these do.
#include "../reference/satellite.hpp"
#include "../text/fixed_text.hpp"
#include "../timing/timing.hpp"
#include "instant.hpp"
#include "seconds.hpp"

namespace sidtrack {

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

// The one walk over the tables: the table in force at `from`, then each
// one that begins before `until` (the end is not included), each from the
// one before by table_after. `from` lies in the valid range or the walk is
// empty (from >= until); `until` is at most LAST_VALID_SYSTEM_TIME + 1. The
// coming tables of an instant are the walk from the end of its table; a
// span's rows are the walk over the span.
class table_walk {
 public:
  table_walk(system_seconds from, system_seconds until)
      : next_(from.count),
        until_(until.count),
        coming_(from < until ? table_at(from) : track_table{}) {}
  bool finished() const { return next_ >= until_; }
  // The table the walk is at; only while it is not finished.
  const track_table& coming() const { return coming_; }
  // Takes the table the walk is at and moves past it; false, and `table`
  // untouched, once it is finished.
  bool next(track_table& table) {
    if (finished()) return false;
    table = coming_;
    next_ = table_end(coming_);
    // Below until_, at most LAST_VALID_SYSTEM_TIME + 1: a system time.
    if (!finished()) coming_ = table_after(coming_);
    return true;
  }

 private:
  int64_t next_;  // an instant of the coming table: from, then each end
  int64_t until_;
  track_table coming_;  // the table covering next_, while the walk goes on
};

// The coming tables of an instant of the range: the walk from the end of
// the table in force to the range's end.
inline table_walk coming_tables(system_seconds at) {
  return {system_seconds{table_end(table_at(at))}, END_OF_VALID_RANGE};
}

// Where the rows of a span stand against the clock: the next row is due
// `lead` seconds before its table begins ([0, MOST_LEAD_SECONDS]), and each
// row is taken once, in order, as the walk over the span gives them. The
// starts less one lead grow as the starts do, so the rows fall due in their
// order. `from` lies in the valid range and `until` in (from,
// LAST_VALID_SYSTEM_TIME + 1]. A span's rows, all at once, are those taken
// against a clock at LAST_VALID_SYSTEM_TIME.
class follow_pacing {
 public:
  follow_pacing(system_seconds from, system_seconds until, int32_t lead = 0)
      : walk_(from, until), lead_(lead) {}
  // The next row's table, if it is due by `now` (then the pacing moves
  // past it); false when it is not or no row is left.
  bool take_due(system_seconds now, track_table& table) {
    if (walk_.finished() || now.count < int64_t{walk_.coming().start} - lead_) return false;
    return walk_.next(table);
  }
  bool finished() const { return walk_.finished(); }
  // When the next row falls due: the start of its table less the lead.
  // Only while rows are left.
  system_seconds next_due() const { return {int64_t{walk_.coming().start} - lead_}; }

 private:
  table_walk walk_;
  int32_t lead_;  // [0, MOST_LEAD_SECONDS]
};

}  // namespace sidtrack

#endif  // SIDTRACK_ENGINE_TABLES_HPP
