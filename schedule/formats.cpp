// The three formats of sidtrack-schedule: aligned text for people, CSV
// (RFC 4180) and JSON Lines for scripts.
#include <charconv>
#include <cstring>

#include "text/text_safety.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {
short_text number_text(int64_t value) {
  short_text t;
  const auto [end, ec] = std::to_chars(t.text, t.text + sizeof t.text, value);
  t.size = static_cast<std::size_t>(end - t.text);
  return t;
}

namespace {

void put_digits(short_text& t, int32_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    t.text[t.size + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  t.size += static_cast<std::size_t>(width);
}

void put_char(short_text& t, char c) { t.text[t.size++] = c; }

// A number right-aligned in `width` columns.
void put_right(output_sink& out, std::string_view text, std::size_t width) {
  for (std::size_t n = text.size(); n < width; ++n) put(out, " ");
  put(out, text);
}

// The shortest decimal that reads back as the same float ("-0" for a
// negative zero): a JSON and CSV number.
short_text shortest_text(float value) {
  short_text t;
  const auto [end, ec] = std::to_chars(t.text, t.text + sizeof t.text, value);
  t.size = static_cast<std::size_t>(end - t.text);
  return t;
}

// A JSON string of any bytes: quotes, backslashes and control characters
// escaped, valid UTF-8 kept, and every byte that is not part of valid UTF-8
// replaced by U+FFFD, so that any parser takes it.
void put_json_string(output_sink& out, std::string_view bytes) {
  put(out, "\"");
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    if (code_point < 0) {
      put(out, "\\ufffd");
    } else if (code_point == '"' || code_point == '\\') {
      put(out, "\\");
      put(out, piece);
    } else if (code_point < 0x20) {
      constexpr char HEX[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', HEX[code_point >> 4], HEX[code_point & 15]};
      put(out, {escape, sizeof escape});
    } else {
      put(out, piece);
    }
  });
  put(out, "\"");
}

// A name as text for people: every terminal control and every byte that is
// not valid UTF-8 shown as '?'.
void put_safe_text(output_sink& out, std::string_view bytes) {
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    put(out, is_control(code_point) ? std::string_view("?") : piece);
  });
}

short_text gmt_text(system_seconds t, char separator) {
  return format_time(gmt_from_system_time(t.count), separator);
}

// The local time of an instant with its offset: "<date><sep><time><gap><offset>".
void put_local(output_sink& out, system_seconds t, char separator, std::string_view gap) {
  const local_time local = local_time_at(to_unix_seconds(t));
  put(out, format_time(local.fields, separator).view());
  put(out, gap);
  put(out, format_offset(local.offset).view());
}

// "Satellite", "Reference", each followed by `gap` and its value.
void put_satellite_and_reference(output_sink& out, const schedule_heading& h,
                                 std::string_view gap) {
  put(out, "Satellite");
  put(out, gap);
  put_safe_text(out, h.crossing.stored_sat_name_str);
  put(out, "\nReference");
  put(out, gap);
  put_crossing(out, h);
  put(out, ", maximum inclination ");
  put(out, two_decimals(h.crossing.max_inclin).view());
}

void write_text_heading(output_sink& out, const schedule_heading& h) {
  put_satellite_and_reference(out, h, "  ");
  // The span in local time, as the rows' local column shows it, then in GMT.
  put(out, "\nSpan       ");
  put_local(out, h.from, ' ', " ");
  put(out, " to ");
  put_local(out, h.until, ' ', " ");
  put(out, " local time\n           ");
  put(out, gmt_text(h.from, ' ').view());
  put(out, " to ");
  put(out, gmt_text(h.until, ' ').view());
  put(out,
      " GMT\n"
      "           (* marks the table in force at the span's start)\n"
      "\n"
      "table  start GMT            start local                system time  seconds  inclination\n");
}

void write_text_row(output_sink& out, const schedule_row& row, bool first) {
  put(out, first ? "*" : " ");
  put_right(out, number_text(row.table.table).view(), 4);
  put(out, "  ");
  put(out, gmt_text(system_seconds{row.table.start}, ' ').view());
  put(out, "  ");
  put_local(out, system_seconds{row.table.start}, ' ', " ");
  put(out, "  ");
  put_right(out, number_text(row.table.start).view(), 11);
  put(out, "  ");
  put_right(out, number_text(row.table.seconds).view(), 7);
  put(out, "  ");
  put_right(out, two_decimals(row.inclination).view(), 11);
  put(out, "\n");
}

// RFC 4180: CRLF ends every record; no field needs quotes.
void write_csv_row(output_sink& out, const schedule_row& row) {
  put(out, number_text(row.table.table).view());
  put(out, ",");
  put(out, gmt_text(system_seconds{row.table.start}, 'T').view());
  put(out, "Z,");
  put_local(out, system_seconds{row.table.start}, 'T', "");
  put(out, ",");
  put(out, number_text(row.table.start).view());
  put(out, ",");
  put(out, number_text(row.table.seconds).view());
  put(out, ",");
  put(out, shortest_text(row.inclination).view());
  put(out, "\r\n");
}

// `{"satellite":...,"reference":{...}`, the object left open.
void put_json_reference(output_sink& out, const schedule_heading& h) {
  const crossing_data& c = h.crossing;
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
    put(out, number_text(f.value).view());
  }
  put(out, ",\"max_inclination\":");
  put(out, shortest_text(c.max_inclin).view());
  put(out, ",\"system_time\":");
  put(out, number_text(h.crossing_system_time).view());
  put(out, "}");
}

void write_json_heading(output_sink& out, const schedule_heading& h) {
  put_json_reference(out, h);
  put(out, ",\"from\":\"");
  put(out, gmt_text(h.from, 'T').view());
  put(out, "Z\",\"until\":\"");
  put(out, gmt_text(h.until, 'T').view());
  put(out, "Z\"}\n");
}

void write_json_row(output_sink& out, const schedule_row& row) {
  put(out, "{\"table\":");
  put(out, number_text(row.table.table).view());
  put(out, ",\"start_gmt\":\"");
  put(out, gmt_text(system_seconds{row.table.start}, 'T').view());
  put(out, "Z\",\"start_local\":\"");
  put_local(out, system_seconds{row.table.start}, 'T', "");
  put(out, "\",\"system_time\":");
  put(out, number_text(row.table.start).view());
  put(out, ",\"seconds\":");
  put(out, number_text(row.table.seconds).view());
  put(out, ",\"inclination\":");
  put(out, shortest_text(row.inclination).view());
  put(out, "}\n");
}

// The GMT of an instant that may lie past the range (a table's end).
short_text gmt_text_beyond(int64_t system_time, char separator) {
  return format_time(fields_of_reading(to_unix_seconds(system_seconds{system_time}).count),
                     separator);
}

// --at for people: labels in one column, the instant and the table's edges
// in local time and in GMT.
void write_text_instant(output_sink& out, const schedule_heading& h, const instant_report& r) {
  const int64_t end = int64_t{r.table.start} + r.table.seconds;
  const auto put_both = [&](int64_t t) {
    put_local(out, system_seconds{t}, ' ', " ");
    put(out, "  ");
    put(out, gmt_text_beyond(t, ' ').view());
    put(out, " GMT\n");
  };
  put_satellite_and_reference(out, h, "      ");
  put(out, "\nAt             ");
  put_both(r.at.count);
  put(out, "System time    ");
  put(out, number_text(r.at.count).view());
  put(out, "\nSidereal time  ");
  put(out, number_text(r.sidereal_time).view());
  put(out, "\nTrack table    ");
  put(out, number_text(r.table.table).view());
  put(out, ", ");
  put(out, number_text(r.seconds_left()).view());
  put(out, r.seconds_left() == 1 ? " second left\n" : " seconds left\n");
  put(out, "  begins       ");
  put_both(r.table.start);
  put(out, "  ends         ");
  put_both(end);
  put(out, "Inclination    ");
  put(out, two_decimals(r.inclination).view());
  put(out, "\n");
}

// The nine values of --at, each after its CSV separator or JSON name.
void put_instant_values(output_sink& out, const instant_report& r,
                        const std::string_view (&before)[9], std::string_view quote) {
  const int64_t end = int64_t{r.table.start} + r.table.seconds;
  put(out, before[0]);
  put(out, quote);
  put(out, gmt_text(r.at, 'T').view());
  put(out, "Z");
  put(out, quote);
  put(out, before[1]);
  put(out, quote);
  put_local(out, r.at, 'T', "");
  put(out, quote);
  put(out, before[2]);
  put(out, number_text(r.at.count).view());
  put(out, before[3]);
  put(out, number_text(r.sidereal_time).view());
  put(out, before[4]);
  put(out, number_text(r.table.table).view());
  put(out, before[5]);
  put(out, quote);
  put(out, gmt_text(system_seconds{r.table.start}, 'T').view());
  put(out, "Z");
  put(out, quote);
  put(out, before[6]);
  put(out, quote);
  put(out, gmt_text_beyond(end, 'T').view());
  put(out, "Z");
  put(out, quote);
  put(out, before[7]);
  put(out, number_text(r.seconds_left()).view());
  put(out, before[8]);
  put(out, shortest_text(r.inclination).view());
}

}  // namespace

// "%.2f", as sidtrack prints the inclination: for every float, as the
// buffer holds the longest.
short_text two_decimals(float value) {
  static_assert(sizeof(short_text::text) >= 1 + 39 + 3, "-FLT_MAX with two decimals");
  short_text t;
  const auto [end, ec] = std::to_chars(t.text, t.text + sizeof t.text, static_cast<double>(value),
                                       std::chars_format::fixed, 2);
  t.size = static_cast<std::size_t>(end - t.text);
  return t;
}

void write_instant(output_sink& out, schedule_format format, const schedule_heading& heading,
                   const instant_report& report) {
  switch (format) {
    case schedule_format::text:
      write_text_instant(out, heading, report);
      break;
    case schedule_format::csv: {
      static constexpr std::string_view BEFORE[9] = {"", ",", ",", ",", ",", ",", ",", ",", ","};
      put(out,
          "at_gmt,at_local,system_time,sidereal_time,table,table_start_gmt,table_end_gmt,"
          "seconds_left,inclination\r\n");
      put_instant_values(out, report, BEFORE, "");
      put(out, "\r\n");
      break;
    }
    case schedule_format::json: {
      static constexpr std::string_view BEFORE[9] = {
          ",\"at_gmt\":",        ",\"at_local\":",     ",\"system_time\":",
          ",\"sidereal_time\":", ",\"table\":",        ",\"table_start_gmt\":",
          ",\"table_end_gmt\":", ",\"seconds_left\":", ",\"inclination\":"};
      put_json_reference(out, heading);
      put_instant_values(out, report, BEFORE, "\"");
      put(out, "}\n");
      break;
    }
    case schedule_format::svg:
      break;  // refused with the options
  }
}

void put_crossing(output_sink& out, const schedule_heading& h) {
  const crossing_data& c = h.crossing;
  put(out, c.up_or_down == 0 ? "ascending node " : "descending node ");
  if (h.crossing_system_time >= 0) {
    put(out, gmt_text(system_seconds{h.crossing_system_time}, ' ').view());
    put(out, " GMT");
  } else {
    const int32_t fields[] = {c.crossing_month, c.crossing_day,    c.crossing_year,
                              c.crossing_hour,  c.crossing_minute, c.crossing_second};
    const char* after[] = {"/", "/", " ", ":", ":", " GMT as recorded"};
    for (int i = 0; i < 6; ++i) {
      put(out, number_text(fields[i]).view());
      put(out, after[i]);
    }
  }
}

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

short_text format_offset(int32_t seconds) {
  short_text t;
  put_char(t, seconds < 0 ? '-' : '+');
  const int32_t magnitude = seconds < 0 ? -seconds : seconds;  // a day at most
  put_digits(t, magnitude / 3600, 2);
  put_char(t, ':');
  put_digits(t, magnitude / 60 % 60, 2);
  if (magnitude % 60 != 0) {
    put_char(t, ':');
    put_digits(t, magnitude % 60, 2);
  }
  return t;
}

void write_schedule_heading(output_sink& out, schedule_format format,
                            const schedule_heading& heading) {
  switch (format) {
    case schedule_format::text:
      write_text_heading(out, heading);
      break;
    case schedule_format::csv:
      put(out, "table,start_gmt,start_local,system_time,seconds,inclination\r\n");
      break;
    case schedule_format::json:
      write_json_heading(out, heading);
      break;
    case schedule_format::svg:
      break;  // a picture, not rows: write_schedule_svg
  }
}

void write_schedule_row(output_sink& out, schedule_format format, const schedule_row& row,
                        bool first) {
  switch (format) {
    case schedule_format::text:
      write_text_row(out, row, first);
      break;
    case schedule_format::csv:
      write_csv_row(out, row);
      break;
    case schedule_format::json:
      write_json_row(out, row);
      break;
    case schedule_format::svg:
      break;
  }
}

}  // namespace sidtrack
