// A span laid out in a format: its rows for the satellites, each table's
// records by the table of formats, or its picture; with a station, the
// rows with each satellite's pointing or the program track.
#include <span>

#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "formats/span.hpp"

namespace sidtrack {
namespace {

// The station's pointing (request.pointing): a program track, or the rows
// with each satellite's azimuth, elevation and range.
void write_pointing_span(output_sink& out, const span_request& request,
                         const schedule_heading& heading) {
  station_plan& plan = *request.pointing;
  if (request.format == schedule_format::track) {
    write_track_heading(out, heading, plan, request.step);
    write_track_lines(out, heading.satellites(), plan, request.from, request.until, request.step);
    return;
  }
  write_pointing_heading(out, request.format, heading, plan);
  follow_pacing pacing(request.from, request.until);
  track_table table;
  float inclinations[MOST_SATELLITES];
  for (bool first = true; out.error == 0 && pacing.take_due(LAST_VALID_SYSTEM_TIME, table);
       first = false) {
    put_pointing_records(request.format, heading, rows_of(heading, table, inclinations), first,
                         plan, [&](const auto& make) { make(out); });
  }
}

}  // namespace

void write_span(output_sink& out, const span_request& request, std::span<const satellite> sats) {
  const format_entry& format = format_of(request.format);
  satellite_room<record_name> names;
  const schedule_heading heading{.sat = sats[0],
                                 .from = request.from,
                                 .until = request.until,
                                 .all = sats,
                                 .names = record_names_of(format, sats, names)};
  if (format.picture != nullptr) {
    format.picture(out, heading, request.now);
    return;
  }
  if (request.pointing != nullptr) {
    write_pointing_span(out, request, heading);
    return;
  }
  format.heading(out, heading);
  if (sats.size() == 1 && format.span_rows != nullptr) {
    format.span_rows(out, heading.sat, request.from, request.until);
    return;
  }

  // The table in force at the start, then each one that begins before the
  // end: the rows of a follow whose every start has passed.
  follow_pacing pacing(request.from, request.until);
  track_table table;
  float inclinations[MOST_SATELLITES];
  for (bool first = true; out.error == 0 && pacing.take_due(LAST_VALID_SYSTEM_TIME, table);
       first = false) {
    put_table_records(format, heading, rows_of(heading, table, inclinations), first,
                      [&](const auto& make) { make(out); });
  }
}

}  // namespace sidtrack
