// Whole runs under hostile conditions: a console that cannot be written,
// input cut at every byte of a long dialogue, and huge or binary input.
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.hpp"
#include "timing/timing.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;

class Robustness : public folder_with_sat_dat {};

// --- write errors on standard output ---------------------------------------

TEST_F(Robustness, FullStandardOutputFailsPromptly) {
  run_options options;
  options.stdout_path = "/dev/full";
  options.keep_input_open = true;  // the run must not wait for an answer
  options.timeout_seconds = 10;
  const run_result r = run("", options);
  EXPECT_EQ(r.err, "sidtrack: write error: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Robustness, ClosedStandardOutputFails) {
  run_options options;
  options.close_stdout = true;
  const run_result r = run(concat({"Y\n", TYPICAL_CHECK_TIME}), options);
  EXPECT_EQ(r.err, "sidtrack: write error: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Robustness, FailedOutputStoresNothing) {
  run_options options;
  options.stdout_path = "/dev/full";
  run("n\nn\nNEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\ny\nnew.dat\n", options);
  EXPECT_EQ(list_folder(dir.path()), "sat.dat");
}

// --- descriptors left non-blocking by the caller -----------------------------

TEST_F(Robustness, NonBlockingInputIsWaitedFor) {
  run_options options;
  options.nonblocking = true;
  options.input_once_polling = true;  // the first reads find nothing, and it waits
  const run_result r = run(concat({"Y\n", TYPICAL_CHECK_TIME}), options);
  EXPECT_TRUE(r.polled);
  EXPECT_EQ(r.out, concat({START, CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_F(Robustness, NonBlockingOutputDrainedLateLosesNothing) {
  run_options options;
  options.nonblocking = true;
  options.output_delay_ms = 300;  // the pipe fills long before anyone reads it
  const std::string name(200000, 'n');
  const run_result r = run(concat({"n\nf\n", name, "\n", TYPICAL_CHECK_TIME}), options);
  EXPECT_EQ(r.out.substr(0, START.size() + SOURCE.size() + FILENAME.size()),
            concat({START, SOURCE, FILENAME}));
  EXPECT_NE(r.out.find(concat({"Can't open file ", name, "\n", CHECK_TIME_PROMPTS})),
            std::string::npos);
  EXPECT_EQ(r.err,
            "sidtrack: the file name is longer than 39 characters; the results use the reference "
            "shown at the start\n");
  EXPECT_EQ(r.status, 1);
}

// --- names that are the run's own streams --------------------------------------

TEST_F(Robustness, StoringToStandardOutputPrintsTheRecordThere) {
  // Standard output is a file in the folder; the record joins the session at
  // its place, and the file is never replaced.
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "result.txt"}) {
    run_options options;
    options.stdout_path = dir.file("result.txt");
    const run_result r = run(
        concat({"n\nn\nNEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\ny\n", name, "\n", TYPICAL_CHECK_TIME}),
        options);
    EXPECT_EQ(r.status, 0) << name << r.err;
    const std::string session = read_file(dir.file("result.txt"));
    EXPECT_EQ(session.substr(0, START.size()), START) << name;
    EXPECT_NE(
        session.find(concat({FILENAME, "6,1,93,4,5,7,0,3.250000,NEWSAT", CHECK_TIME_PROMPTS})),
        std::string::npos)
        << name << ": " << session;
    EXPECT_EQ(list_folder(dir.path()), "result.txt sat.dat") << name;
  }
  // Standard error takes it the same way; standard input is never written.
  const run_result r = run(
      concat({"n\nn\nNEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\ny\n/dev/stderr\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.err, "6,1,93,4,5,7,0,3.250000,NEWSAT");
  EXPECT_EQ(r.status, 0);
}

// To a pipe or a file a name goes out exactly as it is; only a terminal sees
// its controls as '?' (the terminal tests).
TEST_F(Robustness, NamesGoToAPipeAsTheyAre) {
  using namespace std::literals;
  write_file(dir.file("sat.dat"), "3,15,93,14,7,30,1,2.5,\x1b]0;X\x07\xc2\x9b\xff"sv);
  const run_result r =
      run("n\nf\na\x1b"
          "b\n");
  EXPECT_NE(r.out.find("SATELLITE NAME  : \x1b]0;X\x07\xc2\x9b\xff\n"), std::string::npos);
  EXPECT_NE(r.out.find("Can't open file a\x1b"
                       "b\n"),
            std::string::npos);
}

// --- opens that wait ------------------------------------------------------------

TEST_F(Robustness, ScreenIsShownBeforeWaitingForAFifo) {
  ::unlink(dir.file("sat.dat").c_str());
  ASSERT_EQ(::mkfifo(dir.file("sat.dat").c_str(), 0644), 0);
  run_options options;
  options.timeout_seconds = 2;  // nobody ever writes to it: the run waits
  const run_result r = run("", options);
  EXPECT_EQ(r.out, HEADING);
  EXPECT_EQ(r.status, 128 + SIGKILL);
}

// --- end of input at every byte of a long dialogue -------------------------

// Keep no, type new data, store it, give the check time.
constexpr std::string_view KEEP_NO = "n\n";
constexpr std::string_view SOURCE_NEW = "n\n";
constexpr std::string_view ENTRY = "NEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\n";
constexpr std::string_view STORE_YES = "y\n";
constexpr std::string_view NAME = "new.dat\n";
constexpr std::string_view CHECK = "5\n6\n1\n93\n8\n4\n5\n";

// The fields that a cut text still gives: whole or cut numbers, the rest 0;
// *given counts the numbers that were there.
std::vector<int> numbers_in(std::string_view text, std::size_t count, std::size_t* given) {
  std::istringstream in{std::string(text)};
  std::vector<int> values(count, 0);
  *given = 0;
  for (int& v : values) {
    if (!(in >> v)) break;
    ++*given;
  }
  return values;
}

TEST_F(Robustness, EndOfInputAtEveryByte) {
  const std::string full = concat({KEEP_NO, SOURCE_NEW, ENTRY, STORE_YES, NAME, CHECK});
  const std::size_t entry_end = KEEP_NO.size() + SOURCE_NEW.size() + ENTRY.size();
  const std::size_t name_start = entry_end + STORE_YES.size();
  const std::size_t check_start = name_start + NAME.size();
  const int32_t crossing = 44683507;  // 6/1/93 04:05:07, the typed crossing

  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes: " + full.substr(0, cut));
    write_file(dir.file("sat.dat"), TYPICAL_SAT_DAT);
    const run_result r = run(std::string_view(full).substr(0, cut));

    if (cut == 0) {
      EXPECT_EQ(r.out, concat({START, "\n"}));
      EXPECT_EQ(r.status, 1);
    } else if (cut <= KEEP_NO.size()) {  // the keep question was answered
      EXPECT_EQ(r.out, concat({START, SOURCE_QUESTION, "\n"}));
      EXPECT_EQ(r.status, 1);
    } else if (cut <= entry_end) {  // the source question was answered
      EXPECT_EQ(r.out, concat({START, SOURCE, ENTRY_PROMPTS, STORE, "\n"}));
      EXPECT_EQ(r.status, 1);
    } else {
      // The store question was answered: the run goes on to the results.
      const std::string name =
          cut <= name_start ? ""
                            : full.substr(name_start, std::min(cut, check_start - 1) - name_start);
      std::size_t given = 0;
      const std::vector<int> c = numbers_in(
          cut <= check_start ? "" : full.substr(check_start, cut - check_start), 7, &given);
      gmt_echo echo;
      const int32_t check =
          elapsed_seconds_since_1992(c[1], c[2], c[3], c[4], c[5], c[6], c[0], 1, &echo);
      const tracking_data t = compute_sidereal_tracking(crossing, check, 0, 3.25f);
      EXPECT_EQ(r.out,
                concat({START, SOURCE, ENTRY_PROMPTS, STORE,
                        "Enter a filename : ", name.empty() ? "Can't open file \n" : "",
                        CHECK_TIME_PROMPTS, "Crossing_System_Time : ", std::to_string(crossing),
                        std::string_view(echo.text, echo.size),
                        "Check_System_Time    : ", std::to_string(check),
                        "\nMV4T_Sidereal_Time   : ", std::to_string(t.reported_sidereal_time),
                        "  Track_Table_# : ", std::to_string(t.track_table_entry),
                        "\nInstantaneous Inclin  : ", two_decimals(t.instantaneous_inclin), "\n"}));
      // Only a stored record and a whole check time make a clean run.
      EXPECT_EQ(r.status, !name.empty() && given == 7 ? 0 : 1);
      if (!name.empty()) {
        EXPECT_EQ(read_file(dir.file(name)), "6,1,93,4,5,7,0,3.250000,NEWSAT");
        ::unlink(dir.file(name).c_str());
      }
    }
    EXPECT_EQ(list_folder(dir.path()), "sat.dat");
  }
}

// --- huge and binary input --------------------------------------------------
// Time and memory are measured outside the tests; these pin the results.

TEST_F(Robustness, HugeNumberAtAPromptSaturates) {
  const std::string offset(4 << 20, '7');
  const run_result r = run(concat({"Y\n", offset, "\n6\n1\n93\n8\n4\n5\n"}));
  gmt_echo echo;
  const int32_t check = elapsed_seconds_since_1992(6, 1, 93, 8, 4, 5, INT32_MAX, 1, &echo);
  EXPECT_NE(r.out.find(concat({"Crossing_System_Time : 37980450",
                               {echo.text, echo.size},
                               "Check_System_Time    : ",
                               std::to_string(check),
                               "\n"})),
            std::string::npos);
  // No zone is that far from GMT: the results are out, and so is the warning.
  EXPECT_EQ(r.err,
            "sidtrack: LOCAL GMT OFFSET (-11 to +12): 2147483647 is outside -14 to +12, the "
            "offsets of the zones in use; it is counted as 2147483647 hours added to the local "
            "time\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Robustness, HugeNameIsCut) {
  const std::string name(4 << 20, 'W');
  run(concat({"n\nn\n", name, "\n6\n1\n93\n4\n5\n7\n0\n3.25\ny\nbig.dat\n"}));
  EXPECT_EQ(read_file(dir.file("big.dat")), "6,1,93,4,5,7,0,3.250000," + name.substr(0, 19));
}

TEST_F(Robustness, ManyEmptyLines) {
  const std::string lines(200000, '\n');
  const run_result r = run(concat({lines, "Y", lines, TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({START, CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
}

TEST_F(Robustness, BinaryBytes) {
  // NUL and bytes 0x80 to 0xFF are no answers and are passed over.
  std::string noise(1, '\0');
  for (int c = 0x80; c <= 0xFF; ++c) noise += static_cast<char>(c);
  EXPECT_EQ(run(concat({noise, "Y\n", TYPICAL_CHECK_TIME})).out,
            concat({START, CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));

  // In a name they are word characters like any other, and the name ends at
  // its NUL when shown or written.
  using namespace std::literals;
  run("n\nn\n\x80\xff\x01\x00X 6\n1\n93\n4\n5\n7\n0\n3.25\ny\nbin.dat\n"sv);
  EXPECT_EQ(read_file(dir.file("bin.dat")), "6,1,93,4,5,7,0,3.250000,\x80\xff\x01");

  // A file name holding a NUL names no file: it is refused whole.
  const run_result r = run("n\nf\nsat.dat\0x\n"sv);
  EXPECT_NE(r.out.find("Enter a filename : Can't open file sat.dat\0x\n"sv), std::string::npos);
}

TEST_F(Robustness, MegabyteSatDat) {
  write_file(dir.file("sat.dat"), concat({TYPICAL_SAT_DAT, "\n", std::string(1 << 20, 'j')}));
  EXPECT_EQ(run(concat({"Y\n", TYPICAL_CHECK_TIME})).out,
            concat({START, CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));

  write_file(dir.file("sat.dat"), "3,15,93,14,7,30,1,2.5," + std::string(1 << 20, 'N'));
  EXPECT_NE(run("Y\n").out.find("SATELLITE NAME  : NNNNNNNNNNNNNNNNNNN\n"), std::string::npos);

  write_file(dir.file("sat.dat"), std::string(1 << 20, '\xff'));
  EXPECT_NE(run("Y\n").out.find("ZERO CROSSING   : ASCENDING NODE 0/0/0  0:00:00  GMT\n"),
            std::string::npos);
}

}  // namespace
}  // namespace sidtrack
