// The live front ends of sidtrack-schedule, --follow and --watch, on a
// system of the caller's (the seams of live/live.hpp): follow_schedule and
// watch_schedule run them on the real one, the tests on their own.
// Internal to the schedule front end.
#ifndef SIDTRACK_SCHEDULE_LIVE_LIVE_FRONT_ENDS_HPP
#define SIDTRACK_SCHEDULE_LIVE_LIVE_FRONT_ENDS_HPP

#include <ctime>
#include <limits>
#include <span>

#include "live/live.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {

// The clock's reading in system seconds, for any reading: one so far from
// 1992 that the conversion would overflow is moved nearer, as far beyond
// the years the programs write out either way.
inline system_seconds system_seconds_of(time_t clock) {
  constexpr time_t FAR = std::numeric_limits<time_t>::max() / 2;
  return to_system_seconds(unix_seconds{clock < -FAR ? -FAR : clock > FAR ? FAR : clock});
}

// One line on `err` where the kernel's clock deserves a word
// (clock_is_doubtful): every time the program shows rests on it.
void warn_about_clock(output_sink& err, const kernel_clock& clock);

// One line on `err` where the reference deserves a word at `at`
// (reference_is_doubtful): its age there and the amplitude it gives.
void warn_about_reference_age(output_sink& err, const satellite& sat, system_seconds at);

// The signals that end a follow and that it takes: SIGINT, SIGTERM and
// SIGHUP, but those ignored at its start, which stay ignored.
kernel_mask follow_signals();

// What a follow takes: the loop, the command runner and the record output.
struct follow_system {
  live_loop& loop;
  command_runner& runner;
  record_output& records;
};

// A follow on `system`: the heading, then on each turn every row that has
// fallen due, sent in writes of whole records (the heading, a row) of at
// most PIPE_BUF bytes; with several satellites, every one's records of a
// table together, each record whole. An ending signal acts at its default
// at once. Returns as follow_schedule does; a reader gone is SIGPIPE at its
// default, or a failed write of EPIPE, as a write would have found it.
int follow_rows(const follow_system& system, output_sink& out, output_sink& err,
                const schedule_request& request, std::span<const satellite> sats,
                const follow_start& start);

// How a view stresses a start that comes near: its countdown highlighted
// once the start is `lead` seconds away or less (0: never), and the bell
// rung then, once for each table, where `bell` asks for it.
struct watch_options {
  int32_t lead = 0;
  bool bell = false;
  station_plan* pointing = nullptr;  // --station's, or none
};

// What a view takes: the loop and the screen.
struct view_system {
  live_loop& loop;
  live_screen& screen;
};

// A view on `system`, with keys from `keys_fd` (or none for -1) and frames
// to `screen_fd`, until q, an ending signal or a failed write to the screen
// (out.error tells). Its first line says that the clock is in doubt for as
// long as the loop's clock_state() says so. Returns as watch_schedule
// does.
int watch_view(const view_system& system, output_sink& out, output_sink& err,
               std::span<const satellite> sats, int keys_fd, int screen_fd,
               const watch_options& options = {});

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_LIVE_LIVE_FRONT_ENDS_HPP
