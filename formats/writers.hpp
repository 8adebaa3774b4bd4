// The writers of each format, one file each. Internal to the formats: what the
// table of formats.hpp points at, and what the server and the station's
// formats write pieces of their answers with.
#ifndef SIDTRACK_FORMATS_WRITERS_HPP
#define SIDTRACK_FORMATS_WRITERS_HPP

#include <cstddef>
#include <span>
#include <string_view>

#include "formats/pieces.hpp"

namespace sidtrack {

// format_text.cpp: aligned columns for people.
// A name as text for people: every terminal control and every byte that is
// not valid UTF-8 shown as '?'.
void put_safe_text(output_sink& out, std::string_view bytes);
// A name as put_safe_text shows it, cut to `columns` and padded to them
// on the left (`right`) or on the right.
void put_name_in(output_sink& out, std::string_view bytes, std::size_t columns, bool right);
// The columns of a row before its inclinations.
void write_text_table_columns(output_sink& out, const track_table& table, bool first);
void write_text_heading(output_sink& out, const schedule_heading& heading);
void write_text_row(output_sink& out, const schedule_row& row, bool first);
void write_text_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                          system_seconds until);
void write_text_table_row(output_sink& out, const table_rows& rows, bool first);
void write_text_instant(output_sink& out, const schedule_heading& heading,
                        std::span<const instant_facts> facts);

// format_csv.cpp: RFC 4180, a header record and one record per row.
// A satellite's name as a field: in quotes, with its quotes doubled, where
// it holds a quote or a comma; every control character and every byte that
// is not part of valid UTF-8 as U+FFFD, so that a reader of UTF-8 takes
// any name and none acts on a terminal.
void put_csv_name(output_sink& out, std::string_view bytes);
// The name as put_csv_name writes it: how a record of several satellites
// begins.
void write_csv_record_name(output_sink& out, std::string_view name);
void write_csv_heading(output_sink& out, const schedule_heading& heading);
void write_csv_row(output_sink& out, const schedule_row& row, bool first);
void write_csv_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                         system_seconds until);
void write_csv_shared_fields(record_fields& fields, const table_texts& texts);
void write_csv_record(output_sink& out, const record_name& name, const record_fields& shared,
                      float inclination);
void write_csv_instant(output_sink& out, const schedule_heading& heading,
                       std::span<const instant_facts> facts);

// format_json.cpp: JSON Lines, an object for the heading and one per row.
// `{"satellite":...,"reference":{...}`, the object left open.
void put_json_reference(output_sink& out, const satellite& sat);
// `{"satellite":` and the name as a JSON string: how a record of several
// satellites begins.
void write_json_record_name(output_sink& out, std::string_view name);
void write_json_heading(output_sink& out, const schedule_heading& heading);
void write_json_row(output_sink& out, const schedule_row& row, bool first);
void write_json_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                          system_seconds until);
void write_json_shared_fields(record_fields& fields, const table_texts& texts);
void write_json_record(output_sink& out, const record_name& name, const record_fields& shared,
                       float inclination);
void write_json_instant(output_sink& out, const schedule_heading& heading,
                        std::span<const instant_facts> facts);

// svg.cpp: the whole span as one SVG 1.1 picture: the inclination curve (sampled a
// minute or a column apart, whichever is finer, by the same tracking call
// as the rows; for long spans the least and greatest value of each column),
// the track tables as alternating bands (one shaded area where they would
// be narrower than two pixels), a local time axis, an inclination axis with
// a zero line, the span's start and, where it lies in the span, `now`
// (system seconds). Its size is bounded whatever the span.
void write_schedule_svg(output_sink& out, const schedule_heading& heading, system_seconds now);

// formats.cpp: no rows at all, for a follow that only runs --exec.
void write_no_heading(output_sink& out, const schedule_heading& heading);
void write_no_row(output_sink& out, const schedule_row& row, bool first);
void write_no_table_row(output_sink& out, const table_rows& rows, bool first);

// The heading and a row of a format of rows (text, CSV, JSON: not the
// picture), by the table. `first` marks the row in force at the span's
// start.
void write_schedule_heading(output_sink& out, schedule_format format,
                            const schedule_heading& heading);
void write_schedule_row(output_sink& out, schedule_format format, const schedule_row& row,
                        bool first);

}  // namespace sidtrack

#endif  // SIDTRACK_FORMATS_WRITERS_HPP
