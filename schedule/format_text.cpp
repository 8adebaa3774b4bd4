// The text format of sidtrack-schedule: aligned columns for people, a
// heading that names the satellite, the reference and the span, and for
// --at a block of labelled lines.
#include "schedule/formats.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {
namespace {

// A number right-aligned in `width` columns.
void put_right(output_sink& out, std::string_view text, std::size_t width) {
  for (std::size_t n = text.size(); n < width; ++n) put(out, " ");
  put(out, text);
}

// A name as text for people: every terminal control and every byte that is
// not valid UTF-8 shown as '?'.
void put_safe_text(output_sink& out, std::string_view bytes) {
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    put(out, is_control(code_point) ? std::string_view("?") : piece);
  });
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

// Labels in one column, the instant and the table's edges in local time
// and in GMT.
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
  put_both(end);
  put(out, "Inclination    ");
  put(out, two_decimals(r.inclination).view());
  put(out, "\n");
}

}  // namespace sidtrack
