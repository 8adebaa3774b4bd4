// One instant as the engine reports it: the table in force, the seconds
// left in it, the tracking call beneath every figure, the inclination, the
// reference's age and what comes next. Part of engine/engine.hpp.
#ifndef SIDTRACK_ENGINE_INSTANT_HPP
#define SIDTRACK_ENGINE_INSTANT_HPP

#include <cstdint>

// Relative, so that the installed headers find each other as these do.
#include "../reference/satellite.hpp"
#include "../timing/timing.hpp"
#include "seconds.hpp"

namespace sidtrack {

// The track table in force at an instant of the valid range (outside it
// the instant is taken modulo 2^32 into a signed 32-bit count, as sidtrack
// takes a check time past the range).
inline track_table table_at(system_seconds at) {
  return track_table_covering(static_cast<int32_t>(at.count));
}
// The first second after a table: past the range for the range's last
// table.
constexpr int64_t table_end(const track_table& table) {
  return int64_t{table.start} + table.seconds;
}
// The seconds from an instant to the end of a table that covers it:
// [1, 1795] for the table in force.
constexpr int64_t seconds_left(const track_table& table, system_seconds at) {
  return table_end(table) - at.count;
}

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
  int64_t seconds_left() const { return sidtrack::seconds_left(table, at); }
  // The first second after the table.
  int64_t table_end() const { return sidtrack::table_end(table); }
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

}  // namespace sidtrack

#endif  // SIDTRACK_ENGINE_INSTANT_HPP
