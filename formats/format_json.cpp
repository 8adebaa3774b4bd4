// The JSON Lines format of sidtrack-schedule: an object that names the
// satellite, the reference and the span, then one object per row; for --at
// one object with the satellite, the reference and the instant's values.
// With several satellites the first object lists them, each with its
// reference, and every row and instant is an object of its own for each
// satellite, its name first.
#include "formats/formats.hpp"
#include "formats/row_way.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {

// Writes the satellite and its reference but leaves the outer object open, so that a caller can
// add more keys. Each caller must close it: the heading does so after each list entry or after the
// span, and write_json_instant after the ages.
void put_json_reference(output_sink& out, const satellite& sat) {
  const crossing_data& c = sat.record;
  put(out, "{\"satellite\":");
  put_json_string(out, c.stored_sat_name_str);
  const struct {
    std::string_view name;
    int32_t value;
  } fields[] = {
      {"{\"month\":", c.crossing_month},   {",\"day\":", c.crossing_day},
      {",\"year\":", c.crossing_year},     {",\"hour\":", c.crossing_hour},
      {",\"minute\":", c.crossing_minute}, {",\"second\":", c.crossing_second},
      {",\"node\":", c.up_or_down},
  };
  put(out, ",\"reference\":");
  for (const auto& f : fields) {
    put(out, f.name);
    put(out, integer_text(f.value).view());
  }
  put(out, ",\"max_inclination\":");
  put(out, shortest_text(c.max_inclin).view());
  put(out, ",\"system_time\":");
  put(out, integer_text(sat.crossing_system_time).view());
  put(out, "}");
}

// One satellite's keys stand directly in the heading's object. Several go into an array of closed
// objects, and from and until then follow in the object around it.
void write_json_heading(output_sink& out, const schedule_heading& h) {
  const std::span<const satellite> sats = h.satellites();
  if (sats.size() == 1) {
    put_json_reference(out, h.sat);
  } else {
    put(out, "{\"satellites\":[");
    for (std::size_t i = 0; i < sats.size(); ++i) {
      if (i > 0) put(out, ",");
      put_json_reference(out, sats[i]);
      put(out, "}");
    }
    put(out, "]");
  }
  put(out, ",\"from\":\"");
  // The 'T' between date and time and the Z put after it give the form 2024-05-01T00:00:00Z.
  put(out, gmt_text(h.from, 'T').view());
  put(out, "Z\",\"until\":\"");
  put(out, gmt_text(h.until, 'T').view());
  put(out, "Z\"}\n");
}

namespace {
// The first text opens the object and so has no comma. The last closes it and ends the line, and
// put_pointing_record looks for exactly that ending when it adds a station's fields.
constexpr row_texts ROW_TEXTS =
    row_texts_of({"{\"table\":", ",\"start_gmt\":", ",\"start_local\":", ",\"system_time\":",
                  ",\"seconds\":", ",\"inclination\":"},
                 "\"", "}\n");
}  // namespace

void write_json_row(output_sink& out, const schedule_row& row, bool /*first*/) {
  put_row<ROW_TEXTS>(out, row);
}

void write_json_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                          system_seconds until) {
  put_format_span_rows<ROW_TEXTS, write_json_row>(out, sat, from, until);
}

// These keys begin with a comma because write_json_record_name has already opened the object. The
// last text is the inclination's key, left waiting for the number that write_json_record supplies.
void write_json_shared_fields(record_fields& fields, const table_texts& texts) {
  static constexpr std::string_view BEFORE[5] = {
      ",\"table\":", ",\"start_gmt\":", ",\"start_local\":", ",\"system_time\":", ",\"seconds\":"};
  put_shared_values(fields, texts, BEFORE, "\"", ",\"inclination\":");
}

// Leaves the object open; the ending given in write_json_record closes it.
void write_json_record_name(output_sink& out, std::string_view name) {
  put(out, "{\"satellite\":");
  put_json_string(out, name);
}

void write_json_record(output_sink& out, const record_name& name, const record_fields& shared,
                       float inclination) {
  put_record(out, name, shared, inclination, "}\n");
}

void write_json_instant(output_sink& out, const schedule_heading& heading,
                        std::span<const instant_facts> facts) {
  static constexpr std::string_view BEFORE[9] = {
      ",\"at_gmt\":",        ",\"at_local\":",     ",\"system_time\":",
      ",\"sidereal_time\":", ",\"table\":",        ",\"table_start_gmt\":",
      ",\"table_end_gmt\":", ",\"seconds_left\":", ",\"inclination\":"};
  static constexpr std::string_view AGE_BEFORE[2] = {",\"reference_age_days\":", ",\"amplitude\":"};
  // Each satellite gets a whole object on its own line, with the instant's values repeated in it.
  // facts[i] must belong to satellites()[i].
  for (std::size_t i = 0; i < facts.size(); ++i) {
    put_json_reference(out, heading.satellites()[i]);
    put_instant_values(out, facts[i].now, BEFORE, "\"");
    put_age_values(out, facts[i].age, AGE_BEFORE);
    put(out, "}\n");
  }
}

}  // namespace sidtrack
