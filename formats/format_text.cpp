// The text format of sidtrack-schedule: aligned columns for people, a
// heading that names the satellite, the reference and the span, and for
// --at a block of labelled lines. With several satellites the heading
// lists each with its reference, the table has an inclination column for
// each, headed by its name, and --at tells the instant once and then each
// satellite's inclination, where it goes, and its next node and peak.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/formats.hpp"
#include "formats/row_way.hpp"
#include "text/fixed_text.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {

void put_safe_text(output_sink& out, std::string_view bytes) {
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    put(out, is_control(code_point) ? std::string_view("?") : piece);
  });
}

namespace {

// The width of an inclination column: "inclination".
constexpr std::size_t INCLINATION_COLUMN = 11;
// The width of a local time with its offset: "YYYY-MM-DD HH:MM:SS +HH:MM".
constexpr std::size_t LOCAL_COLUMN = 26;

// A number right-aligned in `width` columns.
void put_right(output_sink& out, std::string_view text, std::size_t width) {
  for (std::size_t n = text.size(); n < width; ++n) put(out, " ");
  put(out, text);
}

void put_blanks(output_sink& out, std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) put(out, " ");
}

// The columns a name takes as put_safe_text shows it: one a code point.
std::size_t name_columns(std::string_view bytes) {
  std::size_t n = 0;
  for_each_code_point(bytes, [&](std::string_view, int32_t) { ++n; });
  return n;
}

}  // namespace

void put_name_in(output_sink& out, std::string_view bytes, std::size_t columns, bool right) {
  const std::size_t shown = std::min(name_columns(bytes), columns);
  if (right) put_blanks(out, columns - shown);
  std::size_t n = 0;
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    if (n++ < columns) put(out, is_control(code_point) ? std::string_view("?") : piece);
  });
  if (!right) put_blanks(out, columns - shown);
}

namespace {

// The widest name of the satellites, in columns, and at least `least`.
std::size_t widest_name(std::span<const satellite> sats, std::size_t least) {
  std::size_t widest = least;
  for (const satellite& sat : sats) widest = std::max(widest, name_columns(sat.name()));
  return widest;
}

// `label`, then each satellite's name and what `put_value(i)` writes of
// the i-th on a line of its own, the names in a column: the values from
// column `indent`.
template <typename PutValue>
void put_satellite_lines(output_sink& out, const schedule_heading& h, std::string_view label,
                         std::size_t indent, const PutValue& put_value) {
  const std::span<const satellite> sats = h.satellites();
  const std::size_t names = widest_name(sats, 0);
  put(out, label);
  for (std::size_t i = 0; i < sats.size(); ++i) {
    put_blanks(out, i == 0 ? indent - label.size() : indent);
    put_name_in(out, sats[i].name(), names, false);
    put(out, "  ");
    put_value(i);
    put(out, "\n");
  }
}

// "Satellites" and each one's reference crossing.
void put_satellite_list(output_sink& out, const schedule_heading& h, std::size_t indent) {
  const std::span<const satellite> sats = h.satellites();
  put_satellite_lines(out, h, "Satellites", indent, [&](std::size_t i) {
    put_crossing(out, {sats[i], h.from, h.until});
    put(out, ", maximum inclination ");
    put(out, two_decimals(sats[i].record.max_inclin).view());
  });
}

// "Ages" and each one's reference age at the two ends of what is shown, as
// `ages(i)` gives them.
template <typename Ages>
void put_age_list(output_sink& out, const schedule_heading& h, std::size_t indent,
                  const Ages& ages) {
  put_satellite_lines(out, h, "Ages", indent, [&](std::size_t i) {
    const auto [first, last] = ages(i);
    put_reference_age(out, first, last);
  });
}

// The ages of a span's satellite at its start and at its last second.
struct age_ends {
  reference_age first, last;
};
age_ends ages_over(const satellite& sat, const schedule_heading& h) {
  return {reference_age_at(sat, h.from), reference_age_at(sat, {h.until.count - 1})};
}

// "Satellite", "Reference", each followed by `gap` and its value.
void put_satellite_and_reference(output_sink& out, const schedule_heading& h,
                                 std::string_view gap) {
  put(out, "Satellite");
  put(out, gap);
  put_safe_text(out, h.sat.record.stored_sat_name_str);
  put(out, "\nReference");
  put(out, gap);
  put_crossing(out, h);
  put(out, ", maximum inclination ");
  put(out, two_decimals(h.sat.record.max_inclin).view());
}

}  // namespace

void write_text_heading(output_sink& out, const schedule_heading& h) {
  const std::span<const satellite> sats = h.satellites();
  if (sats.size() == 1) {
    put_satellite_and_reference(out, h, "  ");
    if (h.ages) {
      const age_ends ages = ages_over(h.sat, h);
      put(out, "\nAge        ");
      put_reference_age(out, ages.first, ages.last);
    }
    put(out, "\n");
  } else {
    put_satellite_list(out, h, 11);
    if (h.ages) put_age_list(out, h, 11, [&](std::size_t i) { return ages_over(sats[i], h); });
  }
  // The span in local time, as the rows' local column shows it, then in GMT.
  put(out, "Span       ");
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
      "table  start GMT            start local                system time  seconds");
  if (sats.size() == 1) {
    put(out, "  inclination\n");
    return;
  }
  // Each satellite's column headed by its name, cut to the column.
  for (const satellite& sat : sats) {
    put(out, "  ");
    put_name_in(out, sat.name(), INCLINATION_COLUMN, true);
  }
  put(out, "\n");
}

void write_text_table_columns(output_sink& out, const track_table& table, bool first) {
  put(out, first ? "*" : " ");
  put_right(out, integer_text(table.table).view(), 4);
  put(out, "  ");
  put(out, gmt_text(system_seconds{table.start}, ' ').view());
  put(out, "  ");
  put_local(out, system_seconds{table.start}, ' ', " ");
  put(out, "  ");
  put_right(out, integer_text(table.start).view(), 11);
  put(out, "  ");
  put_right(out, integer_text(table.seconds).view(), 7);
}

void write_text_table_row(output_sink& out, const table_rows& rows, bool first) {
  write_text_table_columns(out, rows.table, first);
  for (const float inclination : rows.inclinations) {
    put(out, "  ");
    put_right(out, two_decimals(inclination).view(), INCLINATION_COLUMN);
  }
  put(out, "\n");
}

namespace {

// A number's text right-aligned in `width` columns (at most 16, and no
// narrower than the text): a block of blanks, then the text at its end.
char* write_right(char* at, const char* text, const char* end, std::size_t width) {
  const auto size = static_cast<std::size_t>(end - text);
  std::memset(at, ' ', 16);
  std::memcpy(at + (width - size), text, size);
  return at + width;
}

// A row the rows' way: a table's number of at most 2 digits, a system time
// of at most 10, a length of at most 4 and an inclination of at most 10
// bytes fit their columns, as every row's do (text_row_fits). `times`
// writes the start's texts: the row's own or a span's memory of them.
template <typename Times>
char* write_row_way(char* at, const schedule_row& row, bool first, Times& times) {
  char figure[MOST_TWO_DECIMALS_BYTES];
  *at++ = first ? '*' : ' ';
  at = write_right(at, figure, row_way_detail::write_table_number(figure, row.table.table), 4);
  *at++ = ' ';
  *at++ = ' ';
  at = times.gmt(at, row.table, ' ');
  *at++ = ' ';
  *at++ = ' ';
  at = times.local(at, row.table, ' ', " ");
  *at++ = ' ';
  *at++ = ' ';
  at = write_right(at, figure, times.start(figure, row.table), 11);
  *at++ = ' ';
  *at++ = ' ';
  at = write_right(at, figure, row_way_detail::write_table_seconds(figure, row.table.seconds), 7);
  *at++ = ' ';
  *at++ = ' ';
  at = write_right(at, figure, write_two_decimals(figure, row.inclination), 11);
  *at++ = '\n';
  return at;
}

bool text_row_fits(const schedule_row& row) {
  return row.table.table >= 0 && row.table.table < 100 && row.table.seconds >= 0 &&
         row.table.seconds < 10000 && std::fabs(row.inclination) < 1e6f;
}

}  // namespace

void write_text_row(output_sink& out, const schedule_row& row, bool first) {
  row_start_texts times;
  if (row_way_offset(system_seconds{row.table.start}, times.offset) && text_row_fits(row)) {
    put_written(out, [&](char* at) { return write_row_way(at, row, first, times); });
    return;
  }
  put(out, first ? "*" : " ");
  put_right(out, integer_text(row.table.table).view(), 4);
  put(out, "  ");
  put(out, gmt_text(system_seconds{row.table.start}, ' ').view());
  put(out, "  ");
  put_local(out, system_seconds{row.table.start}, ' ', " ");
  put(out, "  ");
  put_right(out, integer_text(row.table.start).view(), 11);
  put(out, "  ");
  put_right(out, integer_text(row.table.seconds).view(), 7);
  put(out, "  ");
  put_right(out, two_decimals(row.inclination).view(), 11);
  put(out, "\n");
}

void write_text_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                          system_seconds until) {
  put_span_rows(
      out, sat, from, until,
      [](output_sink& o, const schedule_row& row, bool first, span_row_memory& memory) {
        if (!text_row_fits(row)) {
          write_text_row(o, row, first);
          return;
        }
        put_written(o, [&](char* at) { return write_row_way(at, row, first, memory); });
      },
      write_text_row);
}

// Labels in one column, the instant and the table's edges in local time
// and in GMT; then, for several satellites, a line for each.
void write_text_instant(output_sink& out, const schedule_heading& h,
                        std::span<const instant_facts> facts) {
  const instant_report& r = facts[0].now;  // the instant and its table are every satellite's
  const auto put_both = [&](int64_t t) {
    put_local(out, system_seconds{t}, ' ', " ");
    put(out, "  ");
    put(out, gmt_text_beyond(t, ' ').view());
    put(out, " GMT\n");
  };
  const bool several = facts.size() > 1;
  if (several) {
    put_satellite_list(out, h, 15);
    put_age_list(out, h, 15, [&](std::size_t i) { return age_ends{facts[i].age, facts[i].age}; });
  } else {
    put_satellite_and_reference(out, h, "      ");
    put(out, "\nAge            ");
    put_reference_age(out, facts[0].age, facts[0].age);
    put(out, "\n");
  }
  put(out, "At             ");
  put_both(r.at.count);
  put(out, "System time    ");
  put(out, integer_text(r.at.count).view());
  put(out, "\nSidereal time  ");
  put(out, integer_text(r.sidereal_time).view());
  put(out, "\nTrack table    ");
  put(out, integer_text(r.table.table).view());
  put(out, ", ");
  put(out, integer_text(r.seconds_left()).view());
  put(out, r.seconds_left() == 1 ? " second left\n" : " seconds left\n");
  put(out, "  begins       ");
  put_both(r.table.start);
  put(out, "  ends         ");
  put_both(r.table_end());
  if (!several) {
    put(out, "Inclination    ");
    put(out, two_decimals(r.inclination).view());
    put(out, "\n");
    return;
  }
  // Each satellite: its inclination and where it goes, and its next node
  // and peak in local time, with the inclination there where the peak is an
  // instant of the range.
  const std::span<const satellite> sats = h.satellites();
  const std::size_t names = widest_name(sats, 9);
  put(out, "\nsatellite");
  put_blanks(out, names - 9);
  put(out, "  inclination");
  put_blanks(out, 8 + 2);  // the trend's column
  put(out, "next node");
  put_blanks(out, LOCAL_COLUMN - 9 + 2);
  put(out, "next peak");
  put_blanks(out, LOCAL_COLUMN - 9 + 2);
  put(out, "at the peak\n");
  for (std::size_t i = 0; i < facts.size(); ++i) {
    const instant_facts& f = facts[i];
    put_name_in(out, sats[i].name(), names, false);
    put(out, "  ");
    put_right(out, two_decimals(f.now.inclination).view(), INCLINATION_COLUMN);
    put(out, f.rising ? " rising " : " falling");
    put(out, "  ");
    put_local(out, f.next_node, ' ', " ");
    put(out, "  ");
    put_local(out, f.next_peak, ' ', " ");
    if (f.peak_in_range) {
      put(out, "  ");
      put_right(out, two_decimals(f.peak_inclination).view(), INCLINATION_COLUMN);
    }
    put(out, "\n");
  }
}

}  // namespace sidtrack
