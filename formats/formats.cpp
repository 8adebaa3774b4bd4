// What the formats of sidtrack-schedule share: the short texts of numbers,
// times and offsets, the reference crossing for people, the instant's
// values, and the rows written through the format table.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "formats/formats.hpp"
#include "formats/row_way.hpp"

namespace sidtrack {
namespace {

using namespace row_way_detail;

// Fills the field from its last digit back to its first, so a short value gets leading zeros: 7 in
// width 2 becomes "07". Only the lowest `width` digits are kept, and the value must not be
// negative. The size moves on once at the end, because the loop places each digit relative to the
// old size.
void put_digits(short_text& t, int32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    t.text[t.size + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  t.size += static_cast<std::size_t>(width);
}

void put_char(short_text& t, char c) { t.text[t.size++] = c; }

// Both ends count as inside, so an offset of exactly 86400 still passes the checks below.
constexpr bool in(int32_t value, int32_t least, int32_t most) {
  return value >= least && value <= most;
}

// The fields of a time as the calendar gives them: every one two digits,
// the year four.
constexpr bool two_digit_fields(const gmt_time& t) {
  // The answer picks the path in format_time: fields that pass go through write_time, the others
  // are laid out by put_digits one at a time.
  return in(t.year, 0, 9999) && in(t.month, 0, 99) && in(t.day, 0, 99) && in(t.hour, 0, 99) &&
         in(t.minute, 0, 99) && in(t.second, 0, 99);
}

// "HH:MM:SS", 8 bytes, of calendar fields.
char* write_clock(char* at, int32_t hour, int32_t minute, int32_t second) {
  at = write_two_digits(at, hour);
  *at++ = ':';
  at = write_two_digits(at, minute);
  *at++ = ':';
  return write_two_digits(at, second);
}

// "YYYY-MM-DD<separator>HH:MM:SS", 19 bytes.
char* write_time(char* at, const gmt_time& t, char separator) {
  at = write_date(at, t);
  *at++ = separator;
  return write_clock(at, t.hour, t.minute, t.second);
}

// The readings that rows write by the million, 1970 to 9999: Unix seconds
// of a GMT time, or of a local time counted as if it were GMT.
constexpr bool row_reading(int64_t reading) { return reading >= 0 && reading < 253402300800; }

// The days of the GMT and of the local times last written, the system
// time's first digits and the offset's text, for rows written one by one.
thread_local day_text gmt_day, local_day;
thread_local system_time_text start_text;
thread_local offset_text local_offset;

}  // namespace

short_text format_time(const gmt_time& time, char separator) {
  short_text t;
  // Both branches give the same layout of 19 characters. The writers behind write_time put fields
  // down as pairs of digits, so they are used only once every field is known to fit its width.
  if (two_digit_fields(time)) {
    t.size = static_cast<std::size_t>(write_time(t.text, time, separator) - t.text);
    return t;
  }
  put_digits(t, time.year, 4);
  put_char(t, '-');
  put_digits(t, time.month, 2);
  put_char(t, '-');
  put_digits(t, time.day, 2);
  put_char(t, separator);
  put_digits(t, time.hour, 2);
  put_char(t, ':');
  put_digits(t, time.minute, 2);
  put_char(t, ':');
  put_digits(t, time.second, 2);
  return t;
}

// 19800 gives "+05:30" and -12600 gives "-03:30". Offsets of up to a day either way go through
// write_offset; larger ones are built here in the same form.
short_text format_offset(int32_t seconds) {
  short_text t;
  if (in(seconds, -86400, 86400)) {
    t.size = static_cast<std::size_t>(write_offset(t.text, seconds) - t.text);
    return t;
  }
  put_char(t, seconds < 0 ? '-' : '+');
  // The sign is already written, so the divisions and remainders below work on a magnitude and
  // never yield negative digits. 90061 comes out as 25, 1 and 1, that is "+25:01:01".
  const int32_t magnitude = seconds < 0 ? -seconds : seconds;
  put_digits(t, magnitude / 3600, 2);
  put_char(t, ':');
  put_digits(t, magnitude / 60 % 60, 2);
  if (magnitude % 60 != 0) {
    put_char(t, ':');
    put_digits(t, magnitude % 60, 2);
  }
  return t;
}

// An instant outside the valid range is not refused: it is clamped, and the text shows the nearest
// end, where the upper end is one second past the last valid time. The day's text is shared
// through gmt_day with write_row_gmt on the same thread.
short_text gmt_text(system_seconds t, char separator) {
  const int64_t reading =
      to_unix_seconds({std::clamp<int64_t>(t.count, 0, LAST_VALID_SYSTEM_TIME.count + 1)}).count;
  short_text text;
  text.size =
      static_cast<std::size_t>(write_reading(text.text, reading, separator, gmt_day) - text.text);
  return text;
}

// Nothing is clamped here, which is the difference from gmt_text: the instant goes through the
// calendar fields and format_time, and leaves gmt_day alone.
short_text gmt_text_beyond(int64_t system_time, char separator) {
  return format_time(fields_of_reading(to_unix_seconds(system_seconds{system_time}).count),
                     separator);
}

void put_local(output_sink& out, system_seconds t, char separator, std::string_view gap) {
  const unix_seconds instant = to_unix_seconds(t);
  int32_t offset = 0;
  // The order matters: plain_offset_at sets `offset`, and the tests after it read it. The limit on
  // `gap` keeps to what the short way allows, 19 bytes of time, 8 of gap and 9 of offset, well
  // within put_written's 512.
  if (plain_offset_at(instant, offset) && row_reading(instant.count + offset) &&
      in(offset, -86400, 86400) && gap.size() <= 8) {
    put_written(out, [&](char* at) {
      at = write_reading(at, instant.count + offset, separator, local_day);
      at = write_text(at, gap);
      return write_offset(at, offset);
    });
    return;
  }
  // Whatever the short way does not serve is looked up in full, with the fields and the offset
  // taken from the same local_time so that they agree.
  const local_time local = local_time_at(instant);
  put(out, format_time(local.fields, separator).view());
  put(out, gap);
  put(out, format_offset(local.offset).view());
}

void put_crossing(output_sink& out, const schedule_heading& h) {
  const crossing_data& c = h.sat.record;
  put(out, c.up_or_down == 0 ? "ascending node " : "descending node ");
  // A negative system time marks a crossing that counts no instant. The record's own fields are
  // then printed in the order month, day, year, without leading zeros, so that March 5 begins
  // "3/5/".
  if (h.sat.crossing_system_time >= 0) {
    put(out, gmt_text(system_seconds{h.sat.crossing_system_time}, ' ').view());
    put(out, " GMT");
  } else {
    const int32_t fields[] = {c.crossing_month, c.crossing_day,    c.crossing_year,
                              c.crossing_hour,  c.crossing_minute, c.crossing_second};
    // Each entry follows the field of the same place in `fields`, so the two arrays must keep the
    // same order and length.
    const char* after[] = {"/", "/", " ", ":", ":", " GMT as recorded"};
    for (int i = 0; i < 6; ++i) {
      put(out, integer_text(fields[i]).view());
      put(out, after[i]);
    }
  }
}

// The sign is set aside first so that it does not count as a digit in the grouping.
short_text grouped_count(int64_t count) {
  const auto digits = integer_text(count < 0 ? -count : count);
  short_text t;
  if (count < 0) t.append('-');
  const std::string_view d = digits.view();
  for (std::size_t i = 0; i < d.size(); ++i) {
    // A comma goes where a multiple of three digits is left. In 12336 that is at i = 2, with 5 - 2
    // = 3 digits to come, giving "12,336"; the test on i keeps 400 from starting with a comma.
    if (i > 0 && (d.size() - i) % 3 == 0) t.append(',');
    t.append(d[i]);
  }
  return t;
}

void put_reference_age(output_sink& out, const reference_age& first, const reference_age& last) {
  const short_text days[] = {grouped_count(first.days), grouped_count(last.days)};
  const fixed_text<48> amplitudes[] = {two_decimals(static_cast<float>(first.amplitude)),
                                       two_decimals(static_cast<float>(last.amplitude))};
  const auto put_ends = [&](const auto& ends) {
    put(out, ends[0].view());
    // The texts are compared, not the values: amplitudes of 32.921 and 32.924 both read "32.92"
    // and are printed once.
    if (ends[1].view() != ends[0].view()) {
      put(out, " to ");
      put(out, ends[1].view());
    }
  };
  put_ends(days);
  // The singular needs both ends to be the same single day, before or after the reference. A span
  // from 0 to 1 takes "days", and so does 0 alone.
  const bool one = first.days == last.days && (first.days == 1 || first.days == -1);
  put(out, one ? " day, the model's amplitude " : " days, the model's amplitude ");
  put_ends(amplitudes);
}

void put_age_values(output_sink& out, const reference_age& age,
                    const std::string_view (&before)[2]) {
  put(out, before[0]);
  // No thousands separator here, unlike put_reference_age: a comma would split the value in CSV
  // and break a number in JSON.
  put(out, integer_text(age.days).view());
  put(out, before[1]);
  put(out, shortest_text(static_cast<float>(age.amplitude)).view());
}

namespace {

// A GMT time as CSV and JSON write it: the text, "Z", in `quote`.
void put_gmt(output_sink& out, const short_text& text, std::string_view quote) {
  put(out, quote);
  put(out, text.view());
  put(out, "Z");
  put(out, quote);
}

// A local time with its offset, in `quote`.
void put_local_quoted(output_sink& out, system_seconds t, std::string_view quote) {
  put(out, quote);
  // With 'T' and an empty gap the offset follows the seconds directly, as in
  // "2026-01-01T12:00:00+02:00".
  put_local(out, t, 'T', "");
  put(out, quote);
}

}  // namespace

// The range is tested before the zone is asked, so on false `offset` may not have been set and
// must not be used. Apart from that range and the gap, the conditions are those of put_local's
// short way, so both accept the same offsets.
bool row_way_offset(system_seconds start, int32_t& offset) {
  const unix_seconds instant = to_unix_seconds(start);
  return start.count >= 0 && start.count <= LAST_VALID_SYSTEM_TIME.count &&
         plain_offset_at(instant, offset) && row_reading(instant.count + offset) &&
         in(offset, -86400, 86400);
}

// Unlike gmt_text this does not clamp, so call it only for a start that row_way_offset has
// accepted.
char* write_row_gmt(char* at, system_seconds start, char separator) {
  return write_reading(at, to_unix_seconds(start).count, separator, gmt_day);
}

// `offset` must be the one row_way_offset gave for this same start; it is not checked again.
char* write_row_local(char* at, system_seconds start, int32_t offset, char separator,
                      std::string_view gap) {
  // The local date can differ from the GMT one: 23:30 GMT at +3600 is 00:30 on the next day. Hence
  // local_day is kept apart from gmt_day, and neither displaces the other within a row.
  at = write_reading(at, to_unix_seconds(start).count + offset, separator, local_day);
  at = write_text(at, gap);
  return write_row_offset(at, offset, local_offset);
}

char* write_row_system_time(char* at, system_seconds start) {
  return write_system_time(at, start.count, start_text);
}

// The values go out in the order in which row_texts_of joins its pieces: number, GMT, local time,
// system time, length, inclination. A change of order here has to be made there too, or the two
// ways would print different rows.
void put_row_values(output_sink& out, const schedule_row& row, const row_texts& texts) {
  const std::string_view(&before)[6] = texts.before;
  const std::string_view quote = texts.quote;
  const system_seconds start{row.table.start};
  put(out, before[0]);
  put(out, integer_text(row.table.table).view());
  put(out, before[1]);
  put_gmt(out, gmt_text(start, 'T'), quote);
  put(out, before[2]);
  put_local_quoted(out, start, quote);
  put(out, before[3]);
  put(out, integer_text(row.table.start).view());
  put(out, before[4]);
  put(out, integer_text(row.table.seconds).view());
  put(out, before[5]);
  put(out, shortest_text(row.inclination).view());
  put(out, texts.after);
}

void put_instant_values(output_sink& out, const instant_report& r,
                        const std::string_view (&before)[9], std::string_view quote) {
  put(out, before[0]);
  put_gmt(out, gmt_text(r.at, 'T'), quote);
  put(out, before[1]);
  put_local_quoted(out, r.at, quote);
  put(out, before[2]);
  put(out, integer_text(r.at.count).view());
  put(out, before[3]);
  put(out, integer_text(r.sidereal_time).view());
  put(out, before[4]);
  put(out, integer_text(r.table.table).view());
  put(out, before[5]);
  put_gmt(out, gmt_text(system_seconds{r.table.start}, 'T'), quote);
  put(out, before[6]);
  // A table's end may lie past the valid range, where gmt_text would clamp it and show a wrong
  // end.
  put_gmt(out, gmt_text_beyond(r.table_end(), 'T'), quote);
  put(out, before[7]);
  put(out, integer_text(r.seconds_left()).view());
  put(out, before[8]);
  put(out, shortest_text(r.inclination).view());
}

// These stand in the format table instead of null pointers, since put_table_records calls `row`
// without a test. A `table_row` that writes nothing also gives several satellites one call of
// `put` for each table, which a follow can pace.
void write_no_heading(output_sink& /*out*/, const schedule_heading& /*heading*/) {}
void write_no_row(output_sink& /*out*/, const schedule_row& /*row*/, bool /*first*/) {}
void write_no_table_row(output_sink& /*out*/, const table_rows& /*rows*/, bool /*first*/) {}

table_texts texts_of(const table_rows& rows) {
  const system_seconds start{rows.table.start};
  // The two empty members are start_local and system_time, filled below by whichever way serves
  // the start.
  table_texts t{rows, integer_text(rows.table.table),  gmt_text(start, 'T'), {},
                {},   integer_text(rows.table.seconds)};
  // The rows' way, as a row by itself takes it, where it serves the start
  // (within the texts' 48 and 24 bytes: 19 + 16 and 12 at most).
  if (int32_t offset = 0; row_way_offset(start, offset)) {
    char* const local = t.start_local.text;
    // The row writers fill the raw array and know nothing of its size, so it is set from the
    // pointer they return.
    t.start_local.size =
        static_cast<std::size_t>(write_row_local(local, start, offset, 'T', "") - local);
    char* const system_time = t.system_time.text;
    t.system_time.size =
        static_cast<std::size_t>(write_row_system_time(system_time, start) - system_time);
    return t;
  }
  t.system_time = integer_text(rows.table.start);
  const local_time local = local_time_at(to_unix_seconds(start));
  t.start_local = format_time(local.fields, 'T');
  // The offset is joined on with no gap, matching what write_row_local produces above.
  t.start_local.append(format_offset(local.offset).view());
  return t;
}

// The longest record_name: `{"satellite":` and a name of 19 bytes, each
// written as \ufffd, in quotes.
static_assert(13 + 2 + 6 * (sizeof(crossing_data{}.stored_sat_name_str) - 1) <=
              sizeof(record_name{}.text));

// The format must have a `satellite_name`: the pointer is called without a test. The bytes are
// copied out of the sink before it goes out of scope.
record_name record_name_of(const format_entry& format, std::string_view name) {
  output_sink made;  // no descriptor: the name's text, 129 bytes at most
  format.satellite_name(made, name);
  record_name text{};
  text.append({made.buffer, made.size});
  return text;
}

// Calls `shared_fields` untested; put_table_records checks the pointer before it comes here.
record_fields record_fields_of(const format_entry& format, const table_texts& texts) {
  record_fields fields{};
  format.shared_fields(fields, texts);
  return fields;
}

// The span points into `room`, so it holds only as long as the room keeps these entries. Where it
// is empty, record_name_in makes a name on demand.
std::span<const record_name> record_names_of(const format_entry& format,
                                             std::span<const satellite> sats,
                                             satellite_room<record_name>& room) {
  if (sats.size() < 2 || format.satellite_name == nullptr) return {};
  const std::span<record_name> names = room.make(sats.size());
  output_sink made;  // no descriptor: one name's text at a time
  for (std::size_t i = 0; i < sats.size(); ++i) {
    // Starts the buffer over for each satellite; otherwise the second record name would begin with
    // the first one's text.
    made.size = 0;
    format.satellite_name(made, sats[i].name());
    names[i].append({made.buffer, made.size});
  }
  return names;
}

void put_shared_values(record_fields& fields, const table_texts& texts,
                       const std::string_view (&before)[5], std::string_view quote,
                       std::string_view after) {
  // Within the room: six texts of a separator or a name, at most 16 bytes
  // each, the values (24 + 48 + 48 + 24 + 24 bytes at most), "Z" and the
  // quotes.
  static_assert(6 * 16 + 24 + 48 + 48 + 24 + 24 + 1 + 4 <= sizeof fields.text);
  // The "Z" stands inside the quotes of the GMT time, while the local time carries its own offset.
  // The inclination is absent because it differs between satellites: put_record writes it after
  // these fields, so `after` has to lead up to it.
  for (const std::string_view piece :
       {before[0], texts.number.view(), before[1], quote, texts.start_gmt.view(),
        std::string_view("Z"), quote, before[2], quote, texts.start_local.view(), quote, before[3],
        texts.system_time.view(), before[4], texts.seconds.view(), after}) {
    fields.append(piece);
  }
}

void write_schedule_heading(output_sink& out, schedule_format format,
                            const schedule_heading& heading) {
  // A picture has a null `heading` and a null `row`, so this function and write_schedule_row are
  // for formats of rows only.
  format_of(format).heading(out, heading);
}

void write_schedule_row(output_sink& out, schedule_format format, const schedule_row& row,
                        bool first) {
  format_of(format).row(out, row, first);
}

}  // namespace sidtrack
