// Helpers shared by the tests: temporary folders, files, descriptors that
// hold a given text, and running the real program with piped standard input,
// in a folder of its own that a test's fixture gives.
#ifndef SIDTRACK_TESTS_TEST_SUPPORT_HPP
#define SIDTRACK_TESTS_TEST_SUPPORT_HPP

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace sidtrack::testing {

// When table `table` of the sidereal day that begins on 2026-12-22T14:14:00Z
// or so starts, in system seconds (table 0 as the day begins).
constexpr int64_t start_of(int table) { return int64_t{12810} * 86164 + int64_t{1795} * table; }

// TZ set for a test and put back after it.
class zone_set {
 public:
  explicit zone_set(const char* zone);
  ~zone_set();
  zone_set(const zone_set&) = delete;
  zone_set& operator=(const zone_set&) = delete;
  // TZ set, and the C library told, with no putting back.
  static void set(const char* zone);

 private:
  bool had_ = false;
  std::string old_;
};

// Zones whose rules the test states, as POSIX TZ strings: the same under
// every tzdata. A test that expects a zone's offset to change, or to stay,
// at an instant whose rule the time zone database has not settled (any
// instant after the day the test is written, or a change a government
// still debates) takes one of these, or a zone compiled with zic from a
// source in tests/, and never names a real zone: tzdata rewrites real
// zones' rules, months after a test wrote them down (Havana's clocks go
// back on 2026-11-01 in tzdata 2025b, and stay on -04:00 in 2026f). A real
// zone stays only where a test holds the program to the C library at the
// same instant, or at an instant long past whose rule is settled. The
// program asks the C library about every instant of rules written out in
// TZ: its memory of a zone's stretches (time_text.cpp) serves only zones of
// the database, and so only the tests that hold it to the C library.
namespace stated_zone {
// +01:00; +02:00 from 01:00 GMT on the last Sunday of March to 01:00 GMT on
// the last Sunday of October: Berlin's rule since 1996.
inline constexpr const char* CENTRAL_EUROPE = "CET-1CEST,M3.5.0,M10.5.0/3";
// -05:00; -04:00 from midnight on the second Sunday of March to 01:00 (then
// midnight again) on the first Sunday of November: Havana's rule as tzdata
// 2025b has it.
inline constexpr const char* CUBA = "CST5CDT,M3.2.0/0,M11.1.0/1";
}  // namespace stated_zone

// A zone that a sweep of rows runs in, and why it is among them.
struct zone_case {
  const char* zone;
  const char* why;
};
inline void PrintTo(const zone_case& c, std::ostream* os) { *os << c.zone << ": " << c.why; }

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  int fd() const { return fd_; }  // the folder, opened

 private:
  std::string path_;
  int fd_ = -1;
};

void write_file(const std::string& path, std::string_view content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names in a folder, sorted, without "." and "..".
std::string list_folder(const std::string& path);

// A readable descriptor positioned at the start of `content` (a memfd).
int descriptor_holding(std::string_view content);
// Everything written to a descriptor made by descriptor_holding or empty_descriptor.
std::string descriptor_content(int fd);
int empty_descriptor();

struct run_result {
  std::string out;
  std::string err;
  int status = -1;      // exit status, or 128 + signal
  bool polled = false;  // with input_once_polling: the program was seen waiting in poll
};

struct run_options {
  std::string stdout_path;                 // redirect standard output to this file
  bool close_stdout = false;               // start with standard output closed
  rlim_t file_size_limit = RLIM_INFINITY;  // with SIGXFSZ ignored, unless:
  bool sigxfsz_default = false;            // SIGXFSZ left to end the run
  bool nonblocking = false;                // standard input and output left O_NONBLOCK
  int input_delay_ms = 0;                  // before the input is fed
  bool input_once_polling = false;         // and only once the program waits in poll(2)
  int output_delay_ms = 0;                 // before the outputs are drained
  bool keep_input_open = false;            // never close standard input: a run must end by itself
  int timeout_seconds = 60;                // then the program is killed (status 128 + 9)
  const char* program = SIDTRACK_PROGRAM;  // what is run
  std::vector<std::string> arguments;      // after the program's name
  std::vector<std::string> environment;    // NAME=VALUE, set in the child
};

// Runs the real sidtrack (or options.program) in `folder` with `input` on a
// pipe as its standard input; its standard output and error are captured.
run_result run_program(const std::string& folder, std::string_view input,
                       const run_options& options = {});

std::string concat(std::initializer_list<std::string_view> parts);
// "%4.2f" of a float, as the inclination is printed.
std::string two_decimals(float value);

// The typical run's reference file and answers.
inline constexpr std::string_view TYPICAL_SAT_DAT = "3,15,93,14,7,30,1,2.500000,TESTSAT1";
inline constexpr std::string_view TYPICAL_CHECK_TIME = "5\n6\n1\n93\n8\n4\n5\n";

// The fixture of a test of the real program: a fresh folder of its own to
// run it in, with no sat.dat until the test writes one.
class program_folder : public ::testing::Test {
 protected:
  run_result run(std::string_view input, const run_options& options = {}) {
    return run_program(dir.path(), input, options);
  }
  void sat_dat(std::string_view content) { write_file(dir.file("sat.dat"), content); }
  temp_dir dir;
};

// The same, holding the typical sat.dat from the start.
class folder_with_sat_dat : public program_folder {
 protected:
  void SetUp() override { sat_dat(TYPICAL_SAT_DAT); }
};

// What the program prints, piece by piece, when its input is a pipe (which
// echoes nothing, so prompts follow one another on a line).
inline constexpr std::string_view HEADING = "REFERENCE SATELLITE DATA \n";
inline constexpr std::string_view NO_REFERENCE = "NO REFERENCE FILE - ENTER DATA\n";
inline constexpr std::string_view TYPICAL_BLOCK =
    "SATELLITE NAME  : TESTSAT1\n"
    "MAX INCLINATION : 2.50\n"
    "ZERO CROSSING   : DESCENDING NODE 3/15/93  14:07:30  GMT\n";
inline constexpr std::string_view KEEP =
    "----------------------------\nWANT TO USE THIS ZERO CROSSING DATA ? (Y/N) ";
// The start screen with the typical sat.dat, up to the keep question.
inline constexpr std::string_view START =
    "REFERENCE SATELLITE DATA \n"
    "SATELLITE NAME  : TESTSAT1\n"
    "MAX INCLINATION : 2.50\n"
    "ZERO CROSSING   : DESCENDING NODE 3/15/93  14:07:30  GMT\n"
    "----------------------------\n"
    "WANT TO USE THIS ZERO CROSSING DATA ? (Y/N) ";
inline constexpr std::string_view SOURCE_QUESTION =
    "ENTER NEW CROSSING DATA(N) OR USE DATA FROM A FILE(F) ?";
// The source question answered: the separator follows it.
inline constexpr std::string_view SOURCE =
    "ENTER NEW CROSSING DATA(N) OR USE DATA FROM A FILE(F) ?----------------------------\n";
inline constexpr std::string_view ENTRY_PROMPTS =
    "Sat Name   : Month      : Day        : Year       : Hour       : Minute     : "
    "Second     : Ascending(0)/Descending(1) ?? : Max Inclination (0.0 - 10.0)  : ";
inline constexpr std::string_view STORE = "STORE DATA IN ANOTHER FILE (Y/N) ?";
inline constexpr std::string_view FILENAME = "Enter a filename : ";
// The prompts and results after the keep question, as the typical check time
// answers them on a pipe.
inline constexpr std::string_view CHECK_TIME_PROMPTS =
    "----------------------------\n"
    "ENTER CHECK TIME DATA\n"
    "LOCAL GMT OFFSET (-11 to +12): Month  : Day    : Year   : Hour   : Minute : Second : "
    "----------------------------\n";
inline constexpr std::string_view TYPICAL_RESULTS =
    "Crossing_System_Time : 37980450 Check GMT : 6/1/93  13:04:05\n"
    "Check_System_Time    : 44715845\n"
    "MV4T_Sidereal_Time   : 82893  Track_Table_# : 46\n"
    "Instantaneous Inclin  : -2.36\n";

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_TEST_SUPPORT_HPP
