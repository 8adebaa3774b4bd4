// The frames of --watch. Lines go top down from the most wanted: the one
// line a 40 x 1 terminal shows carries the table, the countdown and the
// inclination; the coming tables fill whatever is left, in as many columns
// as the width holds. Each line is a row of fields, each shown whole or not
// at all, so that a narrow screen drops the least needed ones and never
// shows a part of a number or a time. A clock outside the valid range gets
// a frame of its own, with no figure that a system time there would make
// up.
#include <algorithm>
#include <cstring>

#include "engine/satellite_room.hpp"
#include "formats/pointing_formats.hpp"
#include "schedule/live/watch_view.hpp"
#include "terminal/terminal.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {
namespace {

// Columns of text: one a code point, continuation bytes none.
int columns_of(std::string_view text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Columns of a name as add_safe shows it: one a code point.
int columns_of_name(std::string_view bytes) {
  int n = 0;
  for_each_code_point(bytes, [&](std::string_view, int32_t) { ++n; });
  return n;
}

// One line of the view as fields. A field is a label with its value, or a
// value piece, with the blanks or words that lead to it, and a rank: 0 the
// most needed. On a screen narrower than the whole line, the fields of the
// highest rank go first, all of that rank at once, until the rest fits;
// what is left keeps its order and every field its whole text. Only the
// satellite's name, which is text and not a figure, is cut at the screen's
// edge, where it alone is wider than the screen.
class line_fields {
 public:
  // Begins a field: what is added until the next one begins belongs to it.
  void field(int rank) {
    if (count_ == MOST_FIELDS) {
      fields_[count_ - 1].lost = true;  // the text that follows has no field
      return;
    }
    fields_[count_++] = {size_, size_, rank, 0, false, false};
  }
  void add(std::string_view text) {
    if (count_ == 0 || text.empty()) return;
    piece& f = fields_[count_ - 1];
    if (text.size() > sizeof text_ - size_) {
      f.lost = true;
      return;
    }
    std::memcpy(text_ + size_, text.data(), text.size());
    size_ += text.size();
    f.end = size_;
    f.columns += columns_of(text);
    columns_ += columns_of(text);
  }
  // A terminal control, which takes no column.
  void add_control(std::string_view control) {
    if (count_ == 0 || control.size() > sizeof text_ - size_) return;
    std::memcpy(text_ + size_, control.data(), control.size());
    size_ += control.size();
    fields_[count_ - 1].end = size_;
  }
  // Blanks up to a column of the whole line.
  void add_blanks(int up_to_column) {
    while (columns_ < up_to_column) add(" ");
  }
  // A name from the reference, the line's first field: controls and bytes
  // that are not UTF-8 as '?'.
  void add_name(std::string_view bytes) {
    field(0);
    if (count_ > 0) fields_[count_ - 1].may_cut = true;
    for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
      add(is_control(code_point) ? std::string_view("?") : piece);
    });
  }
  // Each word of `text`, with the blank before it, a field of its own, each
  // less needed than the one before: a sentence loses its last words.
  void add_words(std::string_view text, int first_rank) {
    int rank = first_rank;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t next = std::min(text.find(' ', at + 1), text.size());
      field(rank++);
      add(text.substr(at, next - at));
      at = next;
    }
  }

 private:
  friend class screen_writer;
  struct piece {
    std::size_t begin, end;  // its bytes in text_
    int rank;
    int columns;
    bool may_cut;
    bool lost;  // its text did not fit here: never shown, so never in part
  };
  // The widest line laid out, a row of coming tables on 400 columns, takes
  // some 400 bytes and 22 fields; a satellite line with the longest
  // crossing and inclination some 200.
  static constexpr int MOST_FIELDS = 64;
  char text_[2048];
  std::size_t size_ = 0;
  piece fields_[MOST_FIELDS];
  int count_ = 0;
  int columns_ = 0;
};

// A name from a reference into the current field: controls and bytes that
// are not UTF-8 as '?'.
void add_safe(line_fields& l, std::string_view bytes) {
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    l.add(is_control(code_point) ? std::string_view("?") : piece);
  });
}

// Lines of the screen, each cleared to its end; the lines past the
// screen's last are dropped.
class screen_writer {
 public:
  screen_writer(watch_frame& frame, int columns, int rows)
      : frame_(frame), columns_(columns), rows_(rows) {
    frame_.size = 0;
    frame_.clears_below = false;
    frame_.bell = false;
    append(CURSOR_HOME);
    frame_.lines = 0;
    open_line();
  }
  // The fields of `line` that fit the width, as line_fields tells.
  void line(const line_fields& line) {
    begin_line();
    int most_rank = -1;
    for (int i = 0; i < line.count_; ++i) most_rank = std::max(most_rank, line.fields_[i].rank);
    int shown = -1;  // the fields of this rank and below fit
    for (int rank = 0; rank <= most_rank; ++rank) {
      int width = 0;
      bool whole = true;
      for (int i = 0; i < line.count_; ++i) {
        const line_fields::piece& f = line.fields_[i];
        if (f.rank > rank) continue;
        width += f.columns;
        whole = whole && !f.lost;
      }
      if (!whole || width > columns_) break;
      shown = rank;
    }
    for (int i = 0; i < line.count_; ++i) {
      const line_fields::piece& f = line.fields_[i];
      const std::string_view text(line.text_ + f.begin, f.end - f.begin);
      if (f.rank <= shown) add(text);
      if (shown < 0 && i == 0 && f.may_cut && !f.lost) add(text);
    }
    end_line();
  }
  // A line of its words, the last ones dropped where it is too wide.
  void words(std::string_view text) {
    line_fields l;
    l.add_words(text, 0);
    line(l);
  }
  void blank_line() { line(line_fields{}); }
  // Text drawn as it is, for the bar, which is drawn to the width.
  // A line below the screen's last draws nothing and leaves the cursor
  // where the last line left it.
  void begin_line() {
    if (line_ >= rows_) return;
    if (line_ > 0) {
      append("\r\n");
      open_line();
    }
    column_ = 0;
  }
  void add(std::string_view text) {
    if (line_ >= rows_) return;
    for (char c : text) {
      // A control sequence (ESC [ ... final byte) takes no column.
      if (c == '\x1b' || in_control_) {
        append_to_line({&c, 1});
        in_control_ = c == '\x1b' || c == '[' || c < '@' || c > '~';
        continue;
      }
      const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
      if (!continuation && column_ >= columns_) return;
      if (!continuation) ++column_;
      append_to_line({&c, 1});
    }
  }
  void end_line() {
    in_control_ = false;
    // A line that fills the width leaves the cursor on its last character,
    // which clearing to the end would erase.
    if (line_ < rows_ && column_ < columns_) append_to_line(CLEAR_TO_LINE_END);
    ++line_;
  }
  // The screen cleared below the last line: from the cursor, unless the
  // last line fills the width, whose last character the cursor is on;
  // then from the next line, if there is one.
  void finish() {
    if (column_ < columns_) {
      append(CLEAR_BELOW);
      frame_.clears_below = true;
    } else if (line_ < rows_) {
      append("\r\n");
      open_line();
      append(CLEAR_BELOW);
      frame_.clears_below = true;
    }
  }
  void bell() {
    append("\a");
    frame_.bell = true;
  }
  int lines_left() const { return std::max(0, rows_ - line_); }

 private:
  void append(std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof frame_.bytes - frame_.size);
    std::memcpy(frame_.bytes + frame_.size, text.data(), n);
    frame_.size += n;
  }
  // A line begins where the bytes end (after its line break); one past
  // the most lines is never opened, as line_ stays below rows_.
  void open_line() {
    if (frame_.lines == WATCH_MOST_ROWS) return;
    frame_.line_begin[frame_.lines] = frame_.line_end[frame_.lines] = frame_.size;
    ++frame_.lines;
  }
  void append_to_line(std::string_view text) {
    append(text);
    frame_.line_end[frame_.lines - 1] = frame_.size;
  }
  watch_frame& frame_;
  int columns_;
  int rows_;
  int line_ = 0;
  int column_ = 0;
  bool in_control_ = false;  // within a control sequence
};

// The bar that fills as the table runs: elapsed seconds over its length,
// at most 80 columns wide. It is drawn whole or not at all, and needs room
// for one mark.
void draw_bar(screen_writer& w, int columns, system_seconds now, const track_table& table) {
  const int inside = std::min(columns, 80) - 2;
  const int64_t elapsed = now.count - table.start;
  const int64_t filled = elapsed * std::max(inside, 0) / table.seconds;
  w.begin_line();
  if (inside > 0) {
    w.add("[");
    for (int i = 0; i < inside; ++i) w.add(i < filled ? "#" : "-");
    w.add("]");
  }
  w.end_line();
}

// The ranks of a time's pieces on its line. The clock reading is the
// piece a narrow screen keeps: the offset after it goes first, then the
// date before it.
struct time_ranks {
  int time, date, offset;
};

// "YYYY-MM-DD HH:MM:SS" as two fields, the date with the blank after it and
// the time, and `zone` behind the time in its field.
void add_reading(line_fields& l, const short_text& reading, time_ranks ranks,
                 std::string_view zone = {}) {
  const std::string_view text = reading.view();
  const std::size_t time = text.find(' ') + 1;  // format_time(.., ' ') writes one
  l.field(ranks.date);
  l.add(text.substr(0, time));
  l.field(ranks.time);
  l.add(text.substr(time));
  l.add(zone);
}

// "YYYY-MM-DD HH:MM:SS +HH:MM" in local time, as three fields.
void add_local(line_fields& l, int64_t system_time, time_ranks ranks) {
  const local_time local = local_time_at(to_unix_seconds(system_seconds{system_time}));
  add_reading(l, format_time(local.fields, ' '), ranks);
  l.field(ranks.offset);
  l.add(" ");
  l.add(format_offset(local.offset).view());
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

// The countdown, in reverse video with its mark where the next start is
// near.
void add_countdown(line_fields& l, int64_t seconds_left, bool near) {
  if (near) l.add_control("\x1b[7m");
  l.add(countdown(seconds_left).view());
  if (near) {
    l.add_control("\x1b[27m");
    l.add(" !");
  }
}

// The satellite's name, its reference crossing as the span's heading tells
// it, and its maximum inclination; a narrow screen keeps the name and then
// the inclination, which is shorter.
void add_satellite(screen_writer& w, const satellite& sat, system_seconds now) {
  line_fields l;
  l.add_name(sat.record.stored_sat_name_str);
  l.field(2);
  l.add("  ");
  const schedule_heading heading{sat, now, now};
  output_sink unused;  // put_crossing speaks to a sink; its bytes are copied out
  put_crossing(unused, heading);
  l.add({unused.buffer, unused.size});
  l.field(1);
  l.add(", maximum inclination ");
  l.add(two_decimals(sat.record.max_inclin).view());
  w.line(l);
}

// The reference's age and the model's amplitude, as two fields of ranks
// `rank` and `rank` + 1: "12,336 days" and ", the model's amplitude 32.92".
void add_age(line_fields& l, const reference_age& age, int rank) {
  output_sink made;  // put_reference_age speaks to a sink; its bytes are copied out
  put_reference_age(made, age, age);
  const std::string_view text(made.buffer, made.size);
  const std::size_t amplitude = text.find(',', text.find(' '));  // after the days
  l.field(rank);
  l.add(text.substr(0, amplitude));
  l.field(rank + 1);
  l.add(text.substr(amplitude));
}

// The readings that four-digit years write, in system seconds: from
// 0000-01-02 to 9999-12-30 GMT, so that local time, less than a day off,
// is written in four digits too.
constexpr int64_t FIRST_WRITTEN = -62167219200 + 86400 - UNIX_SECONDS_AT_1992;
constexpr int64_t LAST_WRITTEN = 253402300799 - 86400 - UNIX_SECONDS_AT_1992;

// The blanks under a label, where a line goes on the values above it.
constexpr std::string_view INDENT = "             ";
constexpr time_ranks LOCAL = {0, 1, 2};  // a time alone on its line

// A clock before 1992 or after 2060-01-19 03:14:07 GMT: its reading, and the
// range. A system time there is negative or wraps, so no table, countdown
// or inclination is shown.
void draw_outside_range(screen_writer& w, std::span<const satellite> sats, system_seconds now) {
  w.words("No table: the clock is outside the range");
  if (sats.size() == 1) {
    add_satellite(w, sats[0], now);
  } else {
    // Their names, the last ones dropped where the line is too narrow.
    line_fields names;
    names.field(0);
    names.add("Satellites  ");
    for (std::size_t i = 0; i < sats.size(); ++i) {
      names.field(static_cast<int>(i));
      names.add(" ");
      add_safe(names, sats[i].name());
    }
    w.line(names);
  }
  w.blank_line();
  line_fields local;
  local.field(0);
  local.add("Now          ");
  if (now.count < FIRST_WRITTEN) {
    local.add("before 0000-01-02 GMT");
    w.line(local);
  } else if (now.count > LAST_WRITTEN) {
    local.add("after 9999-12-30 GMT");
    w.line(local);
  } else {
    add_local(local, now.count, LOCAL);
    w.line(local);
    line_fields gmt;
    gmt.field(0);
    gmt.add(INDENT);
    add_reading(gmt, format_time(fields_of_reading(to_unix_seconds(now).count), ' '), LOCAL,
                " GMT");
    w.line(gmt);
  }
  w.blank_line();
  // The range's ends by their dates first: their clock times alone would
  // say nothing.
  line_fields range;
  range.field(0);
  range.add("Range        ");
  const int64_t ends[] = {FIRST_VALID_SYSTEM_TIME.count, LAST_VALID_SYSTEM_TIME.count};
  for (int i = 0; i < 2; ++i) {
    const short_text reading = format_time(gmt_from_system_time(ends[i]), ' ');
    const std::string_view text = reading.view();
    const std::size_t time = text.find(' ');  // format_time(.., ' ') writes one
    range.field(0);
    if (i > 0) range.add(" to ");
    range.add(text.substr(0, time));
    range.field(2);
    range.add(text.substr(time));
  }
  range.field(1);
  range.add(" GMT");
  range.field(2);  // the sentence goes on below, where the times are shown
  range.add(",");
  w.line(range);
  // The rest of the range's sentence, where it fits whole.
  line_fields covered;
  covered.field(0);
  covered.add(INDENT);
  covered.add("the instants that sidtrack and sidtrack-schedule cover");
  w.line(covered);
  w.blank_line();
  w.words("The view goes on as soon as the clock is back inside.");
  w.finish();
}

// The tables after the one that ends at `end`, down each column and then
// across, as many columns of 36 as the width holds: each entry there is
// whole. A screen narrower than one column takes one, whose entries lose
// their offsets and dates, then go.
void draw_coming_tables(screen_writer& w, int64_t end, int columns) {
  constexpr int ENTRY = 36;
  const int across = std::max(1, columns / ENTRY);
  const int down = w.lines_left();
  track_table coming[WATCH_MOST_ROWS * (WATCH_MOST_COLUMNS / ENTRY)];
  int count = 0;
  table_walk walk(system_seconds{end}, END_OF_VALID_RANGE);
  while (count < across * down && walk.next(coming[count])) ++count;
  for (int row = 0; row < down && row < count; ++row) {
    line_fields entries;
    for (int column = 0; column < across; ++column) {
      const int i = column * down + row;
      if (i >= count) break;
      entries.field(0);
      entries.add_blanks(column * ENTRY + 2);
      const auto number = integer_text(coming[i].table);
      entries.add_blanks(column * ENTRY + 2 + 2 - static_cast<int>(number.size));
      entries.add(number.view());
      entries.add("  ");
      add_local(entries, coming[i].start, LOCAL);
    }
    w.line(entries);
  }
}

// "HH:MM:SS" of an instant's local time.
void add_local_clock(line_fields& l, system_seconds t) {
  const short_text reading = format_time(local_time_at(to_unix_seconds(t)).fields, ' ');
  l.add(reading.view().substr(reading.view().find(' ') + 1));  // format_time writes one
}

// Where the fields of a satellite's entry end, counted from the entry's
// left edge, and whether the entries carry the reference's age.
struct entry_layout {
  int names = 0;    // the widest name
  int days = 0;     // the widest age in days
  int pointed = 0;  // the peak's inclination
  int entry = 0;    // the pointing, where there is a station; else as `pointed`
  bool with_age = false;
};

// Satellite `i`'s entry, `left` columns from the line's start (0: the
// line's first entry).
void add_entry(line_fields& l, std::span<const satellite> sats, std::size_t i,
               const instant_facts& f, int left, const entry_layout& e,
               const watch_emphasis& emphasis, system_seconds now) {
  if (left == 0) {
    l.add_name(sats[i].name());
  } else {
    l.field(0);
    l.add_blanks(left);
    add_safe(l, sats[i].name());
  }
  l.field(0);
  const auto inclination = two_decimals(f.now.inclination);
  l.add_blanks(left + e.names + 2 + 7 - static_cast<int>(inclination.size));
  l.add(inclination.view());
  l.field(1);
  l.add(f.rising ? " rising " : " falling");
  l.field(2);
  l.add("  node ");
  add_local_clock(l, f.next_node);
  l.field(3);
  l.add("  peak ");
  add_local_clock(l, f.next_peak);
  if (f.peak_in_range) {
    l.field(4);
    const auto peak = two_decimals(f.peak_inclination);
    l.add_blanks(left + e.pointed - static_cast<int>(peak.size));
    l.add(peak.view());
  }
  if (emphasis.pointing != nullptr) {
    const pointing p = emphasis.pointing->at(sats, i, now);
    const auto azimuth = fixed_decimals(p.azimuth, 4);
    const auto elevation = fixed_decimals(p.elevation, 4);
    l.field(4);
    l.add_blanks(left + e.pointed);
    l.add("  az ");
    l.add_blanks(left + e.pointed + 13 - static_cast<int>(azimuth.size));
    l.add(azimuth.view());
    l.add("  el ");
    l.add_blanks(left + e.pointed + 26 - static_cast<int>(elevation.size));
    l.add(elevation.view());
  }
  if (e.with_age) {
    l.field(5);
    const short_text age = grouped_count(f.age.days);
    l.add_blanks(left + e.entry + 2 + e.days - static_cast<int>(age.size));
    l.add(age.view());
    l.add(" days old");
  }
}

// Several satellites' headline: the table, its countdown and the local
// time, the clock's doubt where there is one.
void draw_headline(screen_writer& w, const instant_facts& f, system_seconds now,
                   const watch_emphasis& emphasis) {
  line_fields headline;
  headline.field(0);
  headline.add("Table ");
  headline.add(integer_text(f.now.table.table).view());
  headline.field(1);
  headline.add("  next in ");
  const int64_t seconds_left = f.now.seconds_left();
  add_countdown(headline, seconds_left, emphasis.lead > 0 && seconds_left <= emphasis.lead);
  headline.field(2);
  headline.add("  now ");
  add_local(headline, now.count, {2, 3, 4});
  if (emphasis.clock_doubtful) {
    headline.field(1);
    headline.add("  clock in doubt");
  }
  w.line(headline);
}

// Several satellites: the table and its countdown, the bar, then a line for
// each satellite (its inclination, where it goes, its next node and its
// next peak in local clock time, with the inclination there), down each
// column and across as many columns as the width holds whole; then the
// coming tables. The lines below the screen's last are lost, so a short
// screen keeps the headline longest.
void draw_satellites(screen_writer& w, std::span<const satellite> sats, system_seconds now,
                     int columns, const watch_emphasis& emphasis) {
  satellite_room<instant_facts> room;
  const schedule_heading heading{sats[0], now, now, sats};
  const std::span<const instant_facts> facts = facts_at(heading, now, room.make(sats.size()));
  const track_table& table = facts[0].now.table;  // every satellite's
  const int64_t end = facts[0].now.table_end();

  draw_headline(w, facts[0], now, emphasis);
  draw_bar(w, columns, now, table);
  w.blank_line();

  entry_layout e;
  for (const satellite& sat : sats) e.names = std::max(e.names, columns_of_name(sat.name()));
  for (const instant_facts& f : facts) {
    e.days = std::max(e.days, static_cast<int>(grouped_count(f.age.days).size));
  }
  // name, inclination, trend, node, peak and the inclination there; then
  // the reference's age, where it leaves as many entries across
  // and the pointing, "  az 172.7076  el 29.7383", where there is a station
  e.pointed = e.names + 2 + 7 + 8 + 15 + 15 + 7;
  e.entry = e.pointed + (emphasis.pointing != nullptr ? 26 : 0);
  const int aged = e.entry + 2 + e.days + 9;  // "  12,335 days old"
  constexpr int GAP = 3;
  const int across = std::max(1, (columns + GAP) / (e.entry + GAP));
  e.with_age = std::max(1, (columns + GAP) / (aged + GAP)) == across;
  const int width = e.with_age ? aged : e.entry;
  const int count = static_cast<int>(sats.size());
  const int down = (count + across - 1) / across;
  for (int row = 0; row < down; ++row) {
    line_fields l;
    for (int column = 0; column < across; ++column) {
      const int i = column * down + row;
      if (i >= count) break;
      add_entry(l, sats, static_cast<std::size_t>(i), facts[static_cast<std::size_t>(i)],
                column * (width + GAP), e, emphasis, now);
    }
    w.line(l);
  }
  w.blank_line();
  line_fields coming;
  coming.field(0);
  coming.add("Coming tables");
  w.line(coming);
  draw_coming_tables(w, end, columns);
  w.finish();
}

// One satellite's table: the summary line, the satellite, the clock's
// readings, the table's span, its countdown and the bar.
void draw_table_of_one(screen_writer& w, const satellite& sat, const instant_facts& f,
                       system_seconds now, int columns, const watch_emphasis& emphasis) {
  const track_table& table = f.now.table;
  const int64_t end = table_end(table);
  const std::string_view trend = f.rising ? " rising" : " falling";
  const bool near = emphasis.lead > 0 && f.now.seconds_left() <= emphasis.lead;

  // The line that stands for the whole view on the smallest screen; it
  // loses its fields from the end.
  line_fields summary;
  summary.field(0);
  summary.add("Table ");
  summary.add(integer_text(table.table).view());
  summary.field(1);
  summary.add("  next in ");
  add_countdown(summary, f.now.seconds_left(), near);
  summary.field(2);
  summary.add("  ");
  summary.add(two_decimals(f.now.inclination).view());
  summary.field(3);
  summary.add(trend);
  if (emphasis.clock_doubtful) {
    summary.field(1);
    summary.add("  clock in doubt");
  }
  w.line(summary);

  add_satellite(w, sat, now);
  w.blank_line();
  line_fields local;
  local.field(0);
  local.add("Now          ");
  add_local(local, now.count, LOCAL);
  w.line(local);
  line_fields gmt;
  gmt.field(0);
  gmt.add(INDENT);
  add_reading(gmt, format_time(gmt_from_system_time(now.count), ' '), LOCAL, " GMT");
  gmt.field(2);
  gmt.add("  system time ");
  gmt.add(integer_text(now.count).view());
  w.line(gmt);
  w.blank_line();
  // The table's start and end as clock times, then their dates, then their
  // offsets.
  line_fields span;
  span.field(0);
  span.add("Table        ");
  span.add(integer_text(table.table).view());
  span.field(1);
  span.add_blanks(17);
  span.add(" ");
  add_local(span, table.start, {1, 3, 4});
  span.field(2);
  span.add(" to ");
  add_local(span, end, {2, 3, 4});
  w.line(span);
  line_fields next;
  next.field(0);
  next.add("Next in      ");
  add_countdown(next, f.now.seconds_left(), near);
  w.line(next);
  draw_bar(w, columns, now, table);
  w.blank_line();
}

// Then its figures: the inclination, the pointing where there is a
// station, the next node and peak, the reference's age, and the coming
// tables.
void draw_figures_of_one(screen_writer& w, const satellite& sat, const instant_facts& f,
                         system_seconds now, int columns, const watch_emphasis& emphasis) {
  const int64_t end = f.now.table_end();
  const std::string_view trend = f.rising ? " rising" : " falling";
  line_fields inclination;
  inclination.field(0);
  inclination.add("Inclination  ");
  inclination.add(two_decimals(f.now.inclination).view());
  inclination.field(1);
  inclination.add(trend);
  w.line(inclination);
  if (emphasis.pointing != nullptr) {
    const pointing p = emphasis.pointing->at({&sat, 1}, 0, now);
    line_fields pointed;
    pointed.field(0);
    pointed.add("Pointing     azimuth ");
    pointed.add(fixed_decimals(p.azimuth, 4).view());
    pointed.add("  elevation ");
    pointed.add(fixed_decimals(p.elevation, 4).view());
    if (p.elevation < 0.0) {
      pointed.field(1);
      pointed.add("  below the horizon");
    }
    w.line(pointed);
  }
  line_fields node;
  node.field(0);
  node.add("Next node    ");
  add_local(node, f.next_node.count, LOCAL);
  node.field(3);
  node.add("  inclination 0");
  w.line(node);
  line_fields peak;
  peak.field(0);
  peak.add("Next peak    ");
  add_local(peak, f.next_peak.count, LOCAL);
  if (f.peak_in_range) {
    peak.field(3);
    peak.add("  inclination ");
    peak.add(two_decimals(f.peak_inclination).view());
  }
  w.line(peak);
  line_fields age;
  age.field(0);
  age.add("Age          ");
  add_age(age, f.age, 0);
  w.line(age);
  w.blank_line();
  line_fields heading;
  heading.field(0);
  heading.add("Coming tables");
  w.line(heading);

  draw_coming_tables(w, end, columns);
  w.finish();
}

}  // namespace

void draw_watch_frame(watch_frame& frame, std::span<const satellite> sats, system_seconds now,
                      int columns, int rows, const watch_emphasis& emphasis) {
  columns = std::clamp(columns, 1, WATCH_MOST_COLUMNS);
  rows = std::clamp(rows, 1, WATCH_MOST_ROWS);
  screen_writer w(frame, columns, rows);
  if (!in_valid_range(now)) {
    draw_outside_range(w, sats, now);
    if (emphasis.bell) w.bell();
    return;
  }
  if (sats.size() > 1) {
    draw_satellites(w, sats, now, columns, emphasis);
    if (emphasis.bell) w.bell();
    return;
  }
  const satellite& sat = sats[0];
  const instant_facts f = facts_at(sat, now);
  draw_table_of_one(w, sat, f, now, columns, emphasis);
  draw_figures_of_one(w, sat, f, now, columns, emphasis);
  if (emphasis.bell) w.bell();
}

}  // namespace sidtrack
