// What --append reads from a log before it writes to it: where its rows go
// on, a torn last line to cut back, and a file of other rows refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "schedule/live/log.hpp"

#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::start_of;

const satellite TESTSAT1 = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});
const satellite OTHER = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "OTHERSAT"});
// The same name, another inclination: its CSV rows differ only in their numbers.
const satellite STEEPER = satellite::of({3, 15, 93, 14, 7, 30, 1, 3.5f, "TESTSAT1"});

// The start of the table `count` tables after table `first` of the day.
int64_t start_after(int first, int count) {
  int64_t t = start_of(first);
  for (int i = 0; i < count; ++i) {
    const track_table table = track_table_covering(static_cast<int32_t>(t));
    t = int64_t{table.start} + table.seconds;
  }
  return t;
}

// A log as a follow writes it: the heading of a span from `from`, then the
// rows of `count` tables from table `first` of the day on.
// `ages`: the heading tells the reference's age, as every heading has
// since it was added; a log begun before has none.
std::string log_of(schedule_format format, const satellite& sat, int64_t from, int first, int count,
                   bool ages = true) {
  std::string text;
  output_sink sink;
  const schedule_heading heading{sat, system_seconds{from}, system_seconds{from + 1}, {}, ages};
  write_schedule_heading(sink, format, heading);
  text.append(sink.buffer, sink.size);
  for (int i = 0; i < count; ++i) {
    sink.size = 0;
    const track_table table = track_table_covering(static_cast<int32_t>(start_after(first, i)));
    write_schedule_row(sink, format, row_of(heading, table), i == 0);
    text.append(sink.buffer, sink.size);
  }
  return text;
}

log_reading read(schedule_format format, const satellite& sat, const std::string& file) {
  const log_shape shape{format, std::span<const satellite>(&sat, 1), system_seconds{start_of(20)},
                        system_seconds{start_of(30)}};
  const std::size_t look = static_cast<std::size_t>(LOG_LOOK);
  const std::string head = file.substr(0, look);
  const std::string tail = file.size() <= look ? file : file.substr(file.size() - look);
  return read_log(shape, head, tail, static_cast<int64_t>(file.size()));
}

struct log_case {
  const char* what;
  schedule_format format;
  const satellite* written;  // the log's satellite, or none for `text`
  int first, count;          // its rows: `count` tables from table `first` on
  std::string torn;          // bytes after the last line end
  const satellite* reader;
  log_verdict verdict;
  bool heading;  // the heading still to be written
  int next;      // the rows go on `next` tables after `first`, -1: the span's start
  bool cut;      // the torn bytes cut back
};

void PrintTo(const log_case& c, std::ostream* os) { *os << c.what; }

class ReadLog : public ::testing::TestWithParam<log_case> {};

TEST_P(ReadLog, ContinuesAfterTheLastRowOrRefuses) {
  const log_case& c = GetParam();
  // A log of a span that began at table 3 two days before this run's.
  std::string file =
      c.written == nullptr
          ? c.torn
          : log_of(c.format, *c.written, start_of(3) - 2 * 86164, c.first, c.count) + c.torn;
  const log_reading r = read(c.format, *c.reader, file);
  EXPECT_EQ(r.verdict, c.verdict);
  if (c.verdict != log_verdict::usable) return;
  EXPECT_EQ(r.heading, c.heading);
  EXPECT_EQ(r.continued, c.next >= 0);
  if (c.next >= 0) {
    EXPECT_EQ(r.from.count, start_after(c.first, c.next));
    EXPECT_FALSE(r.first);
  } else {
    EXPECT_TRUE(r.first);
  }
  EXPECT_EQ(r.cut_to, c.cut ? static_cast<int64_t>(file.size() - c.torn.size()) : -1);
}

using enum schedule_format;
using enum log_verdict;

INSTANTIATE_TEST_SUITE_P(
    Logs, ReadLog,
    ::testing::Values(
        log_case{"new", csv, nullptr, 0, 0, "", &TESTSAT1, usable, true, -1, false},
        log_case{"csv_rows", csv, &TESTSAT1, 3, 5, "", &TESTSAT1, usable, false, 5, false},
        log_case{"json_rows", json, &TESTSAT1, 3, 5, "", &TESTSAT1, usable, false, 5, false},
        // Text: the first row has its star, the heading another span.
        log_case{"text_rows", text, &TESTSAT1, 3, 5, "", &TESTSAT1, usable, false, 5, false},
        log_case{"text_one_row", text, &TESTSAT1, 3, 1, "", &TESTSAT1, usable, false, 1, false},
        // Table 48, 4 s long, as the last row: table 0 comes next.
        log_case{"after_table_48", csv, &TESTSAT1, 46, 3, "", &TESTSAT1, usable, false, 3, false},
        log_case{"heading_alone", csv, &TESTSAT1, 0, 0, "", &TESTSAT1, usable, false, -1, false},
        log_case{"text_heading_alone", text, &TESTSAT1, 0, 0, "", &TESTSAT1, usable, false, -1,
                 false},
        // A crash in a row's write: the part is cut, the row before is last.
        log_case{"torn_row", csv, &TESTSAT1, 3, 5, "8,2026-12-2", &TESTSAT1, usable, false, 5,
                 true},
        log_case{"torn_json_row", json, &TESTSAT1, 3, 5, "{\"table\":8,", &TESTSAT1, usable, false,
                 5, true},
        log_case{"torn_after_heading", csv, &TESTSAT1, 0, 0, "3,20", &TESTSAT1, usable, false, -1,
                 true},
        // A heading cut before its fixed part ended, or in its last lines:
        // written again whole.
        log_case{"torn_heading", csv, nullptr, 0, 0, "table,start_g", &TESTSAT1, usable, true, -1,
                 true},
        log_case{"torn_json_heading", json, nullptr, 0, 0,
                 "{\"satellite\":\"TESTSAT1\",\"reference\":{\"month\":3,\"day\":15,\"year\":93,"
                 "\"hour\":14,\"minute\":7,\"second\":30,\"node\":1,\"max_inclination\":2.5,"
                 "\"system_time\":37980450},\"from\":\"2026-12-2",
                 &TESTSAT1, usable, true, -1, true},
        log_case{"torn_text_heading", text, nullptr, 0, 0,
                 "Satellite  TESTSAT1\nReference  descending node 1993-03-15 14:07:30 GMT, maximum "
                 "inclination 2.50\nAge        12,334 to 12,335 days, the model's amplitude "
                 "32.92\nSpan       2026-12-23 00:0",
                 &TESTSAT1, usable, true, -1, true},
        // Lines of something else after a heading's first ones: not a
        // heading cut short, and left as it is.
        log_case{"heading_then_something_else", text, nullptr, 0, 0,
                 "Satellite  TESTSAT1\nReference  descending node 1993-03-15 14:07:30 GMT, maximum "
                 "inclination 2.50\nmy notes\n",
                 &TESTSAT1, other_heading, false, -1, false},
        log_case{"heading_age_then_something_else", text, nullptr, 0, 0,
                 "Satellite  TESTSAT1\nReference  descending node 1993-03-15 14:07:30 GMT, maximum "
                 "inclination 2.50\nAge        my notes\n",
                 &TESTSAT1, no_row, false, -1, false},
        log_case{
            "heading_span_then_something_else", text, nullptr, 0, 0,
            "Satellite  TESTSAT1\nReference  descending node 1993-03-15 14:07:30 GMT, maximum "
            "inclination 2.50\nAge        12,334 days, the model's amplitude 32.92\nSpan       "
            "my notes\n",
            &TESTSAT1, no_row, false, -1, false},
        log_case{"other_satellite_json", json, &OTHER, 3, 5, "", &TESTSAT1, other_heading, false,
                 -1, false},
        log_case{"other_satellite_text", text, &OTHER, 3, 5, "", &TESTSAT1, other_heading, false,
                 -1, false},
        // CSV names no satellite: its rows' inclinations tell.
        log_case{"other_inclination_csv", csv, &STEEPER, 3, 5, "", &TESTSAT1, no_row, false, -1,
                 false},
        log_case{"a_line_of_something_else", csv, &TESTSAT1, 3, 5, "not a row\n", &TESTSAT1, no_row,
                 false, -1, false},
        log_case{"a_row_changed", csv, &TESTSAT1, 3, 5, "8,2026-12-22T18:13:40Z,x\r\n", &TESTSAT1,
                 no_row, false, -1, false},
        log_case{"not_a_log", csv, nullptr, 0, 0, "#!/bin/sh\nrm -rf /\n", &TESTSAT1, other_heading,
                 false, -1, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A log of one format, read as another.
TEST(ReadLog, AnotherFormatsLogIsRefused) {
  const std::string file = log_of(csv, TESTSAT1, start_of(3), 3, 5);
  EXPECT_EQ(read(json, TESTSAT1, file).verdict, other_heading);
  EXPECT_EQ(read(text, TESTSAT1, file).verdict, other_heading);
  EXPECT_EQ(read(csv, TESTSAT1, file).verdict, usable);
}

// A log longer than what is read of it: its heading from the first bytes,
// its last row from the last.
TEST(ReadLog, ALongLogIsReadAtBothEnds) {
  const std::string file = log_of(csv, TESTSAT1, start_of(0), 0, 49 * 12 + 5);
  ASSERT_GT(file.size(), 4 * static_cast<std::size_t>(LOG_LOOK));
  const log_reading r = read(csv, TESTSAT1, file);
  EXPECT_EQ(r.verdict, usable);
  EXPECT_EQ(r.from.count, start_after(0, 49 * 12 + 5));
}

// A text log begun before the heading told the reference's age goes on
// after its last row, or after its heading alone; one of another satellite
// is still refused, and CSV and JSON headings never had the age.
TEST(ReadLog, ATextLogBegunWithoutTheAgeGoesOn) {
  const int64_t from = start_of(3) - 2 * 86164;
  const log_reading rows = read(text, TESTSAT1, log_of(text, TESTSAT1, from, 3, 5, false));
  EXPECT_EQ(rows.verdict, usable);
  EXPECT_FALSE(rows.heading);
  EXPECT_EQ(rows.from.count, start_after(3, 5));
  const log_reading alone = read(text, TESTSAT1, log_of(text, TESTSAT1, from, 3, 0, false));
  EXPECT_EQ(alone.verdict, usable);
  EXPECT_FALSE(alone.heading);
  EXPECT_TRUE(alone.first);
  EXPECT_EQ(read(text, TESTSAT1, log_of(text, OTHER, from, 3, 5, false)).verdict, other_heading);
}

// Several satellites: three references of other nodes and epochs.
const satellite ALPHA = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "ALPHA"});
const satellite BETA = satellite::of({6, 1, 20, 3, 0, 0, 0, 0.1f, "BETA"});
const satellite GAMMA = satellite::of({1, 1, 5, 0, 0, 0, 1, 1.5f, "GAMMA"});

// A log of several satellites as a follow writes it: the heading, the
// records of `count` tables from table 3 of the day on, then the first
// `more` records of the next table.
std::string log_of(schedule_format format, const std::vector<satellite>& sats, int count,
                   int more) {
  std::string text;
  output_sink sink;
  const schedule_heading heading{sats[0], system_seconds{start_of(3) - 86164},
                                 system_seconds{start_of(3) - 86163}, sats};
  write_schedule_heading(sink, format, heading);
  text.append(sink.buffer, sink.size);
  float inclinations[MOST_SATELLITES];
  for (int i = 0; i <= count; ++i) {
    const track_table table = track_table_covering(static_cast<int32_t>(start_after(3, i)));
    int records = 0;
    put_table_records(format_of(format), heading, rows_of(heading, table, inclinations), i == 0,
                      [&](const auto& make) {
                        sink.size = 0;
                        make(sink);
                        if (i < count || records++ < more) text.append(sink.buffer, sink.size);
                      });
  }
  return text;
}

struct several_case {
  const char* what;
  schedule_format format;
  std::vector<satellite> written;  // the log's satellites, in their order
  int count, more;                 // its records: `count` tables from table 3, `more` of the next
  std::string torn;                // bytes after the last line end
  std::vector<satellite> reader;   // this run's
  log_verdict verdict;
  int next;                    // the records go on in the table `next` tables after table 3,
  std::size_t from_satellite;  // from this satellite's
  bool cut;                    // the torn bytes cut back
};

void PrintTo(const several_case& c, std::ostream* os) { *os << c.what; }

class ReadLogOfSeveral : public ::testing::TestWithParam<several_case> {};

TEST_P(ReadLogOfSeveral, ContinuesAfterTheLastRecordOrRefuses) {
  const several_case& c = GetParam();
  const std::string file = log_of(c.format, c.written, c.count, c.more) + c.torn;
  const log_shape shape{c.format, c.reader, system_seconds{start_of(20)},
                        system_seconds{start_of(30)}};
  const std::size_t look = static_cast<std::size_t>(log_look(c.reader.size()));
  const std::string head = file.substr(0, look);
  const std::string tail = file.size() <= look ? file : file.substr(file.size() - look);
  const log_reading r = read_log(shape, head, tail, static_cast<int64_t>(file.size()));
  EXPECT_EQ(r.verdict, c.verdict);
  if (c.verdict != log_verdict::usable) return;
  EXPECT_FALSE(r.heading);
  EXPECT_TRUE(r.continued);
  EXPECT_FALSE(r.first);
  EXPECT_EQ(r.from.count, start_after(3, c.next));
  EXPECT_EQ(r.satellite, c.from_satellite);
  EXPECT_EQ(r.cut_to, c.cut ? static_cast<int64_t>(file.size() - c.torn.size()) : -1);
}

const std::vector<satellite> ABC{ALPHA, BETA, GAMMA};

INSTANTIATE_TEST_SUITE_P(
    Logs, ReadLogOfSeveral,
    ::testing::Values(
        several_case{"csv_whole_tables", csv, ABC, 5, 0, "", ABC, usable, 5, 0, false},
        several_case{"csv_in_a_table", csv, ABC, 5, 2, "", ABC, usable, 5, 2, false},
        several_case{"json_in_a_table", json, ABC, 5, 1, "", ABC, usable, 5, 1, false},
        // A row for all of them.
        several_case{"text_whole_tables", text, ABC, 5, 0, "", ABC, usable, 5, 0, false},
        // The first table cut after the heading: what comes before is the
        // heading, not records.
        several_case{"in_the_first_table", csv, ABC, 0, 2, "", ABC, usable, 0, 2, false},
        several_case{"in_the_first_json_table", json, ABC, 0, 1, "", ABC, usable, 0, 1, false},
        // Table 48, 4 s long, then table 0 (table 3 + 45 is table 48).
        several_case{"in_table_48", csv, ABC, 45, 1, "", ABC, usable, 45, 1, false},
        several_case{"after_table_48", csv, ABC, 46, 0, "", ABC, usable, 46, 0, false},
        // A crash within a table's records: the part cut, the next record
        // the one cut.
        several_case{"torn_in_a_table", csv, ABC, 5, 1, "BETA,8,2026-12-2", ABC, usable, 5, 1,
                     true},
        several_case{"torn_json_in_a_table", json, ABC, 5, 2, "{\"satellite\":\"GAM", ABC, usable,
                     5, 2, true},
        // Another order: CSV's heading is the same, the records tell.
        several_case{"csv_in_another_order",
                     csv,
                     {BETA, ALPHA, GAMMA},
                     5,
                     0,
                     "",
                     ABC,
                     other_order,
                     0,
                     0,
                     false},
        several_case{"csv_in_another_order_cut",
                     csv,
                     {GAMMA, ALPHA, BETA},
                     5,
                     2,
                     "",
                     ABC,
                     other_order,
                     0,
                     0,
                     false},
        several_case{"json_in_another_order",
                     json,
                     {BETA, ALPHA, GAMMA},
                     5,
                     0,
                     "",
                     ABC,
                     other_heading,
                     0,
                     0,
                     false},
        several_case{"text_in_another_order",
                     text,
                     {BETA, ALPHA, GAMMA},
                     5,
                     0,
                     "",
                     ABC,
                     other_heading,
                     0,
                     0,
                     false},
        // Some of them, or more: never taken for a log cut short.
        several_case{"csv_of_fewer", csv, {ALPHA, BETA}, 5, 0, "", ABC, other_order, 0, 0, false},
        several_case{
            "csv_of_fewer_cut", csv, {ALPHA, BETA}, 5, 1, "", ABC, other_order, 0, 0, false},
        several_case{"csv_of_more", csv, ABC, 5, 0, "", {ALPHA, BETA}, no_row, 0, 0, false},
        // Cut after the second of three: the record before the first is
        // the third's, not the second's of the table before.
        several_case{
            "csv_of_more_cut", csv, ABC, 5, 2, "", {ALPHA, BETA}, other_order, 0, 0, false},
        several_case{
            "csv_of_others", csv, {ALPHA, BETA, TESTSAT1}, 5, 0, "", ABC, no_row, 0, 0, false},
        several_case{
            "json_of_more", json, ABC, 5, 0, "", {ALPHA, BETA}, other_heading, 0, 0, false},
        // One satellite's CSV has no satellite column.
        several_case{
            "csv_of_one", csv, {ALPHA}, 5, 0, "", {ALPHA, BETA}, other_heading, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.what); });

// A log of many satellites is read far enough back for a table's records
// of each and one more.
TEST(ReadLogOfSeveral, ManySatellites) {
  std::vector<satellite> sats;
  for (int k = 0; k < 256; ++k) {
    crossing_data c{1 + k % 12, 1 + k % 28, (93 + k) % 100, k % 24, 0, 0, k % 2, 0.5f, ""};
    std::snprintf(c.stored_sat_name_str, sizeof c.stored_sat_name_str, "GEO%03d", k);
    sats.push_back(satellite::of(c));
  }
  for (const schedule_format format : {csv, json}) {
    const std::string file = log_of(format, sats, 24, 100);
    const log_shape shape{format, sats, system_seconds{start_of(20)}, system_seconds{start_of(30)}};
    const std::size_t look = static_cast<std::size_t>(log_look(sats.size()));
    ASSERT_GT(file.size(), look) << "the log is longer than what is read of it";
    const log_reading r = read_log(shape, file.substr(0, look), file.substr(file.size() - look),
                                   static_cast<int64_t>(file.size()));
    EXPECT_EQ(r.verdict, usable);
    EXPECT_EQ(r.from.count, start_after(3, 24));
    EXPECT_EQ(r.satellite, 100u);
    // Two satellites swapped whose records lie in the table before the last,
    // two hundred records back: the log is not this run's.
    std::vector<satellite> swapped = sats;
    std::swap(swapped[150], swapped[151]);
    const log_shape other{format, swapped, system_seconds{start_of(20)},
                          system_seconds{start_of(30)}};
    EXPECT_NE(read_log(other, file.substr(0, look), file.substr(file.size() - look),
                       static_cast<int64_t>(file.size()))
                  .verdict,
              usable);
  }
}

}  // namespace
}  // namespace sidtrack
