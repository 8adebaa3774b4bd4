// The loop of a live front end (--follow, --watch, and any to come), as an
// event loop owns its sources: each turn reads the clock once and hands the
// front end that reading with everything that came since the turn before
// (signals, keys, a setting of the clock, a reader gone); the front end
// acts on it and says what to wait for next. All that the loop waits on and
// every effect outside the process go through small seams by role (the
// loop, the command runner, the record output, the screen), each passed
// to the front end that uses it: the real ones in live/real_system.hpp, on
// signalfd, timerfd and ppoll; a test's own carry a clock, a terminal and
// signals of their own, so that a front end's every reaction can be tried
// without a terminal or a clock.
#ifndef SIDTRACK_LIVE_LIVE_HPP
#define SIDTRACK_LIVE_LIVE_HPP

#include <ctime>
#include <string_view>

#include "terminal/terminal.hpp"
#include "text/text.hpp"

namespace sidtrack {

// What the kernel says of its clock (ntp_adjtime): whether it is kept in
// step with a time source, and how far off it may be.
struct kernel_clock {
  bool known = false;         // the call answered
  bool synchronised = false;  // STA_UNSYNC clear and no TIME_ERROR
  long max_error_us = 0;      // its estimate of the greatest error
};
// The kernel's answer, asked with no change (modes 0).
kernel_clock read_kernel_clock();
// Whether a clock's readings deserve a word: not synchronised, or off by
// more than a second at most. A call that did not answer says nothing.
bool clock_is_doubtful(const kernel_clock& clock);

// What a turn brings.
struct live_turn {
  timespec clock{};            // the real-time clock's reading, once per turn
  kernel_mask signals;         // the taken signals that came
  bool clock_set = false;      // the real-time clock was set, either way
  std::string_view keys;       // bytes typed (valid until the next wait)
  bool keys_gone = false;      // the keys' descriptor reads nothing more
  bool reader_gone = false;    // the output's pipe or socket has no reader left
  bool command_ended = false;  // the command waited on has ended
  bool after_passed = false;   // the monotonic time of the wait has passed
  bool readable = false;       // the descriptor `readable` has input waiting
};

// What a front end waits for until its next turn. A taken signal and a
// setting of the clock (while `until` is armed) always end a wait.
struct live_wait {
  // An instant of the real-time clock, in Unix seconds, or 0 for none.
  // Before 1970 the kernel takes no absolute time: then none.
  time_t until = 0;
  // A time on the monotonic clock, in nanoseconds (at most 5 s), or 0.
  long after = 0;
  int keys = -1;      // a descriptor whose input to read
  int room = -1;      // a descriptor to wait on until it takes more
  int reader = -1;    // a pipe or socket whose reader's going away to see
  int command = -1;   // a command's descriptor (start_command) to see it end
  int readable = -1;  // a descriptor to see readable, read by the front end
};

// The loop's own seam: the clock, the wait, a signal at its default and
// the kernel clock's state. Every live front end takes it.
class live_loop {
 public:
  virtual ~live_loop() = default;
  // The real-time clock.
  virtual timespec now() = 0;
  // Waits as asked and fills all of `turn` but its clock; a turn with
  // nothing in it is a wait cut short. False when the wait cannot be made
  // (errno tells).
  virtual bool wait(const live_wait& what, live_turn& turn) = 0;
  // act_at_default (terminal.hpp); false where a test's loop stands in
  // for a process ended by the signal.
  virtual bool act_at_default(int signal) = 0;
  // The kernel clock's state (ntp_adjtime, read only).
  virtual kernel_clock clock_state() = 0;
};

// The commands of a follow, one at a time (ninja's command runner, apart
// from the loop that waits on them).
class command_runner {
 public:
  virtual ~command_runner() = default;
  // `/bin/sh -c command` with `environment`, its standard input /dev/null,
  // its standard output the process's standard error, its signal mask the
  // one from before the loop, in a process group of its own whose id is its
  // process id. Returns its process id and, in `ended`, a descriptor that
  // reads once it has ended (or -1 where it has ended already: then reap it
  // at once); or -1 (errno tells).
  virtual int start_command(const char* command, char* const* environment, int& ended) = 0;
  // The status of an ended command, as waitpid gives it; `ended` closed.
  // A shell that left processes in its group is kept unreaped until they
  // have ended, so that the group's id stays its own.
  virtual int reap_command(int pid, int ended) = 0;
  // A signal to the command's whole process group: its shell and every
  // process it started that stayed in it.
  virtual void signal_command(int pid, int signal) = 0;
  // SIGKILL to what is left of the group of a command whose shell has
  // ended and is not reaped yet: until it is, its process id, and so the
  // group's, cannot be another's.
  virtual void end_command_group(int pid) = 0;
  // SIGKILL to the groups of the commands that ended leaving processes in
  // them, whose shells are then reaped: as a follow ends by a signal.
  virtual void end_lingering_commands() = 0;
};

// The records of a follow on their way out.
class record_output {
 public:
  virtual ~record_output() = default;
  // `out`'s records written, with the ending signals let through during
  // the write when it may wait on a reader.
  virtual bool send(output_sink& out, bool may_wait) = 0;
  // A file's data synced to its disk (fdatasync); false with errno.
  virtual bool sync(int fd) = 0;
};

// The full screen of a view (full_screen in terminal.hpp), and its size.
class live_screen {
 public:
  virtual ~live_screen() = default;
  virtual void screen_size(int& columns, int& rows) = 0;
  virtual bool screen_is_ours() = 0;
  virtual bool screen_taken() = 0;
  virtual void take_screen() = 0;
  virtual void give_screen_back() = 0;
  virtual bool frame_on_its_way() = 0;
  virtual bool all_sent() = 0;
  virtual void queue_frame(std::string_view frame) = 0;
  virtual bool send_queued() = 0;
};

// The loop: on each turn the clock read once, then `front.turn(turn, next)`
// with what came, until it returns false; then the wait it asked for. A
// wait that fails ends the loop with the front end's `failed()`.
template <typename Front>
int run_live(live_loop& loop, Front& front) {
  live_turn turn;
  for (;;) {
    turn.clock = loop.now();
    live_wait next;
    if (!front.turn(turn, next)) return front.status();
    turn = {};
    if (!loop.wait(next, turn)) return front.failed();
  }
}

}  // namespace sidtrack

#endif  // SIDTRACK_LIVE_LIVE_HPP
