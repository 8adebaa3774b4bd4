// The frames of --watch. Lines go top down from the most wanted: the one
// line a 40 x 1 terminal shows carries the table, the countdown and the
// inclination; the coming tables fill whatever is left, in as many columns
// as the width holds. A clock outside the valid range gets a frame of its
// own, with no figure that a system time there would make up.
#include <algorithm>
#include <cstring>

#include "schedule/watch_view.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {
namespace {

// Lines of the screen, each clipped to its width and cleared to its end;
// the lines past the screen's last are dropped.
class screen_writer {
 public:
  screen_writer(watch_frame& frame, int columns, int rows)
      : frame_(frame), columns_(columns), rows_(rows) {
    frame_.size = 0;
    append("\x1b[H");
  }
  void begin_line() {
    if (line_ > 0 && line_ < rows_) append("\r\n");
    column_ = 0;
  }
  // Text that counts one column a code point (continuation bytes none).
  void add(std::string_view text) {
    if (line_ >= rows_) return;
    for (char c : text) {
      const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
      if (!continuation && column_ >= columns_) return;
      if (!continuation) ++column_;
      append({&c, 1});
    }
  }
  void add_blanks(int up_to_column) {
    while (line_ < rows_ && column_ < up_to_column && column_ < columns_) add(" ");
  }
  // A name from the reference: controls and bytes that are not UTF-8 as '?'.
  void add_name(std::string_view bytes) {
    for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
      add(is_control(code_point) ? std::string_view("?") : piece);
    });
  }
  void end_line() {
    // A line that fills the width leaves the cursor on its last character,
    // which clearing to the end would erase.
    if (line_ < rows_ && column_ < columns_) append("\x1b[K");
    ++line_;
  }
  void line(std::string_view text) {
    begin_line();
    add(text);
    end_line();
  }
  void finish() { append("\x1b[J"); }
  int lines_left() const { return std::max(0, rows_ - line_); }

 private:
  void append(std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof frame_.bytes - frame_.size);
    std::memcpy(frame_.bytes + frame_.size, text.data(), n);
    frame_.size += n;
  }
  watch_frame& frame_;
  int columns_;
  int rows_;
  int line_ = 0;
  int column_ = 0;
};

// "YYYY-MM-DD HH:MM:SS +HH:MM", in local time.
void add_local(screen_writer& w, int64_t system_time) {
  const local_time local = local_time_at(to_unix_seconds(system_seconds{system_time}));
  w.add(format_time(local.fields, ' ').view());
  w.add(" ");
  w.add(format_offset(local.offset).view());
}

// "mm:ss" of a table's seconds.
short_text countdown(int64_t seconds) {
  short_text t;
  const int64_t parts[] = {seconds / 60, seconds % 60};
  for (int64_t p : parts) {
    if (t.size > 0) t.text[t.size++] = ':';
    t.text[t.size++] = static_cast<char>('0' + p / 10 % 10);
    t.text[t.size++] = static_cast<char>('0' + p % 10);
  }
  return t;
}

// The satellite's name and its reference crossing, as the span's heading
// tells them.
void add_satellite(screen_writer& w, const satellite& sat, system_seconds now) {
  w.begin_line();
  w.add_name(sat.record.stored_sat_name_str);
  w.add("  ");
  const schedule_heading heading{sat, now, now};
  output_sink unused;  // put_crossing speaks to a sink; its bytes are copied out
  put_crossing(unused, heading);
  w.add({unused.buffer, unused.size});
  w.add(", maximum inclination ");
  w.add(two_decimals(sat.record.max_inclin).view());
  w.end_line();
}

// The readings that four-digit years write, in system seconds: from
// 0000-01-02 to 9999-12-30 GMT, so that local time, less than a day off,
// is written in four digits too.
constexpr int64_t FIRST_WRITTEN = -62167219200 + 86400 - UNIX_SECONDS_AT_1992;
constexpr int64_t LAST_WRITTEN = 253402300799 - 86400 - UNIX_SECONDS_AT_1992;

// A clock before 1992 or after 2060-01-19 03:14:07 GMT: its reading, and the
// range. A system time there is negative or wraps, so no table, countdown
// or inclination is shown.
void draw_outside_range(screen_writer& w, const satellite& sat, system_seconds now) {
  w.line("No table: the clock is outside the range");
  add_satellite(w, sat, now);
  w.line("");
  w.begin_line();
  w.add("Now          ");
  if (now.count < FIRST_WRITTEN) {
    w.add("before 0000-01-02 GMT");
  } else if (now.count > LAST_WRITTEN) {
    w.add("after 9999-12-30 GMT");
  } else {
    add_local(w, now.count);
    w.end_line();
    w.begin_line();
    w.add("             ");
    w.add(format_time(fields_of_reading(to_unix_seconds(now).count), ' ').view());
    w.add(" GMT");
  }
  w.end_line();
  w.line("");
  w.begin_line();
  w.add("Range        ");
  w.add(format_time(gmt_from_system_time(FIRST_VALID_SYSTEM_TIME.count), ' ').view());
  w.add(" to ");
  w.add(format_time(gmt_from_system_time(LAST_VALID_SYSTEM_TIME.count), ' ').view());
  w.add(" GMT,");
  w.end_line();
  w.line("             the instants that sidtrack and sidtrack-schedule cover");
  w.line("");
  w.line("The view goes on as soon as the clock is back inside.");
  w.finish();
}

}  // namespace

void draw_watch_frame(watch_frame& frame, const satellite& sat, system_seconds now, int columns,
                      int rows) {
  columns = std::clamp(columns, 1, WATCH_MOST_COLUMNS);
  rows = std::clamp(rows, 1, WATCH_MOST_ROWS);
  screen_writer w(frame, columns, rows);
  if (now < FIRST_VALID_SYSTEM_TIME || now > LAST_VALID_SYSTEM_TIME) {
    draw_outside_range(w, sat, now);
    return;
  }
  const instant_facts f = facts_at(sat, now);
  const track_table& table = f.now.table;
  const int64_t end = int64_t{table.start} + table.seconds;
  const std::string_view trend = f.rising ? " rising" : " falling";

  // The line that stands for the whole view on the smallest screen.
  w.begin_line();
  w.add("Table ");
  w.add(integer_text(table.table).view());
  w.add("  next in ");
  w.add(countdown(f.now.seconds_left()).view());
  w.add("  ");
  w.add(two_decimals(f.now.inclination).view());
  w.add(trend);
  w.end_line();

  add_satellite(w, sat, now);
  w.line("");
  w.begin_line();
  w.add("Now          ");
  add_local(w, now.count);
  w.end_line();
  w.begin_line();
  w.add("             ");
  w.add(format_time(gmt_from_system_time(now.count), ' ').view());
  w.add(" GMT  system time ");
  w.add(integer_text(now.count).view());
  w.end_line();
  w.line("");
  w.begin_line();
  w.add("Table        ");
  w.add(integer_text(table.table).view());
  w.add_blanks(17);
  w.add(" ");
  add_local(w, table.start);
  w.add(" to ");
  add_local(w, end);
  w.end_line();
  w.begin_line();
  w.add("Next in      ");
  w.add(countdown(f.now.seconds_left()).view());
  w.end_line();
  // The bar fills as the table runs: elapsed seconds over its length.
  const int inside = std::max(1, std::min(columns, 80) - 2);
  const int64_t elapsed = now.count - table.start;
  const int64_t filled = elapsed * inside / table.seconds;
  w.begin_line();
  w.add("[");
  for (int i = 0; i < inside; ++i) w.add(i < filled ? "#" : "-");
  w.add("]");
  w.end_line();
  w.line("");
  w.begin_line();
  w.add("Inclination  ");
  w.add(two_decimals(f.now.inclination).view());
  w.add(trend);
  w.end_line();
  w.begin_line();
  w.add("Next node    ");
  add_local(w, f.next_node.count);
  w.add("  inclination 0");
  w.end_line();
  w.begin_line();
  w.add("Next peak    ");
  add_local(w, f.next_peak.count);
  if (f.peak_in_range) {
    w.add("  inclination ");
    w.add(two_decimals(f.peak_inclination).view());
  }
  w.end_line();
  w.line("");
  w.line("Coming tables");

  // The tables after this one, down each column and then across, as many
  // columns of 36 as the width holds.
  constexpr int ENTRY = 36;
  const int across = std::max(1, columns / ENTRY);
  const int down = w.lines_left();
  track_table coming[WATCH_MOST_ROWS * (WATCH_MOST_COLUMNS / ENTRY)];
  int count = 0;
  for (int64_t t = end; count < across * down && t <= LAST_VALID_SYSTEM_TIME.count; ++count) {
    coming[count] = track_table_covering(static_cast<int32_t>(t));
    t = int64_t{coming[count].start} + coming[count].seconds;
  }
  for (int row = 0; row < down && row < count; ++row) {
    w.begin_line();
    for (int column = 0; column < across; ++column) {
      const int i = column * down + row;
      if (i >= count) break;
      w.add_blanks(column * ENTRY + 2);
      const auto number = integer_text(coming[i].table);
      w.add_blanks(column * ENTRY + 2 + 2 - static_cast<int>(number.size));
      w.add(number.view());
      w.add("  ");
      add_local(w, coming[i].start);
    }
    w.end_line();
  }
  w.finish();
}

}  // namespace sidtrack
