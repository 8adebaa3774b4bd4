// The formats of sidtrack-schedule as one table: for each, its name on the
// command line, its line in --help and the writers of what it prints. The
// option parser, --help and the dispatch read the table; the completion
// lists the same names, and its test checks them against the program.
// Adding a format is one entry here and one file of writers. Internal to
// the schedule front end.
#ifndef SIDTRACK_SCHEDULE_FORMATS_HPP
#define SIDTRACK_SCHEDULE_FORMATS_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "engine/satellite_room.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {

// ---------------------------------------------------------------------------
// The writers of each format, one file each.

// The fields that every record of several satellites' table shares, as a
// format's shared_fields writes them, zero past them, for a copy in
// blocks of 32 bytes: at most 250 bytes or so in JSON.
using record_fields = fixed_text<288>;

// The texts of a table's row that every satellite's record of it shares,
// made once a table, as CSV and JSON write them: the rows, the table's
// number, its start in GMT ("YYYY-MM-DDTHH:MM:SS") and in local time (with
// its offset), its system time and its length.
struct table_texts {
  table_rows rows;
  fixed_text<24> number;
  short_text start_gmt;
  short_text start_local;
  fixed_text<24> system_time;
  fixed_text<24> seconds;
};
table_texts texts_of(const table_rows& rows);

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

// svg.cpp: write_schedule_svg (schedule.hpp), the span as one picture.

// formats.cpp: no rows at all, for a follow that only runs --exec.
void write_no_heading(output_sink& out, const schedule_heading& heading);
void write_no_row(output_sink& out, const schedule_row& row, bool first);
void write_no_table_row(output_sink& out, const table_rows& rows, bool first);

// ---------------------------------------------------------------------------
// The table.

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

static_assert(schedule_request{}.format == FORMATS[0].id, "the first format is the default");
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

// ---------------------------------------------------------------------------
// Pieces that more than one format writes.

// The GMT of an instant in the range: "YYYY-MM-DD<separator>HH:MM:SS".
short_text gmt_text(system_seconds t, char separator);
// The same for an instant that may lie past the range (a table's end).
short_text gmt_text_beyond(int64_t system_time, char separator);
// The local time of an instant with its offset: "<date><sep><time><gap><offset>".
void put_local(output_sink& out, system_seconds t, char separator, std::string_view gap);
// The texts around the six values of a row, as a format writes them:
// each value's CSV separator or JSON name, the quote around the times and
// what ends the row. For the rows' way they are also joined where no value
// parts them (a separator or name, and the quote that opens or closes a
// time), each piece in a block of its own that is copied whole; `fit` is
// false where a piece is longer than its block, and the rows then go the
// plain way. Made once by the compiler for each format's constant texts.
struct row_texts {
  static constexpr std::size_t BLOCK = 32;
  std::string_view before[6];
  std::string_view quote;
  std::string_view after;
  char pieces[7][BLOCK] = {};
  std::size_t sizes[7] = {};
  bool fit = true;
};
constexpr row_texts row_texts_of(const std::string_view (&before)[6], std::string_view quote,
                                 std::string_view after) {
  row_texts t{{before[0], before[1], before[2], before[3], before[4], before[5]}, quote, after};
  const std::string_view parts[7][4] = {{before[0]},
                                        {before[1], quote},
                                        {"Z", quote, before[2], quote},
                                        {quote, before[3]},
                                        {before[4]},
                                        {before[5]},
                                        {after}};
  for (int i = 0; i < 7; ++i) {
    for (const std::string_view p : parts[i]) {
      if (p.size() > row_texts::BLOCK - t.sizes[i]) {
        t.fit = false;
        return t;
      }
      for (const char c : p) t.pieces[i][t.sizes[i]++] = c;
    }
  }
  return t;
}
// Writes what `write` writes, at most 512 bytes, straight into the sink's
// buffer where it has room, else through a buffer of its own.
// (`write` is called from one place, so that the compiler can take it in.)
template <typename Write>
void put_written(output_sink& out, const Write& write) {
  constexpr std::size_t MOST = 512;
  char text[MOST];
  char* const direct = room(out, MOST);
  char* const end = write(direct != nullptr ? direct : text);
  if (direct != nullptr) {
    wrote(out, end);
  } else {
    put(out, {text, static_cast<std::size_t>(end - text)});
  }
}

// A text copied in blocks of 32 bytes, the last one whole: its room a
// multiple of 32, zero past the text. Writes up to 31 bytes past it.
template <std::size_t N>
char* copy_in_blocks(char* at, const fixed_text<N>& t) {
  static_assert(N % 32 == 0);
  for (std::size_t i = 0; i < t.size; i += 32) std::memcpy(at + i, t.text + i, 32);
  return at + t.size;
}

// A record of several satellites: its record_name, the fields that its
// table's records share, the inclination in its shortest text and `end`
// (at most 2 bytes), in one write.
inline void put_record(output_sink& out, const record_name& name, const record_fields& shared,
                       float inclination, std::string_view end) {
  static_assert(sizeof name.text + sizeof shared.text + MOST_SHORTEST_BYTES + 2 <= 512,
                "within put_written's 512 bytes");
  put_written(out, [&](char* at) {
    at = copy_in_blocks(at, name);
    at = copy_in_blocks(at, shared);
    at = write_shortest(at, inclination);
    for (const char c : end.substr(0, 2)) *at++ = c;
    return at;
  });
}

// The rows' way to a row's times, written straight into a buffer, each
// keeping what the next row can take again (the day's date, the system
// time's first digits), each thread its own. It serves a start in the
// valid range whose local time is the GMT time plus the offset in force
// (row_way_offset says so and gives the offset); any other start goes
// through gmt_text and put_local. The texts are those of gmt_text, of
// put_local with `gap` (at most 8 bytes), and of integer_text; the most
// bytes each writes: 19, 19 + 8 + 9 (and up to 16 from the offset's
// start, where its text is copied as a block), 10.
bool row_way_offset(system_seconds start, int32_t& offset);
char* write_row_gmt(char* at, system_seconds start, char separator);
char* write_row_local(char* at, system_seconds start, int32_t offset, char separator,
                      std::string_view gap);
char* write_row_system_time(char* at, system_seconds start);

// The six values of a row, each after its text, and the row's end, the
// plain way: for any row (row_way.hpp's put_row takes the rows' way where
// it can).
void put_row_values(output_sink& out, const schedule_row& row, const row_texts& texts);
// The nine values of --at, each after its CSV separator or JSON name, the
// texts in `quote`.
void put_instant_values(output_sink& out, const instant_report& report,
                        const std::string_view (&before)[9], std::string_view quote);
// The reference's age at --at's instant, each value after its CSV
// separator or JSON name: the whole days, and the model's amplitude as the
// float nearest it, in its shortest text.
void put_age_values(output_sink& out, const reference_age& age,
                    const std::string_view (&before)[2]);
// The first five values of a row, shared by every satellite's record of
// its table, each after its CSV separator or JSON name, the texts in
// `quote`, then `after`, added to `fields`.
void put_shared_values(record_fields& fields, const table_texts& texts,
                       const std::string_view (&before)[5], std::string_view quote,
                       std::string_view after);

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_FORMATS_HPP
