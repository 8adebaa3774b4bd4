// The exit status and the warnings on standard error, through the real
// program: every cause that fails a run, and the clean runs that must stay 0.
// Standard output is pinned by the other whole-program tests; here each row
// only checks that the results came out.
#include <string>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;

// Answers to the seven check-time prompts in the order they are asked: GMT offset 5, month 6, day
// 1, year 93, hour 8, minute 4, second 5. A row's input ends with it when the check time itself is
// to raise no warning, so a prompt added or moved shifts every answer after it.
constexpr std::string_view CHECK = "5\n6\n1\n93\n8\n4\n5\n";
// One typed crossing in prompt order: the name, then 6/1/93, 4:05:07, 0 for ascending and a
// maximum inclination of 3.25. It stops short of the question whether to store it, so each row
// adds its own answer: "n\n", or "y\n" and a file name.
constexpr std::string_view ENTRY = "NEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\n";
// Null stands for no sat.dat at all, which differs from "", a file that exists and is empty.
constexpr const char* NO_FILE = nullptr;

// One run of the program: the reference file it finds, what is typed, and the status and warnings
// it must give.
struct status_case {
  const char* name;
  // The contents of sat.dat, not its path.
  const char* sat_dat;  // NO_FILE: none
  // Everything typed, one answer a line. Text that is not a number stays unread and meets the next
  // numeric prompt too: in typo_at_month "1o" gives month 1, and the "o" left over is then
  // reported for Day, Year, Hour, Minute and Second.
  std::string input;
  // A warning alone does not make this 1: a four-digit year is reported and the run still ends
  // with 0. It is 1 where a value had to be replaced or was missing, or a load or store that was
  // asked for failed.
  int status;
  // The whole of standard error, in order; empty demands silence.
  std::string err;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// status_case. The suite is instantiated without a name generator and its tests are numbered by
// position; the name printed here tells which row failed, where the default would dump the
// struct's bytes.
void PrintTo(const status_case& c, std::ostream* os) { *os << c.name; }

class ExitStatus : public ::testing::TestWithParam<status_case> {};

// Each row gets a new directory with the same four files to load beside its own sat.dat, so a file
// stored by one row cannot reach another. The inputs use bare names such as whole.dat, so the
// files must be in place before the program starts.
TEST_P(ExitStatus, StatusAndWarnings) {
  const status_case& c = GetParam();
  temp_dir dir;
  // Compares pointers, not text: only the null of NO_FILE skips the file.
  if (c.sat_dat != NO_FILE) write_file(dir.file("sat.dat"), c.sat_dat);
  write_file(dir.file("whole.dat"), TYPICAL_SAT_DAT);
  // Three fields of nine, so the record ends after the year and the rest must come from elsewhere.
  write_file(dir.file("short.dat"), "3,15,93");
  write_file(dir.file("empty.dat"), "");
  // The second line is a full record, yet load_with_a_header expects that no field is read: the
  // heading is taken as the record and is not skipped.
  write_file(dir.file("header.dat"), "month,day,year\n3,15,93,14,7,30,1,2.5,TESTSAT1");
  const run_result r = run_program(dir.path(), c.input);
  EXPECT_EQ(r.status, c.status);
  // Compared whole, so an extra, missing or reordered warning fails the row.
  EXPECT_EQ(r.err, c.err);
  // Failing runs must print results too, except those that end at an unanswered question. These
  // are told by the word "question" in the expected warnings, so a new warning with that word
  // would switch this check off for its row.
  if (c.status == 0 || c.err.find("question") == std::string::npos) {
    EXPECT_NE(r.out.find("Instantaneous Inclin  : "), std::string::npos) << r.out;
  }
}

// Builds the expected standard error: each text gets the program's prefix and a line feed, so
// {"a", "b"} gives "sidtrack: a\nsidtrack: b\n". As each line is closed, two results can be joined
// with +, as load_without_a_name does.
std::string lines(std::initializer_list<std::string_view> texts) {
  std::string all;
  for (std::string_view t : texts) all += concat({"sidtrack: ", t, "\n"});
  return all;
}

// Joins literals, views such as CHECK and strings into the one std::string a row needs; before
// C++26, + does not take a string_view. The parts may be temporaries, since the result is a copy.
std::string s(std::initializer_list<std::string_view> parts) { return concat(parts); }

// A bare pointer drops the length, so the text must end in a null. Its values also appear in the
// expected warnings, as the fallback of a crossing entry that breaks off: day 15, year 93,
// 14:07:30, direction 1, inclination 2.5.
const char* const TYPICAL = TYPICAL_SAT_DAT.data();
// Every check-time prompt meets the end of the input.
const std::string CHECK_TIME_ENDED = lines(
    {"LOCAL GMT OFFSET (-11 to +12): the input ended; the results use 0",
     "Month: the input ended; the results use 0", "Day: the input ended; the results use 0",
     "Year: the input ended; the results use 0", "Hour: the input ended; the results use 0",
     "Minute: the input ended; the results use 0", "Second: the input ended; the results use 0"});
const std::string START_KEPT = "the results use the reference shown at the start";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Causes, ExitStatus, ::testing::Values(
    // Clean runs.
    status_case{"typical", TYPICAL, s({"Y\n", CHECK}), 0, ""},
    status_case{"typed_and_stored", TYPICAL, s({"n\nn\n", ENTRY, "y\nnew.dat\n", CHECK}), 0, ""},
    status_case{"typed_over_no_sat_dat", NO_FILE, s({"n\nn\n", ENTRY, "n\n", CHECK}), 0, ""},
    status_case{"loaded_whole", "3,15,93", s({"n\nf\nwhole.dat\n", CHECK}), 0, ""},
    // The check time.
    status_case{"typo_at_month", TYPICAL, "Y\n5\n1o\n1\n93\n8\n4\n5\n", 1,
                lines({"Day: \"o\" is not a number; the results use 0",
                       "Year: \"o\" is not a number; the results use 0",
                       "Hour: \"o\" is not a number; the results use 0",
                       "Minute: \"o\" is not a number; the results use 0",
                       "Second: \"o\" is not a number; the results use 0"})},
    status_case{"input_ends_before_the_check_time", TYPICAL, "y\n", 1,
                CHECK_TIME_ENDED},
    status_case{"four_digit_year", TYPICAL, "Y\n0\n12\n23\n2026\n0\n0\n0\n", 0,
                lines({"Year 2026 is counted as 3926; for 2026 type 26"})},
    status_case{"four_digit_year_and_a_typo", TYPICAL, "Y\n0\n12\n23\n2026\n0\nx\n", 1,
                lines({"Year 2026 is counted as 3926; for 2026 type 26",
                       "Minute: \"x\" is not a number; the results use 0",
                       "Second: \"x\" is not a number; the results use 0"})},
    status_case{"negative_year", TYPICAL, "Y\n0\n12\n23\n-5\n0\n0\n0\n", 0,
                lines({"Year -5 is counted as 1995; years are typed with two digits, 92 to 99 "
                       "for 1992 to 1999 and 0 to 91 for 2000 to 2091"})},
    // The reference in use.
    status_case{"no_sat_dat_kept", NO_FILE, s({"Y\n", CHECK}), 1,
                lines({"no reference data; the results use a zero reference"})},
    status_case{"short_sat_dat_kept", "3,15,93", s({"Y\n", CHECK}), 1,
                lines({"sat.dat: the record ends after the year; the results use zeros for "
                       "the other fields"})},
    status_case{"junk_sat_dat_kept", "junk", s({"Y\n", CHECK}), 1,
                lines({"sat.dat: no field of the record could be read; the results use a zero "
                       "reference"})},
    status_case{"typed_with_a_non_number", TYPICAL, s({"n\nn\nNEW\n6\nq\n93\n4\n5\n7\n0\n3.25\nn\n",
                                                       CHECK}), 1,
                lines({"crossing data, Day: \"q\" is not a number; the results use 15",
                       "crossing data, Year: \"q\" is not a number; the results use 93",
                       "crossing data, Hour: \"q\" is not a number; the results use 14",
                       "crossing data, Minute: \"q\" is not a number; the results use 7",
                       "crossing data, Second: \"q\" is not a number; the results use 30",
                       "crossing data, Ascending(0)/Descending(1) ??: \"q\" is not a number; "
                       "the results use 1",
                       "crossing data, Max Inclination (0.0 - 10.0): \"q\" is not a number; "
                       "the results use 2.5"})},
    status_case{"typed_four_digit_year", TYPICAL, s({"n\nn\nNEW\n6\n1\n1993\n4\n5\n7\n0\n3.25\nn\n",
                                                     CHECK}), 0,
                lines({"crossing data, Year 1993 is counted as 3893; for 1993 type 93"})},
    status_case{"input_ends_in_the_entry", TYPICAL, "n\nn\nNEW\n6\n", 1,
                lines({"crossing data, Day: the input ended; the results use 15",
                       "crossing data, Year: the input ended; the results use 93",
                       "crossing data, Hour: the input ended; the results use 14",
                       "crossing data, Minute: the input ended; the results use 7",
                       "crossing data, Second: the input ended; the results use 30",
                       "crossing data, Ascending(0)/Descending(1) ??: the input ended; the "
                       "results use 1",
                       "crossing data, Max Inclination (0.0 - 10.0): the input ended; the "
                       "results use 2.5",
                       "the input ended at a question; no results"})},
    status_case{"load_missing", TYPICAL, s({"n\nf\nnosuch.dat\n", CHECK}), 1,
                lines({s({"nosuch.dat: cannot be opened (No such file or directory); ", START_KEPT})})},
    status_case{"load_missing_without_sat_dat", NO_FILE, s({"n\nf\nnosuch.dat\n", CHECK}), 1,
                lines({"no reference data; the results use a zero reference",
                       s({"nosuch.dat: cannot be opened (No such file or directory); ", START_KEPT})})},
    status_case{"load_a_folder", TYPICAL, s({"n\nf\n.\n", CHECK}), 1,
                lines({s({".: cannot be opened (Is a directory); ", START_KEPT})})},
    status_case{"load_short", TYPICAL, s({"n\nf\nshort.dat\n", CHECK}), 1,
                lines({"short.dat: the record ends after the year; the other fields keep their "
                       "earlier values"})},
    status_case{"load_empty", TYPICAL, s({"n\nf\nempty.dat\n", CHECK}), 1,
                lines({"empty.dat: no field of the record could be read; the fields keep their "
                       "earlier values"})},
    status_case{"load_with_a_header", TYPICAL, s({"n\nf\nheader.dat\n", CHECK}), 1,
                lines({"header.dat: no field of the record could be read; the fields keep "
                       "their earlier values"})},
    status_case{"load_own_standard_output", TYPICAL, s({"n\nf\n/dev/stdout\n", CHECK}), 1,
                lines({s({"/dev/stdout: is the run's own standard output; ", START_KEPT})})},
    status_case{"load_own_standard_error", TYPICAL, s({"n\nf\n/dev/stderr\n", CHECK}), 1,
                lines({s({"/dev/stderr: is the run's own standard error; ", START_KEPT})})},
    status_case{"load_long_name", TYPICAL, s({"n\nf\n", std::string(40, 'a'), "\n", CHECK}), 1,
                lines({s({"the file name is longer than 39 characters; ", START_KEPT})})},
    status_case{"load_without_a_name", TYPICAL, "n\nf\n", 1,
                lines({s({"the input ended before a file name; ", START_KEPT})}) +
                CHECK_TIME_ENDED},
    // Stores that were asked for.
    status_case{"store_cannot_open", TYPICAL, s({"n\nn\n", ENTRY, "y\nmissing/x.dat\n", CHECK}), 1,
                lines({"missing/x.dat: cannot be opened for writing; nothing was stored"})},
    status_case{"store_cannot_write", TYPICAL, s({"n\nn\n", ENTRY, "y\n/dev/full\n", CHECK}), 1,
                lines({"/dev/full: cannot be written; nothing was stored"})},
    status_case{"store_long_name", TYPICAL,
                s({"n\nn\n", ENTRY, "y\n", std::string(50, 'b'), "\n", CHECK}), 1,
                lines({"the file name is longer than 39 characters; nothing was stored"})},
    // The input ends at a question: no results.
    status_case{"input_ends_at_the_keep_question", TYPICAL, "", 1,
                lines({"the input ended at a question; no results"})}));
// clang-format on

}  // namespace
}  // namespace sidtrack
