// sidtrack-schedule: the track tables that begin over a span of time, with
// their start in GMT and local time, their system time, their length and
// the inclination at their start, as text for people or as CSV or JSON Lines
// for scripts.
//
// The figures come from engine/ (the two kinds of seconds, the rows of a
// span, an instant's report, the pacing); this front end reads the command
// line and TZ and lays them out. The run itself allocates nothing: rows
// stream through a fixed output buffer.
#ifndef SIDTRACK_SCHEDULE_SCHEDULE_HPP
#define SIDTRACK_SCHEDULE_SCHEDULE_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/formats.hpp"
#include "live/live.hpp"
#include "local_time/local_time.hpp"
#include "reference/reference.hpp"
#include "reference/reference_list.hpp"
#include "text/fixed_text.hpp"
#include "timing/timing.hpp"

namespace sidtrack {

// ---------------------------------------------------------------------------
// The options, checked as a whole.

// What a run prints: the span's rows at once; one instant (--at); the span's
// rows each as its table begins (--follow); a live view (--watch).
enum class schedule_mode { span, at, follow, watch };

// The station's pointing of a run (formats/pointing_formats.hpp).
struct station_plan;

struct schedule_request {
  const char* reference = "sat.dat";  // the first reference, relative to the current folder
  // Every reference in the order given, `reference` the first; none given:
  // `reference` alone.
  const char* references[MOST_SATELLITES] = {};
  std::size_t reference_count = 0;
  std::span<const char* const> reference_files() const {
    return reference_count == 0 ? std::span<const char* const>(&reference, 1)
                                : std::span<const char* const>(references, reference_count);
  }
  schedule_mode mode = schedule_mode::span;
  system_seconds from;   // [0, 2147483647]; --at's instant
  system_seconds until;  // (from, 2147483648]
  schedule_format format = schedule_format::text;
  system_seconds now;  // the clock, for the picture's marker
  // --lead: a follow's rows this many seconds before their tables begin;
  // the view's highlight of a start this near. [0, MOST_LEAD_SECONDS].
  int32_t lead = 0;
  const char* exec = nullptr;     // --exec: the command run at each row, or none
  const char* append = nullptr;   // --append: the log the rows go to, or none
  bool fsync = false;             // --fsync: the log synced after each row
  bool bell = true;               // the view's bell as a start comes near
  bool at_now = false;            // --at now: the clock's reading is the instant
  const char* station = nullptr;  // --station: the station file, or none
  // --step: the seconds between the lines of a program track and between
  // the positions sent to a rotator, [1, MOST_STEP_SECONDS].
  int32_t step = 60;
  const char* rotator = nullptr;  // --rotator: HOST:PORT of a rotctld, or none
  double min_elevation = 0.0;     // --min-elevation: the lowest position sent to it
  // The station's pointing, once run_schedule has read the station file.
  station_plan* pointing = nullptr;
  // The kernel clock's state for --at now, as the program's main asks it
  // (read_kernel_clock in live/live.hpp); a follow and a view ask their
  // system.
  kernel_clock clock;
};

static_assert(schedule_request{}.format == FORMATS[0].id, "the first format is the default");

// The view's lead when none is given.
inline constexpr int32_t WATCH_DEFAULT_LEAD = 60;
// The longest --step: a track table's length.
inline constexpr int32_t MOST_STEP_SECONDS = 1795;

// Reads the command line into `request`. Returns -1 when the run should go
// on, or the exit status: 0 after --help or --version (printed to `out`), 2
// after a usage error (one line on `err`, then a hint to --help). `now` is
// the clock's Unix seconds, for "now" and the default span.
int parse_schedule_options(int argc, char** argv, unix_seconds now, schedule_request& request,
                           output_sink& out, output_sink& err);

// ---------------------------------------------------------------------------
// The run.

// Streams the request's rows for the satellites (at least one, in the order
// given) to `out`, in its format, or draws its picture, as write_span does
// (formats/span.hpp); a failed write ends the rows (out.error tells).
void write_schedule(output_sink& out, const schedule_request& request,
                    std::span<const satellite> sats);
// Where a follow's output begins: with its heading, or after one already
// written (a log continued); its rows from `from`, the first of them marked
// as the one in force at the span's start or not; of the first table, the
// records from the satellite `satellite` on (those before it are in the
// log already).
struct follow_start {
  bool heading = true;
  system_seconds from;
  bool first = true;
  std::size_t satellite = 0;
};

// --follow: the span's rows as write_schedule gives them, each flushed as
// its table begins, on the real-time clock, in writes of whole rows of at
// most PIPE_BUF bytes. SIGINT, SIGTERM and SIGHUP end the process by that
// signal at once, also while a write waits for a reader, but never inside
// a write to a file or in the middle of one to a pipe. Returns 0, or 1 when
// the clock cannot be followed (a line on `err`).
int follow_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                    std::span<const satellite> sats, const follow_start& start);

// --watch: the live view of the satellites on the terminal of `out` until q
// or a signal ends it. Returns 0, or 1 when the terminal cannot be driven
// (a line on `err`). The request's lead highlights a start that comes near,
// and rings the bell unless --no-bell; a clock that the kernel does not
// trust is said once on `err` before the view takes the terminal.
int watch_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                   std::span<const satellite> sats);

// Loads the references and writes the schedule to `out`. Returns the exit
// status: 0, or 2 for a reference that cannot be read, is incomplete or
// holds a date, time or node that no crossing has, and for two references
// of one satellite's name (a line on `err`); every reference is checked
// before anything is written to `out`. A failed write to `out` is left to
// the caller, which flushes it.
int run_schedule(const schedule_request& request, int folder_fd, output_sink& out,
                 output_sink& err);

// The program: TZ checked (a warning for one that names no zone), the
// options, then the run, on the process's standard streams in the current
// folder. Returns the exit status: 0, also when the reader went away (a
// closed pipe, with SIGPIPE ignored; at its default SIGPIPE ends the
// process first), 1 when standard output could not be written (a line on
// standard error), 2 for a usage error or a reference refused.
int schedule_main(int argc, char** argv);

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_SCHEDULE_HPP
