// A follow's log rotated under it, on a clock the test controls and real
// files: emptied (copytruncate), renamed with a new file in its place
// (create), renamed or removed with none; between two tables or in the
// moment around a table's write. Each file holds one heading and whole
// rows, no table twice; what the follow saw is said once a rotation; a
// file it cannot take in the name's place ends it with status 1, that file
// untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "live_fake.hpp"
#include "schedule/live/log.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::descriptor_content;
using testing::empty_descriptor;
using testing::read_file;
using testing::scripted_system;
using testing::start_of;
using testing::temp_dir;
using testing::write_file;

constexpr time_t unix_of(int64_t system) {
  return static_cast<time_t>(to_unix_seconds(system_seconds{system}).count);
}

const satellite TESTSAT1 = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});

// What happens to the log, as logrotate does it.
enum class act {
  copy,      // copytruncate's copy: the file's bytes into the next rotated name
  truncate,  // copytruncate's truncation, after its copy
  rename,    // the file renamed to the next rotated name
  create,    // an empty file made in the name's place (create)
  remove,    // the name removed
  foreign,   // a file of other bytes made in the name's place
  cut,       // the file cut to 10 bytes
  folder,    // a folder made in the name's place
};

// When: while the follow waits after table `table`'s records went in, or
// just before or after the write of that table's records.
enum class moment { waiting_after, before_write, after_write };

struct event {
  moment when;
  int table;
  std::vector<act> acts;
};

struct rotation_case {
  const char* what;
  std::vector<event> events;
  int status;
  // The tables of each file, in the order of rotation: the rotated ones,
  // then the one of the log's name; -1 for the foreign file's bytes, -2
  // for the cut file's.
  std::vector<std::vector<int>> files;
  std::vector<std::string> said;  // the lines on standard error, but the clock's and the age's
};

void PrintTo(const rotation_case& c, std::ostream* os) { *os << c.what; }

const std::string FOREIGN = "not a log\n";

class LogRotation : public ::testing::TestWithParam<rotation_case> {
 protected:
  temp_dir folder;
  std::string log = folder.file("tables.csv");
  std::vector<std::string> rotated;  // the rotated names, in their order
  schedule_request request = follow_request(log);
  output_sink out, err;
  follow_start start;

  // Tables 0 to 6, from 10 s into table 0, into the log `name`.
  static schedule_request follow_request(const std::string& name) {
    schedule_request r;
    r.mode = schedule_mode::follow;
    r.format = schedule_format::csv;
    r.from = system_seconds{start_of(0) + 10};
    r.until = system_seconds{start_of(6) + 1};
    r.append = name.c_str();
    return r;
  }

  // The log opened as a follow's start opens it, and standard error.
  void open(std::span<const satellite> sats = std::span<const satellite>(&TESTSAT1, 1)) {
    err.fd = empty_descriptor();
    const log_shape shape{request.format, sats, request.from, request.until};
    out.fd = open_log(log.c_str(), shape, err, start);
    ASSERT_GE(out.fd, 0);
  }

  void apply(act a) {
    switch (a) {
      case act::copy:
        rotated.push_back(log + "." + std::to_string(rotated.size() + 1));
        write_file(rotated.back(), read_file(log));
        break;
      case act::truncate:
        ASSERT_EQ(::truncate(log.c_str(), 0), 0);
        break;
      case act::rename:
        rotated.push_back(log + "." + std::to_string(rotated.size() + 1));
        ASSERT_EQ(std::rename(log.c_str(), rotated.back().c_str()), 0);
        break;
      case act::create:
        write_file(log, "");
        break;
      case act::remove:
        ASSERT_EQ(::unlink(log.c_str()), 0);
        break;
      case act::foreign:
        write_file(log, FOREIGN);
        break;
      case act::cut:
        ASSERT_EQ(::truncate(log.c_str(), 10), 0);
        break;
      case act::folder:
        ASSERT_EQ(::mkdir(log.c_str(), 0700), 0);
        break;
    }
  }
};

// The batch rows of the request's span: the heading and a line for each.
std::vector<std::string> batch_lines(const schedule_request& request,
                                     std::span<const satellite> sats = {&TESTSAT1, 1}) {
  output_sink out;
  out.fd = empty_descriptor();
  write_schedule(out, request, sats);
  flush(out);
  const std::string text = descriptor_content(out.fd);
  ::close(out.fd);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find('\n', at) + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

TEST_P(LogRotation, EachFileHasItsHeadingAndEveryRowOnce) {
  const rotation_case& c = GetParam();
  const std::vector<std::string> lines = batch_lines(request);
  ASSERT_EQ(lines.size(), 8U);
  open();
  scripted_system system;
  system.clock = {unix_of(start_of(0) + 10), 0};
  // Send 0 is the heading, send k + 1 table k's record; wait k comes after
  // table k's.
  int waits = 0;
  const auto at = [&](moment when, int table) {
    for (const event& e : c.events) {
      if (e.when != when || e.table != table) continue;
      for (act a : e.acts) apply(a);
    }
  };
  system.records.before_send = [&](int send, int) { at(moment::before_write, send - 1); };
  system.records.after_send = [&](int send, int) { at(moment::after_write, send - 1); };
  system.on_wait = [&](const live_wait&) { at(moment::waiting_after, waits++); };
  EXPECT_EQ(follow_rows(system, out, err, request, TESTSAT1, start), c.status);
  ::close(out.fd);
  flush(err);

  std::vector<std::string> files = rotated;
  files.push_back(log);
  ASSERT_EQ(files.size(), c.files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string expected;
    for (int table : c.files[i]) {
      if (table == -1) {
        expected += FOREIGN;
      } else if (table == -2) {
        expected += lines[0].substr(0, 10);
      } else {
        if (expected.empty()) expected = lines[0];
        expected += lines[static_cast<std::size_t>(table) + 1];
      }
    }
    if (c.files[i].empty()) expected = lines[0];  // a heading and no row yet
    EXPECT_EQ(read_file(files[i]), expected) << files[i];
  }
  std::string said;
  for (const std::string& line : c.said) said += "sidtrack-schedule: " + log + ": " + line + "\n";
  std::string errors = descriptor_content(err.fd);
  ::close(err.fd);
  std::string ours;
  for (std::size_t at = 0; at < errors.size();) {
    const std::size_t next = errors.find('\n', at) + 1;
    const std::string line = errors.substr(at, next - at);
    if (line.find(log) != std::string::npos) ours += line;
    at = next;
  }
  EXPECT_EQ(ours, said);
}

const std::string EMPTIED = "emptied under the follow, of the ";
const std::string GO_ON = " bytes it had written; the rows go on in it after its heading";
const std::string REPLACED =
    "another file under the follow (the log renamed or replaced); the rows go on in the new one, "
    "after its heading";

// The CSV heading is 61 bytes, each of these rows 76.
INSTANTIATE_TEST_SUITE_P(
    Rotations, LogRotation,
    ::testing::Values(
        rotation_case{"copytruncate_between_tables",
                      {{moment::waiting_after, 2, {act::copy, act::truncate}}},
                      0,
                      {{0, 1, 2}, {3, 4, 5, 6}},
                      {EMPTIED + "289" + GO_ON}},
        rotation_case{"copytruncate_twice",
                      {{moment::waiting_after, 1, {act::copy, act::truncate}},
                       {moment::waiting_after, 3, {act::copy, act::truncate}}},
                      0,
                      {{0, 1}, {2, 3}, {4, 5, 6}},
                      {EMPTIED + "213" + GO_ON, EMPTIED + "213" + GO_ON}},
        rotation_case{"create_between_tables",
                      {{moment::waiting_after, 2, {act::rename, act::create}}},
                      0,
                      {{0, 1, 2}, {3, 4, 5, 6}},
                      {REPLACED}},
        rotation_case{"renamed_with_no_new_file",
                      {{moment::waiting_after, 2, {act::rename}}},
                      0,
                      {{0, 1, 2}, {3, 4, 5, 6}},
                      {"removed under the follow; the rows go on in a new one, after its heading"}},
        rotation_case{"removed",
                      {{moment::waiting_after, 4, {act::remove}}},
                      0,
                      {{5, 6}},
                      {"removed under the follow; the rows go on in a new one, after its heading"}},
        // The truncation between the follow's look and its write: the row
        // at the start of the file alone is cut back and written again
        // after the heading.
        rotation_case{"copytruncate_just_before_a_write",
                      {{moment::before_write, 3, {act::copy, act::truncate}}},
                      0,
                      {{0, 1, 2}, {3, 4, 5, 6}},
                      {"emptied under the follow just before table 3's rows went in; they go on "
                       "in it after its heading"}},
        // Copied before the write, truncated after it: the row is in
        // neither file, copytruncate's own loss, which the follow says.
        rotation_case{
            "copytruncate_around_a_write",
            {{moment::before_write, 3, {act::copy}}, {moment::after_write, 3, {act::truncate}}},
            0,
            {{0, 1, 2}, {4, 5, 6}},
            {"emptied under the follow just after table 3's rows went in, which the copy "
             "taken before holds unless it was taken before they came; the rows go on "
             "in it after its heading"}},
        rotation_case{"copytruncate_just_after_a_write",
                      {{moment::after_write, 3, {act::copy, act::truncate}}},
                      0,
                      {{0, 1, 2, 3}, {4, 5, 6}},
                      {"emptied under the follow just after table 3's rows went in, which the copy "
                       "taken before holds unless it was taken before they came; the rows go on "
                       "in it after its heading"}},
        // Renamed between the look and the write: the row goes into the
        // renamed file, whole, and the next into the new one.
        rotation_case{"create_just_before_a_write",
                      {{moment::before_write, 3, {act::rename, act::create}}},
                      0,
                      {{0, 1, 2, 3}, {4, 5, 6}},
                      {REPLACED}},
        rotation_case{"another_file_of_other_bytes",
                      {{moment::waiting_after, 2, {act::rename, act::foreign}}},
                      1,
                      {{0, 1, 2}, {-1}},
                      {"another file under the follow, which is not empty; the rows are not added "
                       "to it, and the follow ends"}},
        rotation_case{"cut_but_not_emptied",
                      {{moment::waiting_after, 2, {act::cut}}},
                      1,
                      {{-2}},
                      {"cut to 10 bytes under the follow, of the 289 it had written; the rows "
                       "are not added to what is left, and the follow ends"}}),
    [](const ::testing::TestParamInfo<rotation_case>& info) { return info.param.what; });

// A folder in the name's place cannot be taken: the follow ends, the rows
// so far in the renamed file.
TEST_F(LogRotation, AFolderInTheNamesPlaceEndsTheFollow) {
  open();
  scripted_system system;
  system.clock = {unix_of(start_of(0) + 10), 0};
  int waits = 0;
  system.on_wait = [&](const live_wait&) {
    if (waits++ == 1) {
      apply(act::rename);
      apply(act::folder);
    }
  };
  EXPECT_EQ(follow_rows(system, out, err, request, TESTSAT1, start), 1);
  ::close(out.fd);
  flush(err);
  const std::string errors = descriptor_content(err.fd);
  ::close(err.fd);
  EXPECT_NE(errors.find(log + ": another file under the follow, which cannot be opened: Is a "
                              "directory; the follow ends\n"),
            std::string::npos)
      << errors;
  ASSERT_EQ(rotated.size(), 1U);
  const std::string renamed = read_file(rotated[0]);
  EXPECT_EQ(std::count(renamed.begin(), renamed.end(), '\n'), 3);  // the heading, tables 0 and 1
  EXPECT_EQ(testing::list_folder(log), "");
}

// With 80 satellites a table's records are two writes of at most
// PIPE_BUF bytes. The file emptied between the two: the second's records,
// alone at its start, are cut back and written again after the heading,
// and every record is in one file once.
TEST_F(LogRotation, EmptiedBetweenTheWritesOfOneTable) {
  std::vector<satellite> sats;
  for (int i = 0; i < 80; ++i) {
    crossing_data record{3, 15, 93, 14, 7, 30, 1, 2.5f, "SAT"};
    record.stored_sat_name_str[3] = static_cast<char>('0' + i / 10);
    record.stored_sat_name_str[4] = static_cast<char>('0' + i % 10);
    sats.push_back(satellite::of(record));
  }
  const std::vector<std::string> lines = batch_lines(request, sats);
  ASSERT_EQ(lines.size(), 1 + 7 * 80U);  // the heading, tables 0 to 6
  open(sats);
  scripted_system system;
  system.clock = {unix_of(start_of(0) + 10), 0};
  // Send 0 the heading, 1 and 2 table 0's records, ..., 7 and 8 table 3's.
  std::size_t first_of_send_8 = 0;
  system.records.before_send = [&](int send, int) {
    if (send != 8) return;
    first_of_send_8 = read_file(log).size();
    apply(act::copy);
    apply(act::truncate);
  };
  EXPECT_EQ(follow_rows(system, out, err, request, sats, start), 0);
  ::close(out.fd);
  flush(err);
  ::close(err.fd);
  ASSERT_EQ(rotated.size(), 1U);
  const std::string old_file = read_file(rotated[0]);
  const std::string new_file = read_file(log);
  ASSERT_TRUE(old_file.starts_with(lines[0]));
  ASSERT_TRUE(new_file.starts_with(lines[0]));
  std::string all;
  for (const std::string& line : lines) all += line;
  // The old file ends in the middle of table 3's records, and the new one
  // goes on from there.
  constexpr std::size_t RECORDS = 80;    // a table's
  std::size_t table_3 = 0, table_4 = 0;  // where their records begin
  for (std::size_t i = 0; i <= 4 * RECORDS; ++i) {
    if (i <= 3 * RECORDS) table_3 += lines[i].size();
    table_4 += lines[i].size();
  }
  EXPECT_EQ(old_file.size(), first_of_send_8);
  EXPECT_GT(old_file.size(), table_3);
  EXPECT_LT(old_file.size(), table_4);
  EXPECT_EQ(old_file + new_file.substr(lines[0].size()), all);
}

}  // namespace
}  // namespace sidtrack
