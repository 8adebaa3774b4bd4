// The figures of a span: a picture's column's least and greatest
// inclination, the inclination at an instant against the tracking call,
// and the pacing of the coming tables.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "formats/svg_layout.hpp"
#include "timing/timing.hpp"

namespace sidtrack {
namespace {

// A picture's columns, each split as svg::sample splits the span, with
// the extremes worked out from the sine against the extremes of samples a
// minute apart from the column's start and at its end: within 0.01 degree,
// over ten years, a day and an hour, for the example satellite, one whose
// amplitude passes zero within the span (its reference in 2030 with no
// inclination of its own: negative before it) and one at the range's end.
struct extremes_case {
  const char* what;
  crossing_data record;
  int64_t from;  // system seconds
  int64_t seconds;
};
void PrintTo(const extremes_case& c, std::ostream* os) { *os << c.what; }

class ColumnExtremes : public ::testing::TestWithParam<extremes_case> {};

TEST_P(ColumnExtremes, AsSampledEveryMinute) {
  const extremes_case& c = GetParam();
  const satellite sat = satellite::of(c.record);
  float worst = 0.0f;
  for (int column = 0; column < svg::PLOT_WIDTH; ++column) {
    const int64_t begin = c.from + c.seconds * column / svg::PLOT_WIDTH;
    const int64_t end = c.from + c.seconds * (column + 1) / svg::PLOT_WIDTH;
    float least = inclination_at(sat, {begin}), greatest = least;
    for (int64_t t = begin; t <= end; t += 60) {
      least = std::min(least, inclination_at(sat, {t}));
      greatest = std::max(greatest, inclination_at(sat, {t}));
    }
    least = std::min(least, inclination_at(sat, {end}));
    greatest = std::max(greatest, inclination_at(sat, {end}));
    const inclination_extremes e = extremes_between(sat, {begin}, {end});
    worst = std::max({worst, std::fabs(e.least - least), std::fabs(e.greatest - greatest)});
    ASSERT_LE(std::fabs(e.least - least), 0.01f) << "column " << column << " from " << begin;
    ASSERT_LE(std::fabs(e.greatest - greatest), 0.01f) << "column " << column << " from " << begin;
  }
  RecordProperty("worst_difference", std::to_string(worst));
}

constexpr crossing_data EXAMPLE{3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"};
constexpr crossing_data FROM_2030{6, 1, 30, 0, 0, 0, 0, 0.0f, "LATER"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Spans, ColumnExtremes, ::testing::Values(
    extremes_case{"ten years from 2026", EXAMPLE, 1073001600, 87600 * 3600},
    extremes_case{"a day", EXAMPLE, 1103760000, 86400},
    extremes_case{"an hour", EXAMPLE, 1103760000, 3600},
    extremes_case{"ten years, the amplitude through zero", FROM_2030, 1073001600, 87600 * 3600},
    extremes_case{"a day as the amplitude passes zero", FROM_2030, 1212235200, 86400},
    extremes_case{"the range's last hundred hours", EXAMPLE, 2147483648 - 100 * 3600,
                  100 * 3600}));
// clang-format on

// Where the amplitude is well above 0.03 degree, each turn lies among the
// minutes taken around its peak, and a column's extremes are those of its
// samples a minute apart exactly, bit for bit, on the minutes counted from
// the column's start: over a month (the server's longest picture), a day,
// and the range's last hundred hours.
TEST(ColumnExtremes, ExactlyTheMinutesSamplesWhereTheTurnIsNearThePeak) {
  const satellite sat = satellite::of(EXAMPLE);
  const struct {
    int64_t from, seconds;
  } spans[] = {
      {1101081600, 31 * 86400}, {1103760000, 86400}, {2147483648 - 100 * 3600, 100 * 3600}};
  for (const auto& span : spans) {
    int differences = 0;
    for (int column = 0; column < svg::PLOT_WIDTH; ++column) {
      const int64_t begin = span.from + span.seconds * column / svg::PLOT_WIDTH;
      const int64_t end = span.from + span.seconds * (column + 1) / svg::PLOT_WIDTH;
      float least = inclination_at(sat, {end}), greatest = least;
      for (int64_t t = begin; t <= end; t += 60) {
        least = std::min(least, inclination_at(sat, {t}));
        greatest = std::max(greatest, inclination_at(sat, {t}));
      }
      const inclination_extremes e = extremes_between(sat, {begin}, {end});
      if (std::memcmp(&e.least, &least, sizeof least) != 0 ||
          std::memcmp(&e.greatest, &greatest, sizeof greatest) != 0) {
        ++differences;
        ADD_FAILURE() << "from " << span.from << ", column " << column << " (" << begin << " to "
                      << end << "): " << e.least << " to " << e.greatest << ", sampled " << least
                      << " to " << greatest;
      }
      if (differences >= 3) break;
    }
  }
}

// inclination_at, which keeps the sines it has taken, against the tracking
// call itself, bit for bit: at every table start of the whole range (the
// rows' instants, met again every sidereal day) and every second of a
// day, for satellites of either node, one referenced in 2030 (so that
// the range reaches back before it) and one of negative inclination.
TEST(InclinationAt, AsTheTrackingCallBitForBit) {
  const crossing_data satellites[] = {{3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"},
                                      {6, 1, 30, 0, 0, 0, 0, 0.0f, "LATER"},
                                      {1, 1, 92, 0, 0, 1, 0, -3.75f, "SOUTH"}};
  for (const crossing_data& record : satellites) {
    const satellite sat = satellite::of(record);
    const auto expect_same = [&](int64_t t) {
      const float tracked =
          compute_sidereal_tracking(sat.crossing_system_time, static_cast<int32_t>(t),
                                    record.up_or_down, record.max_inclin)
              .instantaneous_inclin;
      const float at = inclination_at(sat, {t});
      if (std::memcmp(&tracked, &at, sizeof at) != 0) {
        ADD_FAILURE() << record.stored_sat_name_str << " at " << t << ": " << at << ", tracked "
                      << tracked;
        return false;
      }
      return true;
    };
    follow_pacing rows(FIRST_VALID_SYSTEM_TIME, {LAST_VALID_SYSTEM_TIME.count + 1});
    track_table table;
    while (rows.take_due(LAST_VALID_SYSTEM_TIME, table) && expect_same(table.start)) {
    }
    for (int64_t t = 1103760000; t < 1103760000 + 86400 && expect_same(t); ++t) {
    }
  }
}

// The pacing against the plain way of it: from each instant, the table
// that track_table_covering gives, due its lead before its start and not a
// second earlier, then the table covering its end, up to the span's end.
// The spans begin anywhere in a table, in table 48 (four seconds long) and
// at a sidereal day's last second, and end at the valid range's end, where
// the last table runs past the last system time.
TEST(FollowPacing, EachTableAsTrackTableCoveringGivesIt) {
  const int64_t LAST = LAST_VALID_SYSTEM_TIME.count;
  const int64_t DAY_48 = int64_t{12810} * 86164 + 48 * 1795;  // a table 48's start
  const struct {
    int64_t from, until;
    int32_t lead;
  } spans[] = {
      {0, LAST + 1, 0},                     // every table of the range
      {0, LAST + 1, MOST_LEAD_SECONDS},     // the same with the longest lead
      {1234567, 1234567 + 86164 * 3, 7},    // from within a table
      {DAY_48, DAY_48 + 86164, 0},          // from table 48's start
      {DAY_48 + 3, DAY_48 + 5, 0},          // from its last second, across the day
      {DAY_48 - 1, DAY_48 + 1, 1},          // from the table before it
      {DAY_48 + 4, DAY_48 + 4 + 86164, 0},  // from a sidereal day's first second
      {LAST - 3 * 86164, LAST + 1, 60},     // to the range's end
      {LAST, LAST + 1, 0},                  // its last second alone
      {5, 6, 0},                            // one second within a table
  };
  for (const auto& span : spans) {
    follow_pacing pacing({span.from}, {span.until}, span.lead);
    int64_t next = span.from;
    long rows = 0;
    track_table got;
    bool same = true;
    while (same && next < span.until) {
      const track_table want = track_table_covering(static_cast<int32_t>(next));
      const int64_t due = int64_t{want.start} - span.lead;
      same = !pacing.finished() && pacing.next_due().count == due &&
             !pacing.take_due({due - 1}, got) && pacing.take_due({due}, got) &&
             got.table == want.table && got.start == want.start && got.seconds == want.seconds;
      EXPECT_TRUE(same) << "from " << span.from << " lead " << span.lead << ": row " << rows
                        << ", table " << want.table << " at " << want.start << ", taken "
                        << got.table << " at " << got.start << " (" << got.seconds << " s)";
      next = int64_t{want.start} + want.seconds;
      ++rows;
    }
    EXPECT_TRUE(pacing.finished()) << "from " << span.from;
    EXPECT_FALSE(pacing.take_due(LAST_VALID_SYSTEM_TIME, got)) << "from " << span.from;
    EXPECT_GT(rows, 0);
  }
}

// A walk that begins where the range ends, as the coming tables of the
// range's last table do, is empty and leaves the table given untouched.
TEST(TableWalk, EmptyPastTheRange) {
  const system_seconds end{LAST_VALID_SYSTEM_TIME.count + 1};
  for (const system_seconds from : {end, system_seconds{end.count + 5}}) {
    table_walk walk(from, end);
    track_table table{7, 8, 9};
    EXPECT_TRUE(walk.finished());
    EXPECT_FALSE(walk.next(table));
    EXPECT_EQ(table.table, 7);
  }
  // The last table of the range runs past it: its walk holds it alone.
  table_walk last(LAST_VALID_SYSTEM_TIME, end);
  track_table table;
  ASSERT_TRUE(last.next(table));
  EXPECT_GT(table_end(table), end.count);
  EXPECT_EQ(seconds_left(table, LAST_VALID_SYSTEM_TIME), table_end(table) - INT32_MAX);
  EXPECT_FALSE(last.next(table));
  EXPECT_TRUE(coming_tables(LAST_VALID_SYSTEM_TIME).finished());
  // The coming tables of an instant begin where its table ends, table 48
  // (four seconds long) among them.
  const system_seconds before_48{int64_t{12810} * 86164 + 47 * 1795 + 100};
  table_walk coming = coming_tables(before_48);
  ASSERT_TRUE(coming.next(table));
  EXPECT_EQ(table.start, table_end(table_at(before_48)));
  EXPECT_EQ(table.table, 48);
  ASSERT_TRUE(coming.next(table));
  EXPECT_EQ(table.table, 0);
  EXPECT_EQ(table.start, table_end(table_at(before_48)) + 4);
}

// The range's words name the bounds that the range check takes, as the
// programs print a GMT time; the check takes any Unix seconds.
TEST(ValidRange, WordsNameTheBoundsChecked) {
  const auto bound = [](system_seconds t) {
    return std::string(format_time(gmt_from_system_time(t.count), 'T').view()) + "Z";
  };
  EXPECT_EQ(OUTSIDE_RANGE_WORDS, "leaves the range that system times count exactly, " +
                                     bound(FIRST_VALID_SYSTEM_TIME) + " to " +
                                     bound(LAST_VALID_SYSTEM_TIME));
  const struct {
    int64_t unix;
    bool inside;
  } cases[] = {
      {INT64_MIN, false},
      {UNIX_SECONDS_AT_1992 - 1, false},
      {UNIX_SECONDS_AT_1992, true},
      {UNIX_SECONDS_AT_1992 + INT32_MAX, true},
      {UNIX_SECONDS_AT_1992 + INT32_MAX + 1LL, false},
      {INT64_MAX, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_valid_range(unix_seconds{c.unix}), c.inside) << c.unix;
    if (c.unix > INT64_MIN + UNIX_SECONDS_AT_1992) {
      EXPECT_EQ(in_valid_range(to_system_seconds(unix_seconds{c.unix})), c.inside) << c.unix;
    }
  }
}

// Every fault of a span at once, at the range's edges: the end may be the
// second after the range, the start may not.
TEST(CheckSpan, EveryFaultAtTheEdges) {
  constexpr int64_t LAST = LAST_VALID_SYSTEM_TIME.count;
  const struct {
    int64_t from, until;
    bool empty, reversed, starts_outside, ends_outside;
  } cases[] = {
      {0, 1, false, false, false, false},
      {LAST, LAST + 1, false, false, false, false},
      {5, 5, true, false, false, false},
      {6, 5, false, true, false, false},
      {-1, 5, false, false, true, false},
      {LAST + 1, LAST + 2, false, false, true, true},
      {0, LAST + 2, false, false, false, true},
      {-5, -7, false, true, true, true},
      {LAST + 1, LAST + 1, true, false, true, false},
  };
  for (const auto& c : cases) {
    const span_check got = check_span(system_seconds{c.from}, system_seconds{c.until});
    EXPECT_EQ(got.empty, c.empty) << c.from << " " << c.until;
    EXPECT_EQ(got.reversed, c.reversed) << c.from << " " << c.until;
    EXPECT_EQ(got.starts_outside, c.starts_outside) << c.from << " " << c.until;
    EXPECT_EQ(got.ends_outside, c.ends_outside) << c.from << " " << c.until;
    EXPECT_EQ(got.fine(), !c.empty && !c.reversed && !c.starts_outside && !c.ends_outside);
  }
  // Ends beyond 64 bits are still told apart.
  const __int128 far = static_cast<__int128>(INT64_MAX) * 4;
  EXPECT_TRUE(check_span(far, far + 1).starts_outside);
  EXPECT_FALSE(check_span(far, far + 1).empty);
}

}  // namespace
}  // namespace sidtrack
