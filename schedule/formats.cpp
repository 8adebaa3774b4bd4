// What the formats of sidtrack-schedule share: the short texts of numbers,
// times and offsets, the reference crossing for people, the instant's
// values, and the rows written through the format table.
#include <charconv>

#include "schedule/formats.hpp"

namespace sidtrack {
namespace {

// Fills `width` places from the last one back, so short values get leading zeros: 7 in width 2
// writes '7', then '0', giving "07". Digits beyond the width are dropped. `value` must not be
// negative, as its remainders would fall below '0', and the caller sees to it that the text has
// room.
void put_digits(short_text& t, int32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    t.text[t.size + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  // Moved only now, since the loop counts its places from the old end.
  t.size += static_cast<std::size_t>(width);
}

void put_char(short_text& t, char c) { t.text[t.size++] = c; }

}  // namespace

short_text format_time(const gmt_time& time, char separator) {
  short_text t;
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

// The sign is written first and the digits come from the magnitude, because put_digits takes no
// negative value. -12600 gives "-03:30": 12600 / 3600 is 3, and 210 minutes % 60 is 30. Zero gives
// "+00:00".
short_text format_offset(int32_t seconds) {
  short_text t;
  put_char(t, seconds < 0 ? '-' : '+');
  const int32_t magnitude = seconds < 0 ? -seconds : seconds;  // a day at most
  put_digits(t, magnitude / 3600, 2);
  put_char(t, ':');
  put_digits(t, magnitude / 60 % 60, 2);
  // Seconds appear only when the offset has some: 3208 gives "+00:53:28", while 3600 stays
  // "+01:00".
  if (magnitude % 60 != 0) {
    put_char(t, ':');
    put_digits(t, magnitude % 60, 2);
  }
  return t;
}

short_text gmt_text(system_seconds t, char separator) {
  return format_time(gmt_from_system_time(t.count), separator);
}

// For a table's end, which the callers compute as start plus length in 64 bits; it goes through
// Unix seconds instead of gmt_from_system_time.
short_text gmt_text_beyond(int64_t system_time, char separator) {
  return format_time(fields_of_reading(to_unix_seconds(system_seconds{system_time}).count),
                     separator);
}

void put_local(output_sink& out, system_seconds t, char separator, std::string_view gap) {
  // One lookup yields both the fields and the offset, so the two agree even next to a clock
  // change.
  const local_time local = local_time_at(to_unix_seconds(t));
  put(out, format_time(local.fields, separator).view());
  put(out, gap);
  put(out, format_offset(local.offset).view());
}

void put_crossing(output_sink& out, const schedule_heading& h) {
  const crossing_data& c = h.sat.record;
  put(out, c.up_or_down == 0 ? "ascending node " : "descending node ");
  // A negative crossing time means there is no instant to convert, so the record's own fields are
  // shown instead; 0 still counts as a time.
  if (h.sat.crossing_system_time >= 0) {
    put(out, gmt_text(system_seconds{h.sat.crossing_system_time}, ' ').view());
    put(out, " GMT");
  } else {
    const int32_t fields[] = {c.crossing_month, c.crossing_day,    c.crossing_year,
                              c.crossing_hour,  c.crossing_minute, c.crossing_second};
    // Each entry follows the field of the same index, and nothing is padded: hour 7, minute 8,
    // second 9 reads "7:8:9 GMT as recorded".
    const char* after[] = {"/", "/", " ", ":", ":", " GMT as recorded"};
    for (int i = 0; i < 6; ++i) {
      put(out, integer_text(fields[i]).view());
      put(out, after[i]);
    }
  }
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
  put_local(out, t, 'T', "");
  put(out, quote);
}

}  // namespace

// `before[i]` goes ahead of value i and nothing follows the last, so the caller ends the record.
// Only the two times take `quote`. The order must stay that of the CSV header in
// write_csv_heading.
void put_row_values(output_sink& out, const schedule_row& row, const std::string_view (&before)[6],
                    std::string_view quote) {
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
}

void put_instant_values(output_sink& out, const instant_report& r,
                        const std::string_view (&before)[9], std::string_view quote) {
  // Widened before adding, so that the sum is made in 64 bits.
  const int64_t end = int64_t{r.table.start} + r.table.seconds;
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
  put_gmt(out, gmt_text_beyond(end, 'T'), quote);
  put(out, before[7]);
  put(out, integer_text(r.seconds_left()).view());
  put(out, before[8]);
  put(out, shortest_text(r.inclination).view());
}

// Does nothing, yet can be called like any other heading writer, as write_schedule_heading calls
// the format's entry without testing it.
void write_no_heading(output_sink& /*out*/, const schedule_heading& /*heading*/) {}
void write_no_row(output_sink& /*out*/, const schedule_row& /*row*/, bool /*first*/) {}

void write_schedule_heading(output_sink& out, schedule_format format,
                            const schedule_heading& heading) {
  format_of(format).heading(out, heading);
}

void write_schedule_row(output_sink& out, schedule_format format, const schedule_row& row,
                        bool first) {
  format_of(format).row(out, row, first);
}

}  // namespace sidtrack
