// The rows, the heading and the instant of the formats of rows with a
// station (--station): each satellite's azimuth, elevation and range at
// the row's start after its inclination. A row is the format's own, as it
// writes it without a station, with the pointing's fields put in place of
// its line end; the text table's rows of several satellites are laid out
// here, with an azimuth and an elevation column beside each inclination.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/satellite_room.hpp"
#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "formats/row_way.hpp"
#include "text/fixed_text.hpp"
#include "text/message.hpp"

namespace sidtrack {

void station_plan::say_below(const satellite& sat, std::size_t i, system_seconds t,
                             const pointing& p) {
  below_said[i] = true;
  if (err == nullptr) return;
  complain_as(program, *err,
              {file_name(sat.name()), " is below the horizon of ", file_name(place->name.view()),
               " at ", gmt_text(t, ' ').view(), " GMT (elevation ",
               fixed_decimals(p.elevation, 4).view(), "); its figures are as computed"});
  flush(*err);
}

void put_degrees(output_sink& out, double value, char positive, char negative) {
  char text[48];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, std::fabs(value));
  put(out, {text, static_cast<std::size_t>(end - text)});
  put(out, value < 0.0 ? std::string_view(&negative, 1) : std::string_view(&positive, 1));
}

void put_station_place(output_sink& out, const ground_station& place) {
  const station_site& s = place.site;
  put_safe_text(out, place.name.view());
  put(out, " ");
  put_degrees(out, s.latitude, 'N', 'S');
  put(out, " ");
  put_degrees(out, s.longitude, 'E', 'W');
  put(out, " ");
  char text[48];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, s.height_m);
  put(out, {text, static_cast<std::size_t>(end - text)});
  put(out, " m");
}

namespace {

// Writes what `write` writes, then `fields(out)` in place of its line end
// `ending` (which it must end with: else the fields are left out, as a
// sink that failed leaves them).
template <typename Write, typename Fields>
void put_before_ending(output_sink& out, std::string_view ending, const Write& write,
                       const Fields& fields) {
  constexpr std::size_t MOST = 2048;  // the longest row or heading, and then some
  if (room(out, MOST) == nullptr && out.fd >= 0) flush(out);
  const std::size_t before = out.size;
  write(out);
  if (out.error != 0 || out.size < before + ending.size() ||
      std::memcmp(out.buffer + out.size - ending.size(), ending.data(), ending.size()) != 0) {
    return;
  }
  out.size -= ending.size();
  fields(out);
  put(out, ending);
}

void put_pointing_values(output_sink& out, const pointing& p, const std::string_view (&before)[3]) {
  put_written(out, [&](char* at) {
    at = row_way_detail::write_text(at, before[0]);
    at = write_fixed_double(at, p.azimuth, 4);
    at = row_way_detail::write_text(at, before[1]);
    at = write_fixed_double(at, p.elevation, 4);
    at = row_way_detail::write_text(at, before[2]);
    return write_fixed_double(at, p.range_km, 3);
  });
}

constexpr std::string_view CSV_BEFORE[3] = {",", ",", ","};
constexpr std::string_view JSON_BEFORE[3] = {",\"azimuth\":", ",\"elevation\":", ",\"range_km\":"};

// A number right-aligned in `width` columns.
void put_right(output_sink& out, std::string_view text, std::size_t width) {
  for (std::size_t n = text.size(); n < width; ++n) put(out, " ");
  put(out, text);
}

// The text table's azimuth and elevation columns: "  azimuth  elevation".
void put_text_pointing(output_sink& out, const pointing& p) {
  put(out, "  ");
  put_right(out, fixed_decimals(p.azimuth, 4).view(), 8);
  put(out, "  ");
  put_right(out, fixed_decimals(p.elevation, 4).view(), 9);
}

}  // namespace

void write_pointing_heading(output_sink& out, schedule_format format,
                            const schedule_heading& heading, const station_plan& plan) {
  const format_entry& entry = format_of(format);
  const ground_station& place = *plan.place;
  switch (format) {
    case schedule_format::csv:
      put_before_ending(
          out, "\r\n", [&](output_sink& o) { entry.heading(o, heading); },
          [&](output_sink& o) { put(o, ",azimuth,elevation,range_km"); });
      return;
    case schedule_format::json:
      put_before_ending(
          out, "}\n", [&](output_sink& o) { entry.heading(o, heading); },
          [&](output_sink& o) {
            char text[48];
            const auto number = [&](double value) {
              const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
              put(o, {text, static_cast<std::size_t>(end - text)});
            };
            put(o, ",\"station\":{\"name\":");
            put_json_string(o, place.name.view());
            put(o, ",\"latitude\":");
            number(place.site.latitude);
            put(o, ",\"longitude\":");
            number(place.site.longitude);
            put(o, ",\"height_m\":");
            number(place.site.height_m);
            put(o, "}");
          });
      return;
    case schedule_format::text: {
      // The station after the satellites, before the span; the columns'
      // names after the inclination's.
      output_sink made;  // no descriptor: a heading of a few kilobytes at most
      entry.heading(made, heading);
      const std::string_view text(made.buffer, made.size);
      const std::size_t span = text.find("\nSpan       ") + 1;
      put(out, text.substr(0, span));
      put(out, "Station    ");
      put_station_place(out, place);
      put(out, "\n");
      // The columns' names, the heading's last line, made again: each
      // satellite's name over its inclination, then its pointing's.
      const std::string_view rest = text.substr(span);
      put(out, rest.substr(0, rest.rfind('\n', rest.size() - 2) + 1));
      put(out, "table  start GMT            start local                system time  seconds");
      if (heading.satellites().size() == 1) {
        put(out, "  inclination   azimuth  elevation\n");
        return;
      }
      for (const satellite& sat : heading.satellites()) {
        put(out, "  ");
        put_name_in(out, sat.name(), 11, true);
        put(out, "   azimuth  elevation");
      }
      put(out, "\n");
      return;
    }
    case schedule_format::none:
    case schedule_format::svg:
    case schedule_format::track:
      entry.heading(out, heading);
      return;
  }
}

void put_pointing_record(output_sink& out, schedule_format format, const schedule_heading& heading,
                         const table_rows& rows, bool first, std::size_t which, station_plan& plan,
                         const table_texts* texts) {
  const format_entry& entry = format_of(format);
  const std::span<const satellite> sats = heading.satellites();
  const system_seconds start{rows.table.start};
  if (format == schedule_format::text && sats.size() > 1) {
    write_text_table_columns(out, rows.table, first);
    for (std::size_t i = 0; i < sats.size(); ++i) {
      put(out, "  ");
      put_right(out, two_decimals(rows.inclinations[i]).view(), 11);
      put_text_pointing(out, plan.at(sats, i, start));
    }
    put(out, "\n");
    return;
  }
  const pointing p = plan.at(sats, which, start);
  const auto write = [&](output_sink& o) {
    if (sats.size() == 1) {
      entry.row(o, rows.row(0), first);
    } else {
      record_name name;
      entry.satellite_record(o, record_name_in(entry, heading, which, name),
                             record_fields_of(entry, *texts), rows.inclinations[which]);
    }
  };
  switch (format) {
    case schedule_format::csv:
      put_before_ending(out, "\r\n", write,
                        [&](output_sink& o) { put_pointing_values(o, p, CSV_BEFORE); });
      return;
    case schedule_format::json:
      put_before_ending(out, "}\n", write,
                        [&](output_sink& o) { put_pointing_values(o, p, JSON_BEFORE); });
      return;
    case schedule_format::text:
      put_before_ending(out, "\n", write, [&](output_sink& o) { put_text_pointing(o, p); });
      return;
    case schedule_format::none:
    case schedule_format::svg:
    case schedule_format::track:
      return;
  }
}

namespace {

// --at's text with the station's pointing: for one satellite, the lines of
// the station and its pointing after the instant's; for several, the
// station before the satellites' table and each one's pointing at the end
// of its line.
void write_text_pointing_instant(output_sink& out, const schedule_heading& heading,
                                 std::span<const instant_facts> facts, const station_plan& plan,
                                 std::span<const pointing> points) {
  output_sink made;  // no descriptor: the instant's lines, a few kilobytes at most
  format_of(schedule_format::text).instant(made, heading, facts);
  const std::string_view text(made.buffer, made.size);
  if (points.size() == 1) {
    put(out, text);
    put(out, "Station        ");
    put_station_place(out, *plan.place);
    put(out, "\nAzimuth        ");
    put(out, fixed_decimals(points[0].azimuth, 4).view());
    put(out, "\nElevation      ");
    put(out, fixed_decimals(points[0].elevation, 4).view());
    put(out, "\nRange          ");
    put(out, fixed_decimals(points[0].range_km, 3).view());
    put(out, " km\n");
    return;
  }
  // (after the instant's lines, before the blank line above the table).
  const std::size_t table = text.find("\n\nsatellite") + 2;
  put(out, text.substr(0, table - 1));
  put(out, "Station        ");
  put_station_place(out, *plan.place);
  put(out, "\n\n");
  const std::string_view lines = text.substr(table);
  // The columns after the longest line: one without a peak is shorter.
  std::size_t widest = 0;
  for (std::string_view rest = lines; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    widest = std::max(widest, end);
    rest.remove_prefix(end + 1);
  }
  std::string_view rest = lines;
  for (std::size_t line = 0; !rest.empty(); ++line) {
    const std::size_t end = rest.find('\n');
    put(out, rest.substr(0, end));
    for (std::size_t n = end; n < widest; ++n) put(out, " ");
    rest.remove_prefix(end + 1);
    if (line == 0) {
      put(out, "   azimuth  elevation");
    } else {
      put_text_pointing(out, points[line - 1]);
    }
    put(out, "\n");
  }
}

// --at's CSV and JSON Lines with the pointing after the inclination,
// before the age.
void write_record_pointing_instant(output_sink& out, bool csv, const schedule_heading& heading,
                                   std::span<const instant_facts> facts,
                                   std::span<const pointing> points) {
  static constexpr std::string_view CSV_INSTANT[9] = {"", ",", ",", ",", ",", ",", ",", ",", ","};
  static constexpr std::string_view CSV_AGE[2] = {",", ","};
  static constexpr std::string_view JSON_INSTANT[9] = {
      ",\"at_gmt\":",        ",\"at_local\":",     ",\"system_time\":",
      ",\"sidereal_time\":", ",\"table\":",        ",\"table_start_gmt\":",
      ",\"table_end_gmt\":", ",\"seconds_left\":", ",\"inclination\":"};
  static constexpr std::string_view JSON_AGE[2] = {",\"reference_age_days\":", ",\"amplitude\":"};
  const std::span<const satellite> sats = heading.satellites();
  const bool several = facts.size() > 1;
  if (csv) {
    if (several) put(out, "satellite,");
    put(out,
        "at_gmt,at_local,system_time,sidereal_time,table,table_start_gmt,table_end_gmt,"
        "seconds_left,inclination,azimuth,elevation,range_km,reference_age_days,amplitude\r\n");
  }
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (csv) {
      if (several) {
        put_csv_name(out, sats[i].name());
        put(out, ",");
      }
      put_instant_values(out, facts[i].now, CSV_INSTANT, "");
      put_pointing_values(out, points[i], CSV_BEFORE);
      put_age_values(out, facts[i].age, CSV_AGE);
      put(out, "\r\n");
    } else {
      output_sink made;  // no descriptor: the object's opening, a few hundred bytes
      put_json_reference(made, sats[i]);
      put(out, {made.buffer, made.size});
      put_instant_values(out, facts[i].now, JSON_INSTANT, "\"");
      put_pointing_values(out, points[i], JSON_BEFORE);
      put_age_values(out, facts[i].age, JSON_AGE);
      put(out, "}\n");
    }
  }
}

}  // namespace

void write_pointing_instant(output_sink& out, schedule_format format,
                            const schedule_heading& heading, std::span<const instant_facts> facts,
                            station_plan& plan) {
  const std::span<const satellite> sats = heading.satellites();
  const system_seconds at = facts[0].now.at;
  satellite_room<pointing> room;
  const std::span<pointing> points = room.make(sats.size());
  for (std::size_t i = 0; i < sats.size(); ++i) points[i] = plan.at(sats, i, at);
  if (format == schedule_format::text) {
    write_text_pointing_instant(out, heading, facts, plan, points);
  } else {
    write_record_pointing_instant(out, format == schedule_format::csv, heading, facts, points);
  }
}

}  // namespace sidtrack
