// The CSV format of sidtrack-schedule (RFC 4180): a header record, then one
// record per row; for --at a header and one record. CRLF ends every
// record. With several satellites each record begins with the satellite's
// name, the only field that may need quotes; one satellite's records have
// no such field.
#include "formats/formats.hpp"
#include "formats/row_way.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {
namespace {

// The six names stand in the order in which put_row fills ROW_TEXTS. The line end is left out, so
// a heading can put "satellite," before them.
constexpr std::string_view ROW_NAMES =
    "table,start_gmt,start_local,system_time,seconds,inclination";
// Nine names for what put_instant_values writes, then two for put_age_values. The order must match
// those calls in write_csv_instant.
constexpr std::string_view INSTANT_NAMES =
    "at_gmt,at_local,system_time,sidereal_time,table,table_start_gmt,table_end_gmt,"
    "seconds_left,inclination,reference_age_days,amplitude";

}  // namespace

// The bytes are scanned first because the opening quote must go out before any of the name. A
// quote inside is doubled, so a"b,c becomes "a""b,c". A control character becomes U+FFFD and does
// not itself call for quotes.
void put_csv_name(output_sink& out, std::string_view bytes) {
  bool quoted = false;
  for (const char c : bytes) quoted = quoted || c == '"' || c == ',';
  if (quoted) put(out, "\"");
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    if (is_control(code_point)) {
      put(out, "\xef\xbf\xbd");
    } else {
      put(out, code_point == '"' ? std::string_view("\"\"") : piece);
    }
  });
  if (quoted) put(out, "\"");
}

// The CRLF must stay last: write_pointing_heading takes it off to add its own columns, and leaves
// them out if it is not there.
void write_csv_heading(output_sink& out, const schedule_heading& heading) {
  if (heading.satellites().size() > 1) put(out, "satellite,");
  put(out, ROW_NAMES);
  put(out, "\r\n");
}

namespace {
constexpr row_texts ROW_TEXTS = row_texts_of({"", ",", ",", ",", ",", ","}, "", "\r\n");
}  // namespace

void write_csv_row(output_sink& out, const schedule_row& row, bool /*first*/) {
  put_row<ROW_TEXTS>(out, row);
}

void write_csv_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                         system_seconds until) {
  put_format_span_rows<ROW_TEXTS, write_csv_row>(out, sat, from, until);
}

// The first text is a comma because the satellite's name comes before these fields. The closing
// comma leads up to the inclination, which differs by satellite and is written by
// write_csv_record.
void write_csv_shared_fields(record_fields& fields, const table_texts& texts) {
  static constexpr std::string_view BEFORE[5] = {",", ",", ",", ",", ","};
  put_shared_values(fields, texts, BEFORE, "", ",");
}

void write_csv_record_name(output_sink& out, std::string_view name) { put_csv_name(out, name); }

void write_csv_record(output_sink& out, const record_name& name, const record_fields& shared,
                      float inclination) {
  put_record(out, name, shared, inclination, "\r\n");
}

void write_csv_instant(output_sink& out, const schedule_heading& heading,
                       std::span<const instant_facts> facts) {
  static constexpr std::string_view BEFORE[9] = {"", ",", ",", ",", ",", ",", ",", ",", ","};
  static constexpr std::string_view AGE_BEFORE[2] = {",", ","};
  const bool several = facts.size() > 1;
  if (several) put(out, "satellite,");
  put(out, INSTANT_NAMES);
  put(out, "\r\n");
  // Facts and satellites are paired by index, so both must be in the same order.
  for (std::size_t i = 0; i < facts.size(); ++i) {
    if (several) {
      put_csv_name(out, heading.satellites()[i].name());
      put(out, ",");
    }
    // The first text is empty: this field either opens the record or follows the comma already put
    // after the name.
    put_instant_values(out, facts[i].now, BEFORE, "");
    put_age_values(out, facts[i].age, AGE_BEFORE);
    put(out, "\r\n");
  }
}

}  // namespace sidtrack
