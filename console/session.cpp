// One whole run of sidtrack: the start screen with sat.dat, the reference
// dialogue, the check time, the result lines, then the warnings and the
// exit status.
#include <cstring>
#include <span>

#include "console/console.hpp"
#include "console/prompts.hpp"
#include "terminal/terminal.hpp"
#include "timing/timing.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view SEPARATOR = "----------------------------\n";

// Shows "sat.dat" from the folder as a reference block in layout A, or says
// that there is none.
void show_default_reference(console_io& io, crossing_data& crossing) {
  flush(io.out);  // opening a FIFO waits for a writer: show where the run waits
  const load_outcome loaded = load_crossing_data(io.folder_fd, "sat.dat", crossing);
  if (loaded.error != 0) {
    put(io.out, "NO REFERENCE FILE - ENTER DATA\n");
    return;
  }
  io.report.start_fields = loaded.fields;
  io.report.crossing_filled = (1u << loaded.fields) - 1;
  show_crossing_data(io.out, crossing, block_layout::a);
}

// The warning for results that rest on the start screen's reference when it
// was missing or incomplete.
void report_start_reference(run_report& report, run_report& first) {
  if (!report.start_reference_in_use) return;
  if (report.start_fields < 0) {
    add_warning(first, {"no reference data; the results use a zero reference"}, true);
  } else {
    report_incomplete_record(first, "sat.dat", report.start_fields, true);
  }
  report.failed = report.failed || first.failed;
}

// Returns the prompts that got a number.
unsigned enter_check_time(console_io& io, check_time_data& check) {
  put(io.out, SEPARATOR);
  put(io.out, "ENTER CHECK TIME DATA\n");
  const unsigned offset = ask_integers<check_time_data>(io, check, GMT_OFFSET_PROMPT, "");
  // A half-hour zone's offset: the number ends at the point, and the rest
  // is left to the prompts after it, as any answer's rest is.
  if (offset != 0 && peek(io.in) == '.' && peek(io.in, 1) >= '0' && peek(io.in, 1) <= '9') {
    add_warning(
        io.report,
        {prompt_label(GMT_OFFSET_PROMPT[0].prompt), ": ", integer_text(check.gmt_offset).view(),
         " is followed by a fraction; only whole hours can be typed, and the fraction "
         "went to the prompts after it; for a zone with half hours, type the check time "
         "in GMT with offset 0"},
        true);
  }
  return offset | ask_integers<calendar_fields>(io, check.local, CHECK_TIME_PROMPTS, "") << 1;
}

void show_results(output_sink& out, const crossing_data& crossing, const check_time_data& check) {
  put(out, SEPARATOR);
  const int32_t crossing_system_time = elapsed_seconds_since_1992(
      crossing.crossing_month, crossing.crossing_day, crossing.crossing_year,
      crossing.crossing_hour, crossing.crossing_minute, crossing.crossing_second, 0, 0);
  put(out, "Crossing_System_Time : ");
  put_integer(out, crossing_system_time);

  // The echo of the corrected check time ends the crossing line.
  gmt_echo echo;
  const calendar_fields& local = check.local;
  const int32_t check_system_time =
      elapsed_seconds_since_1992(local.month, local.day, local.year, local.hour, local.minute,
                                 local.second, check.gmt_offset, 1, &echo);
  put(out, {echo.text, echo.size});
  put(out, "Check_System_Time    : ");
  put_integer(out, check_system_time);
  put(out, "\n");

  const tracking_data tracking = compute_sidereal_tracking(
      crossing_system_time, check_system_time, crossing.up_or_down, crossing.max_inclin);
  put(out, "MV4T_Sidereal_Time   : ");
  put_integer(out, tracking.reported_sidereal_time);
  put(out, "  Track_Table_# : ");
  put_integer(out, tracking.track_table_entry);
  put(out, "\nInstantaneous Inclin  : ");
  put_fixed(out, tracking.instantaneous_inclin, 2);
  put(out, "\n");
}

// Flushes the output, then writes the warnings, and settles the exit
// status. A failed write to the console is the one thing said then: what
// followed it was never asked.
int finish(output_sink& out, int error_fd, const run_report& first, const run_report& report,
           int status) {
  output_sink error;
  error.fd = error_fd;
  if (!flush(out)) {
    put(error, "sidtrack: write error: ");
    put(error, std::strerror(out.error));
    put(error, "\n");
    flush(error);
    return 1;
  }
  put(error, {first.lines, first.size});
  put(error, {report.lines, report.size});
  if (report.overflowed) put(error, "sidtrack: more warnings were left out\n");
  flush(error);
  return report.failed ? 1 : status;
}

}  // namespace

int run_session(int input_fd, int output_fd, int error_fd, int folder_fd) {
  output_sink out;
  out.fd = output_fd;
  out.terminal = is_terminal(output_fd);
  input_source in;
  in.fd = input_fd;
  in.tie = &out;  // every prompt is out before the run waits for its answer
  run_report report;
  run_report first;  // the start screen's reference: its line comes first
  console_io io{in, out, is_terminal(input_fd), folder_fd, error_fd, report};

  crossing_data crossing;
  check_time_data check;

  if (out.terminal) clear_screen(out);
  put(out, "REFERENCE SATELLITE DATA \n");
  show_default_reference(io, crossing);

  if (!reference_dialogue(io, crossing)) {
    put(out, "\n");
    add_warning(report, {"the input ended at a question; no results"}, true);
    return finish(out, error_fd, first, report, 1);
  }
  const unsigned check_filled = enter_check_time(io, check);
  show_results(out, crossing, check);
  report_start_reference(report, first);
  report_unmeant_values(report, crossing, check, check_filled);
  return finish(out, error_fd, first, report, 0);
}

}  // namespace sidtrack
