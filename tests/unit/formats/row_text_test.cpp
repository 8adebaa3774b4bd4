// The rows of a span as each format writes them, against the same rows
// made here the slow way from std::chrono's calendar (GMT), the C library
// (localtime_r and its offset) and std::to_chars: every row of the whole range, in the order a
// span meets them, so that every text a row keeps for the next (the day's
// date, the system time's first digits) and every fast number text is held
// to the plain one, in zones whose offset changes in every way the
// database knows, a zone that counts leap seconds (whose rows go the plain
// way) and offsets of their own, with minutes and with seconds.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "formats/formats.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::concat;
using testing::zone_case;
using testing::zone_set;

std::string integer(int64_t value) {
  char text[32];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The calendar's GMT, which counts no leap seconds in any zone (gmtime_r
// counts them in a zone that does).
std::tm gmt_of(std::time_t t) {
  using namespace std::chrono;
  const sys_seconds instant{seconds{t}};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss clock{instant - day};
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_hour = static_cast<int>(clock.hours().count());
  tm.tm_min = static_cast<int>(clock.minutes().count());
  tm.tm_sec = static_cast<int>(clock.seconds().count());
  return tm;
}

std::string clock_text(const std::tm& tm, char separator) {
  char text[64];
  const int n =
      std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", tm.tm_year + 1900,
                    tm.tm_mon + 1, tm.tm_mday, separator, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {text, static_cast<std::size_t>(n)};
}

std::string offset_text(long seconds) {
  const long magnitude = seconds < 0 ? -seconds : seconds;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%c%02ld:%02ld", seconds < 0 ? '-' : '+',
                        magnitude / 3600, magnitude / 60 % 60);
  if (magnitude % 60 != 0) {
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), ":%02ld",
                       magnitude % 60);
  }
  return {text, static_cast<std::size_t>(n)};
}

std::string right(const std::string& text, std::size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

// A row's values made the slow way.
struct slow_row {
  std::string table, gmt_t, gmt_space, local_t, local_space, offset, system_time, seconds, shortest,
      two_decimals;
};

slow_row slow_row_of(const schedule_row& row) {
  const std::time_t t = to_unix_seconds(system_seconds{row.table.start}).count;
  const std::tm gmt = gmt_of(t);
  std::tm local{};
  ::localtime_r(&t, &local);
  char shortest[64], decimals[64];
  return {
      integer(row.table.table),
      clock_text(gmt, 'T'),
      clock_text(gmt, ' '),
      clock_text(local, 'T'),
      clock_text(local, ' '),
      offset_text(local.tm_gmtoff),
      integer(row.table.start),
      integer(row.table.seconds),
      {shortest, std::to_chars(shortest, shortest + sizeof shortest, row.inclination).ptr},
      {decimals, std::to_chars(decimals, decimals + sizeof decimals,
                               static_cast<double>(row.inclination), std::chars_format::fixed, 2)
                     .ptr}};
}

std::string csv_row(const slow_row& r) {
  return concat({r.table, ",", r.gmt_t, "Z,", r.local_t, r.offset, ",", r.system_time, ",",
                 r.seconds, ",", r.shortest, "\r\n"});
}

std::string json_row(const slow_row& r) {
  return concat({"{\"table\":", r.table, ",\"start_gmt\":\"", r.gmt_t, "Z\",\"start_local\":\"",
                 r.local_t, r.offset, "\",\"system_time\":", r.system_time,
                 ",\"seconds\":", r.seconds, ",\"inclination\":", r.shortest, "}\n"});
}

std::string text_row(const slow_row& r, bool first) {
  return concat({first ? "*" : " ", right(r.table, 4), "  ", r.gmt_space, "  ", r.local_space, " ",
                 r.offset, "  ", right(r.system_time, 11), "  ", right(r.seconds, 7), "  ",
                 right(r.two_decimals, 11), "\n"});
}

// The sweep of a zone in shares that run side by side, each its own test:
// share k of SHARES holds the spans [k * SPANS / SHARES, (k + 1) * SPANS /
// SHARES) to the slow way, and their rows one by one, from the row before
// its first span's: that row is written as a run's first, so that every
// row is written once after the one before it in some share, and together
// the shares check every row and span that one walk over the range would.
// Each share walks every table of the range.
constexpr int SPAN_ROWS = 300;
constexpr long TABLES = 1221238;  // the range's tables
constexpr long SPANS = (TABLES + SPAN_ROWS - 1) / SPAN_ROWS;
constexpr int SHARES = 8;

struct share_case {
  zone_case zone;
  int share;  // [0, SHARES)
};

void PrintTo(const share_case& c, std::ostream* os) {
  *os << c.zone.zone << ": " << c.zone.why << ", share " << c.share + 1 << " of " << SHARES;
}

std::vector<share_case> shares_of(std::initializer_list<zone_case> zones) {
  std::vector<share_case> cases;
  for (const zone_case& zone : zones) {
    for (int share = 0; share < SHARES; ++share) cases.push_back({zone, share});
  }
  return cases;
}

class RowTexts : public ::testing::TestWithParam<share_case> {};

// Each format's row of every table start of the range, for a satellite
// whose inclination takes every size from a few thousandths of a degree
// to sixty, of both signs: written one by one, and as the rows of spans
// that follow each other over the range, written all at once.
TEST_P(RowTexts, AsTheSlowWayForEveryRow) {
  const zone_set zone(GetParam().zone.zone);
  const long first_span = GetParam().share * SPANS / SHARES;
  const long end_span = (GetParam().share + 1) * SPANS / SHARES;
  // The rows written one by one: [first_row, end_row).
  const long first_row = std::max(0L, first_span * SPAN_ROWS - 1);
  const long end_row = std::min(TABLES, end_span * SPAN_ROWS);
  const satellite sat = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});
  const struct {
    schedule_format format;
    std::string (*want)(const slow_row&, bool first);
  } formats[] = {
      {schedule_format::csv, [](const slow_row& r, bool) { return csv_row(r); }},
      {schedule_format::json, [](const slow_row& r, bool) { return json_row(r); }},
      {schedule_format::text, text_row},
  };
  output_sink out;  // no descriptor: each row is taken from the buffer
  int differences = 0;
  long rows_seen = 0;
  // The same rows as spans of up to 300 rows at once, one after the
  // other, each from an instant within its first table to one within its
  // last: their texts the slow way, the first of each marked. Each span
  // goes into a file through a sink whose buffer is already filled to
  // somewhere else in it, so that some rows meet its end and are written
  // out across it.
  std::FILE* const file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  output_sink spans_out;
  spans_out.fd = ::fileno(file);
  track_table span_first, span_last;
  int in_span = 0;
  long span = 0;  // the place of the span being made among the range's spans
  long spans_checked = 0;
  std::string span_want[std::size(formats)];
  const auto check_span = [&] {
    const int64_t from = span_first.start + span * 7919 % span_first.seconds;
    const int64_t until = std::min<int64_t>(span_last.start + 1 + span * 104729 % span_last.seconds,
                                            LAST_VALID_SYSTEM_TIME.count + 1);
    ++spans_checked;
    for (std::size_t i = 0; i < std::size(formats); ++i) {
      const auto filled = static_cast<std::size_t>((span + 1) * 4099 % sizeof spans_out.buffer);
      ASSERT_EQ(::ftruncate(spans_out.fd, 0), 0);
      ASSERT_EQ(::lseek(spans_out.fd, 0, SEEK_SET), 0);
      std::memset(spans_out.buffer, '#', filled);
      spans_out.size = filled;
      format_of(formats[i].format).span_rows(spans_out, sat, {from}, {until});
      ASSERT_TRUE(flush(spans_out));
      std::string got(static_cast<std::size_t>(::lseek(spans_out.fd, 0, SEEK_END)), '\0');
      ASSERT_EQ(::pread(spans_out.fd, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
      ASSERT_GE(got.size(), filled);
      got.erase(0, filled);
      if (got != span_want[i] && ++differences <= 10) {
        std::size_t at = 0;
        while (at < got.size() && at < span_want[i].size() && got[at] == span_want[i][at]) ++at;
        const std::size_t line =
            got.rfind('\n', at) == std::string::npos ? 0 : got.rfind('\n', at) + 1;
        ADD_FAILURE() << format_of(formats[i].format).name << " rows from " << from << " to "
                      << until << ", the first that differs:\n  "
                      << got.substr(line, got.find('\n', at) - line) << "\nthe slow way:\n  "
                      << span_want[i].substr(line, span_want[i].find('\n', at) - line);
      }
      span_want[i].clear();
    }
    in_span = 0;
  };
  follow_pacing rows(FIRST_VALID_SYSTEM_TIME, {LAST_VALID_SYSTEM_TIME.count + 1});
  track_table table;
  while (differences < 10 && rows.take_due(LAST_VALID_SYSTEM_TIME, table)) {
    const long at = rows_seen++;
    if (at < first_row || at >= end_row) continue;
    const schedule_row row{table, inclination_at(sat, system_seconds{table.start})};
    const slow_row slow = slow_row_of(row);
    const bool first = at == first_row;
    const bool spanned = at >= first_span * SPAN_ROWS;
    if (spanned && in_span++ == 0) {
      span_first = table;
      span = at / SPAN_ROWS;
    }
    span_last = table;
    for (std::size_t i = 0; i < std::size(formats); ++i) {
      const auto& f = formats[i];
      out.size = 0;
      format_of(f.format).row(out, row, first);
      const std::string got(out.buffer, out.size);
      const std::string want = f.want(slow, first);
      if (got != want && ++differences <= 10) {
        ADD_FAILURE() << format_of(f.format).name << " row of " << table.start << ":\n  " << got
                      << "the slow way:\n  " << want;
      }
      if (spanned) {
        const bool first_of_span = in_span == 1;
        span_want[i] += first_of_span == first ? want : f.want(slow, first_of_span);
      }
    }
    if (in_span == SPAN_ROWS) check_span();
  }
  if (in_span > 0) check_span();
  std::fclose(file);
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(differences, 0);
  EXPECT_EQ(rows_seen, TABLES);  // every one of the range's tables seen
  EXPECT_EQ(spans_checked, end_span - first_span);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zones, RowTexts, ::testing::ValuesIn(shares_of({
    zone_case{"Europe/Berlin", "daylight time each summer"},
    zone_case{"Pacific/Apia", "2011-12-30 skipped, from -10:00 to +14:00"},
    zone_case{"Pacific/Kwajalein", "1993-08-21 skipped, from -12:00 to +12:00"},
    zone_case{"Australia/Lord_Howe", "half an hour of daylight time"},
    zone_case{"Antarctica/Troll", "two hours of daylight time"},
    zone_case{"Africa/Casablanca", "four changes a year around Ramadan"},
    zone_case{"America/St_Johns", "half an hour west"},
    zone_case{"Asia/Kolkata", "half an hour east"},
    zone_case{"right/Europe/Berlin", "leap seconds counted: every row the plain way"},
    zone_case{"<+001530>-0:15:30", "an offset with seconds"},
    zone_case{"<-1345>13:45", "an offset with minutes, west"},
    zone_case{"", "GMT"}})));
// clang-format on

// The times of every second of two days, where the rows' starts reach
// only some seconds of a day: GMT, and local an offset with seconds away
// (whose readings cross midnight at another second than GMT's), over a
// leap day and the month's change after it.
TEST(RowTimes, EverySecondAsTheSlowWay) {
  const zone_set zone("<+001530>-0:15:30");
  const int64_t from = to_system_seconds(unix_seconds{1709164800}).count;  // 2024-02-29T00:00Z
  output_sink out;  // no descriptor: each text is taken from the buffer
  int differences = 0;
  for (int64_t t = from; t < from + 2 * 86400 && differences < 10; ++t) {
    const std::time_t unix = to_unix_seconds(system_seconds{t}).count;
    std::tm local{};
    ::localtime_r(&unix, &local);
    const std::string want =
        clock_text(gmt_of(unix), 'T') + " " + clock_text(local, 'T') + offset_text(local.tm_gmtoff);
    out.size = 0;
    put_local(out, system_seconds{t}, 'T', "");
    const std::string got = std::string(gmt_text(system_seconds{t}, 'T').view()) + " " +
                            std::string(out.buffer, out.size);
    if (got != want && ++differences <= 10) {
      ADD_FAILURE() << "at " << t << ": " << got << ", the slow way " << want;
    }
  }
  EXPECT_EQ(out.error, 0);
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace sidtrack
