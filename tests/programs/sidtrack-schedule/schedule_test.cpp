// sidtrack-schedule: TIME texts and hours, the format table and what reads
// it (--format, --help, the refusals), the span's edges through the real
// program (its CSV read back and checked against the timing library), the
// text format byte for byte, JSON escaping, and the errors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "formats/formats.hpp"
#include "formats/svg_layout.hpp"
#include "schedule/schedule.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;

// Local times in a named zone with daylight saving: Berlin, +01:00 in
// winter, +02:00 from 2026-03-29 01:00Z to 2026-10-25 01:00Z.
class InZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    if (had_tz_) old_tz_ = old;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      ::setenv("TZ", old_tz_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

// A TIME's instant, the fault of a refusal left aside.
time_status parse_time(std::string_view text, unix_seconds now, unix_seconds& instant) {
  time_fault fault;
  return sidtrack::parse_time(text, now, instant, fault);
}

struct time_case {
  const char* text;
  time_status status;
  int64_t unix_seconds;  // when ok
};

void PrintTo(const time_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseTime : public InZone, public ::testing::WithParamInterface<time_case> {};

TEST_P(ParseTime, InstantOrRefusal) {
  const time_case& c = GetParam();
  unix_seconds t{-1};
  EXPECT_EQ(parse_time(c.text, unix_seconds{1234}, t), c.status);
  if (c.status == time_status::ok) {
    EXPECT_EQ(t.count, c.unix_seconds);
  }
}

// What date(1) prints, it reads back: each TIME that date -Iseconds, -Ins,
// -Iminutes, -Ihours and --rfc-3339=seconds print, in zones east and west
// and with half hours, is the instant date itself takes it for.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(ParseTime, TakesWhatDatePrints) {
  for (const char* zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kolkata"}) {
    for (const char* instant : {"1797984000", "1774745999", "1792888200", "1797984000.123456789"}) {
      for (const char* format :
           {"-Iseconds", "-Ins", "-Iminutes", "-Ihours", "--rfc-3339=seconds"}) {
        const std::string tz = std::string("TZ=") + zone + " ";
        const std::string text = command_output(tz + "date -d @" + instant + " " + format);
        ASSERT_FALSE(text.empty()) << "date(1) printed nothing";
        const std::string meant = command_output(tz + "date -d '" + text + "' +%s");
        unix_seconds t;
        EXPECT_EQ(parse_time(text, unix_seconds{0}, t), time_status::ok) << text;
        EXPECT_EQ(std::to_string(t.count), meant) << text;
      }
    }
  }
}

// Unix seconds and system seconds are two types: neither converts to the
// other, and a call that mixes them does not compile.
static_assert(!std::is_convertible_v<unix_seconds, system_seconds>);
static_assert(!std::is_convertible_v<system_seconds, unix_seconds>);
static_assert(!std::is_convertible_v<int64_t, unix_seconds>);
template <typename Now>
constexpr bool parses_with = requires(Now now, unix_seconds& t) {
  parse_time("now", now, t);
};
static_assert(parses_with<unix_seconds> && !parses_with<system_seconds> && !parses_with<int64_t>);
template <typename Instant>
constexpr bool zones_with = requires(Instant t) {
  local_time_at(t);
};
static_assert(zones_with<unix_seconds> && !zones_with<system_seconds>);
static_assert(to_system_seconds(unix_seconds{UNIX_SECONDS_AT_1992}).count == 0);
static_assert(to_unix_seconds(system_seconds{0}).count == 694224000);

// --- the picture's pure steps, at their boundaries ---------------------------

// The system seconds of a GMT time, for the frames below.
system_seconds system_at(const char* time) {
  unix_seconds t;
  EXPECT_EQ(parse_time(time, unix_seconds{0}, t), time_status::ok) << time;
  return to_system_seconds(t);
}

// The local hours (or year and month) of the ticks of a span.
std::vector<int> tick_hours(const svg::frame& f) {
  const svg::time_ticks ticks = svg::ticks_of(f);
  std::vector<int> hours;
  for (int i = 0; i < ticks.count; ++i) hours.push_back(ticks.ticks[i].reading.hour);
  return hours;
}

using SvgLayout = InZone;

// Ticks of several hours stand on the hours that are multiples of their
// step, whatever hour the span starts at (here 03:00 local, on no step but
// the hour's).
TEST_F(SvgLayout, HourTicksStandOnMultiplesOfTheirStep) {
  const system_seconds from = system_at("2026-12-23T02:00:00Z");  // 03:00 in Berlin
  for (const int step : {2, 3, 6, 12}) {
    const svg::frame f{from, int64_t{step} * 10 * 3600, 1.0};
    ASSERT_EQ(svg::choose_step(f.seconds).count, step);
    const svg::time_ticks ticks = svg::ticks_of(f);
    ASSERT_GE(ticks.count, 5) << step;
    for (int i = 0; i < ticks.count; ++i) {
      EXPECT_EQ(ticks.ticks[i].reading.hour % step, 0) << step << " h, tick " << i;
      EXPECT_EQ(ticks.ticks[i].reading.minute, 0) << step << " h, tick " << i;
      EXPECT_GE(ticks.ticks[i].t, from) << step << " h, tick " << i;
    }
    // None left out: one step apart.
    for (int i = 1; i < ticks.count; ++i) {
      EXPECT_EQ(ticks.ticks[i].t.count - ticks.ticks[i - 1].t.count, int64_t{step} * 3600) << step;
    }
  }
}

// The day the clocks go forward has no 02:00, and the ticks skip it; the
// day they go back shows 02:00 twice, and has a tick at each, the second
// after the first's hour; the end of a span is a tick of its own.
TEST_F(SvgLayout, TicksOverTheDaysTheClocksChange) {
  const system_seconds spring = system_at("2026-03-28T23:00:00Z");  // local midnight
  svg::frame f{spring, 23 * 3600, 1.0};
  EXPECT_EQ(svg::choose_step(f.seconds).count, 2);
  EXPECT_EQ(tick_hours(f), (std::vector<int>{0, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 0}));

  const system_seconds autumn = system_at("2026-10-24T22:00:00Z");
  f = {autumn, 25 * 3600, 1.0};
  const svg::time_ticks ticks = svg::ticks_of(f);
  EXPECT_EQ(tick_hours(f), (std::vector<int>{0, 2, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 0}));
  ASSERT_GE(ticks.count, 3);
  EXPECT_EQ(ticks.ticks[1].t, system_at("2026-10-25T00:00:00Z"));  // 02:00 +02:00
  EXPECT_FALSE(ticks.ticks[1].again);
  EXPECT_EQ(ticks.ticks[2].t, system_at("2026-10-25T01:00:00Z"));  // 02:00 +01:00
  EXPECT_TRUE(ticks.ticks[2].again);
  EXPECT_EQ(ticks.ticks[2].offset, 3600);
}

// Where the clocks go back over a whole hour of the step, that hour has a
// second tick, in the order of time, where its label clears its
// neighbours': in zones that go back an hour or two, at 01:00, 02:00 or
// midnight, in steps of one hour or two.
struct shown_twice_case {
  const char* zone;
  const char* from;  // GMT
  int hours;
  std::vector<int> readings;  // the local hours of the ticks
  std::vector<int> again;     // which of them are a second instant
};

void PrintTo(const shown_twice_case& c, std::ostream* os) {
  *os << c.zone << " from " << c.from << " for " << c.hours << " hours";
}

TEST_F(SvgLayout, HourShownTwice) {
  const shown_twice_case cases[] = {
      // 02:00 EDT becomes 01:00 EST.
      {"America/New_York", "2026-11-01T04:00:00Z", 8, {0, 1, 1, 2, 3, 4, 5, 6, 7}, {2}},
      // A whole day in two-hour steps: 01:00 is no tick, and so once.
      {"America/New_York",
       "2026-11-01T04:00:00Z",
       25,
       {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 0},
       {}},
      // 03:00 +02 becomes 01:00 +00: 01:00 and 02:00 twice, the second ones
      // after the first 02:00.
      {"Antarctica/Troll", "2026-10-24T22:00:00Z", 8, {0, 1, 2, 1, 2, 3, 4, 5, 6}, {3, 4}},
      // 01:00 CDT becomes midnight CST: the date under the first midnight,
      // the offset under the second, an hour (92 pixels) apart ...
      {stated_zone::CUBA,
       "2026-11-01T00:00:00Z",
       12,
       {20, 21, 22, 23, 0, 0, 1, 2, 3, 4, 5, 6, 7},
       {5}},
      // ... but not 44 pixels apart, where the two would touch.
      {stated_zone::CUBA,
       "2026-11-01T04:00:00Z",
       25,
       {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 0},
       {}},
      // A span that begins in the repeated hour's second instant has that
      // tick alone.
      {"Europe/Berlin", "2026-10-25T01:00:00Z", 3, {2, 3, 4, 5}, {0}},
      // One that ends in its first instant has that one.
      {"Europe/Berlin", "2026-10-24T22:00:00Z", 2, {0, 1, 2}, {}},
  };
  for (const shown_twice_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c));
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    const svg::frame f{system_at(c.from), int64_t{c.hours} * 3600, 1.0};
    const svg::time_ticks ticks = svg::ticks_of(f);
    std::vector<int> again;
    for (int i = 0; i < ticks.count; ++i) {
      if (ticks.ticks[i].again) again.push_back(i);
      if (i > 0) {
        EXPECT_LT(ticks.ticks[i - 1].t.count, ticks.ticks[i].t.count);
      }
    }
    EXPECT_EQ(tick_hours(f), c.readings);
    EXPECT_EQ(again, c.again);
  }
}

// Month ticks carry into the next year.
TEST_F(SvgLayout, MonthTicksCarryIntoTheYear) {
  const system_seconds from = system_at("2026-07-31T22:00:00Z");  // 2026-08-01 local
  const svg::frame f{from, system_at("2027-02-28T23:00:00Z").count - from.count, 1.0};
  const svg::time_ticks ticks = svg::ticks_of(f);
  EXPECT_EQ(ticks.step->kind, svg::unit::month);
  std::vector<std::pair<int, int>> months;
  for (int i = 0; i < ticks.count; ++i) {
    months.emplace_back(ticks.ticks[i].reading.year, ticks.ticks[i].reading.month);
  }
  const std::vector<std::pair<int, int>> expected = {{2026, 8},  {2026, 9}, {2026, 10}, {2026, 11},
                                                     {2026, 12}, {2027, 1}, {2027, 2},  {2027, 3}};
  EXPECT_EQ(months, expected);
}

// The first second of the range is a tick, and the last samples reach the
// span's end exactly, as a line or, for long spans, as columns.
TEST_F(SvgLayout, RangeStartAndSampling) {
  svg::frame f{FIRST_VALID_SYSTEM_TIME, 12 * 3600, 1.0};
  const svg::time_ticks ticks = svg::ticks_of(f);
  ASSERT_GE(ticks.count, 1);
  EXPECT_EQ(ticks.ticks[0].t, FIRST_VALID_SYSTEM_TIME);
  EXPECT_EQ(ticks.ticks[0].reading.hour, 1);  // 1992-01-01 01:00 in Berlin
  EXPECT_EQ(ticks.count, 13);                 // 01:00 to 13:00, both ends

  const satellite sat = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});
  auto c = std::make_unique<svg::curve>();
  svg::sample({sat, system_seconds{0}, system_seconds{3600}}, *c);
  EXPECT_FALSE(c->envelope);
  ASSERT_EQ(c->count, svg::PLOT_WIDTH + 1);
  EXPECT_EQ(c->instants[0], system_seconds{0});
  EXPECT_EQ(c->instants[c->count - 1], system_seconds{3600});
  const system_seconds last{LAST_VALID_SYSTEM_TIME.count + 1};
  svg::sample({sat, system_seconds{last.count - 100 * 3600}, last}, *c);
  EXPECT_TRUE(c->envelope);
  EXPECT_EQ(c->count, svg::PLOT_WIDTH);
  for (int i = 0; i < c->count; ++i) EXPECT_LE(c->least[i], c->greatest[i]) << i;

  EXPECT_EQ(svg::round_step(2.5), 1.0);
  EXPECT_EQ(svg::round_step(0.3), 0.1);
  EXPECT_EQ(svg::round_step(40.0), 10.0);
}

constexpr time_status OK = time_status::ok;
constexpr time_status BAD = time_status::malformed;
constexpr time_status RANGE = time_status::out_of_range;
constexpr time_status SKIPPED = time_status::nonexistent;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, ParseTime, ::testing::Values(
    time_case{"now", OK, 1234},
    time_case{"2026-12-23T00:00:00Z", OK, 1797984000},
    time_case{"2026-12-23", OK, 1797980400},               // local midnight, +01:00
    time_case{"2026-12-23T01:02", OK, 1797984120},
    time_case{"2026-12-23 01:02:03", OK, 1797984123},       // a blank for the T
    time_case{"2026-12-23T12:00:00+05:30", OK, 1798007400},
    time_case{"2026-12-23T12:00-0800", OK, 1798056000},
    time_case{"2026-12-23Z", OK, 1797984000},
    time_case{"2024-02-29T00:00:00Z", OK, 1709164800},      // a leap day
    time_case{"2026-07-01T12:00", OK, 1782900000},          // summer, +02:00
    // The clocks go forward at 02:00 local on 2026-03-29: 02:00 to 02:59 do not exist.
    time_case{"2026-03-29T01:59:59", OK, 1774745999},
    time_case{"2026-03-29T02:00", SKIPPED, 0},
    time_case{"2026-03-29T02:30", SKIPPED, 0},
    time_case{"2026-03-29T03:00", OK, 1774746000},
    time_case{"2026-03-29T02:30Z", OK, 1774751400},         // with an offset it exists
    // They go back at 03:00 on 2026-10-25: 02:00 to 02:59 come twice; the first counts.
    time_case{"2026-10-25T02:30", OK, 1792888200},
    time_case{"2026-10-25T03:00", OK, 1792893600},
    time_case{"", BAD, 0},
    time_case{"NOW", BAD, 0},
    time_case{"now ", BAD, 0},
    time_case{"2026-1-01", BAD, 0},
    time_case{"26-12-23", BAD, 0},
    time_case{"2026-12-23T", BAD, 0},
    time_case{"2026-12-23T1:00", BAD, 0},
    time_case{"2026-12-23T12", BAD, 0},
    time_case{"2026-12-23T12:00:", BAD, 0},
    time_case{"2026-12-23T24:00", RANGE, 0},
    time_case{"2026-12-23T23:60", RANGE, 0},
    time_case{"2026-12-23T12:00:60", RANGE, 0},              // no leap seconds
    time_case{"2026-02-29", RANGE, 0},
    time_case{"2028-02-29T00:00Z", OK, 1835395200},          // 2028 is a leap year
    time_case{"2100-02-29Z", RANGE, 0},                      // 2100 is none
    time_case{"2000-02-29Z", OK, 951782400},                 // 2000 is one
    time_case{"2026-00-10", RANGE, 0},
    time_case{"2026-04-31", RANGE, 0},
    time_case{"2026-12-23T12:00+24:00", RANGE, 0},
    time_case{"2026-12-23T12:00+05:60", RANGE, 0},          // no such offset
    // The shape comes first: a part out of range is named only in a text
    // that is a TIME's shape throughout.
    time_case{"2026-13-01junk", BAD, 0},
    time_case{"2026-13-01T12", BAD, 0},                      // the hour alone, local
    time_case{"2026-13-01T12Z", RANGE, 0},
    time_case{"2026-12-23T12:00+25:00x", BAD, 0},
    time_case{"2026-99-99T99:99:99+99:99", RANGE, 0},
    time_case{"2026-12-23T12:00+01", OK, 1798023600},         // an hour-only offset
    time_case{"2026-12-23T12:00Zjunk", BAD, 0},
    time_case{"2026-12-23t12:00", OK, 1798023600},            // RFC 3339's lowercase t
    time_case{"2026-12-23t12:00z", OK, 1798027200},
    time_case{"2026-12-23T12:00:00.5Z", OK, 1798027200},      // down to the second
    time_case{"2026-12-23T12:00:00,999999999+01:00", OK, 1798023600},
    time_case{"2026-12-23T12+01:00", OK, 1798023600},         // date -Ihours
    time_case{"2026-12-23T12Z", OK, 1798027200},
    time_case{"2026-12-23T12:00:00.", BAD, 0},
    time_case{"2026-12-23T12:00.5Z", BAD, 0},
    time_case{"2026-12-23T12:00+0", BAD, 0},
    time_case{"@1797984000", OK, 1797984000},                 // as date -d @N
    time_case{"@1.5", OK, 1},
    time_case{"@-1.5", OK, -2},
    time_case{"@+7", OK, 7},
    time_case{"@", BAD, 0},
    time_case{"@1e5", BAD, 0},
    time_case{"@1.", BAD, 0},
    time_case{"@--1", BAD, 0}));
// clang-format on

TEST(ParseHours, DecimalsAndRefusals) {
  const struct {
    const char* text;
    bool ok;
    int64_t seconds;
  } rows[] = {
      {"8", true, 28800},  {"0.5", true, 1800},
      {".25", true, 900},  {"24.", true, 86400},
      {"0.0001", true, 0}, {"0.0002", true, 1},
      {"0", true, 0},      {"1e9", false, 0},
      {"-1", false, 0},    {"+1", false, 0},
      {"", false, 0},      {".", false, 0},
      {"1.2.3", false, 0}, {"inf", false, 0},
      {"8 ", false, 0},    {"99999999999999999999", true, 4294967296},  // saturates past any span
  };
  for (const auto& r : rows) {
    int64_t seconds = -1;
    EXPECT_EQ(parse_hours(r.text, seconds), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(seconds, r.seconds) << r.text;
    }
  }
}

// --- the format table --------------------------------------------------------

// Each entry is whole, as the dispatch calls it: rows (a heading and a row)
// or a picture, never both nor half of either; only rows stream; the
// default serves every mode; a format that --at or --follow refuses has a
// word for what it prints; records of several satellites have the maker of
// their names; each name is its own, at the place of its id.
TEST(FormatTable, EachEntryIsWhole) {
  ASSERT_GT(std::size(FORMATS), 0u);
  EXPECT_NE(FORMATS[0].instant, nullptr);
  EXPECT_TRUE(FORMATS[0].streams);
  for (std::size_t i = 0; i < std::size(FORMATS); ++i) {
    const format_entry& f = FORMATS[i];
    SCOPED_TRACE(std::string(f.name));
    EXPECT_EQ(static_cast<std::size_t>(f.id), i);
    EXPECT_FALSE(f.name.empty());
    const bool rows = f.heading != nullptr && f.row != nullptr;
    EXPECT_NE(rows, f.picture != nullptr);
    EXPECT_EQ(f.heading == nullptr, f.row == nullptr);
    if (f.streams) {
      EXPECT_TRUE(rows);
    }
    if ((f.instant == nullptr || !f.streams) && !f.follow_only) {
      EXPECT_FALSE(f.prints.empty());
    }
    if (f.follow_only) {
      EXPECT_TRUE(f.streams);
    }
    // Records of several satellites begin with a name made once a run.
    EXPECT_EQ(f.satellite_record == nullptr, f.satellite_name == nullptr);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(FORMATS[j].name, f.name);
  }
}

// --format takes a name whole, as it is written: no abbreviation, no other
// case, no blank.
TEST(FormatTable, NamesAreTakenWhole) {
  for (const format_entry& f : FORMATS) {
    EXPECT_EQ(format_named(f.name), &f) << f.name;
    EXPECT_EQ(&format_of(f.id), &f) << f.name;
  }
  for (const char* text : {"", "t", "tex", "texts", "TEXT", "Csv", "js", "json ", " svg", "sv"}) {
    EXPECT_EQ(format_named(text), nullptr) << '"' << text << '"';
  }
}

// --- the real program ------------------------------------------------------

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (std::size_t end; (end = text.find(separator, begin)) != std::string::npos;) {
    parts.push_back(text.substr(begin, end - begin));
    begin = end + separator.size();
  }
  if (begin < text.size()) parts.push_back(text.substr(begin));
  return parts;
}

// The lines of the warnings about what the figures rest on, the
// reference's age and the kernel's clock, which the tests of those check
// for themselves: the tests of everything else see the rest. The clock's
// is the host's, and no test rests on the host's answer.
const std::regex DOUBTS(
    "sidtrack-schedule: [^\n]*'s reference is [0-9,]+ days (old at|after) "
    "[0-9]{4}-[0-9]{2}-[0-9]{2}; the model has (grown|shrunk) its amplitude to -?[0-9]+\\.[0-9]"
    "\u00b0\n|sidtrack-schedule: the system clock (is not synchronised|may be off)[^\n]*; every "
    "time here rests on it\n");

// `err` without those lines; the lines, in `doubts`.
std::string without_doubts(const std::string& err, std::string* doubts = nullptr) {
  std::string rest;
  std::size_t at = 0;
  for (std::size_t end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = err.substr(at, end + 1 - at);
    if (std::regex_match(line, DOUBTS)) {
      if (doubts != nullptr) *doubts += line;
    } else {
      rest += line;
    }
  }
  return rest + err.substr(at);
}

class Schedule : public folder_with_sat_dat {
 protected:
  // The program's run; its warnings about its reference's age and the
  // clock apart, in `doubts`.
  run_result schedule(std::vector<std::string> arguments, const std::string& tz = "UTC") {
    run_options options;
    options.program = SIDTRACK_SCHEDULE_PROGRAM;
    options.arguments = std::move(arguments);
    options.environment = {"TZ=" + tz};
    run_result r = run_program(dir.path(), "", options);
    doubts.clear();
    r.err = without_doubts(r.err, &doubts);
    return r;
  }
  std::string doubts;
  // The lines of `doubts` about a reference's age.
  std::string age_doubts() const {
    std::string age;
    for (std::size_t at = 0, end; (end = doubts.find('\n', at)) != std::string::npos;
         at = end + 1) {
      const std::string line = doubts.substr(at, end + 1 - at);
      if (line.find("'s reference is ") != std::string::npos) age += line;
    }
    return age;
  }

  // Runs a CSV span and checks every row against the library: each row
  // begins where the one before it ends, the first covers the span's start,
  // the last begins before its end, and the number, length and inclination
  // are what the timing library gives for that start. Returns the rows.
  std::vector<std::vector<std::string>> csv_span(const std::string& from, const std::string& until,
                                                 int64_t from_system, int64_t until_system) {
    const run_result r = schedule({"--from", from, "--until=" + until, "--format=csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = split(r.out, "\r\n");
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], "table,start_gmt,start_local,system_time,seconds,inclination");
    const int32_t crossing = elapsed_seconds_since_1992(3, 15, 93, 14, 7, 30, 0, 0);

    std::vector<std::vector<std::string>> rows;
    int64_t expected_start = -1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = split(lines[i], ",");
      EXPECT_EQ(f.size(), 6u) << lines[i];
      if (f.size() != 6) break;
      const int64_t start = std::stoll(f[3]);
      const int64_t seconds = std::stoll(f[4]);
      if (i == 1) {
        EXPECT_LE(start, from_system);
        EXPECT_GT(start + seconds, from_system);
      } else {
        EXPECT_EQ(start, expected_start);
        EXPECT_LT(start, until_system);
      }
      // Worked out here, not by the library: a sidereal day of 86164 s from
      // the epoch, tables of 1795 s and the last of 4 s, and the C library's
      // calendar for the date.
      const int64_t sidereal = start % 86164;
      EXPECT_EQ(sidereal % 1795, 0) << "a table begins at " << start;
      EXPECT_EQ(std::to_string(sidereal / 1795), f[0]);
      EXPECT_EQ(seconds, sidereal == 48 * 1795 ? 4 : 1795);
      const time_t unix_start = static_cast<time_t>(start + 694224000);
      std::tm gmt{};
      ::gmtime_r(&unix_start, &gmt);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &gmt);
      EXPECT_EQ(f[1], std::string(text) + "Z");
      EXPECT_EQ(f[2], std::string(text) + "+00:00");
      const float inclination =
          compute_sidereal_tracking(crossing, static_cast<int32_t>(start), 1, 2.5f)
              .instantaneous_inclin;
      EXPECT_EQ(std::strtof(f[5].c_str(), nullptr), inclination) << lines[i];
      expected_start = start + seconds;
      rows.push_back(f);
    }
    EXPECT_GE(expected_start, until_system) << "a table that begins in the span is missing";
    return rows;
  }
};

TEST_F(Schedule, OneDayIsFortyNineOrFiftyRows) {
  // 2026-12-23 is system time 1103760000.
  const auto rows =
      csv_span("2026-12-23T00:00:00Z", "2026-12-24T00:00:00Z", 1103760000, 1103760000 + 86400);
  EXPECT_EQ(rows.size(), 50u);
}

TEST_F(Schedule, SpanEdges) {
  // Starting on a table's start, that table is the first row.
  const int64_t on_start = 1103760840;  // table 0 of a sidereal day
  auto rows = csv_span("2026-12-23T00:14:00Z", "2026-12-23T01:00:00Z", on_start, 1103763600);
  ASSERT_EQ(rows.size(), 2u);  // 00:14:00 and 00:43:55
  EXPECT_EQ(rows[0][3], "1103760840");

  // Inside table 48, across the sidereal day's end.
  rows = csv_span("2026-12-23T00:13:58Z", "2026-12-23T00:14:01Z", 1103760838, 1103760841);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], "48");
  EXPECT_EQ(rows[0][4], "4");
  EXPECT_EQ(rows[1][0], "0");

  // The first second of the range, and its last.
  rows = csv_span("1992-01-01T00:00:00Z", "1992-01-01T00:30:00Z", 0, 1800);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "1992-01-01T00:00:00Z");
  rows = csv_span("2060-01-19T03:00:00Z", "2060-01-19T03:14:07Z", INT32_MAX - 847, INT32_MAX);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][3], std::to_string(INT32_MAX - 325));
}

// A span that ends exactly where a table begins leaves that table out, as
// --until is not included: 00:14:00 begins a table and 00:43:55 the next
// (the rows of the span a second longer show it), so the span between them
// is one row, in every format and followed.
TEST_F(Schedule, SpanEndingOnATableStartLeavesThatTableOut) {
  auto rows = csv_span("2026-12-23T00:14:00Z", "2026-12-23T00:43:56Z", 1103760840, 1103762636);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][1], "2026-12-23T00:43:55Z");
  EXPECT_EQ(rows[1][3], "1103762635");
  rows = csv_span("2026-12-23T00:14:00Z", "2026-12-23T00:43:55Z", 1103760840, 1103762635);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "2026-12-23T00:14:00Z");

  const std::vector<std::string> span = {"--from=2026-12-23T00:14:00Z",
                                         "--until=2026-12-23T00:43:55Z"};
  const auto lines = [&](const std::string& format, bool follow) {
    std::vector<std::string> arguments = span;
    arguments.push_back("--format=" + format);
    if (follow) arguments.emplace_back("--follow");
    const run_result r = schedule(arguments);
    EXPECT_EQ(r.status, 0) << format << ": " << r.err;
    return split(r.out, format == "csv" ? "\r\n" : "\n");
  };
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "followed" : "at once");
    const std::vector<std::string> text = lines("text", follow);
    ASSERT_EQ(text.size(), 9u);  // the heading's eight lines and the row
    EXPECT_EQ(text[8].substr(0, 27), "*   0  2026-12-23 00:14:00 ");
    const std::vector<std::string> json = lines("json", follow);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[1].rfind("{\"table\":0,\"start_gmt\":\"2026-12-23T00:14:00Z\"", 0), 0u);
    EXPECT_EQ(lines("csv", follow).size(), 2u);
  }
}

// At the range's last second, 2147483647, the table in force ends past the
// range, and --at counts its end without wrapping. Worked out here: the
// sidereal time is 2147483647 mod 86164 = 18275, in table 18275 / 1795 =
// 10, which began 18275 - 10 * 1795 = 325 s earlier, at 2147483322, and
// ends 1795 s after that, at 2147485117: 2060-01-19 03:38:37 GMT
// (date -u -d @2841709117, the Unix seconds 694224000 later), 1470 s on.
TEST_F(Schedule, InstantAtTheRangeEndHasItsTableEndPastIt) {
  const int64_t at = INT32_MAX;
  const int64_t sidereal = at % 86164;
  const int64_t table = sidereal / 1795;
  const int64_t start = at - sidereal % 1795;
  const int64_t end = start + (table == 48 ? 4 : 1795);
  ASSERT_EQ(end, 2147485117);
  const time_t unix_end = static_cast<time_t>(end + 694224000);
  std::tm gmt{};
  ::gmtime_r(&unix_end, &gmt);
  char end_text[32];
  std::strftime(end_text, sizeof end_text, "%Y-%m-%dT%H:%M:%S", &gmt);
  ASSERT_STREQ(end_text, "2060-01-19T03:38:37");

  const std::vector<std::string> instant = {"--at=2060-01-19T03:14:07Z"};
  const auto in = [&](const char* format) {
    std::vector<std::string> arguments = instant;
    arguments.push_back(std::string("--format=") + format);
    const run_result r = schedule(arguments, stated_zone::CENTRAL_EUROPE);
    EXPECT_EQ(r.status, 0) << format << ": " << r.err;
    return r.out;
  };
  const std::vector<std::string> csv = split(in("csv"), "\r\n");
  ASSERT_EQ(csv.size(), 2u);
  const std::vector<std::string> record = split(csv[1], ",");
  ASSERT_EQ(record.size(), 11u) << csv[1];
  EXPECT_EQ(record[2], std::to_string(at));
  EXPECT_EQ(record[3], std::to_string(sidereal));
  EXPECT_EQ(record[4], std::to_string(table));
  EXPECT_EQ(record[5], "2060-01-19T03:08:42Z");
  EXPECT_EQ(record[6], std::string(end_text) + "Z");
  EXPECT_EQ(record[7], std::to_string(end - at));
  // The reference's age: whole days from its crossing (system time
  // 37980450), and its amplitude grown from 2.5 by 0.9 a 365-day year since
  // the ascending node half a sidereal day (43082 s) before the crossing.
  EXPECT_EQ(record[9], std::to_string((at - 37980450) / 86400));
  const auto years = static_cast<float>(static_cast<double>(at - (37980450 - 43082)) / 31536000.0);
  EXPECT_EQ(std::strtof(record[10].c_str(), nullptr),
            static_cast<float>(2.5 + static_cast<double>(years) * 0.9))
      << record[10];

  const std::string json = in("json");
  EXPECT_NE(json.find(concat({",\"table_start_gmt\":\"2060-01-19T03:08:42Z\",\"table_end_gmt\":\"",
                              end_text, "Z\",\"seconds_left\":1470,"})),
            std::string::npos)
      << json;
  // In central Europe's winter time, as its rule is stated, an hour ahead
  // of GMT.
  const std::string text = in("text");
  EXPECT_NE(text.find("\nTrack table    10, 1470 seconds left\n"
                      "  begins       2060-01-19 04:08:42 +01:00  2060-01-19 03:08:42 GMT\n"
                      "  ends         2060-01-19 04:38:37 +01:00  2060-01-19 03:38:37 GMT\n"),
            std::string::npos)
      << text;
}

TEST_F(Schedule, LocalTimesFollowTheZone) {
  // At 2026-03-29 01:00Z Berlin goes from +01:00 to +02:00, inside table 14.
  const run_result r =
      schedule({"--from=2026-03-29T00:40:00Z", "--hours=1", "--format=csv"}, "Europe/Berlin");
  EXPECT_EQ(r.out,
            "table,start_gmt,start_local,system_time,seconds,inclination\r\n"
            "13,2026-03-29T00:24:55Z,2026-03-29T01:24:55+01:00,1080519895,1795,-4.3916373\r\n"
            "14,2026-03-29T00:54:50Z,2026-03-29T01:54:50+01:00,1080521690,1795,-0.18347058\r\n"
            "15,2026-03-29T01:24:45Z,2026-03-29T03:24:45+02:00,1080523485,1795,4.0278645\r\n");
}

TEST_F(Schedule, TextFormat) {
  const run_result r = schedule({"--from=2026-12-23T00:00:00+01:00", "--hours=1"}, "Europe/Berlin");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Satellite  TESTSAT1\n"
            "Reference  descending node 1993-03-15 14:07:30 GMT, maximum inclination 2.50\n"
            "Age        12,335 days, the model's amplitude 32.92\n"
            "Span       2026-12-23 00:00:00 +01:00 to 2026-12-23 01:00:00 +01:00 local time\n"
            "           2026-12-22 23:00:00 to 2026-12-23 00:00:00 GMT\n"
            "           (* marks the table in force at the span's start)\n"
            "\n"
            "table  start GMT            start local                system time  seconds  "
            "inclination\n"
            "*  45  2026-12-22 22:44:11  2026-12-22 23:44:11 +01:00   1103755451     1795  "
            "     -26.00\n"
            "   46  2026-12-22 23:14:06  2026-12-23 00:14:06 +01:00   1103757246     1795  "
            "     -28.41\n"
            "   47  2026-12-22 23:44:01  2026-12-23 00:44:01 +01:00   1103759041     1795  "
            "     -30.34\n");
}

// The reference's age in the text heading and in --at: whole days from
// the crossing (1993-03-15 14:07:30 GMT, system time 37980450), rounded
// down, at the span's first and last second or at the instant, each end
// shown where the two differ, and the amplitude that the model gives
// there: 2.5 grown by 0.9 a 365-day year from the ascending node half a
// sidereal day (43082 s) before the crossing.
TEST_F(Schedule, TellsTheReferencesAge) {
  const auto amplitude = [](int64_t at) {
    const auto years =
        static_cast<float>(static_cast<double>(at - (37980450 - 43082)) / 31536000.0);
    return testing::two_decimals(static_cast<float>(2.5 + static_cast<double>(years) * 0.9));
  };
  const struct {
    std::vector<std::string> arguments;
    std::string line;     // the age's line of the text
    int64_t first, last;  // the instants of the amplitudes
    std::string days;     // --at's reference_age_days, or empty for a span
  } cases[] = {
      {{"--at=1993-03-16T14:07:30Z"},
       "Age            1 day",
       37980450 + 86400,
       37980450 + 86400,
       "1"},
      {{"--at=1993-03-15T14:07:30Z"}, "Age            0 days", 37980450, 37980450, "0"},
      {{"--at=1993-03-15T14:07:29Z"}, "Age            -1 day", 37980449, 37980449, "-1"},
      {{"--at=1992-01-01T00:00:00Z"}, "Age            -440 days", 0, 0, "-440"},
      // 2026-12-23 00:00 and 23:59:59 GMT, 1,103,760,000 and 1,103,846,399
      // system seconds: 12,335.4 and 12,336.4 days on.
      {{"--from=2026-12-23T00:00Z", "--hours=24"},
       "Age        12,335 to 12,336 days",
       1103760000,
       1103846399,
       ""},
      {{"--from=1993-03-15T14:00Z", "--hours=1"},
       "Age        -1 to 0 days",
       37980000,
       37983599,
       ""},
      {{"--from=1992-01-01T00:00Z", "--until=2060-01-19T03:14:08Z"},
       "Age        -440 to 24,415 days",
       0,
       2147483647,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    const run_result r = schedule(c.arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = c.line + ", the model's amplitude " + amplitude(c.first);
    if (amplitude(c.last) != amplitude(c.first)) want += " to " + amplitude(c.last);
    EXPECT_EQ(split(r.out, "\n")[2], want);
    if (c.days.empty()) continue;
    std::vector<std::string> arguments = c.arguments;
    arguments.emplace_back("--format=csv");
    const std::vector<std::string> csv = split(split(schedule(arguments).out, "\r\n")[1], ",");
    ASSERT_EQ(csv.size(), 11u);
    EXPECT_EQ(csv[9], c.days);
    EXPECT_EQ(testing::two_decimals(std::strtof(csv[10].c_str(), nullptr)), amplitude(c.first));
    arguments.back() = "--format=json";
    EXPECT_NE(schedule(arguments).out.find(
                  concat({",\"reference_age_days\":", c.days, ",\"amplitude\":", csv[10], "}"})),
              std::string::npos);
  }
}

TEST_F(Schedule, JsonHeadingEscapesAnyName) {
  using namespace std::literals;
  write_file(dir.file("odd.dat"), "3,15,93,14,7,30,0,2.5,a\"b\\c\x01\x7f\xc3\xa9\xff\xe2\x82"sv);
  const run_result r = schedule(
      {"--reference=odd.dat", "--from=2026-12-23T00:00:00Z", "--hours=0.1", "--format=json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(split(r.out, "\n").at(0),
            "{\"satellite\":\"a\\\"b\\\\c\\u0001\x7f\xc3\xa9\\ufffd\\ufffd\\ufffd\","
            "\"reference\":{\"month\":3,\"day\":15,\"year\":93,\"hour\":14,\"minute\":7,"
            "\"second\":30,\"node\":0,\"max_inclination\":2.5,\"system_time\":37980450},"
            "\"from\":\"2026-12-23T00:00:00Z\",\"until\":\"2026-12-23T00:06:00Z\"}");
  // The text heading shows the same name with its controls as '?'.
  const run_result text = schedule({"--reference=odd.dat", "--from=2026-12-23Z", "--hours=1"});
  EXPECT_EQ(split(text.out, "\n").at(0), "Satellite  a\"b\\c??\xc3\xa9???");
}

// The hint for a text that is no TIME: every form the parser takes.
const std::string time_forms =
    "(now, @SECONDS, YYYY-MM-DD[THH[:MM[:SS[.FRACTION]]]][ZONE], the hour alone only with a "
    "ZONE; ZONE is Z, +HH:MM, +HHMM, +HH or the same with -)\n";

TEST_F(Schedule, Errors) {
  write_file(dir.file("short.dat"), "3,15,93");
  write_file(dir.file("empty.dat"), "");
  const std::string hint = "Try 'sidtrack-schedule --help' for more information.\n";
  const std::string range =
      "sidtrack-schedule: the span leaves the range that system times count exactly, "
      "1992-01-01T00:00:00Z to 2060-01-19T03:14:07Z\n";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  } rows[] = {
      {{"--bogus"}, 2, "sidtrack-schedule: unrecognized option '--bogus'\n" + hint},
      {{"-x"}, 2, "sidtrack-schedule: unrecognized option '-x'\n" + hint},
      {{"--f"},
       2,
       "sidtrack-schedule: option '--f' is ambiguous; possibilities: '--follow' '--format' "
       "'--from' '--fsync'\n" +
           hint},
      {{"--h=2"},
       2,
       "sidtrack-schedule: option '--h' is ambiguous; possibilities: '--help' '--hours'\n" + hint},
      {{"--from"}, 2, "sidtrack-schedule: option '--from' requires an argument\n" + hint},
      {{"extra"}, 2, "sidtrack-schedule: extra: No such file or directory\n"},
      {{"--from=2026-13-01"},
       2,
       "sidtrack-schedule: invalid --from '2026-13-01': month 13 is outside 1 to 12\n" + hint},
      {{"--until", "tomorrow"},
       2,
       "sidtrack-schedule: invalid --until 'tomorrow': not a TIME " + time_forms + hint},
      {{"--hours=-2"},
       2,
       "sidtrack-schedule: invalid --hours '-2': not a positive number of hours\n" + hint},
      {{"--hours=1", "--until=2027-01-01"},
       2,
       "sidtrack-schedule: --until and --hours cannot be given together\n" + hint},
      {{"--format=xml"},
       2,
       "sidtrack-schedule: invalid --format 'xml': use text, csv, json, svg or none\n" + hint},
      {{"--from=2026-12-23Z", "--hours=0"}, 2, "sidtrack-schedule: the span is empty\n" + hint},
      {{"--from=2026-12-23Z", "--until=2026-12-22Z"},
       2,
       "sidtrack-schedule: the span ends before it begins\n" + hint},
      {{"--from=1991-12-31T23:59:59Z"}, 2, range + hint},
      {{"--from=2060-01-19T03:00:00Z", "--hours=1"}, 2, range + hint},
      {{"--from=2026-12-23Z", "--hours=9999999"}, 2, range + hint},
      {{"--from=2026-12-23Z", "--hours=" + std::string(400, '9')}, 2, range + hint},
      {{"--from=2060-01-19T03:14:07Z", "--until=2060-01-19T03:14:09Z"}, 2, range + hint},
      // One instant, a follow and the live view each leave no room for
      // some options; the view needs a terminal.
      {{"--at=now", "--from=2026-12-23Z"},
       2,
       "sidtrack-schedule: --at cannot be given with --from\n" + hint},
      {{"--until=2027-01-01", "--at=now"},
       2,
       "sidtrack-schedule: --at cannot be given with --until\n" + hint},
      {{"--at=now", "--hours=1"},
       2,
       "sidtrack-schedule: --at cannot be given with --hours\n" + hint},
      {{"--at=now", "--follow"},
       2,
       "sidtrack-schedule: --at cannot be given with --follow\n" + hint},
      {{"--at=now", "--watch"}, 2, "sidtrack-schedule: --at cannot be given with --watch\n" + hint},
      {{"--at=now", "--format=svg"},
       2,
       "sidtrack-schedule: --at prints no picture: use --format text, csv or json\n" + hint},
      {{"--follow", "--format=svg"},
       2,
       "sidtrack-schedule: --follow prints no picture: use --format text, csv, json or none\n" +
           hint},
      {{"--watch", "--from=2026-12-23Z"},
       2,
       "sidtrack-schedule: --watch cannot be given with --from\n" + hint},
      {{"--watch", "--follow"},
       2,
       "sidtrack-schedule: --watch cannot be given with --follow\n" + hint},
      {{"--watch", "--format=csv"},
       2,
       "sidtrack-schedule: --watch cannot be given with --format\n" + hint},
      {{"--watch"},
       2,
       "sidtrack-schedule: --watch needs a terminal on standard output; --follow writes the "
       "rows to a pipe or a file as each table begins\n" +
           hint},
      {{"--at"}, 2, "sidtrack-schedule: option '--at' requires an argument\n" + hint},
      {{"--at=noon"}, 2, "sidtrack-schedule: invalid --at 'noon': not a TIME " + time_forms + hint},
      {{"--at=2060-01-19T03:14:08Z"},
       2,
       "sidtrack-schedule: the instant leaves the range that system times count exactly, "
       "1992-01-01T00:00:00Z to 2060-01-19T03:14:07Z\n" +
           hint},
      {{"--follow=yes"},
       2,
       "sidtrack-schedule: option '--follow' doesn't allow an argument\n" + hint},
      // Text from the command line never reaches the terminal raw.
      {{"--from=\x1b[31mred"},
       2,
       "sidtrack-schedule: invalid --from '\\033[31mred': not a TIME " + time_forms + hint},
      {{"--format=it's\tx\x9b"},
       2,
       "sidtrack-schedule: invalid --format 'it\\'s\\tx\\233': use text, csv, json, svg or none\n" +
           hint},
      {{"--reference=\x1b]0;title\a.dat", "--from=2026-12-23Z"},
       2,
       "sidtrack-schedule: '\\033]0;title\\a.dat': No such file or directory\n"},
      {{"--reference=my ref.dat", "--from=2026-12-23Z"},
       2,
       "sidtrack-schedule: 'my ref.dat': No such file or directory\n"},
      {{"--reference=none.dat", "--from=2026-12-23Z"},
       2,
       "sidtrack-schedule: none.dat: No such file or directory\n"},
      {{"--reference=.", "--from=2026-12-23Z"}, 2, "sidtrack-schedule: .: Is a directory\n"},
      {{"--reference=short.dat", "--from=2026-12-23Z"},
       2,
       "sidtrack-schedule: short.dat: the record ends after the year\n"},
      {{"--reference=empty.dat", "--from=2026-12-23Z"},
       2,
       "sidtrack-schedule: empty.dat: no reference record (it must begin with the month)\n"},
  };
  for (const auto& row : rows) {
    const run_result r = schedule(row.arguments, "Europe/Berlin");
    EXPECT_EQ(r.status, row.status) << row.arguments[0];
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out, "") << row.arguments[0];
  }
  // The local time that the clocks skip.
  const run_result r = schedule({"--from=2026-03-29T02:30"}, "Europe/Berlin");
  EXPECT_EQ(r.err,
            "sidtrack-schedule: invalid --from '2026-03-29T02:30': that local time does not "
            "exist (the clocks skip it)\n" +
                hint);
}

// A TIME refused: a text of a TIME's shape names the first part out of
// its range, in the text's order; any other text gets every form the
// parser takes. Either is a usage error, whichever option gives it.
TEST_F(Schedule, RefusedTimesSayWhatIsWrong) {
  const struct {
    const char* option;
    const char* text;
    const char* why;  // after "invalid --OPTION 'TEXT': "; nullptr: not a TIME
  } rows[] = {
      {"at", "2026-13-01", "month 13 is outside 1 to 12"},
      {"at", "2026-00-10", "month 0 is outside 1 to 12"},
      {"at", "2026-02-30", "day 30 is outside 1 to 28, the days of 2026-02"},
      {"at", "2026-02-29", "day 29 is outside 1 to 28, the days of 2026-02"},
      {"at", "2028-02-30", "day 30 is outside 1 to 29, the days of 2028-02"},
      {"at", "2100-02-29Z", "day 29 is outside 1 to 28, the days of 2100-02"},
      {"at", "2026-01-00", "day 0 is outside 1 to 31, the days of 2026-01"},
      {"at", "2026-04-31T08:00", "day 31 is outside 1 to 30, the days of 2026-04"},
      {"at", "2026-12-23T24:00", "hour 24 is outside 0 to 23"},
      {"at", "2026-12-23T24Z", "hour 24 is outside 0 to 23"},
      {"at", "2026-12-23T23:60", "minute 60 is outside 0 to 59"},
      {"at", "2026-12-31T23:59:60Z",
       "second 60 is outside 0 to 59 (system times count no leap second)"},
      {"at", "2026-12-23 12:00:61.5", "second 61 is outside 0 to 59"},
      {"at", "2026-12-23T12:00+25:00", "the offset's hour 25 is outside 0 to 23"},
      {"at", "2026-12-23T12+2400", "the offset's hour 24 is outside 0 to 23"},
      {"at", "2026-12-23T12:00-05:60", "the offset's minute 60 is outside 0 to 59"},
      {"at", "2026-13-45T25:61:99+99:99", "month 13 is outside 1 to 12"},
      {"at", "2026-02-30T24:00", "day 30 is outside 1 to 28, the days of 2026-02"},
      {"from", "2026-02-29T08:00", "day 29 is outside 1 to 28, the days of 2026-02"},
      {"until", "2026-12-23T08:60", "minute 60 is outside 0 to 59"},
      {"at", "2026-13-01junk", nullptr},
      {"at", "2026-13-01T12", nullptr},  // the hour alone needs a ZONE
      {"at", "2026-1-01", nullptr},
      {"at", "2026-12-23T12:00+1", nullptr},
      {"at", "@1e5", nullptr},
      {"at", "", nullptr},
      {"from", "yesterday", nullptr},
  };
  const std::string hint = "Try 'sidtrack-schedule --help' for more information.\n";
  for (const auto& row : rows) {
    const run_result r =
        schedule({std::string("--") + row.option + "=" + row.text}, "Europe/Berlin");
    const std::string said =
        concat({"sidtrack-schedule: invalid --", row.option, " '", row.text, "': "});
    EXPECT_EQ(r.err, row.why != nullptr ? said + row.why + "\n" + hint
                                        : said + "not a TIME " + time_forms + hint);
    EXPECT_EQ(r.status, 2) << row.text;
    EXPECT_EQ(r.out, "") << row.text;
  }
}

// Every format prints every inclination a reference can give: the text's
// two decimals are the CSV's float rounded, as sidtrack prints it, and the
// JSON holds the CSV's figure, for the largest float, a tiny one and zero.
TEST_F(Schedule, EveryFormatPrintsExtremeInclinations) {
  for (const char* inclination : {"1e39", "1.2e-38", "0", "-3.4e38"}) {
    write_file(dir.file("ref.dat"), concat({"3,15,93,14,7,30,1,", inclination, ",TESTSAT1"}));
    const std::vector<std::string> span = {"--reference=ref.dat", "--from=2026-12-23Z",
                                           "--hours=3"};
    const auto in = [&](const char* format) {
      std::vector<std::string> arguments = span;
      arguments.push_back(std::string("--format=") + format);
      const run_result r = schedule(arguments);
      EXPECT_EQ(r.status, 0) << format << " " << inclination << ": " << r.err;
      return r.out;
    };
    const std::vector<std::string> csv = split(in("csv"), "\r\n");
    const std::vector<std::string> text = split(in("text"), "\n");
    const std::vector<std::string> json = split(in("json"), "\n");
    ASSERT_EQ(text.size(), csv.size() + 7) << inclination;  // the text's heading
    ASSERT_EQ(json.size(), csv.size()) << inclination;
    for (std::size_t i = 1; i < csv.size(); ++i) {
      const std::string figure = csv[i].substr(csv[i].rfind(',') + 1);
      const std::string shown = text[i + 7].substr(text[i + 7].rfind(' ') + 1);
      EXPECT_EQ(shown, testing::two_decimals(std::strtof(figure.c_str(), nullptr))) << text[i + 7];
      EXPECT_NE(json[i].find(concat({"\"inclination\":", figure, "}"})), std::string::npos)
          << json[i];
    }
    const std::string svg = in("svg");
    EXPECT_EQ(svg.find('\0'), std::string::npos) << inclination;
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << inclination;
  }
}

// The last second of the range can be in a span: --until is not included.
TEST_F(Schedule, SpanMayEndOneSecondPastTheRange) {
  const run_result r =
      schedule({"--from=2060-01-19T03:00:00Z", "--until=2060-01-19T03:14:08Z", "--format=json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"until\":\"2060-01-19T03:14:08Z\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"system_time\":2147483322,"), std::string::npos) << r.out;
}

// A reference that no crossing can have is refused, naming the field, its
// value and what to write; an unusual inclination is only warned about.
TEST_F(Schedule, ReferenceValuesThatMeanNothingAreRefused) {
  const struct {
    const char* record;
    int status;
    const char* err;
  } rows[] = {
      {"3,15,1993,14,7,30,1,2.5,S", 2, "year 1993 is not a two-digit year; write 93"},
      {"3,15,-1,14,7,30,1,2.5,S", 2,
       "year -1 is not a two-digit year; write 92 to 99 for 1992 to 1999 and 0 to 91 for 2000 "
       "to 2091"},
      {"13,15,93,14,7,30,1,2.5,S", 2, "month 13 is not a month; write 1 to 12"},
      {"2,29,93,14,7,30,1,2.5,S", 2, "day 29 is not a day of February; write 1 to 28"},
      {"4,0,93,14,7,30,1,2.5,S", 2, "day 0 is not a day of April; write 1 to 30"},
      {"3,15,93,24,7,30,1,2.5,S", 2, "hour 24 is not on the clock; write 0 to 23"},
      {"3,15,93,14,60,30,1,2.5,S", 2, "minute 60 is not on the clock; write 0 to 59"},
      {"3,15,93,14,7,-1,1,2.5,S", 2, "second -1 is not on the clock; write 0 to 59"},
      {"3,15,93,14,7,30,2,2.5,S", 2,
       "node 2 is neither; write 0 for an ascending node or 1 for a descending one"},
      {"3,15,93,14,7,30,1,12.5,S", 0,
       "maximum inclination 12.5 is above 10.0, the range sidtrack asks for; it is used as it is"},
      {"3,15,93,14,7,30,1,-1,S", 0,
       "maximum inclination -1 is below 0; the inclinations have their sign turned"},
      {"2,29,92,23,59,59,0,10,S", 0, nullptr},
  };
  for (const auto& row : rows) {
    write_file(dir.file("ref.dat"), row.record);
    const run_result r = schedule({"--reference=ref.dat", "--from=2026-12-23Z", "--hours=1"});
    EXPECT_EQ(r.status, row.status) << row.record;
    EXPECT_EQ(r.err,
              row.err == nullptr ? "" : concat({"sidtrack-schedule: ref.dat: ", row.err, "\n"}))
        << row.record;
    EXPECT_EQ(r.out.empty(), row.status != 0) << row.record;
  }
}

// The warning comes exactly when the C library fell back to GMT for a TZ
// it could not read, whatever our own reading of the value would be. Each
// row's offset, and whether glibc fell back, were found apart from the
// program: a small C program under `env TZ=VALUE` printed tzname, timezone
// and daylight after tzset(), and localtime_r's tm_gmtoff and tm_zone for
// every minute of 2025 and 2026 (glibc 2.36, tzdata 2025b), matched by
// `TZ=VALUE date`. A value glibc takes partly keeps what it took: rules cut
// by a CR or a blank are read up to it, and EST5EDT with a CR is in
// daylight time all year but an hour at each New Year. Text after a
// standard time that is no daylight-time name gives a nameless daylight
// time at offset 0, in force all year but its first hours west of GMT
// ('EST5 ') and never east of it ('IST-5:30 '). 'UTC0 ' leaves glibc just
// as 'UTC\r' does, and its local times are GMT as the warning says.
TEST_F(Schedule, WarnsExactlyWhenLocalTimesFallBackToGmt) {
  const std::string zones = dir.file("zones");
  ASSERT_EQ(::mkdir(zones.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((zones + "/Test").c_str(), 0700), 0);
  const std::string utc = read_file("/usr/share/zoneinfo/Etc/UTC");
  ASSERT_EQ(utc.rfind("TZif", 0), 0u);
  write_file(zones + "/Test/Zero", utc);
  write_file(zones + "/Test/Short", utc.substr(0, 30));  // its magic, and cut short

  const struct {
    const char* tz;       // nullptr: unset
    bool test_zones;      // TZDIR is the test's folder of zones, not the system's
    const char* offset;   // of the local times on 2026-06-01
    const char* warning;  // TZ as the warning quotes it; nullptr: no warning
  } rows[] = {
      // Zone files, by name or path, and POSIX strings.
      {"Europe/Berlin", false, "+02:00", nullptr},
      {":Europe/Berlin", false, "+02:00", nullptr},
      {"/usr/share/zoneinfo/Europe/Berlin", false, "+02:00", nullptr},
      {"EST5EDT", false, "-04:00", nullptr},
      {"<+0530>-5:30", false, "+05:30", nullptr},
      {"CET-1CEST,M3.5.0,M10.5.0/3", false, "+02:00", nullptr},
      {"Test/Zero", true, "+00:00", nullptr},
      // Taken partly, as a file read with CRLF or a stray blank gives them.
      {"EST5EDT\r", false, "-04:00", nullptr},
      {"CET-1CEST,M3.5.0,M10.5.0/3\r", false, "+02:00", nullptr},
      {"EST5EDT,M3.2.0,M11.1.0 ", false, "-04:00", nullptr},
      {"IST-5:30 ", false, "+05:30", nullptr},
      {"EST5 ", false, "+00:00", "'EST5 '"},
      // Zones that are GMT: local time as asked.
      {"UTC", false, "+00:00", nullptr},
      {":UTC", false, "+00:00", nullptr},
      {"Etc/UTC", false, "+00:00", nullptr},
      {"UTC0", false, "+00:00", nullptr},
      {"Etc/GMT", false, "+00:00", nullptr},
      {"GMT0", false, "+00:00", nullptr},
      {"Africa/Abidjan", false, "+00:00", nullptr},
      {"Atlantic/Reykjavik", false, "+00:00", nullptr},
      // Nothing glibc can read: GMT.
      {"Europe/Berlni", false, "+00:00", "'Europe/Berlni'"},
      {"Europe/Berlin\r", false, "+00:00", "'Europe/Berlin\\r'"},
      {"Europe", false, "+00:00", "'Europe'"},
      {"/etc/passwd", false, "+00:00", "'/etc/passwd'"},
      {"Test/Short", true, "+00:00", "'Test/Short'"},
      {"FOO", false, "+00:00", "'FOO'"},
      {"UTC\r", false, "+00:00", "'UTC\\r'"},
      {"UTC0 ", false, "+00:00", "'UTC0 '"},
      {": ", false, "+00:00", "': '"},
      // Empty is GMT as asked, even where glibc finds no zone called
      // Universal; ':' and unset are the system's zone (GMT on this machine).
      {"", false, "+00:00", nullptr},
      {"", true, "+00:00", nullptr},
      {":", false, "+00:00", nullptr},
      {nullptr, false, "+00:00", nullptr},
  };
  for (const auto& row : rows) {
    run_options options;
    options.program = SIDTRACK_SCHEDULE_PROGRAM;
    options.arguments = {"--from=2026-06-01T00:00:00Z", "--hours=0.1", "--format=csv"};
    if (row.tz != nullptr) options.environment = {std::string("TZ=") + row.tz};
    if (row.test_zones) options.environment.push_back("TZDIR=" + zones);
    if (row.tz == nullptr) {
      options.program = "/bin/sh";
      options.arguments.insert(options.arguments.begin(),
                               {"-c", "unset TZ; exec \"$0\" \"$@\"", SIDTRACK_SCHEDULE_PROGRAM});
    }
    const run_result r = run_program(dir.path(), "", options);
    const std::string shown = row.tz == nullptr ? "(unset)" : ::testing::PrintToString(row.tz);
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(without_doubts(r.err),
              row.warning == nullptr ? ""
                                     : concat({"sidtrack-schedule: TZ ", row.warning,
                                               " names no known time zone; local times are GMT\n"}))
        << shown;
    EXPECT_NE(r.out.find(concat({row.offset, ","})), std::string::npos) << shown << "\n" << r.out;
  }
}

// "-" as the reference is standard input, named so in messages.
TEST_F(Schedule, ReferenceFromStandardInput) {
  run_options options;
  options.program = SIDTRACK_SCHEDULE_PROGRAM;
  options.environment = {"TZ=UTC"};
  options.arguments = {"--reference=-", "--from=2026-12-23Z", "--hours=1", "--format=csv"};
  const run_result from_file = schedule({"--from=2026-12-23Z", "--hours=1", "--format=csv"});
  run_result r = run_program(dir.path(), TYPICAL_SAT_DAT, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, from_file.out);
  options.arguments[0] = "--reference";
  options.arguments.insert(options.arguments.begin() + 1, "-");
  r = run_program(dir.path(), "3,15", options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sidtrack-schedule: standard input: the record ends after the day\n");
}

// References as operands and as --reference, in the order given, each read
// and checked before anything is printed.
TEST_F(Schedule, SeveralReferences) {
  write_file(dir.file("a.dat"), "3,15,93,14,7,30,1,2.5,ALPHA");
  write_file(dir.file("b.dat"), "6,1,20,3,0,0,0,0.1,BETA");
  write_file(dir.file("-x.dat"), "1,1,5,0,0,0,1,1.5,GAMMA");
  write_file(dir.file("again.dat"), "7,7,7,7,7,7,0,2.5,ALPHA");
  write_file(dir.file("below.dat"), "7,7,7,7,7,7,0,-2.5,DELTA");
  write_file(dir.file("bad.dat"), "3,15,1993,14,7,30,1,2.5,EPSILON");
  const std::string hint = "Try 'sidtrack-schedule --help' for more information.\n";
  const struct {
    std::vector<std::string> arguments;
    std::string input;  // standard input
    int status;
    std::string satellites;  // the first column of --at's CSV records, or
    std::string err;         // standard error
  } rows[] = {
      {{"a.dat", "b.dat"}, "", 0, "ALPHA BETA", ""},
      {{"a.dat", "--format=json", "b.dat", "--format", "csv"}, "", 0, "ALPHA BETA", ""},
      {{"--reference", "b.dat", "a.dat"}, "", 0, "BETA ALPHA", ""},
      {{"a.dat", "--reference=-x.dat", "b.dat"}, "", 0, "ALPHA GAMMA BETA", ""},
      {{"b.dat", "--", "-x.dat", "a.dat"}, "", 0, "BETA GAMMA ALPHA", ""},
      {{"a.dat", "-"}, "6,1,20,3,0,0,0,0.1,BETA", 0, "ALPHA BETA", ""},
      {{"below.dat", "a.dat"},
       "",
       0,
       "DELTA ALPHA",
       "sidtrack-schedule: below.dat: maximum inclination -2.5 is below 0; the inclinations have "
       "their sign turned\n"},
      {{"a.dat", "b.dat", "again.dat"},
       "",
       2,
       "",
       "sidtrack-schedule: a.dat and again.dat both hold the satellite 'ALPHA'; give each "
       "satellite once\n" +
           hint},
      {{"a.dat", "a.dat"},
       "",
       2,
       "",
       "sidtrack-schedule: a.dat and a.dat both hold the satellite 'ALPHA'; give each satellite "
       "once\n" +
           hint},
      // The first reference refused refuses the run, before any warning.
      {{"below.dat", "bad.dat", "nosuch.dat"},
       "",
       2,
       "",
       "sidtrack-schedule: bad.dat: year 1993 is not a two-digit year; write 93\n"},
      {{"a.dat", "nosuch.dat"},
       "",
       2,
       "",
       "sidtrack-schedule: nosuch.dat: No such file or directory\n"},
      {{"-", "a.dat", "--reference", "-"},
       "",
       2,
       "",
       "sidtrack-schedule: standard input ('-') can be read as one reference only\n" + hint},
      {{"a.dat", ""}, "", 2, "", "sidtrack-schedule: --reference needs a file name\n" + hint},
  };
  for (const auto& row : rows) {
    run_options options;
    options.program = SIDTRACK_SCHEDULE_PROGRAM;
    options.environment = {"TZ=UTC"};
    options.arguments = {"--at", "2026-12-23T00:00Z", "--format", "csv"};
    options.arguments.insert(options.arguments.end(), row.arguments.begin(), row.arguments.end());
    const run_result r = run_program(dir.path(), row.input, options);
    const std::string given = ::testing::PrintToString(row.arguments);
    EXPECT_EQ(r.status, row.status) << given;
    EXPECT_EQ(without_doubts(r.err), row.err) << given;
    std::string satellites;
    const std::vector<std::string> lines = split(r.out, "\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
      satellites += (i > 1 ? " " : "") + lines[i].substr(0, lines[i].find(','));
    }
    EXPECT_EQ(satellites, row.satellites) << given;
    if (row.status != 0) {
      EXPECT_EQ(r.out, "") << given;
    }
  }
}

// Names of several satellites in each format: whole in the heading's list
// and the records, cut to the column over the text's inclinations; a
// control or a byte that is not UTF-8 never reaches the output raw, and
// CSV quotes a name that holds a quote or a comma.
TEST_F(Schedule, NamesOfSeveralSatellites) {
  write_file(dir.file("quote.dat"), "3,15,93,14,7,30,1,2.5,A\"B,C");
  write_file(dir.file("long.dat"), "3,15,93,14,7,30,0,2.5,ABCDEFGHIJKLMNOPQRS");
  write_file(dir.file("unsafe.dat"), "3,15,93,14,7,30,1,2.5,X\x1b[2J\xff");
  const std::vector<std::string> span = {"quote.dat",         "long.dat", "unsafe.dat", "--from",
                                         "2026-12-23T00:00Z", "--hours",  "0.1"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> arguments = span;
    arguments.insert(arguments.end(), more.begin(), more.end());
    const run_result r = schedule(arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::vector<std::string> text = split(with({}), "\n");
  ASSERT_GE(text.size(), 12u);
  EXPECT_EQ(text[0].substr(0, 33), "Satellites A\"B,C                d");
  EXPECT_EQ(text[1].substr(0, 33), "           ABCDEFGHIJKLMNOPQRS  a");
  EXPECT_EQ(text[2].substr(0, 33), "           X?[2J?               d");
  EXPECT_EQ(text[3].substr(0, 35), "Ages       A\"B,C                12,");
  EXPECT_EQ(text[5].substr(0, 35), "           X?[2J?               12,");
  EXPECT_EQ(text[10].substr(text[10].size() - 39), "        A\"B,C  ABCDEFGHIJK       X?[2J?");
  const std::vector<std::string> csv = split(with({"--format=csv"}), "\r\n");
  ASSERT_GE(csv.size(), 4u);
  EXPECT_EQ(csv[1].substr(0, 11), "\"A\"\"B,C\",47");
  EXPECT_EQ(csv[2].substr(0, 23), "ABCDEFGHIJKLMNOPQRS,47,");
  EXPECT_EQ(csv[3].substr(0, 14), "X\xef\xbf\xbd[2J\xef\xbf\xbd,47,");
  const std::string json = with({"--format=json"});
  EXPECT_NE(json.find(R"({"satellite":"X\u001b[2J\ufffd","table":47,)"), std::string::npos);
  EXPECT_NE(json.find(R"({"satellite":"A\"B,C","reference":)"), std::string::npos);
  const std::string svg = with({"--format=svg"});
  EXPECT_NE(svg.find("data-satellite=\"X&#xFFFD;[2J&#xFFFD;\""), std::string::npos);
  EXPECT_NE(svg.find("data-satellite=\"A&quot;B,C\""), std::string::npos);
  for (const std::string& out : {text[0] + text[2] + text[7], svg, json}) {
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
  }
}

// Up to 256 references at once; one more is a usage error.
TEST_F(Schedule, MostReferences) {
  std::vector<std::string> files;
  for (int k = 0; k < 257; ++k) {
    files.push_back("s" + std::to_string(k) + ".dat");
    write_file(dir.file(files.back()), "3,15,93,14,7,30,1,2.5,S" + std::to_string(k));
  }
  std::vector<std::string> arguments = files;
  arguments.insert(arguments.end(), {"--at", "2026-12-23T00:00Z", "--format", "csv"});
  run_result r = schedule(arguments);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "sidtrack-schedule: at most 256 references can be followed at once\n"
            "Try 'sidtrack-schedule --help' for more information.\n");
  arguments.erase(arguments.begin());
  r = schedule(arguments);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = split(r.out, "\r\n");
  ASSERT_EQ(lines.size(), 257u);
  EXPECT_EQ(lines[1].substr(0, 3), "S1,");
  EXPECT_EQ(lines[256].substr(0, 5), "S256,");
}

TEST_F(Schedule, HelpVersionAndDefaults) {
  for (const char* short_form : {"-h", "-V"}) {
    const run_result s = schedule({short_form});
    const run_result l = schedule({short_form[1] == 'h' ? "--help" : "--version"});
    EXPECT_EQ(s.status, 0) << short_form;
    EXPECT_EQ(s.out, l.out) << short_form;
  }
  run_result r = schedule({"--help"});
  // Laid out as GNU tools lay it out: usage, purpose, options, TIME, exit
  // statuses, where the manual is; no line wider than 80 columns.
  for (const char* part :
       {"\n  -h, --help            display this help and exit\n",
        "\n  -V, --version         output version information and exit\n",
        "\nExit status:\n 0  if OK", "\nFull documentation: man sidtrack-schedule\n"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  for (const std::string& line : split(r.out, "\n")) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: sidtrack-schedule [OPTION]... [FILE]...\n", 0), 0u);
  EXPECT_NE(r.out.find("the first of the two"), std::string::npos);
  r = schedule({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("sidtrack-schedule (sidtrack) 1.0.0\n", 0), 0u);

  // No options: sat.dat, from now, 24 hours, text.
  const int64_t before = to_system_seconds(unix_seconds{std::time(nullptr)}).count;
  r = schedule({});
  const int64_t after = to_system_seconds(unix_seconds{std::time(nullptr)}).count;
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = split(r.out, "\n");
  ASSERT_GE(lines.size(), 56u);
  EXPECT_EQ(lines[0], "Satellite  TESTSAT1");
  const int64_t first_start = std::stoll(lines[8].substr(56, 11));
  EXPECT_LE(first_start, after);
  EXPECT_GT(first_start + 1795, before);
  // A day holds 49 or 50 table starts, after the table in force at "now".
  EXPECT_TRUE(lines.size() >= 8 + 49 && lines.size() <= 8 + 51) << lines.size();
}

// The names a message lists as a sentence does: "text, csv, json or svg".
std::vector<std::string> listed_names(const std::string& sentence) {
  std::vector<std::string> names;
  for (const std::string& part : split(sentence, ", ")) {
    for (const std::string& name : split(part, " or ")) names.push_back(name);
  }
  return names;
}

// The names of the table's formats that `keep` keeps, in its order.
template <typename Keep>
std::vector<std::string> table_names(Keep keep) {
  std::vector<std::string> names;
  for (const format_entry& f : FORMATS) {
    if (keep(f)) names.emplace_back(f.name);
  }
  return names;
}

// --help names exactly the table's formats, in its order, each with its
// words, filled to 80 columns like the descriptions around them.
TEST_F(Schedule, HelpNamesEveryFormat) {
  const run_result r = schedule({"--help"});
  ASSERT_EQ(r.status, 0);
  const std::string option = "\n      --format=FORMAT   ";
  const std::size_t begin = r.out.find(option);
  ASSERT_NE(begin, std::string::npos) << r.out;
  const std::size_t end = r.out.find("\n  -h, --help", begin);
  ASSERT_NE(end, std::string::npos) << r.out;
  const std::string paragraph = r.out.substr(begin + 1, end - begin);
  EXPECT_EQ(paragraph,
            "      --format=FORMAT   text (default), csv, json (JSON Lines), svg (a picture\n"
            "                          of the inclination over the track tables) or none (no\n"
            "                          rows: for --follow with --exec)\n");
  // The names: the words outside parentheses, without their commas and
  // the "or" before the last.
  std::string outside;
  int depth = 0;
  for (const char c : paragraph.substr(option.size() - 1)) {
    depth += c == '(' ? 1 : 0;
    outside += depth == 0 ? c : ' ';
    depth -= c == ')' ? 1 : 0;
  }
  std::istringstream words(outside);
  std::vector<std::string> names;
  for (std::string word; words >> word;) {
    if (word == ",") continue;
    if (word.back() == ',') word.pop_back();
    if (word != "or") names.push_back(word);
  }
  EXPECT_EQ(names, table_names([](const format_entry&) { return true; })) << outside;
}

// Each format prints in each mode that its entry serves, and every refusal
// lists exactly the formats that would serve: all of them for a name that
// is none, those with an instant for --at, those that stream for --follow.
// A follow over a span whose every table has begun writes the batch's rows
// at once.
TEST_F(Schedule, EachModeTakesTheFormatsThatServeIt) {
  const std::string hint = "Try 'sidtrack-schedule --help' for more information.\n";
  const std::string refused = "sidtrack-schedule: invalid --format 'xml': use ";
  run_result r = schedule({"--from=2026-12-23T00:00:00Z", "--format=xml"});
  EXPECT_EQ(r.status, 2);
  ASSERT_EQ(r.err.rfind(refused, 0), 0u) << r.err;
  ASSERT_GE(r.err.size(), refused.size() + 1 + hint.size());
  EXPECT_EQ(
      listed_names(r.err.substr(refused.size(), r.err.size() - refused.size() - 1 - hint.size())),
      table_names([](const format_entry&) { return true; }))
      << r.err;

  const auto refusal_lists = [&](const run_result& got, const std::string& mode,
                                 const format_entry& f, const std::vector<std::string>& serving) {
    const std::string said =
        concat({"sidtrack-schedule: ", mode, " prints no ", f.prints, ": use --format "});
    EXPECT_EQ(got.status, 2) << mode << " " << f.name;
    EXPECT_EQ(got.out, "") << mode << " " << f.name;
    ASSERT_EQ(got.err.rfind(said, 0), 0u) << got.err;
    ASSERT_GE(got.err.size(), said.size() + 1 + hint.size()) << got.err;
    EXPECT_EQ(got.err.substr(got.err.size() - 1 - hint.size()), "\n" + hint);
    EXPECT_EQ(
        listed_names(got.err.substr(said.size(), got.err.size() - said.size() - 1 - hint.size())),
        serving)
        << got.err;
  };
  const std::vector<std::string> at_an_instant =
      table_names([](const format_entry& f) { return f.instant != nullptr; });
  const std::vector<std::string> streaming =
      table_names([](const format_entry& f) { return f.streams; });
  for (const format_entry& f : FORMATS) {
    const std::string format = concat({"--format=", f.name});
    SCOPED_TRACE(format);
    const std::vector<std::string> span = {"--from=2026-12-23T00:00:00Z", "--hours=2", format};
    const run_result batch = schedule(span);
    const std::string follow_only =
        concat({"sidtrack-schedule: --format ", f.name,
                " writes nothing; it goes with --follow, for --exec\n", hint});
    if (f.follow_only) {
      EXPECT_EQ(batch.status, 2);
      EXPECT_EQ(batch.err, follow_only);
    } else {
      EXPECT_EQ(batch.status, 0) << batch.err;
      EXPECT_NE(batch.out, "");
    }

    r = schedule({"--at=2026-12-23T08:00:00Z", format});
    if (f.follow_only) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, follow_only);
    } else if (f.instant != nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("2026-12-23"), std::string::npos) << r.out;
    } else {
      refusal_lists(r, "--at", f, at_an_instant);
    }

    std::vector<std::string> followed = span;
    followed.emplace_back("--follow");
    r = schedule(followed);
    if (f.streams) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, f.follow_only ? "" : batch.out);
    } else {
      refusal_lists(r, "--follow", f, streaming);
    }
  }
}

TEST_F(Schedule, OutputFailures) {
  // A full disk is a write error; a reader that goes away ends it quietly.
  run_options options;
  options.program = SIDTRACK_SCHEDULE_PROGRAM;
  options.arguments = {"--from=2026-12-23Z"};
  options.stdout_path = "/dev/full";
  run_result r = run_program(dir.path(), "", options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(without_doubts(r.err), "sidtrack-schedule: write error: No space left on device\n");

  // The program's own status, not head's: SIGPIPE at its default ends it
  // (141 to the shell), as it ends any filter; ignored, the run exits 0.
  const struct {
    const char* sigpipe;
    const char* status;
  } readers[] = {{"--default-signal=PIPE", "status 141"}, {"--ignore-signal=PIPE", "status 0"}};
  for (const auto& reader : readers) {
    options = {};
    options.program = "/bin/sh";
    options.arguments = {"-c",
                         std::string("(env ") + reader.sigpipe +
                             " \"$0\" --from=1992-01-01Z --hours=500000 --format=csv; "
                             "echo \"status $?\" >&2) | head -n 2",
                         SIDTRACK_SCHEDULE_PROGRAM};
    r = run_program(dir.path(), "", options);
    EXPECT_EQ(r.status, 0) << reader.sigpipe;
    EXPECT_EQ(without_doubts(r.err), concat({reader.status, "\n"})) << reader.sigpipe;
    EXPECT_EQ(split(r.out, "\n").size(), 2u);
  }
}

// The reference's age where the figures shown are farthest from it: a
// warning beyond a year either way, or where the model's amplitude passes
// 10 degrees either way; none within. Once, whatever the mode, and the status stays.
TEST_F(Schedule, WarnsOfAReferenceTooOldForItsFigures) {
  const std::string typical(TYPICAL_SAT_DAT);  // 3/15/93 14:07:30, descending, 2.5
  const std::string steep = "3,15,93,14,7,30,1,9.800000,STEEP";
  const std::string southerly = "3,15,93,14,7,30,1,-9.800000,SOUTHERLY";
  const std::string said = "sidtrack-schedule: ";
  const struct {
    const std::string& reference;
    std::vector<std::string> arguments;
    std::string warning;
  } rows[] = {
      {typical,
       {"--at=2026-12-24T00:00:00Z"},
       "TESTSAT1's reference is 12,336 days old at 2026-12-24; the model has grown its amplitude "
       "to 32.9\u00b0\n"},
      {typical, {"--at=1994-03-15T14:07:30Z"}, ""},  // 365 days to the second
      {typical,
       {"--at=1994-03-16T14:07:30Z", "--format=json"},
       "TESTSAT1's reference is 366 days old at 1994-03-16; the model has grown its amplitude to "
       "3.4\u00b0\n"},
      {typical, {"--at=1992-03-15T14:07:30Z"}, ""},  // 365 days before it, 1992 a leap year
      {typical,
       {"--at=1992-01-01T00:00:00Z", "--format=csv"},
       "TESTSAT1's reference is 440 days after 1992-01-01; the model has shrunk its amplitude to "
       "1.4\u00b0\n"},
      // Within a year, but past the dialogue's 10 degrees.
      {steep, {"--at=1993-04-01T00:00:00Z"}, ""},
      {steep,
       {"--at=1994-01-10T00:00:00Z"},
       "STEEP's reference is 300 days old at 1994-01-10; the model has grown its amplitude to "
       "10.5\u00b0\n"},
      // And below -10 degrees, before a reference of negative inclination.
      {southerly, {"--at=1993-02-01T00:00:00Z"}, ""},
      {southerly,
       {"--at=1992-05-20T00:00:00Z"},
       "SOUTHERLY's reference is 300 days after 1992-05-20; the model has shrunk its amplitude to "
       "-10.5\u00b0\n"},
      // A span: its farther end, here its last second.
      {typical, {"--from=1993-03-20T00:00:00Z", "--hours=8000"}, ""},
      {typical,
       {"--from=1993-03-20T00:00:00Z", "--hours=9000", "--format=csv"},
       "TESTSAT1's reference is 379 days old at 1994-03-29; the model has grown its amplitude to "
       "3.4\u00b0\n"},
      // A follow: where it starts (here every row is due at once).
      {typical, {"--follow", "--from=1993-03-20T00:00:00Z", "--hours=1", "--format=none"}, ""},
      {typical,
       {"--follow", "--from=2026-12-24T00:00:00Z", "--hours=1", "--format=none"},
       "TESTSAT1's reference is 12,336 days old at 2026-12-24; the model has grown its amplitude "
       "to 32.9\u00b0\n"},
  };
  for (const auto& row : rows) {
    write_file(dir.file("sat.dat"), row.reference);
    const run_result r = schedule(row.arguments);
    SCOPED_TRACE(row.arguments[0] + " " + row.reference);
    EXPECT_EQ(r.status, 0);
    // (A negative maximum inclination is a word of its own.)
    EXPECT_EQ(r.err, &row.reference != &southerly
                         ? ""
                         : "sidtrack-schedule: sat.dat: maximum inclination -9.8 is below 0; the "
                           "inclinations have their sign turned\n");
    const std::string age = age_doubts();
    EXPECT_EQ(age, row.warning.empty() ? "" : said + row.warning);
  }
}

// With several references, a line for each whose age deserves one, in the
// order given, at the instant farthest from its own reference; none for a
// reference near the figures shown.
TEST_F(Schedule, WarnsOfEachReferenceTooOldForItsFigures) {
  write_file(dir.file("old.dat"), TYPICAL_SAT_DAT);                       // 1993
  write_file(dir.file("new.dat"), "12,1,26,0,0,0,0,0.100000,NEWSAT");     // 2026-12-01
  write_file(dir.file("older.dat"), "1,1,92,0,0,0,1,1.500000,OLDER");     // 1992-01-01
  write_file(dir.file("later.dat"), "6,1,27,0,0,0,1,0.500000,LATERSAT");  // 2027-06-01
  const std::string old_line =
      "sidtrack-schedule: TESTSAT1's reference is 12,335 days old at 2026-12-23; the model has "
      "grown its amplitude to 32.9\u00b0\n";
  const std::string older_line =
      "sidtrack-schedule: OLDER's reference is 12,775 days old at 2026-12-23; the model has grown "
      "its amplitude to 33.0\u00b0\n";
  const struct {
    std::vector<std::string> arguments;
    std::string warnings;
  } rows[] = {
      {{"new.dat", "--at=2026-12-23T00:00:00Z"}, ""},
      {{"old.dat", "new.dat", "--at=2026-12-23T00:00:00Z"}, old_line},
      {{"new.dat", "old.dat", "--at=2026-12-23T00:00:00Z", "--format=csv"}, old_line},
      {{"new.dat", "older.dat", "old.dat", "--at=2026-12-23T00:00:00Z"}, older_line + old_line},
      {{"old.dat", "new.dat", "older.dat", "--from=2026-12-23T00:00:00Z", "--hours=1"},
       old_line + older_line},
      {{"new.dat", "later.dat", "--from=2026-12-23T00:00:00Z", "--hours=1"}, ""},
      // Each reference's own farthest instant: the span's start for
      // LATERSAT, 547 days before it; its last second for NEWSAT, 364 days
      // after it, within the year (its start is 365 days before).
      {{"later.dat", "new.dat", "--from=2025-12-01T00:00:00Z", "--until=2027-12-01T00:00:00Z",
        "--format=csv"},
       "sidtrack-schedule: LATERSAT's reference is 547 days after 2025-12-01; the model has shrunk "
       "its amplitude to -0.8\u00b0\n"},
  };
  for (const auto& row : rows) {
    const run_result r = schedule(row.arguments);
    SCOPED_TRACE(::testing::PrintToString(row.arguments));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string age = age_doubts();
    EXPECT_EQ(age, row.warnings);
  }
}

// The kernel's clock as the kernel answers for it (the shim preloaded): a
// word where it is not synchronised, by the state returned (TIME_ERROR,
// even with the status bits of a clock locked to a source) or by its
// status bit, or where its error passes a second; none where it is
// synchronised or the kernel does not answer.
TEST_F(Schedule, WarnsOfAKernelClockInDoubt) {
  write_file(dir.file("sat.dat"), TYPICAL_SAT_DAT);
  const std::string unsynchronised =
      "sidtrack-schedule: the system clock is not synchronised (the kernel puts its error at up "
      "to ";
  const struct {
    const char* kernel;  // returned, status (STA_PLL 0x1, STA_PPSFREQ 0x2, STA_UNSYNC 0x40), error
    std::string said;
  } rows[] = {
      {"0 0x1 1000", ""},
      {"0 0x1 1000000", ""},
      {"5 0x3 1000", unsynchronised + "under 0.1 s); every time here rests on it\n"},
      {"5 0x40 16000000", unsynchronised + "16 s); every time here rests on it\n"},
      {"0 0x41 2500000", unsynchronised + "2.5 s); every time here rests on it\n"},
      {"0 0x1 2500000",
       "sidtrack-schedule: the system clock may be off by up to 2.5 s; every time here rests on "
       "it\n"},
      {"no answer", ""},  // the call fails
  };
  for (const auto& row : rows) {
    run_options options;
    options.program = SIDTRACK_SCHEDULE_PROGRAM;
    options.arguments = {"--at=now", "--format=csv"};
    options.environment = {"TZ=UTC", std::string("LD_PRELOAD=") + SIDTRACK_KERNEL_CLOCK_SHIM,
                           std::string("KERNEL_CLOCK=") + row.kernel,
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    const run_result r = run_program(dir.path(), "", options);
    EXPECT_EQ(r.status, 0) << row.kernel << ": " << r.err;
    std::string clock;
    without_doubts(r.err, &clock);
    // The reference's age is a word of its own.
    EXPECT_EQ(without_doubts(r.err), "") << row.kernel;
    std::string said;
    for (std::size_t at = 0, end; (end = clock.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = clock.substr(at, end + 1 - at);
      if (line.find("system clock") != std::string::npos) said += line;
    }
    EXPECT_EQ(said, row.said) << row.kernel;
  }
}

// --append takes a regular file that no other program holds: a folder, a
// FIFO or a device, and a log whose lock another follow holds, are refused
// with status 2 before anything is written, and no row goes to standard
// output.
TEST_F(Schedule, AppendTakesOnlyALogOfItsOwn) {
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  write_file(dir.file("held.csv"), "");
  const int held = ::open(dir.file("held.csv").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const struct {
    std::string file;
    std::string said;
  } rows[] = {
      {dir.file("folder"), ": Is a directory\n"},
      {dir.file("fifo"), ": not a regular file, which a log must be\n"},
      {"/dev/null", ": not a regular file, which a log must be\n"},
      {dir.file("held.csv"),
       ": another program holds its lock (a follow into it already?); it is left as it is\n"},
  };
  for (const auto& row : rows) {
    const run_result r = schedule({"--follow", "--from=2026-12-23T00:00:00Z", "--hours=1",
                                   "--format=csv", "--append=" + row.file});
    EXPECT_EQ(r.status, 2) << row.file;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sidtrack-schedule: " + row.file + row.said);
  }
  EXPECT_EQ(read_file(dir.file("held.csv")), "");
  ::close(held);
}

}  // namespace
}  // namespace sidtrack
