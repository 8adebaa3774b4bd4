// The figures of an instant as the page and monitoring take them: one JSON
// object for every satellite, and Prometheus' text format.
#include <charconv>
#include <span>
#include <vector>

#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "serve/serve.hpp"
#include "text/fixed_text.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {
namespace {

// How many coming tables the page lists after the one in force.
constexpr int COMING_TABLES = 6;

// The instant in quotes, with 'T' between date and time. The Z is put here, so the formatted text
// must come without one; the page's script strips both marks again before it shows the time.
void put_gmt_json(output_sink& out, int64_t system_time) {
  put(out, "\"");
  put(out, gmt_text_beyond(system_time, 'T').view());
  put(out, "Z\"");
}

void put_bool(output_sink& out, bool value) { put(out, value ? "true" : "false"); }

// The maximum error in seconds, as a decimal of the microseconds.
void put_microseconds_as_seconds(output_sink& out, int64_t microseconds) {
  // A negative error is written as 0. Below zero the remainder would be negative too, and the
  // padding of the fraction would no longer hold.
  if (microseconds < 0) microseconds = 0;
  put(out, integer_text(microseconds / 1000000).view());
  put(out, ".");
  // Adding 1000000 keeps the fraction's leading zeros: 2000450 microseconds leave 450, which
  // becomes 1000450; without its first digit that is 000450, so the text reads 2.000450.
  const fixed_text<24> fraction = integer_text(1000000 + microseconds % 1000000);
  put(out, fraction.view().substr(1));
}

// The --at object of sidtrack-schedule for one satellite, without its
// line's end: its line of --at --format=json among all of them.
void put_at_object(output_sink& out, const satellite& sat, const instant_facts& facts) {
  const schedule_heading heading{sat, facts.now.at, facts.now.at};
  memory_output piece;
  write_json_instant(piece.sink(), heading, {&facts, 1});
  std::string text;
  if (!piece.take(text) || text.empty()) {
    put(out, "null");
    return;
  }
  if (text.back() == '\n') text.pop_back();
  put(out, text);
}

// A Prometheus label value: UTF-8 always, each byte that begins no UTF-8
// sequence as U+FFFD (name_as_shown, as the JSON writes it), and backslash,
// quote and line feed escaped as the text format says; every other code
// point is itself, as the format takes it.
void put_label_value(output_sink& out, std::string_view value) {
  for_each_code_point(value, [&](std::string_view piece, int32_t code_point) {
    if (code_point < 0) {
      put(out, "\xef\xbf\xbd");
    } else if (code_point == '\\') {
      put(out, "\\\\");
    } else if (code_point == '"') {
      put(out, "\\\"");
    } else if (code_point == '\n') {
      put(out, "\\n");
    } else {
      put(out, piece);
    }
  });
}

// The two header lines of a metric, put once and before its samples. The help goes out as it is,
// so it must hold no line feed or backslash, which the format would want escaped.
void put_family(output_sink& out, std::string_view name, std::string_view help) {
  put(out, "# HELP ");
  put(out, name);
  put(out, " ");
  put(out, help);
  put(out, "\n# TYPE ");
  put(out, name);
  put(out, " gauge\n");
}

// One line of a metric, its value already text. A null reference leaves the label out, for figures
// that belong to the whole server, such as the track table or the clock.
void put_sample(output_sink& out, std::string_view name, const served_reference* r,
                std::string_view value) {
  put(out, name);
  if (r != nullptr) {
    put(out, "{satellite=\"");
    put_label_value(out, r->sat.name());
    put(out, "\"}");
  }
  put(out, " ");
  put(out, value);
  put(out, "\n");
}

// The shortest text that reads back as the same double.
fixed_text<32> shortest_double(double value) {
  fixed_text<32> text;
  const auto [end, ec] = std::to_chars(text.text, text.text + sizeof text.text, value);
  text.size = ec == std::errc() ? static_cast<std::size_t>(end - text.text) : 0;
  return text;
}

// The ground station: its name and place, as the station file gives them.
void put_ground_json(output_sink& out, const station& st) {
  const ground_station& g = *st.ground;
  put(out, "{\"name\":");
  put_json_string(out, g.name.view());
  put(out, ",\"latitude\":");
  put(out, shortest_double(g.site.latitude).view());
  put(out, ",\"longitude\":");
  put(out, shortest_double(g.site.longitude).view());
  put(out, ",\"height_m\":");
  put(out, shortest_double(g.site.height_m).view());
  put(out, "}");
}

// Where the station points, as sidtrack-schedule --station prints it.
void put_pointing_json(output_sink& out, const pointing& p) {
  put(out, "{\"azimuth\":");
  put(out, fixed_decimals(p.azimuth, 4).view());
  put(out, ",\"elevation\":");
  put(out, fixed_decimals(p.elevation, 4).view());
  put(out, ",\"range_km\":");
  put(out, fixed_decimals(p.range_km, 3).view());
  put(out, ",\"below_horizon\":");
  put_bool(out, p.elevation < 0.0);
  put(out, "}");
}

}  // namespace

namespace {

// The kernel clock's state. A kernel that refused it (a sandbox's EPERM)
// leaves it unknown: null, never "not synchronised".
void put_clock_json(output_sink& out, const kernel_clock& clock) {
  put(out, "{\"known\":");
  put_bool(out, clock.known);
  if (clock.known) {
    put(out, ",\"synchronised\":");
    put_bool(out, clock.synchronised);
    put(out, ",\"max_error_seconds\":");
    put_microseconds_as_seconds(out, clock.max_error_us);
  } else {
    put(out, ",\"synchronised\":null,\"max_error_seconds\":null");
  }
  put(out, "}");
}

// The table in force at an instant of the range, the same for every
// satellite: the tables divide the sidereal day.
void put_table_json(output_sink& out, system_seconds now) {
  const track_table table = table_at(now);
  put(out, "{\"table\":");
  put(out, integer_text(table.table).view());
  put(out, ",\"start_gmt\":");
  put_gmt_json(out, table.start);
  put(out, ",\"end_gmt\":");
  put_gmt_json(out, table_end(table));
  put(out, ",\"seconds\":");
  put(out, integer_text(table.seconds).view());
  put(out, ",\"seconds_left\":");
  put(out, integer_text(seconds_left(table, now)).view());
  put(out, ",\"soon\":");
  put_bool(out, seconds_left(table, now) <= CHANGE_LEAD_SECONDS);
  put(out, "}");
}

// One satellite's object: its reference, and where the instant is in the
// range (`facts` then given), its doubt, pointing and facts.
void put_satellite_json(output_sink& out, const station& st, const served_reference& r,
                        system_seconds now, const instant_facts* facts) {
  put(out, "{\"name\":");
  put_json_string(out, r.sat.name());
  put(out, ",\"file\":");
  put_json_string(out, r.file);
  put(out, ",\"refused\":");
  if (r.refused.empty()) {
    put(out, "null");
  } else {
    put_json_string(out, r.refused);
  }
  put(out, ",\"reference_age_seconds\":");
  put(out, integer_text(now.count - r.sat.crossing_system_time).view());
  // The doubt in sidtrack-schedule's words, at the instant of the figures.
  put(out, ",\"doubt\":");
  memory_output doubt;
  std::string words;
  if (facts != nullptr && put_reference_doubt(doubt.sink(), r.sat, now) && doubt.take(words)) {
    put_json_string(out, words);
  } else {
    put(out, "null");
  }
  if (facts == nullptr) {
    put(out, ",\"pointing\":null,\"at\":null}");
    return;
  }
  put(out, ",\"pointing\":");
  if (st.ground != nullptr) {
    put_pointing_json(out, pointing_of(st, r.sat, now));
  } else {
    put(out, "null");
  }
  put(out, ",\"at\":");
  put_at_object(out, r.sat, *facts);
  put(out, ",\"rising\":");
  put_bool(out, facts->rising);
  put(out, ",\"next_node_gmt\":");
  put_gmt_json(out, facts->next_node.count);
  put(out, ",\"next_peak_gmt\":");
  if (facts->peak_in_range) {
    put_gmt_json(out, facts->next_peak.count);
    put(out, ",\"peak_inclination\":");
    put(out, shortest_text(facts->peak_inclination).view());
  } else {
    put(out, "null,\"peak_inclination\":null");
  }
  put(out, ",\"soon\":");
  put_bool(out, facts->now.seconds_left() <= CHANGE_LEAD_SECONDS);
  put(out, "}");
}

// The tables after the one in force, as many as the range holds, with
// every satellite's inclination at each one's start.
void put_coming_json(output_sink& out, const schedule_heading& heading, system_seconds now) {
  std::vector<float> inclinations(heading.satellites().size());
  table_walk coming = coming_tables(now);
  track_table table;
  for (int i = 0; i < COMING_TABLES && coming.next(table); ++i) {
    put(out, i == 0 ? "{\"table\":" : ",{\"table\":");
    put(out, integer_text(table.table).view());
    put(out, ",\"start_gmt\":");
    put_gmt_json(out, table.start);
    put(out, ",\"start_unix_time\":");
    put(out, integer_text(to_unix_seconds(system_seconds{table.start}).count).view());
    put(out, ",\"seconds\":");
    put(out, integer_text(table.seconds).view());
    put(out, ",\"inclinations\":[");
    const table_rows rows = rows_of(heading, table, inclinations);
    for (std::size_t k = 0; k < rows.inclinations.size(); ++k) {
      if (k > 0) put(out, ",");
      put(out, shortest_text(rows.inclinations[k]).view());
    }
    put(out, "]}");
  }
}

}  // namespace

void write_now_json(output_sink& out, const station& st, unix_seconds at,
                    const kernel_clock& clock) {
  const bool inside = in_valid_range(at);
  const system_seconds now = to_system_seconds(at);
  put(out, "{\"time\":\"");
  put(out, format_time(fields_of_reading(at.count), 'T').view());
  put(out, "Z\",\"unix_time\":");
  put(out, integer_text(at.count).view());
  put(out, ",\"in_range\":");
  put_bool(out, inside);
  put(out, ",\"clock\":");
  put_clock_json(out, clock);
  put(out, ",\"station\":");
  if (st.ground != nullptr) {
    put_ground_json(out, st);
  } else {
    put(out, "null");
  }
  put(out, ",\"lead_seconds\":");
  put(out, integer_text(CHANGE_LEAD_SECONDS).view());
  put(out, ",\"table\":");
  if (inside) {
    put_table_json(out, now);
  } else {
    put(out, "null");
  }
  put(out, ",\"satellites\":[");
  // Every satellite's facts of the instant at once, as --at takes them.
  const std::vector<satellite> sats = satellites_of(st);
  std::vector<instant_facts> room(sats.size());
  const schedule_heading heading{sats.front(), now, now, sats};
  const std::span<const instant_facts> all =
      inside ? facts_at(heading, now, room) : std::span<const instant_facts>{};
  for (std::size_t i = 0; i < st.references.size(); ++i) {
    if (i > 0) put(out, ",");
    put_satellite_json(out, st, st.references[i], now, inside ? &all[i] : nullptr);
  }
  put(out, "],\"coming\":[");
  if (inside) put_coming_json(out, heading, now);
  put(out, "]}\n");
}

void write_metrics(output_sink& out, const station& st, unix_seconds now,
                   const kernel_clock& clock) {
  const bool inside = in_valid_range(now);
  const system_seconds at = to_system_seconds(now);
  put_family(out, "sidtrack_inclination_degrees",
             "The satellite's instantaneous inclination, as sidtrack reports it.");
  if (inside) {
    for (const served_reference& r : st.references) {
      put_sample(out, "sidtrack_inclination_degrees", &r,
                 shortest_text(inclination_at(r.sat, at)).view());
    }
  }
  if (inside && st.ground != nullptr) {
    const auto pointings = [&](std::string_view name, std::string_view help, bool azimuth) {
      put_family(out, name, help);
      for (const served_reference& r : st.references) {
        const pointing p = pointing_of(st, r.sat, at);
        put_sample(out, name, &r, fixed_decimals(azimuth ? p.azimuth : p.elevation, 4).view());
      }
    };
    pointings("sidtrack_azimuth_degrees",
              "Where the station points at the satellite: degrees from true north through east.",
              true);
    pointings("sidtrack_elevation_degrees",
              "Where the station points at the satellite: degrees above the horizon (negative "
              "below it).",
              false);
  }
  put_family(out, "sidtrack_inclination_amplitude_degrees",
             "The reference's maximum inclination: the amplitude of the inclination.");
  for (const served_reference& r : st.references) {
    put_sample(out, "sidtrack_inclination_amplitude_degrees", &r,
               shortest_text(r.sat.record.max_inclin).view());
  }
  put_family(out, "sidtrack_reference_age_seconds", "Seconds since the reference's zero crossing.");
  for (const served_reference& r : st.references) {
    put_sample(out, "sidtrack_reference_age_seconds", &r,
               integer_text(at.count - r.sat.crossing_system_time).view());
  }
  put_family(out, "sidtrack_reference_refused",
             "1 when the reference file was last read and refused, and the one before is served.");
  for (const served_reference& r : st.references) {
    put_sample(out, "sidtrack_reference_refused", &r, r.refused.empty() ? "0" : "1");
  }
  if (inside) {
    const track_table table = table_at(at);
    put_family(out, "sidtrack_track_table", "The number of the track table in force.");
    put_sample(out, "sidtrack_track_table", nullptr, integer_text(table.table).view());
    put_family(out, "sidtrack_next_track_table_seconds", "Seconds until the next track table.");
    put_sample(out, "sidtrack_next_track_table_seconds", nullptr,
               integer_text(seconds_left(table, at)).view());
  }
  put_family(out, "sidtrack_clock_in_range",
             "1 when the clock reads an instant that system times count exactly.");
  put_sample(out, "sidtrack_clock_in_range", nullptr, inside ? "1" : "0");
  put_family(out, "sidtrack_clock_synchronised",
             "1 when the kernel's clock is synchronised to a time source, 0 when not; "
             "NaN: clock state unknown (the kernel refused it).");
  put_sample(out, "sidtrack_clock_synchronised", nullptr,
             !clock.known         ? "NaN"
             : clock.synchronised ? "1"
                                  : "0");
  put_family(out, "sidtrack_clock_maximum_error_seconds",
             "The kernel's maximum error of its clock; NaN: clock state unknown.");
  memory_output value;
  if (clock.known) put_microseconds_as_seconds(value.sink(), clock.max_error_us);
  std::string text;
  if (!clock.known || !value.take(text)) text = "NaN";
  put_sample(out, "sidtrack_clock_maximum_error_seconds", nullptr, text);
}

}  // namespace sidtrack
