// The formats of rows with a station (--station) and the program track
// (--format=track): what the station's pointing adds to the formats of
// formats.hpp, apart from it as the station's types are the reference's.
#ifndef SIDTRACK_FORMATS_POINTING_FORMATS_HPP
#define SIDTRACK_FORMATS_POINTING_FORMATS_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/pointing.hpp"
#include "formats/formats.hpp"

namespace sidtrack {

// Where the run's station points at each satellite: the station file's
// station, its frame worked out once, and each satellite's slot in the
// run's order, with its direction. A satellite first met below the horizon is warned about
// once a run, on `err`.
struct station_plan {
  const ground_station* place = nullptr;
  station_frame frame;
  double slots[MOST_SATELLITES] = {};
  slot_direction directions[MOST_SATELLITES] = {};  // of each slot
  output_sink* err = nullptr;
  std::string_view program;  // whose line on `err` the warning is
  bool below_said[MOST_SATELLITES] = {};

  pointing at(std::span<const satellite> sats, std::size_t i, system_seconds t) {
    const pointing p = pointing_at(frame, sats[i], directions[i], t);
    if (p.elevation < 0.0 && !below_said[i]) say_below(sats[i], i, t, p);
    return p;
  }
  void say_below(const satellite& sat, std::size_t i, system_seconds t, const pointing& p);
};

// format_pointing.cpp: the formats of rows with a station's pointing,
// its figures with 4 decimals (3 for the range) as write_fixed_double
// writes them, at most 1 + 5 + 5 bytes each.
// "BERLIN 52.52N 13.405E 34 m": the station's name and place.
void put_station_place(output_sink& out, const ground_station& place);
// Degrees in their shortest text, with `positive` or `negative` behind.
void put_degrees(output_sink& out, double value, char positive, char negative);
// The heading of a format of rows, with the station and the pointing's
// columns.
void write_pointing_heading(output_sink& out, schedule_format format,
                            const schedule_heading& heading, const station_plan& plan);
// The record of a table for one satellite (the satellite's index in the
// heading; for several, `texts` made once for the table), or, for the text
// of several satellites, the row for all, with each satellite's pointing at
// the table's start.
void put_pointing_record(output_sink& out, schedule_format format, const schedule_heading& heading,
                         const table_rows& rows, bool first, std::size_t which, station_plan& plan,
                         const table_texts* texts);
// --at with the station: each satellite's pointing at the instant.
void write_pointing_instant(output_sink& out, schedule_format format,
                            const schedule_heading& heading, std::span<const instant_facts> facts,
                            station_plan& plan);

// format_track.cpp: a program track, a line of the Julian date, the
// azimuth and the elevation each step. The heading: the station, the
// satellite and its reference, the span, the step and the model.
void write_track_heading(output_sink& out, const schedule_heading& heading,
                         const station_plan& plan, int32_t step);
// The lines at `from`, from + step, ... before `until` (from in the valid
// range, until in (from, LAST_VALID_SYSTEM_TIME + 1]).
void write_track_lines(output_sink& out, std::span<const satellite> sats, station_plan& plan,
                       system_seconds from, system_seconds until, int32_t step);
// One line of the lines above: that of the instant `at`.
void write_track_line(output_sink& out, std::span<const satellite> sats, station_plan& plan,
                      system_seconds at);
// "2461041.50000000": the Julian date of an instant, 8 decimals, 16 bytes.
char* write_julian_date(char* at, system_seconds t);

// The same with the station's pointing (request.pointing): the records of
// one table for CSV and JSON, each satellite's with its pointing, or the
// text's row for all.
template <typename Put>
void put_pointing_records(schedule_format format, const schedule_heading& heading,
                          const table_rows& rows, bool first, station_plan& plan, const Put& put,
                          std::size_t from_satellite = 0) {
  const std::size_t count = heading.satellites().size();
  if (count == 1 || format == schedule_format::text) {
    put([&](output_sink& out) {
      put_pointing_record(out, format, heading, rows, first, 0, plan, nullptr);
    });
    return;
  }
  const table_texts texts = texts_of(rows);
  for (std::size_t i = from_satellite; i < count; ++i) {
    put([&](output_sink& out) {
      put_pointing_record(out, format, heading, rows, first, i, plan, &texts);
    });
  }
}

}  // namespace sidtrack

#endif  // SIDTRACK_FORMATS_POINTING_FORMATS_HPP
