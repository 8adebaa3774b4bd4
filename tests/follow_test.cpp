// The pacing of --follow on a clock the test controls: which rows each wake
// writes, and which instant the loop sleeps to next.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <climits>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "schedule/follow_clock.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::descriptor_content;
using testing::empty_descriptor;

// 2026-12-22T14:14:00Z or so: a sidereal day begins, and table 0 with it.
constexpr int64_t DAY = int64_t{12810} * 86164;
constexpr int64_t start_of(int table) { return DAY + int64_t{1795} * table; }

// The clock of a test: it reads `now`; each wait records its instant and
// how many rows were out by then, then sets the clock to the next reading of
// the script, or to the instant waited for once the script is done.
struct test_clock {
  int64_t now = 0;
  std::vector<int64_t> readings_after_wakes;
  std::size_t next = 0;
  std::vector<int64_t> waited;
  std::vector<std::size_t> rows_by_wait;
  int out_fd = -1;
  wake answer = wake::look;
} clock_of_test;

std::vector<int> tables_written(int fd) {
  std::vector<int> tables;
  const std::string text = descriptor_content(fd);
  for (std::size_t line = text.find("\r\n"); line != std::string::npos;
       line = text.find("\r\n", line + 2)) {
    if (line + 2 < text.size()) tables.push_back(std::stoi(text.substr(line + 2)));
  }
  return tables;
}

system_seconds test_now() { return system_seconds{clock_of_test.now}; }

wake test_wait_until(system_seconds instant, int) {
  test_clock& c = clock_of_test;
  c.waited.push_back(instant.count);
  c.rows_by_wait.push_back(tables_written(c.out_fd).size());
  if (c.answer != wake::look) return c.answer;
  c.now = c.next < c.readings_after_wakes.size() ? c.readings_after_wakes[c.next++] : instant.count;
  return wake::look;
}

constexpr follow_calls TEST_CALLS = {test_now, test_wait_until};

struct pacing_case {
  const char* what;
  int64_t from, until, now;
  std::vector<int64_t> readings_after_wakes;
  std::vector<int64_t> waited;
  std::vector<std::size_t> rows_by_wait;
  std::vector<int> tables;
};

class Follow : public ::testing::TestWithParam<pacing_case> {
 protected:
  int run(const pacing_case& c, std::vector<int>& tables, std::string& errors,
          wake answer = wake::look) {
    clock_of_test = {};
    clock_of_test.answer = answer;
    clock_of_test.now = c.now;
    clock_of_test.readings_after_wakes = c.readings_after_wakes;
    output_sink out, err;
    out.fd = clock_of_test.out_fd = empty_descriptor();
    err.fd = empty_descriptor();
    schedule_request request;
    request.mode = schedule_mode::follow;
    request.format = schedule_format::csv;
    request.from = system_seconds{c.from};
    request.until = system_seconds{c.until};
    const crossing_data crossing{3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"};
    const int status = follow_rows(out, err, request, satellite::of(crossing), TEST_CALLS);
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
  EXPECT_EQ(clock_of_test.waited, c.waited);
  EXPECT_EQ(clock_of_test.rows_by_wait, c.rows_by_wait);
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
        pacing_case{"later_span",
                    start_of(2) + 100,
                    start_of(3),
                    start_of(0),
                    {},
                    {start_of(2)},
                    {0},
                    {2}}),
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

TEST_F(Follow, ReaderGoneEndsItAsAWriteWould) {
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  std::vector<int> tables;
  std::string errors;
  const int status = run({"", start_of(0), start_of(3), start_of(0), {}, {}, {}, {}}, tables,
                         errors, wake::reader_gone);
  ::sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tables, std::vector<int>{0});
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
    clock_of_test = {};
    clock_of_test.now = start_of(1) + 5;
    clock_of_test.out_fd = -1;
    output_sink out, err;
    out.fd = ends[1];
    err.fd = empty_descriptor();
    schedule_request request;
    request.mode = schedule_mode::follow;
    request.format = row.format;
    request.from = system_seconds{from};
    request.until = system_seconds{start_of(4)};
    const satellite sat = satellite::of(row.crossing);
    EXPECT_EQ(follow_rows(out, err, request, sat, TEST_CALLS), 0);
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
    write_schedule(batch, request, sat);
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
  clock_of_test = {};
  const follow_calls failing = {test_now, [](system_seconds, int) {
                                  errno = EMFILE;
                                  return wake::failed;
                                }};
  output_sink out, err;
  out.fd = empty_descriptor();
  err.fd = empty_descriptor();
  schedule_request request;
  request.format = schedule_format::csv;
  request.from = system_seconds{start_of(0)};
  request.until = system_seconds{start_of(3)};
  const crossing_data crossing{3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"};
  EXPECT_EQ(follow_rows(out, err, request, satellite::of(crossing), failing), 1);
  flush(err);
  EXPECT_EQ(descriptor_content(err.fd),
            "sidtrack-schedule: cannot wait for the next table: Too many open files\n");
  ::close(out.fd);
  ::close(err.fd);
}

}  // namespace
}  // namespace sidtrack
