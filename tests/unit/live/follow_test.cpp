// The pacing of --follow on a clock the test controls: which rows each wake
// writes, and which instant the loop sleeps to next.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "live_fake.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::concat;
using testing::descriptor_content;
using testing::empty_descriptor;
using testing::scripted_system;
using testing::seconds_pass;
using testing::signal_comes;
using testing::start_of;

std::vector<int> tables_written(int fd) {
  std::vector<int> tables;
  const std::string text = descriptor_content(fd);
  for (std::size_t line = text.find("\r\n"); line != std::string::npos;
       line = text.find("\r\n", line + 2)) {
    if (line + 2 < text.size()) tables.push_back(std::stoi(text.substr(line + 2)));
  }
  return tables;
}

constexpr time_t unix_of(int64_t system) {
  return static_cast<time_t>(to_unix_seconds(system_seconds{system}).count);
}

const satellite TESTSAT1 = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});

schedule_request follow_request(schedule_format format, int64_t from, int64_t until) {
  schedule_request request;
  request.mode = schedule_mode::follow;
  request.format = format;
  request.from = system_seconds{from};
  request.until = system_seconds{until};
  return request;
}

struct pacing_case {
  const char* what;
  int64_t from, until, now;
  std::vector<int64_t> readings_after_wakes;
  std::vector<int64_t> waited;
  std::vector<std::size_t> rows_by_wait;
  std::vector<int> tables;
  int32_t lead = 0;
};

// The follow on a clock the test sets: it reads `now`, and after each wait
// the next reading of the script, or the instant waited for once the script
// is done. Each wait records its instant and how many rows were out by then.
class Follow : public ::testing::TestWithParam<pacing_case> {
 protected:
  scripted_system system;
  std::vector<int64_t> waited;
  std::vector<std::size_t> rows_by_wait;

  int run(const pacing_case& c, std::vector<int>& tables, std::string& errors) {
    system.clock = {unix_of(c.now), 0};
    for (int64_t reading : c.readings_after_wakes) {
      system.script.push_back([reading](scripted_system& s, live_turn&) {
        s.clock = {unix_of(reading), 0};
      });
    }
    output_sink out, err;
    out.fd = empty_descriptor();
    err.fd = empty_descriptor();
    system.on_wait = [&](const live_wait& what) {
      waited.push_back(to_system_seconds(unix_seconds{what.until}).count);
      rows_by_wait.push_back(tables_written(out.fd).size());
      EXPECT_EQ(what.reader, -1);  // a file has no reader to lose
    };
    schedule_request request = follow_request(schedule_format::csv, c.from, c.until);
    request.lead = c.lead;
    const int status = follow_rows(system, out, err, request, TESTSAT1);
    flush(err);
    tables = tables_written(out.fd);
    errors = descriptor_content(err.fd);
    ::close(out.fd);
    ::close(err.fd);
    return status;
  }
};

TEST_P(Follow, WritesEachRowOnceAtOrAfterItsStart) {
  const pacing_case& c = GetParam();
  std::vector<int> tables;
  std::string errors;
  EXPECT_EQ(run(c, tables, errors), 0);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(waited, c.waited);
  EXPECT_EQ(rows_by_wait, c.rows_by_wait);
  EXPECT_EQ(tables, c.tables);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, Follow,
    ::testing::Values(
        // Rows whose table began before now come at once, the next at its start.
        pacing_case{"first_rows_at_once",
                    start_of(3) + 10,
                    start_of(7),
                    start_of(5) + 100,
                    {},
                    {start_of(6)},
                    {3},
                    {3, 4, 5, 6}},
        pacing_case{"row_at_its_start",
                    start_of(0) + 10,
                    start_of(2) + 1,
                    start_of(0) + 10,
                    {},
                    {start_of(1), start_of(2)},
                    {1, 2},
                    {0, 1, 2}},
        // Stepped forward past several starts: all of them, in order, at once.
        pacing_case{"forward_step",
                    start_of(0) + 10,
                    start_of(6),
                    start_of(0) + 10,
                    {start_of(4) + 5},
                    {start_of(1), start_of(5)},
                    {1, 5},
                    {0, 1, 2, 3, 4, 5}},
        // Stepped back an hour, or woken a second early: nothing, and the same
        // start waited for again.
        pacing_case{"backward_step",
                    start_of(0) + 10,
                    start_of(2),
                    start_of(0) + 10,
                    {start_of(0) - 3600, start_of(1) - 1},
                    {start_of(1), start_of(1), start_of(1)},
                    {1, 1, 1},
                    {0, 1}},
        // Table 48 lasts 4 seconds: its row, then table 0's four seconds later.
        pacing_case{"table_48",
                    start_of(0) - 4 - 1795 + 1,
                    start_of(0) + 1,
                    start_of(0) - 1795,
                    {},
                    {start_of(0) - 4, start_of(0)},
                    {1, 2},
                    {47, 48, 0}},
        // A span that ends where a table begins has no row for it, and no wait
        // after its last row.
        pacing_case{
            "end_of_span", start_of(0) + 10, start_of(1), start_of(0) + 10, {}, {}, {}, {0}},
        // A span that begins later: even its first row waits for its table.
        pacing_case{
            "later_span", start_of(2) + 100, start_of(3), start_of(0), {}, {start_of(2)}, {0}, {2}},
        // With a lead, each row a minute before its table; the one in force
        // at once all the same.
        pacing_case{"lead",
                    start_of(0) + 10,
                    start_of(2) + 1,
                    start_of(0) + 10,
                    {},
                    {start_of(1) - 60, start_of(2) - 60},
                    {1, 2},
                    {0, 1, 2},
                    60},
        // A later span's first row comes its lead before its table too.
        pacing_case{"lead_before_the_first_row",
                    start_of(2) + 100,
                    start_of(3),
                    start_of(0),
                    {},
                    {start_of(2) - 60},
                    {0},
                    {2},
                    60},
        // Stepped forward to 30 s before table 4: its row is due by the
        // lead, with every row before it, at once.
        pacing_case{"lead_forward_step",
                    start_of(0) + 10,
                    start_of(6),
                    start_of(0) + 10,
                    {start_of(4) - 30},
                    {start_of(1) - 60, start_of(5) - 60},
                    {1, 5},
                    {0, 1, 2, 3, 4, 5},
                    60},
        // Woken a second before the moment: nothing yet.
        pacing_case{"lead_woken_early",
                    start_of(0) + 10,
                    start_of(2),
                    start_of(0) + 10,
                    {start_of(1) - 61},
                    {start_of(1) - 60, start_of(1) - 60},
                    {1, 1},
                    {0, 1},
                    60},
        // The longest lead across table 48, 4 s long: 48's row a second
        // after 47 begins, 0's four seconds later, 1's a second after 0
        // begins.
        pacing_case{"longest_lead_across_table_48",
                    start_of(0) - 4 - 1795,
                    start_of(1) + 1,
                    start_of(0) - 4 - 1795,
                    {},
                    {start_of(0) - 4 - 1795 + 1, start_of(0) - 4 - 1795 + 5, start_of(0) + 1},
                    {1, 2, 3},
                    {47, 48, 0, 1},
                    1794}),
    [](const auto& info) { return std::string(info.param.what); });

// Followed, a span without an end runs to the end of the range; with one it
// is the span the batch would print.
TEST(FollowOptions, SpanRunsToTheRangesEndUnlessGivenOne) {
  const struct {
    std::vector<std::string> arguments;
    int64_t until;
  } rows[] = {
      {{"--follow"}, LAST_VALID_SYSTEM_TIME.count + 1},
      {{"--follow", "--hours=1"}, 1103760000 + 3600},
      {{"--until=2026-12-24Z", "--follow"}, 1103760000 + 86400},
      {{"--hours=1"}, 1103760000 + 3600},
      {{}, 1103760000 + 86400},
  };
  for (const auto& row : rows) {
    std::vector<std::string> words = {"sidtrack-schedule"};
    words.insert(words.end(), row.arguments.begin(), row.arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    output_sink out, err;
    out.fd = err.fd = empty_descriptor();
    schedule_request request;
    const unix_seconds now = to_unix_seconds(system_seconds{1103760000});  // 2026-12-23T00:00Z
    EXPECT_EQ(
        parse_schedule_options(static_cast<int>(words.size()), argv.data(), now, request, out, err),
        -1);
    EXPECT_EQ(request.from.count, 1103760000);
    EXPECT_EQ(request.until.count, row.until) << words.size();
    ::close(out.fd);
  }
}

// A reader gone, a signal that ends the follow: each acts at its default
// at once, before any row falls due, and the follow ends there.
TEST_F(Follow, EndsAtOnceByAReaderGoneOrAnEndingSignal) {
  const struct {
    const char* what;
    scripted_system::step step;
    const char* action;
  } rows[] = {
      {"reader gone",
       [](scripted_system& s, live_turn& t) {
         s.clock.tv_sec += 1795;
         t.reader_gone = true;
       },
       "default PIPE"},
      {"SIGTERM", signal_comes(SIGTERM, 1795), "default TERM"},
      {"SIGINT", signal_comes(SIGINT, 1795), "default INT"},
      {"SIGHUP", signal_comes(SIGHUP, 1795), "default HUP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    system = {};
    waited.clear();
    rows_by_wait.clear();
    system.script.push_back(row.step);
    std::vector<int> tables;
    std::string errors;
    EXPECT_EQ(run({"", start_of(0), start_of(3), start_of(0), {}, {}, {}, {}}, tables, errors), 0);
    EXPECT_EQ(tables, std::vector<int>{0});
    EXPECT_EQ(system.log, (std::vector<std::string>{"send", row.action}));
    EXPECT_EQ(errors, "");
  }
}

// Into a pipe the follow watches for its reader going away, and its writes,
// which may wait on the reader, let the ending signals through.
TEST(FollowWrites, IntoAPipeTheReaderIsWatched) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  scripted_system system;
  system.clock = {unix_of(start_of(0)), 0};
  output_sink out, err;
  out.fd = ends[1];
  err.fd = empty_descriptor();
  EXPECT_EQ(follow_rows(system, out, err,
                        follow_request(schedule_format::csv, start_of(0), start_of(2)), TESTSAT1),
            0);
  ASSERT_EQ(system.waits.size(), 1U);
  EXPECT_EQ(system.waits[0].reader, ends[1]);
  EXPECT_EQ(system.log,
            (std::vector<std::string>{"send, signals through", "send, signals through"}));
  for (int fd : {ends[0], ends[1], err.fd}) ::close(fd);
}

// Into a pipe, every write of a follow is whole records, the heading or
// rows, so that a signal that ends it in a write leaves its reader whole
// rows: the rows due at the start (many more than one write carries) as
// much as each later one. A packet-mode pipe shows each write as one
// packet. The heading with every field at its widest (a name of controls
// that JSON escapes, the crossing's fields as recorded, the widest
// inclination) goes whole in the first.
TEST(FollowWrites, EveryWriteToAPipeIsWholeRecords) {
  const crossing_data typical{3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"};
  crossing_data widest{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                       INT32_MIN, INT32_MIN, -FLT_MAX,  {}};
  std::fill_n(widest.stored_sat_name_str, sizeof widest.stored_sat_name_str - 1, '\x01');
  // Eight sidereal days of rows due at once, then one row at each wake.
  const int64_t from = start_of(0) - 8 * 86164 + 10;
  const struct {
    const char* what;
    schedule_format format;
    const crossing_data& crossing;
  } rows[] = {
      {"csv", schedule_format::csv, typical},
      {"text", schedule_format::text, typical},
      {"json", schedule_format::json, typical},
      {"text, widest heading", schedule_format::text, widest},
      {"json, widest heading", schedule_format::json, widest},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_DIRECT | O_CLOEXEC), 0);
    // Room for every packet of the run, unread until it ends.
    ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), 1 << 20);
    scripted_system system;
    system.clock = {unix_of(start_of(1) + 5), 0};
    output_sink out, err;
    out.fd = ends[1];
    err.fd = empty_descriptor();
    const schedule_request request = follow_request(row.format, from, start_of(4));
    const satellite sat = satellite::of(row.crossing);
    EXPECT_EQ(follow_rows(system, out, err, request, sat), 0);
    ::close(ends[1]);
    std::vector<std::string> writes;
    char packet[PIPE_BUF];
    for (ssize_t n; (n = ::read(ends[0], packet, sizeof packet)) > 0;) {
      writes.emplace_back(packet, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);

    output_sink batch, heading_only;
    batch.fd = empty_descriptor();
    heading_only.fd = empty_descriptor();
    write_schedule(batch, request, {&sat, 1});
    write_schedule_heading(heading_only, row.format, {sat, request.from, request.until});
    flush(batch);
    flush(heading_only);
    const std::string expected = descriptor_content(batch.fd);
    const std::size_t heading = descriptor_content(heading_only.fd).size();
    ::close(batch.fd);
    ::close(heading_only.fd);
    ::close(err.fd);

    std::string written;
    for (const std::string& w : writes) {
      written += w;
      const std::size_t end = written.size();
      EXPECT_TRUE(end == heading || (end > heading && written.back() == '\n'))
          << "a write of " << w.size() << " bytes ends at byte " << end << ", inside a record: ..."
          << w.substr(w.size() < 40 ? 0 : w.size() - 40);
    }
    EXPECT_EQ(written, expected);
    EXPECT_GT(expected.size(), 4 * std::size_t{PIPE_BUF});
  }
}

TEST_F(Follow, AClockThatCannotBeWaitedOnIsSaid) {
  system.refuse = EMFILE;
  std::vector<int> tables;
  std::string errors;
  EXPECT_EQ(run({"", start_of(0), start_of(3), start_of(0), {}, {}, {}, {}}, tables, errors), 1);
  EXPECT_EQ(errors, "sidtrack-schedule: cannot wait for the next table: Too many open files\n");
  EXPECT_EQ(tables, std::vector<int>{0});
}

// --exec on the fake system: each row's command in turn, never two at once.
class FollowCommands : public ::testing::Test {
 protected:
  scripted_system system;
  std::string errors;
  std::vector<int> tables;

  // A follow of [from, until) that starts at `now` (0: at `from`).
  int run(int64_t from, int64_t until, int32_t lead = 0, int64_t now = 0) {
    system.clock = {unix_of(now != 0 ? now : from), 0};
    output_sink out, err;
    out.fd = empty_descriptor();
    err.fd = empty_descriptor();
    schedule_request request = follow_request(schedule_format::csv, from, until);
    request.exec = "the command";
    request.lead = lead;
    const int status = follow_rows(system, out, err, request, TESTSAT1);
    flush(err);
    errors = descriptor_content(err.fd);
    tables = tables_written(out.fd);
    ::close(out.fd);
    ::close(err.fd);
    return status;
  }
  std::vector<std::string> commanded_tables() const {
    std::vector<std::string> values;
    for (const auto& variables : system.runner.commands) {
      for (const std::string& v : variables) {
        if (v.starts_with("SIDTRACK_TABLE=")) values.push_back(v.substr(15));
      }
    }
    return values;
  }
};

// Each row's facts, in the environment of its command: the row's own
// values, as CSV writes them (table 16 of 2026-12-23 as the README shows it
// in Berlin), and the lead.
TEST_F(FollowCommands, EachRowsValuesAreInItsEnvironment) {
  const char* tz = std::getenv("TZ");
  const std::string before = tz != nullptr ? tz : "";
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  const int status = run(start_of(15) + 10, start_of(16) + 1, 60);
  if (tz != nullptr) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(system.runner.commands.size(), 2U);
  const std::vector<std::string> table_16 = {"SIDTRACK_SATELLITE=TESTSAT1",
                                             "SIDTRACK_TABLE=16",
                                             "SIDTRACK_START_GMT=2026-12-23T08:12:40Z",
                                             "SIDTRACK_START_LOCAL=2026-12-23T09:12:40+01:00",
                                             "SIDTRACK_START_SYSTEM_TIME=1103789560",
                                             "SIDTRACK_SECONDS=1795",
                                             "SIDTRACK_INCLINATION=8.338468",
                                             "SIDTRACK_LEAD=60"};
  EXPECT_EQ(system.runner.commands[1], table_16);
  EXPECT_EQ(errors, "");
}

// A command still running when the next row falls due holds that row's
// command back, which says so once, and runs as soon as the first ends;
// rows are never held back.
TEST_F(FollowCommands, NeverTwoAtOnce) {
  system.script = {seconds_pass(start_of(1) - start_of(0) - 10), testing::command_ends(100)};
  EXPECT_EQ(run(start_of(0) + 10, start_of(2)), 0);
  const std::string start_1 = std::to_string(unix_of(start_of(1)));
  EXPECT_EQ(system.log,
            (std::vector<std::string>{
                "send", "run 1 at " + std::to_string(unix_of(start_of(0) + 10)), "send", "reap",
                "run 2 at " + std::to_string(unix_of(start_of(1)) + 100), "reap"}));
  EXPECT_EQ(commanded_tables(), (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(tables, (std::vector<int>{0, 1}));
  EXPECT_EQ(errors,
            "sidtrack-schedule: the command for table 0 is still running at table 1's time\n");
}

// Rows that fall due in one turn while a command runs hold their commands
// back with one word for the turn, which names the first of them.
TEST_F(FollowCommands, StillRunningIsSaidOnceATurn) {
  system.script = {seconds_pass(start_of(3) - start_of(0)), testing::command_ends(100)};
  EXPECT_EQ(run(start_of(0) + 10, start_of(4)), 0);
  EXPECT_EQ(commanded_tables(), (std::vector<std::string>{"0", "1", "2", "3"}));
  EXPECT_EQ(tables, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(errors,
            "sidtrack-schedule: the command for table 0 is still running at table 1's time\n");
}

// A log of two satellites continued after the first one's record of a
// table: the commands of that table's other satellite alone, then both of
// each table after it, each once.
TEST(FollowCommandsOfSeveral, ALogContinuedInATableRunsTheRestOfItsCommands) {
  const satellite sats[] = {TESTSAT1, satellite::of({6, 1, 24, 0, 0, 0, 0, 1.25f, "OTHER"})};
  scripted_system system;
  system.clock = {unix_of(start_of(6)), 0};  // both tables' rows due at once
  output_sink out, err;
  out.fd = empty_descriptor();
  err.fd = empty_descriptor();
  schedule_request request = follow_request(schedule_format::csv, start_of(3), start_of(5) + 1);
  request.exec = "the command";
  const follow_start continued{false, system_seconds{start_of(4)}, false, 1};
  EXPECT_EQ(follow_rows(system, out, err, request, sats, continued), 0);
  std::vector<std::string> commanded;
  for (const auto& variables : system.runner.commands) {
    std::string satellite_and_table;
    for (const std::string& v : variables) {
      if (v.starts_with("SIDTRACK_SATELLITE=")) satellite_and_table = v.substr(19);
      if (v.starts_with("SIDTRACK_TABLE=")) satellite_and_table += " " + v.substr(15);
    }
    commanded.push_back(satellite_and_table);
  }
  EXPECT_EQ(commanded, (std::vector<std::string>{"OTHER 4", "TESTSAT1 5", "OTHER 5"}));
  // The rows as the commands: OTHER's of table 4, then both of table 5.
  const std::string rows = descriptor_content(out.fd);
  EXPECT_EQ(rows.rfind("OTHER,4,", 0), 0U) << rows;
  EXPECT_NE(rows.find("\r\nTESTSAT1,5,"), std::string::npos) << rows;
  EXPECT_NE(rows.find("\r\nOTHER,5,"), std::string::npos) << rows;
  flush(err);
  EXPECT_EQ(descriptor_content(err.fd), "");
  ::close(out.fd);
  ::close(err.fd);
}

// Rows due at once start their commands one after the other, in order.
TEST_F(FollowCommands, RowsDueAtOnceRunInOrder) {
  EXPECT_EQ(run(start_of(3) + 10, start_of(6) + 1), 0);
  EXPECT_EQ(commanded_tables(), (std::vector<std::string>{"3", "4", "5", "6"}));
}

// A command that fails, by its status or a signal, is said with it; the
// follow goes on, and ends with status 1.
TEST_F(FollowCommands, FailuresAreSaidAndTheFollowGoesOn) {
  const struct {
    int status;
    const char* said;
  } rows[] = {
      {3 << 8, "failed with status 3"},
      {SIGKILL, "was ended by KILL"},
  };
  for (const auto& row : rows) {
    system = {};
    system.runner.command_status = row.status;
    EXPECT_EQ(run(start_of(0) + 10, start_of(1) + 1), 1);
    EXPECT_EQ(commanded_tables(), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(errors, concat({"sidtrack-schedule: the command for table 0 ", row.said,
                              "\nsidtrack-schedule: the command for table 1 ", row.said, "\n"}));
  }
}

// A command that cannot be started is said, and the next is tried at once:
// here the rows are all due at the start.
TEST_F(FollowCommands, ACommandThatCannotStartIsSaid) {
  system.runner.refuse_commands = EAGAIN;
  EXPECT_EQ(run(start_of(3) + 10, start_of(4) + 1, 0, start_of(5)), 1);
  EXPECT_EQ(errors,
            "sidtrack-schedule: the command for table 3 could not be run: Resource temporarily "
            "unavailable\nsidtrack-schedule: the command for table 4 could not be run: Resource "
            "temporarily unavailable\n");
  EXPECT_EQ(tables, (std::vector<int>{3, 4}));
}

// An ending signal while a command runs is passed on to it; the follow
// waits for it, says so after 5 s, ends what is left of its group before
// its shell is reaped, and then ends by the signal.
TEST_F(FollowCommands, AnEndingSignalIsPassedOnAndWaitedFor) {
  const auto passed = [](scripted_system&, live_turn& t) { t.after_passed = true; };
  system.script = {signal_comes(SIGTERM), passed, testing::command_ends()};
  EXPECT_EQ(run(start_of(0) + 10, start_of(3)), 0);
  EXPECT_EQ(system.log, (std::vector<std::string>{
                            "send", "run 1 at " + std::to_string(unix_of(start_of(0) + 10)),
                            "pass TERM", "end group", "reap", "end lingering", "default TERM"}));
  ASSERT_GE(system.waits.size(), 3U);
  EXPECT_EQ(system.waits[1].after, 5'000'000'000);
  EXPECT_EQ(system.waits[1].until, 0);  // no row while it ends
  EXPECT_EQ(system.waits[2].after, 0);  // said once
  EXPECT_EQ(errors, "sidtrack-schedule: waiting for the command for table 0 to end after TERM\n");
  EXPECT_TRUE(system.ended);
}

// An ending signal while no command runs ends what the commands that have
// ended left in their groups, then the follow; a follow with no command
// has none to end.
TEST_F(FollowCommands, AnEndingSignalEndsWhatEndedCommandsLeft) {
  system.script = {testing::command_ends(), signal_comes(SIGTERM, 10)};
  EXPECT_EQ(run(start_of(0) + 10, start_of(3)), 0);
  EXPECT_EQ(system.log, (std::vector<std::string>{
                            "send", "run 1 at " + std::to_string(unix_of(start_of(0) + 10)), "reap",
                            "end lingering", "default TERM"}));
  EXPECT_TRUE(system.ended);
}

// The kernel clock's state, through the system: a word once, at the start,
// where it is not synchronised or may be off by more than a second.
TEST(FollowClock, AClockThatCannotBeTrustedIsSaidOnce) {
  const struct {
    kernel_clock clock;
    const char* said;
  } rows[] = {
      {{true, true, 1000}, ""},
      {{true, true, 1'000'000}, ""},
      {{false, false, 16'000'000}, ""},  // the call did not answer
      {{true, true, 2'500'000},
       "sidtrack-schedule: the system clock may be off by up to 2.5 s; every time here rests on "
       "it\n"},
      {{true, false, 16'000'000},
       "sidtrack-schedule: the system clock is not synchronised (the kernel puts its error at up "
       "to 16 s); every time here rests on it\n"},
      {{true, false, 500},
       "sidtrack-schedule: the system clock is not synchronised (the kernel puts its error at up "
       "to under 0.1 s); every time here rests on it\n"},
  };
  for (const auto& row : rows) {
    scripted_system system;
    system.kernel = row.clock;
    system.clock = {unix_of(start_of(0)), 0};
    output_sink out, err;
    out.fd = empty_descriptor();
    err.fd = empty_descriptor();
    EXPECT_EQ(follow_rows(system, out, err,
                          follow_request(schedule_format::csv, start_of(0), start_of(3)), TESTSAT1),
              0);
    flush(err);
    EXPECT_EQ(descriptor_content(err.fd), row.said) << row.clock.max_error_us;
    ::close(out.fd);
    ::close(err.fd);
  }
}

// --at now says the same of the clock, from the state its caller asked the
// kernel for; another instant rests on no clock and says nothing of it.
TEST(AtNowClock, AClockThatCannotBeTrustedIsSaid) {
  testing::temp_dir dir;
  // A reference of the instant's own day: no word about its age.
  testing::write_file(dir.file("sat.dat"), "12,23,26,0,0,0,0,2.500000,NEAR");
  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const struct {
    bool now;
    kernel_clock clock;
    const char* said;
  } rows[] = {
      {true, {true, true, 1000}, ""},
      {true,
       {true, false, 16'000'000},
       "sidtrack-schedule: the system clock is not synchronised (the kernel puts its error at up "
       "to 16 s); every time here rests on it\n"},
      {true,
       {true, true, 3'000'000},
       "sidtrack-schedule: the system clock may be off by up to 3 s; every time here rests on "
       "it\n"},
      {false, {true, false, 16'000'000}, ""},
  };
  for (const auto& row : rows) {
    schedule_request request;
    request.mode = schedule_mode::at;
    request.from = system_seconds{1103760000 + 3600};  // 2026-12-23T01:00:00Z
    request.until = system_seconds{request.from.count + 1};
    request.at_now = row.now;
    request.clock = row.clock;
    output_sink out, err;
    out.fd = empty_descriptor();
    err.fd = empty_descriptor();
    EXPECT_EQ(run_schedule(request, folder, out, err), 0);
    flush(out);
    flush(err);
    EXPECT_EQ(descriptor_content(err.fd), row.said) << row.clock.max_error_us;
    EXPECT_NE(descriptor_content(out.fd), "");
    ::close(out.fd);
    ::close(err.fd);
  }
  ::close(folder);
}

}  // namespace
}  // namespace sidtrack
