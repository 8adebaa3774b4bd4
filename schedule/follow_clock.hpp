// The clock that --follow waits on, behind pointers so that a test can run
// the follow on a clock of its own. Internal to the schedule front end.
#ifndef SIDTRACK_SCHEDULE_FOLLOW_CLOCK_HPP
#define SIDTRACK_SCHEDULE_FOLLOW_CLOCK_HPP

#include "schedule/schedule.hpp"

namespace sidtrack {

// Why a wait ended. A wake says "look at the clock", never "the time has
// come": the clock may have been set either way meanwhile.
enum class wake {
  look,         // the instant came, the clock was set, or the wait was cut short
  reader_gone,  // the pipe or socket of the output has no reader left
  failed,       // the clock cannot be waited on (errno tells)
};

struct follow_calls {
  // The real-time clock in system seconds, rounded down.
  system_seconds (*now)();
  // Sleeps until the real-time clock reaches `instant`, or until it is set
  // or the reader of `output_fd` goes away, whichever is first.
  wake (*wait_until)(system_seconds instant, int output_fd);
};

// The real clock unless a test has put another in.
extern follow_calls follow_clock;

// The loop of a follow on `calls`: the heading, then on each wake every row
// that has fallen due, flushed, in writes of whole records (the heading, a
// row) of at most PIPE_BUF bytes; with several satellites, every one's
// records of a table together, each record whole. Returns as follow_schedule does; a reader
// gone is a failed write of EPIPE, as a write would have found it.
int follow_rows(output_sink& out, output_sink& err, const schedule_request& request,
                std::span<const satellite> sats, const follow_calls& calls);
inline int follow_rows(output_sink& out, output_sink& err, const schedule_request& request,
                       const satellite& sat, const follow_calls& calls) {
  return follow_rows(out, err, request, std::span<const satellite>(&sat, 1), calls);
}

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_FOLLOW_CLOCK_HPP
