// The frames of --watch, read back by a small terminal: what each size
// shows, that nothing wraps or scrolls, and that the figures are --at's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "formats/formats.hpp"
#include "one_satellite_frame.hpp"
#include "schedule/live/watch_view.hpp"
#include "terminal/terminal.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::draw_watch_frame;

const satellite SAT = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});
constexpr int64_t DAY = int64_t{12810} * 86164;  // table 0 begins, 2026-12-22

// The screen a frame leaves on a blank terminal of that size: the cursor
// moves, clears and printing that the frame uses, and a failure for any
// character past the width or a line feed on the last line (a scroll).
std::vector<std::string> screen_of(const watch_frame& frame, int columns, int rows) {
  std::vector<std::string> screen(static_cast<std::size_t>(rows));
  int row = 0, column = 0;
  const std::string_view bytes = frame.view();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\x1b') {
      const std::size_t end = bytes.find_first_of("HKJ", i);
      EXPECT_NE(end, std::string_view::npos);
      if (bytes[end] == 'H') row = column = 0;
      if (bytes[end] == 'J') {
        for (int r = row + 1; r < rows; ++r) screen[static_cast<std::size_t>(r)].clear();
      }
      i = end;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      EXPECT_LT(row + 1, rows) << "a line feed on the last line scrolls the screen";
      ++row;
    } else {
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        EXPECT_LT(column, columns) << "past the width on line " << row;
        ++column;
      }
      screen[static_cast<std::size_t>(row)] += c;
    }
  }
  return screen;
}

std::vector<std::string> view(system_seconds now, int columns, int rows,
                              const satellite& sat = SAT) {
  static watch_frame frame;
  draw_watch_frame(frame, sat, now, columns, rows);
  return screen_of(frame, columns, rows);
}

std::string summary_of(system_seconds now) {
  const instant_facts f = facts_at(SAT, now);
  char text[80];
  std::snprintf(text, sizeof text, "Table %d  next in %02lld:%02lld  %.2f %s", f.now.table.table,
                static_cast<long long>(f.now.seconds_left() / 60),
                static_cast<long long>(f.now.seconds_left() % 60),
                static_cast<double>(f.now.inclination), f.rising ? "rising" : "falling");
  return text;
}

TEST(WatchView, FiguresAreThoseOfTheInstant) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const struct {
    int64_t now;
    std::string summary;
  } rows[] = {
      {DAY, "Table 0  next in 29:55"},
      {DAY + 1794, "Table 0  next in 00:01"},
      {DAY - 4, "Table 48  next in 00:04"},
      {DAY - 1, "Table 48  next in 00:01"},
      {DAY + 1795 * 10 + 600, "Table 10  next in 19:55"},
      {LAST_VALID_SYSTEM_TIME.count, "Table 10  next in 24:30"},
  };
  for (const auto& row : rows) {
    const system_seconds now{row.now};
    const std::vector<std::string> lines = view(now, 80, 24);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], summary_of(now));
    EXPECT_EQ(lines[0].substr(0, row.summary.size()), row.summary);
    const instant_report at = report_instant(SAT, now);
    EXPECT_EQ(lines[4].substr(lines[4].rfind(' ') + 1), std::to_string(now.count));
    EXPECT_EQ(lines[6].substr(0, 17),
              "Table        " + std::to_string(at.table.table) +
                  std::string(4 - std::to_string(at.table.table).size(), ' '));
    // The bar: its share of '#' is the share of the table that has run.
    const std::size_t filled = lines[8].find_first_not_of('#', 1) - 1;
    EXPECT_EQ(filled,
              static_cast<std::size_t>((now.count - at.table.start) * 78 / at.table.seconds));
  }
  // Coming tables run on from the one in force, and stop at the range's end.
  const std::vector<std::string> lines = view(system_seconds{DAY - 1795 - 4}, 80, 24);
  EXPECT_EQ(lines[16].substr(0, 6), "  48  ");
  EXPECT_EQ(lines[17].substr(0, 6), "   0  ");
  const std::vector<std::string> last = view(LAST_VALID_SYSTEM_TIME, 80, 24);
  EXPECT_EQ(last[15], "Coming tables");
  EXPECT_EQ(last[16], "") << "no table begins after the range";
}

// The coming tables of the largest screens reach into February 2027: their
// offsets by central Europe's rule as stated, not by a real zone's then.
TEST(WatchView, SmallerScreensLoseTheLowerPartsFirst) {
  ::setenv("TZ", testing::stated_zone::CENTRAL_EUROPE, 1);
  ::tzset();
  const system_seconds now{DAY + 1795 * 20 + 77};
  const std::vector<std::string> full = view(now, 80, 24);
  ASSERT_EQ(full.size(), 24u);
  EXPECT_EQ(full[15], "Coming tables");
  const struct {
    int columns, rows;
    std::size_t coming;  // entries of coming tables
  } sizes[] = {{40, 1, 0},    {40, 10, 0}, {40, 24, 8},          {80, 24, 16},          {71, 24, 8},
               {120, 30, 42}, {1, 1, 0},   {400, 200, 11 * 184}, {1000, 1000, 11 * 184}};
  for (const auto& size : sizes) {
    const std::vector<std::string> lines = view(now, size.columns, size.rows);
    const std::size_t rows = static_cast<std::size_t>(std::min(size.rows, WATCH_MOST_ROWS));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(size.rows));
    for (std::size_t i = rows; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], "") << "beyond the layout";
    if (rows > 16) {
      EXPECT_NE(lines[rows - 1], "") << size.columns << "x" << size.rows << " unfilled";
    }
    // What a narrower screen leaves out of each line is NarrowLines'.
    const std::vector<std::string> tall = view(now, size.columns, 24);
    for (std::size_t i = 0; i < std::min<std::size_t>(rows, 16); ++i) {
      EXPECT_EQ(lines[i], tall[i]) << size.columns << "x" << size.rows << " line " << i;
      if (size.columns >= 80) {
        EXPECT_EQ(lines[i], full[i]) << size.columns << " line " << i;
      }
    }
    std::size_t coming = 0;
    for (std::size_t i = 16; i < lines.size(); ++i) {
      for (std::size_t at = lines[i].find(" +01:00"); at != std::string::npos;
           at = lines[i].find(" +01:00", at + 1)) {
        ++coming;
      }
    }
    EXPECT_EQ(coming, size.coming) << size.columns << "x" << size.rows;
  }
  EXPECT_EQ(view(now, 40, 1)[0], summary_of(now));
}

// A clock outside the range (a machine that boots at 1970 and gets its time
// later): the frame says so with the clock's reading, local and GMT, and
// shows no table, countdown or figure; the range's own ends are the normal
// view. Local times by central Europe's rule as stated, readings of 2060
// and 2100 among them.
TEST(WatchView, ClockOutsideTheRange) {
  ::setenv("TZ", testing::stated_zone::CENTRAL_EUROPE, 1);
  ::tzset();
  const std::string head = "No table: the clock is outside the range";
  const std::string label = "Now          ";
  const struct {
    int64_t now;
    std::string local, gmt;  // the reading as shown; none inside the range
  } rows[] = {
      {-1, "1992-01-01 00:59:59 +01:00", "1991-12-31 23:59:59"},
      {0, "", ""},
      {LAST_VALID_SYSTEM_TIME.count, "", ""},
      {LAST_VALID_SYSTEM_TIME.count + 1, "2060-01-19 04:14:08 +01:00", "2060-01-19 03:14:08"},
      {-UNIX_SECONDS_AT_1992, "1970-01-01 01:00:00 +01:00", "1970-01-01 00:00:00"},
      {-207748798, "1985-06-01 14:00:02 +02:00", "1985-06-01 12:00:02"},
      {int64_t{4102444800} - UNIX_SECONDS_AT_1992, "2100-01-01 01:00:00 +01:00",
       "2100-01-01 00:00:00"},
      {INT64_MIN, "before 0000-01-02 GMT", ""},
      {INT64_MAX, "after 9999-12-30 GMT", ""},
  };
  for (const auto& row : rows) {
    const system_seconds now{row.now};
    const std::vector<std::string> lines = view(now, 80, 24);
    if (row.local.empty()) {
      EXPECT_EQ(lines[0], summary_of(now)) << row.now;
      continue;
    }
    EXPECT_EQ(lines[0], head) << row.now;
    EXPECT_EQ(lines[1], view(system_seconds{0}, 80, 24)[1]) << "the satellite, as inside";
    EXPECT_EQ(lines[3], label + row.local) << row.now;
    const std::size_t range = row.gmt.empty() ? 5 : 6;
    if (!row.gmt.empty()) {
      EXPECT_EQ(lines[4], "             " + row.gmt + " GMT") << row.now;
    }
    EXPECT_EQ(lines[range], "Range        1992-01-01 00:00:00 to 2060-01-19 03:14:07 GMT,");
    for (const std::string& line : lines) {
      for (const char* figure : {"Table", "next in", "system time", "#", "Inclination", "Next ",
                                 "Coming", "rising", "falling"}) {
        EXPECT_EQ(line.find(figure), std::string::npos) << row.now << ": " << line;
      }
    }
  }
  // Any size: the first line alone on the smallest, in whole words.
  const struct {
    int columns, rows;
    std::string first;
  } sizes[] = {
      {40, 1, head}, {1, 1, ""}, {30, 5, "No table: the clock is outside"}, {400, 200, head}};
  for (const auto& [columns, rows, first] : sizes) {
    const std::vector<std::string> lines = view(system_seconds{-1}, columns, rows);
    EXPECT_EQ(lines[0], first) << columns << "x" << rows;
    if (rows == 200) {
      EXPECT_EQ(lines[9], "The view goes on as soon as the clock is back inside.");
      EXPECT_EQ(lines[10], "") << "nothing below the frame";
    }
  }
}

// The words of a line: what lies between blanks and commas, the separators
// between the view's fields. No number or time holds either.
std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line + " ") {
    if (c != ' ' && c != ',') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// Whether `part` is `whole` with some of its words left out.
bool leaves_out_words(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::size_t at = 0;
  for (const std::string& word : whole) {
    if (at < part.size() && part[at] == word) ++at;
  }
  return at == part.size();
}

// At every width up to 120, each line holds whole words of the line that a
// screen of 400 columns shows, in its order; a wider screen never shows
// fewer of them, and one wide enough shows the whole line. The first line
// loses words from its end only, the bar is whole or absent, each coming
// table is whole, with its time, and only the satellite's name is cut, on
// a screen narrower than it.
TEST(WatchView, NarrowLinesHoldWholeFields) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  const std::regex coming(
      "( *\\d+  (\\d{4}-\\d\\d-\\d\\d )?\\d\\d:\\d\\d:\\d\\d( [+-]\\d\\d:\\d\\d)?)*");
  const std::string name(SAT.name());
  const int64_t instants[] = {DAY,
                              DAY + 1794,
                              DAY - 4,  // table 48
                              DAY - 1,
                              DAY + 1795 * 20 + 77,
                              1103787000,  // 2026-12-23 08:30:00 +01:00
                              FIRST_VALID_SYSTEM_TIME.count,
                              LAST_VALID_SYSTEM_TIME.count,
                              -1,  // and the clock outside the range
                              LAST_VALID_SYSTEM_TIME.count + 1,
                              -UNIX_SECONDS_AT_1992,
                              INT64_MIN,
                              INT64_MAX};
  for (int64_t instant : instants) {
    const system_seconds now{instant};
    const bool inside = now >= FIRST_VALID_SYSTEM_TIME && now <= LAST_VALID_SYSTEM_TIME;
    const std::size_t fields = inside ? 16 : 24;  // the lines above the coming tables
    const std::vector<std::string> full = view(now, 400, 24);
    std::vector<std::string> wider = view(now, 121, 24);
    for (int columns = 120; columns >= 1; --columns) {
      const std::vector<std::string> lines = view(now, columns, 24);
      const auto width = static_cast<std::size_t>(columns);
      for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string at = std::to_string(instant) + " at " + std::to_string(columns) +
                               " columns, line " + std::to_string(i) + ": '" + line + "'";
        if (i == 1 && width < name.size()) {
          EXPECT_EQ(line, name.substr(0, width)) << at;
        } else if (inside && i == 8) {
          const std::size_t inside_bar = std::min<std::size_t>(width, 80) - 2;
          if (width < 3) {
            EXPECT_EQ(line, "") << at;
          } else {
            EXPECT_EQ(line.size(), inside_bar + 2) << at;
            EXPECT_TRUE(line.front() == '[' && line.back() == ']') << at;
          }
        } else if (i < fields) {
          if (full[i].size() <= width) {
            EXPECT_EQ(line, full[i]) << at;
          }
          EXPECT_TRUE(leaves_out_words(words_of(line), words_of(full[i])))
              << at << " is no choice of words of '" << full[i] << "'";
          EXPECT_TRUE(leaves_out_words(words_of(line), words_of(wider[i])))
              << at << " shows a word that one more column loses: '" << wider[i] << "'";
          if (i == 0) {
            EXPECT_EQ(full[0].substr(0, line.size()), line) << at;
            EXPECT_TRUE(line.empty() || line.size() == full[0].size() ||
                        full[0][line.size()] == ' ')
                << at;
          }
        } else {
          EXPECT_TRUE(std::regex_match(line, coming)) << at;
          if (columns < 36) {
            const std::string one_column = view(now, 36, 24)[i];
            EXPECT_TRUE(leaves_out_words(words_of(line), words_of(one_column)))
                << at << " is not part of '" << one_column << "'";
          }
        }
      }
      wider = lines;
    }
  }
}

// What the finding's lines show at 40 columns (they were cut inside the
// crossing's time, inside an offset and inside "system time"), and the
// first line, the satellite, the clock and the table at other widths.
TEST(WatchView, LinesAtNarrowWidths) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  const system_seconds now{1103787000};  // 2026-12-23 08:30:00 +01:00
  const struct {
    int columns;
    std::size_t line;
    std::string text;
  } rows[] = {
      {40, 1, "TESTSAT1, maximum inclination 2.50"},
      {40, 4, "             2026-12-23 07:30:00 GMT"},
      {40, 6, "Table        14   08:12:50 to 08:42:45"},
      {40, 0, "Table 14  next in 12:45  2.28 rising"},
      {40, 3, "Now          2026-12-23 08:30:00 +01:00"},
      {40, 12, "Next peak    2026-12-23 14:13:09 +01:00"},
      {40, 13, "Age          12,335 days"},
      {52, 13, "Age          12,335 days"},
      {53, 13, "Age          12,335 days, the model's amplitude 32.92"},
      {40, 16, "  15  2026-12-23 08:42:45 +01:00"},
      {35, 0, "Table 14  next in 12:45  2.28"},
      {23, 0, "Table 14  next in 12:45"},
      {22, 0, "Table 14"},
      {7, 0, ""},
      {33, 1, "TESTSAT1"},
      {74, 1, "TESTSAT1, maximum inclination 2.50"},
      {75, 1, "TESTSAT1  descending node 1993-03-15 14:07:30 GMT, maximum inclination 2.50"},
      {38, 3, "Now          2026-12-23 08:30:00"},
      {30, 3, "Now          08:30:00"},
      {20, 3, ""},
      {35, 4, "             07:30:00 GMT"},
      {59, 4, "             2026-12-23 07:30:00 GMT"},
      {60, 4, "             2026-12-23 07:30:00 GMT  system time 1103787000"},
      {37, 6, "Table        14   08:12:50"},
      {20, 6, "Table        14"},
      {59, 6, "Table        14   08:12:50 to 08:42:45"},
      {60, 6, "Table        14   2026-12-23 08:12:50 to 2026-12-23 08:42:45"},
      {73, 6, "Table        14   2026-12-23 08:12:50 to 2026-12-23 08:42:45"},
      {74, 6, "Table        14   2026-12-23 08:12:50 +01:00 to 2026-12-23 08:42:45 +01:00"},
      {20, 10, "Inclination  2.28"},
      {57, 12, "Next peak    2026-12-23 14:13:09 +01:00"},
      {58, 12, "Next peak    2026-12-23 14:13:09 +01:00  inclination 32.92"},
      {31, 16, "  15  2026-12-23 08:42:45"},
      {20, 16, "  15  08:42:45"},
      {13, 16, ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(view(now, row.columns, 24)[row.line], row.text)
        << row.columns << " columns, line " << row.line;
  }
  const struct {
    int columns;
    std::size_t line;
    std::string text;
  } outside[] = {
      {59, 6, "Range        1992-01-01 to 2060-01-19 GMT"},
      {40, 6, "Range        1992-01-01 to 2060-01-19"},
      {65, 7, ""},
      {40, 9, "The view goes on as soon as the clock is"},
  };
  for (const auto& row : outside) {
    EXPECT_EQ(view(system_seconds{-1}, row.columns, 24)[row.line], row.text)
        << "outside, " << row.columns << " columns, line " << row.line;
  }
}

// A name is text: on a screen narrower than the name it is cut at the edge,
// counted in characters, not bytes, and nothing else of its line is shown.
TEST(WatchView, NameWiderThanTheScreen) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const satellite longest = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "ABCDEFGHIJKLMNOPQRS"});
  const satellite accented = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "\xc3\x85SAT"});
  const struct {
    const satellite& sat;
    int columns;
    std::string line;
  } rows[] = {
      {longest, 1, "A"},
      {longest, 18, "ABCDEFGHIJKLMNOPQR"},
      {longest, 19, "ABCDEFGHIJKLMNOPQRS"},
      {longest, 44, "ABCDEFGHIJKLMNOPQRS"},
      {longest, 45, "ABCDEFGHIJKLMNOPQRS, maximum inclination 2.50"},
      // 86 columns whole: at 80 the crossing goes, not a part of the figure.
      {longest, 80, "ABCDEFGHIJKLMNOPQRS, maximum inclination 2.50"},
      {accented, 3, "\xc3\x85SA"},
      {accented, 30, "\xc3\x85SAT, maximum inclination 2.50"},
      {accented, 29, "\xc3\x85SAT"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(view(system_seconds{0}, row.columns, 24, row.sat)[1], row.line) << row.columns;
  }
}

// `text` without the reverse video's sequences, and whether each one that
// begins ends on the same line.
std::string without_reverse(std::string text, bool& closed) {
  closed = true;
  for (std::size_t at; (at = text.find("\x1b[7m")) != std::string::npos;) {
    const std::size_t end = text.find("\x1b[27m", at);
    const std::size_t line_end = text.find("\r\n", at);
    closed = closed && end != std::string::npos && end < line_end;
    text.erase(at, 4);
  }
  for (std::size_t at; (at = text.find("\x1b[27m")) != std::string::npos;) text.erase(at, 5);
  return text;
}

// Within the lead the countdown of the first line and of its own line is
// in reverse video with a mark that needs no colour, and a clock in doubt
// is said on the first line; at every width each line still fits, and the
// reverse video ends on its line. Outside the lead nothing is stressed.
TEST(WatchView, ANearStartIsStressed) {
  const system_seconds near{DAY + 1795 * 14 - 30};  // 30 s before table 14
  static watch_frame frame;
  draw_watch_frame(frame, SAT, near, 80, 24, {60, false, true});
  bool closed = false;
  const std::string plain = without_reverse(std::string(frame.view()), closed);
  EXPECT_TRUE(closed);
  watch_frame stripped;
  stripped.size = plain.copy(stripped.bytes, sizeof stripped.bytes);
  const std::vector<std::string> screen = screen_of(stripped, 80, 24);
  std::string summary = summary_of(near);
  summary.insert(summary.find("next in 00:30") + 13, " !");
  EXPECT_EQ(screen[0], summary + "  clock in doubt");
  EXPECT_EQ(screen[7], "Next in      00:30 !");
  EXPECT_NE(frame.view().find("next in \x1b[7m00:30\x1b[27m !"), std::string_view::npos);
  EXPECT_NE(frame.view().find("Next in      \x1b[7m00:30\x1b[27m !"), std::string_view::npos);
  EXPECT_EQ(frame.view().find('\a'), std::string_view::npos);
  draw_watch_frame(frame, SAT, near, 80, 24, {60, true, false});
  EXPECT_EQ(frame.view().back(), '\a');

  // A minute and a second before: as the view without a lead.
  const system_seconds far{near.count - 31};
  draw_watch_frame(frame, SAT, far, 80, 24, {60, false, false});
  const std::string stressed_not(frame.view());
  draw_watch_frame(frame, SAT, far, 80, 24);
  EXPECT_EQ(stressed_not, std::string(frame.view()));

  for (int columns = 1; columns <= 120; ++columns) {
    SCOPED_TRACE(columns);
    draw_watch_frame(frame, SAT, near, columns, 24, {60, false, true});
    const std::string narrow = without_reverse(std::string(frame.view()), closed);
    EXPECT_TRUE(closed);
    stripped.size = narrow.copy(stripped.bytes, sizeof stripped.bytes);
    const std::vector<std::string> lines = screen_of(stripped, columns, 24);
    // The countdown's field whole, or not there at all.
    for (const std::string& line : {lines[0], lines[7]}) {
      const std::size_t at = line.find("00:3");
      if (at != std::string::npos) {
        EXPECT_EQ(line.substr(at, 7), "00:30 !") << line;
      }
    }
  }
}

// Satellites of different nodes, epochs and amplitudes (the last ones
// below zero), named SAT00 to SAT11.
std::vector<satellite> fleet(int count) {
  std::vector<satellite> sats;
  for (int k = 0; k < count; ++k) {
    crossing_data c{1 + k, 10 + k, (93 + 2 * k) % 100, k, 30, 0, k % 2, 0.5f + k - 8.0f * (k > 9)};
    std::snprintf(c.stored_sat_name_str, sizeof c.stored_sat_name_str, "SAT%02d", k);
    sats.push_back(satellite::of(c));
  }
  return sats;
}

// "HH:MM:SS" of a system time in GMT (the tests' TZ).
std::string clock_of(system_seconds t) {
  const std::string reading(gmt_text_beyond(t.count, ' ').view());
  return reading.substr(11);
}

// A satellite's entry as the view shows it: its name, its inclination and
// trend, its next node and peak, from its facts.
std::string entry_of(const satellite& sat, system_seconds now, std::size_t name_width) {
  const instant_facts f = facts_at(sat, now);
  char text[120];
  std::snprintf(text, sizeof text, "%-*s  %7.2f %-7s  node %s  peak %s",
                static_cast<int>(name_width), std::string(sat.name()).c_str(),
                static_cast<double>(f.now.inclination), f.rising ? "rising" : "falling",
                clock_of(f.next_node).c_str(), clock_of(f.next_peak).c_str());
  std::string entry = text;
  if (f.peak_in_range) {
    std::snprintf(text, sizeof text, " %6.2f", static_cast<double>(f.peak_inclination));
    entry += text;
  }
  return entry;
}

// The same entry followed by the reference's age in whole days, right
// aligned in `days_width`, where the width holds it.
std::string aged_entry_of(const satellite& sat, system_seconds now, std::size_t name_width,
                          int days_width) {
  std::string entry = entry_of(sat, now, name_width);
  entry.resize(name_width + 2 + 7 + 8 + 15 + 15 + 7, ' ');
  std::string days = std::to_string(reference_age_at(sat, now).days);
  for (int at = static_cast<int>(days.size()) - 3; at > (days[0] == '-' ? 1 : 0); at -= 3) {
    days.insert(static_cast<std::size_t>(at), ",");
  }
  char text[40];
  std::snprintf(text, sizeof text, "  %*s days old", days_width, days.c_str());
  return entry + text;
}

std::vector<std::string> view_of(std::span<const satellite> sats, system_seconds now, int columns,
                                 int rows) {
  static watch_frame frame;
  draw_watch_frame(frame, sats, now, columns, rows);
  return screen_of(frame, columns, rows);
}

// Several satellites: the headline once, a line for each in the order
// given, in columns on a wide screen, then the coming tables; a smaller
// screen loses the lines from the bottom up and then the fields from the
// right, down to the headline alone.
TEST(WatchView, SeveralSatellites) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::vector<satellite> sats = fleet(12);
  for (const int64_t at : {DAY + 1795 * 20 + 77, DAY - 1, LAST_VALID_SYSTEM_TIME.count}) {
    const system_seconds now{at};
    const instant_facts first = facts_at(sats[0], now);
    char headline[80];
    std::snprintf(headline, sizeof headline, "Table %d  next in %02lld:%02lld",
                  first.now.table.table, static_cast<long long>(first.now.seconds_left() / 60),
                  static_cast<long long>(first.now.seconds_left() % 60));
    const std::string now_text = "  now " + std::string(gmt_text(now, ' ').view()) + " +00:00";
    for (const std::size_t count : {3u, 8u, 12u}) {
      const std::span<const satellite> some(sats.data(), count);
      const std::vector<std::string> full = view_of(some, now, 80, 24);
      EXPECT_EQ(full[0], headline + now_text) << at;
      EXPECT_TRUE(std::regex_match(full[1], std::regex(R"(\[#*-*\])"))) << full[1];
      EXPECT_EQ(full[1].size(), 80u);
      EXPECT_EQ(full[2], "");
      // Each with its reference's age: 80 columns hold it.
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(full[3 + i], aged_entry_of(sats[i], now, 5, 6)) << at << " satellite " << i;
      }
      EXPECT_EQ(full[3 + count], "");
      EXPECT_EQ(full[4 + count], "Coming tables");
      const bool last_table = at == LAST_VALID_SYSTEM_TIME.count;
      EXPECT_EQ(full[5 + count].empty(), last_table) << count << " satellites at " << at;
      if (count <= 8 && !last_table) {
        EXPECT_NE(full[23], "") << "80x24 is filled";
      }

      // 40x10: the same lines, each cut to whole fields, the lower ones lost.
      const std::vector<std::string> small = view_of(some, now, 40, 10);
      // The headline keeps its table, its countdown and the clock reading.
      const std::string narrow = headline + ("  now " + clock_of(now));
      EXPECT_EQ(small[0], narrow);
      EXPECT_EQ(small[1].size(), 40u);
      for (std::size_t i = 0; i < std::min<std::size_t>(count, 7); ++i) {
        EXPECT_EQ(small[3 + i], full[3 + i].substr(0, small[3 + i].size()));
        EXPECT_GE(small[3 + i].size(), 25u) << "name, inclination and trend: " << small[3 + i];
      }
      if (count == 3) {
        EXPECT_EQ(small[7], "Coming tables");
      }
      EXPECT_EQ(view_of(some, now, 40, 1), std::vector<std::string>{narrow});
      EXPECT_EQ(view_of(some, now, 23, 1), std::vector<std::string>{headline});
    }
    // 170 columns: two columns of satellites, down and then across, each
    // entry in its place whether or not it shows an inclination at the peak,
    // and with its age, as two entries with it fit as well as two without.
    const std::vector<std::string> wide = view_of(sats, now, 170, 24);
    for (std::size_t row = 0; row < 6; ++row) {
      EXPECT_EQ(wide[3 + row], aged_entry_of(sats[row], now, 5, 6) + "   " +
                                   aged_entry_of(sats[6 + row], now, 5, 6))
          << at;
    }
    EXPECT_EQ(wide[9], "");
    EXPECT_EQ(wide[10], "Coming tables");
    // 130 columns hold two entries, but not two with their ages.
    const std::vector<std::string> two = view_of(sats, now, 130, 24);
    for (std::size_t row = 0; row < 6; ++row) {
      std::string left = entry_of(sats[row], now, 5);
      left.resize(entry_of(sats[0], system_seconds{DAY}, 5).size(), ' ');
      EXPECT_EQ(two[3 + row], left + "   " + entry_of(sats[6 + row], now, 5)) << at;
    }
  }
  // One satellite is drawn as it always was.
  const system_seconds now{DAY + 600};
  EXPECT_EQ(view_of(std::span<const satellite>(&SAT, 1), now, 80, 24), view(now, 80, 24));
}

// Several satellites near a start: the headline's countdown in reverse
// video with its mark, the clock in doubt said at its end, the bell where
// asked; the other lines as without the stress. At every width each line
// fits, the reverse video ends on its line and the countdown is whole with
// its mark or not there.
TEST(WatchView, SeveralSatellitesNearAStart) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::vector<satellite> sats = fleet(3);
  const system_seconds near{DAY + 1795 * 14 - 30};  // 30 s before table 14
  static watch_frame frame;
  for (int columns = 1; columns <= 170; ++columns) {
    SCOPED_TRACE(columns);
    draw_watch_frame(frame, sats, near, columns, 24, {60, false, true});
    bool closed = false;
    const std::string plain = without_reverse(std::string(frame.view()), closed);
    EXPECT_TRUE(closed);
    watch_frame stripped;
    stripped.size = plain.copy(stripped.bytes, sizeof stripped.bytes);
    const std::vector<std::string> stressed = screen_of(stripped, columns, 24);
    const std::vector<std::string> calm = view_of(sats, near, columns, 24);
    if (columns >= 80) {
      std::string headline = calm[0];
      headline.insert(headline.find("next in 00:30") + 13, " !");
      EXPECT_EQ(stressed[0], headline + "  clock in doubt");
      EXPECT_NE(frame.view().find("next in \x1b[7m00:30\x1b[27m !"), std::string_view::npos);
    }
    EXPECT_LE(stressed[0].size(), static_cast<std::size_t>(columns));
    const std::size_t countdown = stressed[0].find("00:3");
    if (countdown != std::string::npos) {
      EXPECT_EQ(stressed[0].substr(countdown, 7), "00:30 !") << stressed[0];
    }
    for (std::size_t row = 1; row < stressed.size(); ++row) {
      EXPECT_EQ(stressed[row], calm[row]) << row;
    }
    EXPECT_EQ(frame.view().find('\a'), std::string_view::npos);
  }
  draw_watch_frame(frame, sats, near, 80, 24, {60, true, false});
  EXPECT_EQ(frame.view().back(), '\a');
  // Outside the lead nothing is stressed.
  const system_seconds far{near.count - 31};
  draw_watch_frame(frame, sats, far, 80, 24, {60, false, false});
  const std::string not_stressed(frame.view());
  draw_watch_frame(frame, sats, far, 80, 24);
  EXPECT_EQ(not_stressed, std::string(frame.view()));
}

TEST(WatchView, SeveralSatellitesOnAClockOutsideTheRange) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::vector<satellite> sats = fleet(3);
  const std::vector<std::string> lines = view_of(sats, system_seconds{-1}, 80, 24);
  EXPECT_EQ(lines[0], "No table: the clock is outside the range");
  EXPECT_EQ(lines[1], "Satellites   SAT00 SAT01 SAT02");
  EXPECT_EQ(view_of(sats, system_seconds{-1}, 25, 24)[1], "Satellites   SAT00 SAT01");
}

// The next node and peak: the inclination changes its sign at the node and
// is greatest in size at the peak; rising is the way to the next peak.
// The lines a frame keeps are its bytes: the cursor sent home, the lines
// parted by CR LF, the clear below and the bell, and nothing else, at
// every size from one line and column up, with its bell and without, for
// one satellite and several, in the range and outside it.
TEST(WatchView, TheLinesKeptAreTheFrame) {
  static watch_frame frame;
  static std::string_view views[WATCH_MOST_ROWS];
  const satellite sats[] = {SAT, satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT2"})};
  const system_seconds instants[] = {{DAY + 1700}, {LAST_VALID_SYSTEM_TIME.count + 1}};
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}}) {
    for (const system_seconds now : instants) {
      for (const int columns : {1, 7, 40, 80, 200}) {
        for (const int rows : {1, 2, 5, 24, WATCH_MOST_ROWS}) {
          for (const bool bell : {false, true}) {
            watch_emphasis emphasis;
            emphasis.bell = bell;
            draw_watch_frame(frame, std::span<const satellite>(sats, count), now, columns, rows,
                             emphasis);
            const screen_lines lines = frame.lines_of(views);
            std::string made(CURSOR_HOME);
            for (std::size_t i = 0; i < lines.lines.size(); ++i) {
              if (i > 0) made += "\r\n";
              made += lines.lines[i];
              EXPECT_EQ(lines.lines[i].find("\r\n"), std::string_view::npos);
            }
            if (lines.clears_below) made += CLEAR_BELOW;
            if (lines.bell) made += "\a";
            EXPECT_EQ(made, frame.view()) << count << " satellites, " << columns << " x " << rows;
            EXPECT_EQ(lines.bell, bell);
            EXPECT_LE(lines.lines.size(), static_cast<std::size_t>(rows));
          }
        }
      }
    }
  }
}

TEST(InstantFacts, NextNodeAndPeak) {
  const auto inclination = [](int64_t t) { return inclination_at(SAT, system_seconds{t}); };
  // The reference's ascending node, and a node and a peak of the day.
  const int64_t node = int64_t{SAT.crossing_system_time} - HALF_SIDEREAL_DAY_SECS;
  const int64_t day_node = node + (DAY - node) / HALF_SIDEREAL_DAY_SECS * HALF_SIDEREAL_DAY_SECS;
  const int64_t day_peak = day_node + HALF_SIDEREAL_DAY_SECS / 2;
  for (int64_t now : {DAY, DAY + 5000, DAY + 21541, DAY + 43082, DAY + 43081, DAY + 80000,
                      int64_t{1000}, LAST_VALID_SYSTEM_TIME.count - 30000, day_node, day_peak}) {
    const instant_facts f = facts_at(SAT, system_seconds{now});
    const int64_t next_node = f.next_node.count, next_peak = f.next_peak.count;
    EXPECT_GT(next_node, now);
    EXPECT_LE(next_node - now, HALF_SIDEREAL_DAY_SECS);
    EXPECT_LE(inclination(next_node - 1) * inclination(next_node + 1), 0.0f) << now;
    EXPECT_GT(next_peak, now);
    EXPECT_LE(next_peak - now, HALF_SIDEREAL_DAY_SECS);
    EXPECT_EQ(f.peak_inclination, inclination(next_peak));
    for (int64_t step : {-60, -1, 1, 60}) {
      EXPECT_GE(std::abs(f.peak_inclination), std::abs(inclination(next_peak + step))) << now;
    }
    // (On the peak itself the next second may round to the same float.)
    if (next_peak - now > 1 && now != day_peak) {
      EXPECT_EQ(f.rising, inclination(now + 1) > inclination(now)) << now;
    }
  }
  // On a node or a peak, the next one is the following one, half a
  // sidereal day on.
  EXPECT_EQ(facts_at(SAT, system_seconds{day_node}).next_node.count,
            day_node + HALF_SIDEREAL_DAY_SECS);
  EXPECT_EQ(facts_at(SAT, system_seconds{day_peak}).next_peak.count,
            day_peak + HALF_SIDEREAL_DAY_SECS);
  EXPECT_EQ(facts_at(SAT, system_seconds{day_peak - 1}).next_peak.count, day_peak);
  EXPECT_FALSE(facts_at(SAT, LAST_VALID_SYSTEM_TIME).peak_in_range);
}

// At the range's end: a peak on its last second is still in the range, with
// its inclination, and the one after it is not. Past the last peak the
// inclination's way is the one it takes from the peak before (half a
// sidereal day before the next, of the other sign), whatever the node and
// the amplitude's sign, 0 and -0 among them: over every instant of the
// range's last half sidereal day, the inclination ten minutes before tells
// it, where that peak is further back. Ascending nodes at 2026-11-30
// 12:48:04 GMT put a peak on the range's last second (system time
// 1101818884 + 21541 + 24442 * 43082).
TEST(InstantFacts, AtTheRangesEnd) {
  const int64_t last = LAST_VALID_SYSTEM_TIME.count;
  const satellite on_the_end = satellite::of({11, 30, 26, 12, 48, 4, 0, 0.0f, "ONEND"});
  const instant_facts before_it = facts_at(on_the_end, system_seconds{last - 1});
  EXPECT_EQ(before_it.next_peak.count, last);
  EXPECT_TRUE(before_it.peak_in_range);
  EXPECT_EQ(before_it.peak_inclination, inclination_at(on_the_end, LAST_VALID_SYSTEM_TIME));
  const instant_facts on_it = facts_at(on_the_end, LAST_VALID_SYSTEM_TIME);
  EXPECT_EQ(on_it.next_peak.count, last + HALF_SIDEREAL_DAY_SECS);
  EXPECT_FALSE(on_it.peak_in_range);
  EXPECT_EQ(on_it.peak_inclination, 0.0f);

  const crossing_data records[] = {{11, 30, 26, 13, 4, 44, 0, 0.0f, "ZERO"},
                                   {11, 30, 26, 13, 4, 44, 0, -0.0f, "MINUSZERO"},
                                   {11, 30, 26, 13, 4, 44, 1, 0.0f, "DESCENDING"},
                                   {3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"},
                                   {6, 1, 59, 0, 0, 0, 0, -2.5f, "NEGATIVE"},
                                   {1, 1, 92, 0, 0, 1, 0, -3.75f, "SOUTH"}};
  for (const crossing_data& record : records) {
    const satellite sat = satellite::of(record);
    int past_the_last_peak = 0;
    for (int64_t now = last - HALF_SIDEREAL_DAY_SECS; now <= last; now += 97) {
      const instant_facts f = facts_at(sat, system_seconds{now});
      const int64_t peak_before = f.next_peak.count - HALF_SIDEREAL_DAY_SECS;
      if (f.peak_in_range || now - peak_before <= 600) continue;
      ++past_the_last_peak;
      EXPECT_EQ(f.rising, inclination_at(sat, system_seconds{now}) >
                              inclination_at(sat, system_seconds{now - 600}))
          << record.stored_sat_name_str << " " << record.max_inclin << " at " << now;
    }
    EXPECT_GT(past_the_last_peak, 0) << record.stored_sat_name_str;
  }
}

}  // namespace
}  // namespace sidtrack
