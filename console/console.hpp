// sidtrack's console dialogue: the check time, and the session that runs
// the whole dialogue from the start screen to the results, over the
// reference record and its readers.
#ifndef SIDTRACK_CONSOLE_CONSOLE_HPP
#define SIDTRACK_CONSOLE_CONSOLE_HPP

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "reference/reference.hpp"
#include "timing/timing.hpp"

namespace sidtrack {

// The check time, local; GMT is the local time plus gmt_offset hours.
struct check_time_data {
  int32_t gmt_offset = 0;
  calendar_fields local;
};

// ---------------------------------------------------------------------------
// What a run's results rest on that was never given, or what it was asked
// to do and could not: one line for each cause, kept in a fixed buffer and
// written to standard error once the results are out.
struct run_report {
  bool failed = false;  // a cause that makes the exit status 1
  // The record still holds what the start screen read, and how much of it:
  // -1 when there was no sat.dat, else the fields that sat.dat filled.
  bool start_reference_in_use = true;
  int start_fields = -1;
  // Where the crossing in use came from: the file's name, or "" when it was
  // typed; and which of its fields that source filled (bit i for field i).
  char crossing_source[40] = "sat.dat";
  unsigned crossing_filled = 0;
  char lines[4096];
  std::size_t size = 0;
  bool overflowed = false;
};

// Adds the line "sidtrack: " + pieces; `fails` marks a cause that fails the run.
void add_warning(run_report& report, std::initializer_list<std::string_view> pieces, bool fails);

// ---------------------------------------------------------------------------
// The console of a session.
struct console_io {
  input_source& in;
  output_sink& out;
  bool input_is_terminal;
  int folder_fd;  // where "sat.dat" and relative file names are found
  int error_fd;   // standard error, where a record stored to it goes
  run_report& report;
};

// The first character from the console that is in `accepted`, or
// END_OF_INPUT. On a terminal, input typed before the call is dropped first;
// on a pipe or a file nothing is dropped.
int read_answer(console_io& io, std::string_view accepted);

// Reads the nine fields of a crossing from the console, each after its prompt.
void enter_crossing_data(console_io& io, crossing_data& record);

// Asks whether to keep the shown crossing, and otherwise to type a new one
// (and maybe store it) or to load a reference file. False when the input
// ended at one of its questions.
bool reference_dialogue(console_io& io, crossing_data& record);

// One whole run on the given descriptors; returns the exit status: 0 after
// results that rest on complete data, with every file operation asked for
// done; 1 when the input ended at a question, the output failed, or the
// results were printed with a warning that fails the run (a check-time or
// entry prompt without a number, an incomplete reference, a load or a store
// that was refused, a value that no date, time, node or offset can mean).
int run_session(int input_fd, int output_fd, int error_fd, int folder_fd);

// The program: with no argument the session on the standard streams in the
// current folder; --help and --version print to standard output and give 0;
// any other argument is a usage error, status 2, with no dialogue.
int sidtrack_main(int argc, char** argv);

}  // namespace sidtrack

#endif  // SIDTRACK_CONSOLE_CONSOLE_HPP
