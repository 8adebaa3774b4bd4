// The formats of sidtrack-schedule as one table: for each, its name on the
// command line, its line in --help and the writers of what it prints. The
// option parser, --help and the dispatch read the table; the completion
// lists the same names, and its test checks them against the program.
// Adding a format is one entry here and one file of writers. sidtrack-serve
// lays out its answers with the same writers.
#ifndef SIDTRACK_FORMATS_FORMATS_HPP
#define SIDTRACK_FORMATS_FORMATS_HPP

#include <cstddef>
#include <iterator>
#include <span>
#include <string_view>

#include "engine/satellite_room.hpp"
#include "formats/writers.hpp"

namespace sidtrack {

// A format prints the span either as rows (a heading, then one row per
// table, which --follow can pace) or as one picture of the whole span.
struct format_entry {
  std::string_view name;  // as --format takes it: exactly, no abbreviation
  schedule_format id;
  // Whether --follow may write its rows as their tables begin: each row
  // stands alone once written, with nothing to close at the end.
  bool streams = false;
  // Rows that write nothing, for a follow's --exec alone: refused by every
  // other mode.
  bool follow_only = false;
  // Its words in --help, after the name (none where empty).
  std::string_view help{};
  // A format of rows: the heading, and each row (`first` marks the one in
  // force at the span's start). Null for a picture.
  void (*heading)(output_sink&, const schedule_heading&) = nullptr;
  void (*row)(output_sink&, const schedule_row&, bool first) = nullptr;
  // The rows of a span for one satellite, all at once: what `row` writes
  // of each table in force from `from` to `until`, in one loop (the zone
  // asked once a stretch of rows). Null: `row` writes them one by one.
  void (*span_rows)(output_sink&, const satellite&, system_seconds from,
                    system_seconds until) = nullptr;
  // With several satellites, a format of rows has either one row of a
  // table for all of them (text), or one record of a table for each (CSV,
  // JSON): the fields that every record of the table shares, made once
  // from its texts, then each record of the satellite's record_name (made
  // once a run by `satellite_name`), those fields and its inclination.
  void (*table_row)(output_sink&, const table_rows&, bool first) = nullptr;
  void (*shared_fields)(record_fields&, const table_texts&) = nullptr;
  void (*satellite_name)(output_sink&, std::string_view name) = nullptr;
  void (*satellite_record)(output_sink&, const record_name&, const record_fields& shared,
                           float inclination) = nullptr;
  // A picture of the whole span, `now` (system seconds) marked where it
  // lies in it. Null for a format of rows.
  void (*picture)(output_sink&, const schedule_heading&, system_seconds now) = nullptr;
  // One instant for --at, from the facts of each of the heading's
  // satellites, in its order; null: --at refuses the format.
  void (*instant)(output_sink&, const schedule_heading&, std::span<const instant_facts>) = nullptr;
  // What it prints, as a refusal by --at or --follow names it ("--at
  // prints no picture"): for a format that one of them refuses.
  std::string_view prints{};
};

// In --help's order, which is also the order the refusals list them in; the
// first is the default, and serves every mode. An entry's place is its id.
// Each entry has rows or a picture, never both nor half of either; only
// rows stream; a format that --at or --follow refuses says what it prints
// (a unit test checks all of this: GCC's sanitised build cannot compare
// the address of a function with nullptr in a constant expression).
inline constexpr format_entry FORMATS[] = {
    {.name = "text",
     .id = schedule_format::text,
     .streams = true,
     .help = "(default)",
     .heading = write_text_heading,
     .row = write_text_row,
     .span_rows = write_text_span_rows,
     .table_row = write_text_table_row,
     .instant = write_text_instant},
    {.name = "csv",
     .id = schedule_format::csv,
     .streams = true,
     .heading = write_csv_heading,
     .row = write_csv_row,
     .span_rows = write_csv_span_rows,
     .shared_fields = write_csv_shared_fields,
     .satellite_name = write_csv_record_name,
     .satellite_record = write_csv_record,
     .instant = write_csv_instant},
    {.name = "json",
     .id = schedule_format::json,
     .streams = true,
     .help = "(JSON Lines)",
     .heading = write_json_heading,
     .row = write_json_row,
     .span_rows = write_json_span_rows,
     .shared_fields = write_json_shared_fields,
     .satellite_name = write_json_record_name,
     .satellite_record = write_json_record,
     .instant = write_json_instant},
    {.name = "svg",
     .id = schedule_format::svg,
     .help = "(a picture of the inclination over the track tables)",
     .picture = write_schedule_svg,
     .prints = "picture"},
    // Rows of nothing, paced all the same, for --exec.
    {.name = "none",
     .id = schedule_format::none,
     .streams = true,
     .follow_only = true,
     .help = "(no rows: for --follow with --exec)",
     .heading = write_no_heading,
     .row = write_no_row,
     .table_row = write_no_table_row},
};

// The program track (--format=track): lines a step apart, laid out by
// format_track.cpp from the station of --station, for which the rows'
// writers stand for a follow's pacing alone. It is no entry of the table
// above, which the lists of formats in --help and in the refusals are made
// from: those name the formats that need no station.
inline constexpr format_entry TRACK_FORMAT = {.name = "track",
                                              .id = schedule_format::track,
                                              .streams = true,
                                              .heading = write_no_heading,
                                              .row = write_no_row,
                                              .table_row = write_no_table_row,
                                              .prints = "program track"};

// The entry of a format.
constexpr const format_entry& format_of(schedule_format id) {
  return id == schedule_format::track ? TRACK_FORMAT : FORMATS[static_cast<std::size_t>(id)];
}

// The entry that --format=NAME names; nullptr for none.
constexpr const format_entry* format_named(std::string_view name) {
  for (const format_entry& f : FORMATS) {
    if (f.name == name) return &f;
  }
  return name == TRACK_FORMAT.name ? &TRACK_FORMAT : nullptr;
}

static_assert(format_named("csv") == &format_of(schedule_format::csv));
static_assert(format_named("track") == &format_of(schedule_format::track));
static_assert(static_cast<std::size_t>(schedule_format::track) == std::size(FORMATS));

// Each satellite's record_name in `format`, made into `room`, for a
// heading's `names`: none for one satellite, whose records name none, nor
// for a format whose records begin with no name.
std::span<const record_name> record_names_of(const format_entry& format,
                                             std::span<const satellite> sats,
                                             satellite_room<record_name>& room);
// The record_name of one name in `format`.
record_name record_name_of(const format_entry& format, std::string_view name);
// The record_name of the heading's satellite `i` in `format`: the
// heading's own, or, where it has none, made into `made`.
inline const record_name& record_name_in(const format_entry& format,
                                         const schedule_heading& heading, std::size_t i,
                                         record_name& made) {
  if (!heading.names.empty()) return heading.names[i];
  made = record_name_of(format, heading.satellites()[i].name());
  return made;
}
// The fields of a table that its records share, as a format's
// shared_fields writes them, zero past them.
record_fields record_fields_of(const format_entry& format, const table_texts& texts);

// The records of one table in a format of rows, each handed to `put` as a
// call that writes it into a sink (so that --follow can send whole
// records): for one satellite its row, as the format has always written
// it; for several one row for all (text) or one record each, in the
// heading's order, from texts made once for the table and the names made
// once a run (the heading's `names`, where it has them). `from_satellite`
// leaves out the records of the satellites before it (a log continued in
// the middle of a table); a row for all is never left out.
template <typename Put>
void put_table_records(const format_entry& format, const schedule_heading& heading,
                       const table_rows& rows, bool first, const Put& put,
                       std::size_t from_satellite = 0) {
  if (rows.inclinations.size() == 1) {
    put([&](output_sink& out) { format.row(out, rows.row(0), first); });
  } else if (format.table_row != nullptr) {
    put([&](output_sink& out) { format.table_row(out, rows, first); });
  } else if (format.shared_fields != nullptr && format.satellite_record != nullptr) {
    const record_fields shared = record_fields_of(format, texts_of(rows));
    const std::span<const satellite> sats = heading.satellites();
    record_name name;  // where the heading has no names
    for (std::size_t i = from_satellite; i < sats.size(); ++i) {
      put([&](output_sink& out) {
        format.satellite_record(out, record_name_in(format, heading, i, name), shared,
                                rows.inclinations[i]);
      });
    }
  }
}

}  // namespace sidtrack

#endif  // SIDTRACK_FORMATS_FORMATS_HPP
