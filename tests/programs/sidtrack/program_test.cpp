// The real sidtrack, run with piped standard input in a fresh folder; every
// byte of its output compared.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "console/console.hpp"
#include "test_support.hpp"
#include "timing/timing.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;

// The result lines for a crossing and the typical check time, from the
// timing library (whose figures the timing tests pin down).
std::string results_for(int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute,
                        int32_t second, int32_t up_or_down, float max_inclin) {
  // The two trailing zeros are the GMT offset and a flag that is 1 where the tests convert a check
  // time. Worked value: 3/15/93 14:07:30 is 439 days and 50850 seconds after the start of 1992, so
  // 439 * 86400 + 50850 = 37980450.
  const int32_t crossing = elapsed_seconds_since_1992(month, day, year, hour, minute, second, 0, 0);
  // 44715845 is the typical check time, 8:04:05 local on 6/1/93 plus an offset of 5 hours, so
  // 13:04:05 GMT.
  const tracking_data t = compute_sidereal_tracking(crossing, 44715845, up_or_down, max_inclin);
  // The check time is fixed here, so its echo, sidereal time and table entry are literals; just
  // the crossing and the inclination vary. A test with another check time must build its own text.
  return "Crossing_System_Time : " + std::to_string(crossing) +
         " Check GMT : 6/1/93  13:04:05\nCheck_System_Time    : 44715845\n"
         "MV4T_Sidereal_Time   : 82893  Track_Table_# : 46\nInstantaneous Inclin  : " +
         two_decimals(t.instantaneous_inclin) + "\n";
}

class Program : public program_folder {};

// --- the start screen, the keep question and the check time ---------------

TEST_F(Program, TypicalRunByteForByte) {
  sat_dat(TYPICAL_SAT_DAT);
  const run_result r = run(concat({"Y\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({HEADING, TYPICAL_BLOCK, KEEP, CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The input ends right after the answer, so the run goes on without a check time. The comparison
// therefore stops after the data block.
TEST_F(Program, SameRecordWithLineEndOrBlanksAfterCommas) {
  for (std::string_view content :
       {"3,15,93,14,7,30,1,2.500000,TESTSAT1\n", "3, 15, 93, 14, 7, 30, 1, 2.5, TESTSAT1\r\n"}) {
    sat_dat(content);
    EXPECT_EQ(run("Y\n").out.substr(0, HEADING.size() + TYPICAL_BLOCK.size()),
              concat({HEADING, TYPICAL_BLOCK}));
  }
}

// The folder gets no sat.dat here. The dialogue still runs to its results, and the missing
// reference shows in the warning and in status 1. The lower-case y is accepted like Y.
TEST_F(Program, NoSatDatStartsFromZeros) {
  const run_result r = run(concat({"y\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({HEADING, NO_REFERENCE, KEEP, CHECK_TIME_PROMPTS,
                           results_for(0, 0, 0, 0, 0, 0, 0, 0.0f)}));
  EXPECT_EQ(r.err, "sidtrack: no reference data; the results use a zero reference\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Program, SatDatThatIsAFolderIsNoReference) {
  // On Linux a folder can be opened for reading but not read, so a successful open does not prove
  // that there is a record.
  ASSERT_EQ(::mkdir(dir.file("sat.dat").c_str(), 0755), 0);
  EXPECT_EQ(run("Y\n").out.substr(0, HEADING.size() + NO_REFERENCE.size()),
            concat({HEADING, NO_REFERENCE}));
}

TEST_F(Program, MalformedSatDatShowsWhatWasRead) {
  // The blank before the first comma ends the record, although blanks after commas are accepted.
  // The month 3 is already read and is kept, giving the date 3/0/0, while the name and the other
  // numbers stay empty or zero.
  sat_dat("3 ,15,93,14,7,30,1,2.500000,TESTSAT1");
  const run_result r = run(concat({"Y\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({HEADING,
                           "SATELLITE NAME  : \nMAX INCLINATION : 0.00\n"
                           "ZERO CROSSING   : ASCENDING NODE 3/0/0  0:00:00  GMT\n",
                           KEEP, CHECK_TIME_PROMPTS, results_for(3, 0, 0, 0, 0, 0, 0, 0.0f)}));
  EXPECT_EQ(r.err,
            "sidtrack: sat.dat: the record ends after the month; the results use zeros for the "
            "other fields\n");
  EXPECT_EQ(r.status, 1);
}

// Y answers the question and "ES" stays unread. A failed number read does not consume it, so all
// seven prompts meet the same text and the digits after it are never reached.
TEST_F(Program, YesLeavesEsPendingAndEveryCheckTimeReadFails) {
  sat_dat(TYPICAL_SAT_DAT);
  const run_result r = run(concat({"YES\n", TYPICAL_CHECK_TIME}));
  // Every check-time field stays 0: 0/0/0 is carried to 12/0/-1.
  const int32_t check = elapsed_seconds_since_1992(0, 0, 0, 0, 0, 0, 0, 1);
  // The crossing is still the typical one from sat.dat; the check time alone has changed, so the
  // sidereal time and table entry must be computed afresh.
  const tracking_data t = compute_sidereal_tracking(37980450, check, 1, 2.5f);
  EXPECT_EQ(r.out, concat({HEADING, TYPICAL_BLOCK, KEEP, CHECK_TIME_PROMPTS,
                           "Crossing_System_Time : 37980450 Check GMT : 12/0/-1  0:00:00\n"
                           "Check_System_Time    : ",
                           std::to_string(check),
                           "\n"
                           "MV4T_Sidereal_Time   : ",
                           std::to_string(t.reported_sidereal_time),
                           "  Track_Table_# : ", std::to_string(t.track_table_entry),
                           "\n"
                           "Instantaneous Inclin  : ",
                           two_decimals(t.instantaneous_inclin), "\n"}));
  std::string warnings;
  for (const char* prompt :
       {"LOCAL GMT OFFSET (-11 to +12)", "Month", "Day", "Year", "Hour", "Minute", "Second"}) {
    // The warnings are joined in prompt order, since the whole of standard error is compared.
    warnings +=
        std::string("sidtrack: ") + prompt + ": \"ES\" is not a number; the results use 0\n";
  }
  EXPECT_EQ(r.err, warnings);
  EXPECT_EQ(r.status, 1);
}

TEST_F(Program, NonNumberAtACheckTimePromptStopsTheRest) {
  sat_dat(TYPICAL_SAT_DAT);
  // The offset and month are read; "x" stops the day and all after it.
  const run_result r = run("Y\n5\n6\nx\n1\n93\n8\n4\n5\n");
  // With offset 5 and month 6 read and the rest 0, the date is 6/0/0 and the hour is 0 + 5 = 5.
  // The valid numbers after "x" are not used.
  EXPECT_NE(r.out.find("Crossing_System_Time : 37980450 Check GMT : 6/0/0  5:00:00\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.status, 1);
}

TEST_F(Program, SeveralNumbersOnOneLineAndEmptyLines) {
  sat_dat(TYPICAL_SAT_DAT);
  // Line ends count as plain blanks between numbers, and the last number needs no line end. The
  // prompts still all appear, so the output matches that of one number per line.
  const run_result r = run("Y\n\n\n5 6 1 93\n\n8 4 5");
  EXPECT_EQ(r.out, concat({HEADING, TYPICAL_BLOCK, KEEP, CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
}

TEST_F(Program, EndOfInputDuringCheckTimeGoesOnToTheResults) {
  sat_dat(TYPICAL_SAT_DAT);
  const run_result r = run("Y\n5\n6\n1\n93\n");
  // The time fields missing at the end of input count as 0, so midnight plus the offset of 5 gives
  // 5:00:00 on the date that was read.
  EXPECT_NE(r.out.find("Check GMT : 6/1/93  5:00:00\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1);
}

TEST_F(Program, EndOfInputAtTheKeepQuestionEndsTheRun) {
  sat_dat(TYPICAL_SAT_DAT);
  for (std::string_view input : {"", "x q\n\n"}) {  // nothing accepted before the end
    const run_result r = run(input);
    // Unaccepted characters do not bring the question up again: it appears once, followed by a
    // line end, and no check time is asked for.
    EXPECT_EQ(r.out, concat({HEADING, TYPICAL_BLOCK, KEEP, "\n"}));
    EXPECT_EQ(r.status, 1);
  }
}

// The m before the y is passed over too, so an answer need not start its line.
TEST_F(Program, FirstAcceptedCharacterDecides) {
  sat_dat(TYPICAL_SAT_DAT);
  // "x" holds no answer; the next line's "y" is the first accepted character.
  EXPECT_EQ(run(concat({"x\nmy\n", TYPICAL_CHECK_TIME})).out,
            concat({HEADING, TYPICAL_BLOCK, KEEP, CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
}

// --- the command line ----------------------------------------------------

// --help and --version answer without a dialogue; any other argument is a
// usage error that starts none either, and shows no control byte raw.
TEST_F(Program, CommandLine) {
  // A record and a full set of answers are supplied, so a dialogue started by mistake would show
  // up in the output.
  sat_dat(TYPICAL_SAT_DAT);
  run_options options;
  run_result r;
  // "--he" is an accepted abbreviation of --help. In "-hV" and "-hx" the h decides before the next
  // letter matters, so even the unknown x gives no error.
  for (const char* help : {"--help", "-h", "--he", "-hV", "-hx"}) {
    options.arguments = {help};
    r = run(concat({"Y\n", TYPICAL_CHECK_TIME}), options);
    EXPECT_EQ(r.status, 0) << help;
    // Searching backwards from position 0 can match at the very start alone, so this checks how
    // the text begins.
    EXPECT_EQ(r.out.rfind("Usage: sidtrack [OPTION]\n", 0), 0u) << r.out;
    for (std::string_view part :
         {"sat.dat", "Exit status: 0", "man sidtrack", "sidtrack-schedule", "-V, --version"}) {
      EXPECT_NE(r.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(r.err, "") << help;
  }

  for (const char* version : {"--version", "-V"}) {
    options.arguments = {version};
    r = run("", options);
    EXPECT_EQ(r.status, 0) << version;
    EXPECT_EQ(r.out.rfind("sidtrack (sidtrack) 1.0.0\nCopyright (c) 2026", 0), 0u) << r.out;
  }

  // Neither says it was done when nothing could be written.
  options.stdout_path = "/dev/full";
  // /dev/full fails writes with "no space" on Linux, so status 0 here would claim success for text
  // that was lost.
  for (const char* answer : {"--help", "--version"}) {
    options.arguments = {answer};
    r = run("", options);
    EXPECT_EQ(r.status, 1) << answer;
    EXPECT_EQ(r.err, "sidtrack: write error\n") << answer;
  }
  // The options are reused below. With /dev/full still set, the refused runs would not have their
  // standard output captured, and the check that it is empty would prove nothing.
  options.stdout_path.clear();

  const std::string hint = "Try 'sidtrack --help' for more information.\n";
  // A valid --help or -V does not rescue a command line that also holds a bad option or a stray
  // argument. In the last row the escape byte, 27 or octal 33, must come out as the four
  // characters \033.
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } refused[] = {
      {{"--bogus"}, "sidtrack: unrecognized option '--bogus'\n"},
      {{"-x"}, "sidtrack: unrecognized option '-x'\n"},
      {{"--bogus", "--help"}, "sidtrack: unrecognized option '--bogus'\n"},
      {{"--help=x"}, "sidtrack: option '--help' doesn't allow an argument\n"},
      {{"-V", "x"}, "sidtrack: unexpected argument 'x'\n"},
      {{"sat.dat"}, "sidtrack: unexpected argument 'sat.dat'\n"},
      {{"--help", "x"}, "sidtrack: unexpected argument 'x'\n"},
      {{"\x1b[2J"}, "sidtrack: unexpected argument '\\033[2J'\n"},
  };
  for (const auto& row : refused) {
    options.arguments = row.arguments;
    r = run(concat({"Y\n", TYPICAL_CHECK_TIME}), options);
    EXPECT_EQ(r.status, 2) << row.arguments[0];
    // Empty output shows that the refusal came before the heading, even though sat.dat and the
    // answers were ready.
    EXPECT_EQ(r.out, "") << row.arguments[0];
    EXPECT_EQ(r.err, row.err + hint);
  }
}

}  // namespace
}  // namespace sidtrack
