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

// Answers to the seven check-time prompts, in the order the program asks: offset 5, month 6, day
// 1, year 93, hour 8, minute 4, second 5. All lie in range, so a row that ends with them gets no
// warning from the check time, and whatever it expects comes from the part before. The last
// newline matters, because it ends the answer for the seconds.
constexpr std::string_view CHECK = "5\n6\n1\n93\n8\n4\n5\n";
// Answers for typing a new reference: the name, then month, day, year, hour, minute, second, node
// and maximum inclination. A store question follows, so rows put "n" or "y" with a file name
// between this and CHECK. The name is six characters, and rows that try another name use
// ENTRY.substr(6), which starts at the newline that ends the name; a name of another length here
// would break those rows.
constexpr std::string_view ENTRY = "NEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\n";
// Marks a row that runs with no sat.dat at all. This differs from an empty string, which would
// still create the file.
constexpr const char* NO_FILE = nullptr;

// One row of the table below. Rows fill it by position, so the order of the fields must stay as it
// is. The strings own their text because most are joined at run time from temporaries, while the
// two pointers refer to literals or to static text.
struct status_case {
  // Shown with the parameter when a row fails. The suite is instantiated without a name generator,
  // so the test's own name carries only the row's position, and a row added in the middle
  // renumbers those after it.
  const char* name;
  // Content of sat.dat, up to its null terminator. It is the reference the program starts with,
  // before the first question.
  const char* sat_dat;  // NO_FILE: none
  // Everything typed during the run. "Y" or "y" keeps the starting reference; "n" replaces it,
  // followed by "n" to type one or "f" and a file name to load one. An answer that isn't fully
  // read stays in the input: with "1o" at Month, the 1 is taken and the "o" then fails at Day,
  // Year and every later prompt, so a single typo yields five warnings.
  std::string input;
  // Expected exit status, separate from err because a warning doesn't have to fail the run. A
  // shortened satellite name or an inclination of 12.5 is reported with status 0, while a value
  // that is missing, unreadable or counted as something else gives 1.
  int status;
  // The complete expected standard error, in order. Unreadable answers come before out-of-range
  // ones, as in the row where the Minute warning precedes the one for Year. The years in these
  // texts follow one rule: below 92 adds 2000, so -5 gives 1995 and -300 gives 1700; from 92 up
  // adds 1900, so 2026 gives 3926.
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// status_case. Without it a failing row would be printed as raw bytes, which include pointers and
// tell the reader nothing.
void PrintTo(const status_case& c, std::ostream* os) { *os << c.name; }

// Empty because rows share nothing: GoogleTest builds a new object for each row, and the test body
// sets up its own folder.
class ExitStatus : public ::testing::TestWithParam<status_case> {};

// Runs once for each row: it fills a fresh folder, feeds the typed input to the program, then
// compares status, warnings and the presence of results. The helper files are written for every
// row, whether it loads them or not, so a row only has to name the one it wants.
TEST_P(ExitStatus, StatusAndWarnings) {
  const status_case& c = GetParam();
  temp_dir dir;
  // Compares the pointer, not the text, and has to come before the write, which needs real
  // content.
  if (c.sat_dat != NO_FILE) write_file(dir.file("sat.dat"), c.sat_dat);
  // A complete record to load. The loaded_whole row starts from a short sat.dat and loads this
  // over it, expecting status 0 and no warning: a bad starting reference that is fully replaced
  // doesn't count against the run.
  write_file(dir.file("whole.dat"), TYPICAL_SAT_DAT);
  // Stops after the year, so a load changes three fields and the rest keep the values they had
  // from sat.dat.
  write_file(dir.file("short.dat"), "3,15,93");
  // Opens without error but yields no field, which is reported differently from a file that can't
  // be opened.
  write_file(dir.file("empty.dat"), "");
  // Complete and readable, but with month 0 and node 3, so the warnings come from the values and
  // not from the reading.
  write_file(dir.file("odd.dat"), "0,15,93,14,7,30,3,2.5,ODD");
  // The good record on the second line is never reached: reading stops at the word "month", and
  // the row expects the same warning as for an empty file.
  write_file(dir.file("header.dat"), "month,day,year\n3,15,93,14,7,30,1,2.5,TESTSAT1");
  // Needs the files above in place. Rows type bare names such as whole.dat, which are looked up in
  // this folder, and new.dat is stored there too.
  const run_result r = run_program(dir.path(), c.input);
  // EXPECT rather than ASSERT, so a wrong status still lets the warnings be compared, and they
  // usually show the cause.
  EXPECT_EQ(r.status, c.status);
  // An exact match, so an extra, missing or reordered warning fails the row. For most clean rows
  // this means that nothing at all was written.
  EXPECT_EQ(r.err, c.err);
  // A failed run still has to print results, except where the input ended at a question. That case
  // is recognised by the word "question" in the expected text, so a new warning containing this
  // word would silently switch the check off for its row.
  if (c.status == 0 || c.err.find("question") == std::string::npos) {
    // The label must match the program's output to the space. The whole output is added to the
    // failure message, since the label alone wouldn't show how far the run got.
    EXPECT_NE(r.out.find("Instantaneous Inclin  : "), std::string::npos) << r.out;
  }
}

// Builds expected standard error from bare messages: lines({"a", "b"}) gives "sidtrack:
// a\nsidtrack: b\n", and an empty list gives an empty string. The result ends in a newline, so two
// results can be joined with +, as the row without a file name does.
std::string lines(std::initializer_list<std::string_view> texts) {
  std::string all;
  // Copies the text at once. The views may point into temporaries made by s(), which live only
  // until the end of the caller's full expression.
  for (std::string_view t : texts) all += concat({"sidtrack: ", t, "\n"});
  return all;
}

// Joins literals, views and strings into one string for a row, which + can't do directly with
// CHECK and ENTRY being views. It adds no separator, so each answer has to bring its own newline:
// s({"Y\n", CHECK}) gives "Y\n5\n6\n" and so on.
std::string s(std::initializer_list<std::string_view> parts) { return concat(parts); }

// Drops the length of the view, so the text behind it has to be null-terminated and not a slice of
// something longer. Several rows also spell out its values as the ones kept when typing fails: day
// 15, year 93, time 14:07:30, node 1 and inclination 2.5. Changing the shared record means
// changing those warnings too.
const char* const TYPICAL = TYPICAL_SAT_DAT.data();
// Every check-time prompt meets the end of the input.
const std::string CHECK_TIME_ENDED = lines(
    {"LOCAL GMT OFFSET (-11 to +12): the input ended; the results use 0",
     "Month: the input ended; the results use 0", "Day: the input ended; the results use 0",
     "Year: the input ended; the results use 0", "Hour: the input ended; the results use 0",
     "Minute: the input ended; the results use 0", "Second: the input ended; the results use 0"});
// Common ending of the warnings for a load that never got to read a record: no usable name, a file
// that can't be opened, or the run's own output. Rows supply the "; " before it. Files that open
// but are short or empty use other words, since there the fields are kept one by one.
const std::string START_KEPT = "the results use the reference shown at the start";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Causes, ExitStatus, ::testing::Values(
    // Clean runs.
    status_case{"typical", TYPICAL, s({"Y\n", CHECK}), 0, ""},
    status_case{"typed_and_stored", TYPICAL, s({"n\nn\n", ENTRY, "y\nnew.dat\n", CHECK}), 0, ""},
    status_case{"typed_over_no_sat_dat", NO_FILE, s({"n\nn\n", ENTRY, "n\n", CHECK}), 0, ""},
    status_case{"loaded_whole", "3,15,93", s({"n\nf\nwhole.dat\n", CHECK}), 0, ""},
    // A typed name longer than 19 characters is cut, and said so; the run
    // stays clean. One of 19 is kept whole and says nothing.
    status_case{"typed_name_of_19", TYPICAL,
                s({"n\nn\nABCDEFGHIJKLMNOPQRS", ENTRY.substr(6), "n\n", CHECK}), 0, ""},
    status_case{"typed_name_of_26", TYPICAL,
                s({"n\nn\nABCDEFGHIJKLMNOPQRSTUVWXYZ", ENTRY.substr(6), "n\n", CHECK}), 0,
                lines({"the name \"ABCDEFGHIJKLMNOPQRSTUVWXYZ\" is kept as its first 19 "
                       "characters, \"ABCDEFGHIJKLMNOPQRS\""})},
    status_case{"typed_name_of_100_with_a_control", TYPICAL,
                s({"n\nn\n\x1b", std::string(99, 'x'), ENTRY.substr(6), "n\n", CHECK}), 0,
                lines({s({"the name \"?", std::string(39, 'x'),
                          "...\" is kept as its first 19 characters, \"?", std::string(18, 'x'),
                          "\""})})},
    // The check time.
    status_case{"typo_at_month", TYPICAL, "Y\n5\n1o\n1\n93\n8\n4\n5\n", 1,
                lines({"Day: \"o\" is not a number; the results use 0",
                       "Year: \"o\" is not a number; the results use 0",
                       "Hour: \"o\" is not a number; the results use 0",
                       "Minute: \"o\" is not a number; the results use 0",
                       "Second: \"o\" is not a number; the results use 0"})},
    status_case{"input_ends_before_the_check_time", TYPICAL, "y\n", 1,
                CHECK_TIME_ENDED},
    status_case{"four_digit_year", TYPICAL, "Y\n0\n12\n23\n2026\n0\n0\n0\n", 1,
                lines({"Year: 2026 is counted as 3926; type 26 for 2026"})},
    status_case{"four_digit_year_and_a_typo", TYPICAL, "Y\n0\n12\n23\n2026\n0\nx\n", 1,
                lines({"Minute: \"x\" is not a number; the results use 0",
                       "Second: \"x\" is not a number; the results use 0",
                       "Year: 2026 is counted as 3926; type 26 for 2026"})},
    status_case{"negative_year", TYPICAL, "Y\n0\n12\n23\n-5\n0\n0\n0\n", 1,
                lines({"Year: -5 is counted as 1995; years are typed with two digits, 92 to 99 "
                       "for 1992 to 1999 and 0 to 91 for 2000 to 2091"})},
    // Check-time values that no clock shows, as typed (before the correction).
    status_case{"check_time_out_of_range", TYPICAL, "Y\n13\n0\n32\n93\n24\n-1\n60\n", 1,
                lines({"LOCAL GMT OFFSET (-11 to +12): 13 is outside -14 to +12, the offsets of "
                       "the zones in use; it is counted as 13 hours added to the local time",
                       "Month: 0 is counted as December of the year before",
                       "Day: 32 is outside 1 to 31; it is counted as 31 days after the first of "
                       "December",
                       "Hour: 24 is outside 0 to 23; it is counted as 24 hours after the start of "
                       "the day",
                       "Minute: -1 is outside 0 to 59; it is counted as 1 minute before the start "
                       "of the hour",
                       "Second: 60 is outside 0 to 59; it is counted as 60 seconds after the "
                       "start of the minute"})},
    status_case{"check_time_at_the_edges", TYPICAL, "Y\n-14\n2\n29\n92\n23\n59\n59\n", 0, ""},
    status_case{"check_time_offset_12_and_month_25", TYPICAL, "Y\n12\n25\n1\n93\n0\n0\n0\n", 1,
                lines({"Month: 25 is counted as January 2 years later"})},
    status_case{"check_time_leap_day_of_a_common_year", TYPICAL,
                "Y\n-15\n2\n29\n93\n0\n0\n0\n", 1,
                lines({"LOCAL GMT OFFSET (-11 to +12): -15 is outside -14 to +12, the offsets of "
                       "the zones in use; it is counted as -15 hours added to the local time",
                       "Day: 29 is outside 1 to 28; it is counted as 28 days after the first of "
                       "February"})},
    status_case{"half_hour_offset", TYPICAL, "Y\n-5.5\n6\n1\n93\n8\n4\n5\n", 1,
                lines({"LOCAL GMT OFFSET (-11 to +12): -5 is followed by a fraction; only whole "
                       "hours can be typed, and the fraction went to the prompts after it; for a "
                       "zone with half hours, type the check time in GMT with offset 0",
                       "Month: \".5\" is not a number; the results use 0",
                       "Day: \".5\" is not a number; the results use 0",
                       "Year: \".5\" is not a number; the results use 0",
                       "Hour: \".5\" is not a number; the results use 0",
                       "Minute: \".5\" is not a number; the results use 0",
                       "Second: \".5\" is not a number; the results use 0"})},
    // Reference values that no crossing has, from sat.dat.
    status_case{"sat_dat_four_digit_year", "3,15,1993,14,7,30,1,2.5,TESTSAT1", s({"Y\n", CHECK}), 1,
                lines({"sat.dat: year 1993 is counted as 3893; write 93 for 1993"})},
    status_case{"sat_dat_year_far_off", "3,15,-300,14,7,30,1,2.5,TESTSAT1", s({"Y\n", CHECK}), 1,
                lines({"sat.dat: year -300 is counted as 1700; years are written with two digits, "
                       "92 to 99 for 1992 to 1999 and 0 to 91 for 2000 to 2091"})},
    status_case{"sat_dat_clock_out_of_range", "13,15,93,25,60,-1,1,2.5,TESTSAT1", s({"Y\n", CHECK}),
                1,
                lines({"sat.dat: month 13 is counted as January of the following year",
                       "sat.dat: hour 25 is outside 0 to 23; it is counted as 25 hours after the "
                       "start of the day",
                       "sat.dat: minute 60 is outside 0 to 59; it is counted as 60 minutes after "
                       "the start of the hour",
                       "sat.dat: second -1 is outside 0 to 59; it is counted as 1 second before "
                       "the start of the minute"})},
    status_case{"sat_dat_day_past_its_month", "2,30,0,14,7,30,1,2.5,TESTSAT1", s({"Y\n", CHECK}), 1,
                lines({"sat.dat: day 30 is outside 1 to 29; it is counted as 29 days after the "
                       "first of February"})},
    status_case{"sat_dat_node_and_negative_inclination", "3,15,93,14,7,30,2,-2.5,TESTSAT1",
                s({"Y\n", CHECK}), 1,
                lines({"sat.dat: node 2 is neither; it is shown as descending and counted as an "
                       "ascending node",
                       "sat.dat: maximum inclination -2.5 is below 0; it is used as it is, which "
                       "turns the sign of the inclinations"})},
    // The prompt's range, both ends included, means what it says.
    status_case{"sat_dat_inclination_0", "3,15,93,14,7,30,1,0.0,TESTSAT1", s({"Y\n", CHECK}), 0,
                ""},
    status_case{"sat_dat_inclination_10", "3,15,93,14,7,30,1,10.0,TESTSAT1", s({"Y\n", CHECK}), 0,
                ""},
    status_case{"sat_dat_inclination_above_the_prompts_range", "3,15,93,14,7,30,1,12.5,TESTSAT1",
                s({"Y\n", CHECK}), 0,
                lines({"sat.dat: maximum inclination 12.5 is above 10.0, the prompt's range; it "
                       "is used as it is"})},
    status_case{"sat_dat_short_with_a_day_of_0", "3,0", s({"Y\n", CHECK}), 1,
                lines({"sat.dat: the record ends after the day; the results use zeros for the "
                       "other fields",
                       "sat.dat: day 0 is outside 1 to 31; it is counted as 1 day before the "
                       "first of March"})},
    // ... from a loaded file, and typed.
    status_case{"loaded_node_and_month", TYPICAL, s({"n\nf\nodd.dat\n", CHECK}), 1,
                lines({"odd.dat: month 0 is counted as December of the year before",
                       "odd.dat: node 3 is neither; it is shown as descending and counted as a "
                       "descending node"})},
    status_case{"typed_out_of_range", TYPICAL,
                s({"n\nn\nNEW\n14\n31\n93\n4\n5\n7\n-1\n-0.5\nn\n", CHECK}), 1,
                lines({"crossing data, Month: 14 is counted as February of the following year",
                       "crossing data, Day: 31 is outside 1 to 28; it is counted as 30 days after "
                       "the first of February",
                       "crossing data, Ascending(0)/Descending(1): -1 is neither; it is shown as "
                       "descending and counted as a descending node",
                       "crossing data, Max Inclination (0.0 - 10.0): -0.5 is below 0; it is used "
                       "as it is, which turns the sign of the inclinations"})},
    // The reference in use.
    status_case{"no_sat_dat_kept", NO_FILE, s({"Y\n", CHECK}), 1,
                lines({"no reference data; the results use a zero reference"})},
    status_case{"sat_dat_without_its_name", "3,15,93,14,7,30,1,2.5,", s({"Y\n", CHECK}), 1,
                lines({"sat.dat: the record ends after the maximum inclination; the results use "
                       "zeros for the other fields"})},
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
                                                     CHECK}), 1,
                lines({"crossing data, Year: 1993 is counted as 3893; type 93 for 1993"})},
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
    status_case{"load_missing_with_a_backslash_in_its_name", TYPICAL,
                s({"n\nf\nno\\x.dat\n", CHECK}), 1,
                lines({s({"'no\\\\x.dat': cannot be opened (No such file or directory); ",
                          START_KEPT})})},
    status_case{"load_missing_with_controls_in_its_name", TYPICAL,
                s({"n\nf\nno\x1b[2J.dat\n", CHECK}), 1,
                lines({s({"'no\\033[2J.dat': cannot be opened (No such file or directory); ",
                          START_KEPT})})},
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
