// The live seams of the test's own: a loop whose clock and signals the
// test moves by a script, and beside it a command runner, a record output
// and a screen (each the fake of its own seam alone) that share its clock
// and its log of every effect the front end asks for, so that a live front
// end's reactions can be checked turn by turn without a terminal or a
// clock. The follow and the view run on them as on the real ones.
#ifndef SIDTRACK_TESTS_LIVE_FAKE_HPP
#define SIDTRACK_TESTS_LIVE_FAKE_HPP

#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "command_runner_fake.hpp"
#include "live/live.hpp"
#include "record_output_fake.hpp"
#include "schedule/live/live_front_ends.hpp"
#include "screen_fake.hpp"
#include "scripted_effects.hpp"

namespace sidtrack::testing {

// The loop's fake. The other seams' fakes are its members, the world its
// script's steps move.
class scripted_system final : public scripted_effects, public live_loop {
 public:
  // What comes during one wait: the step changes the system (the clock, the
  // screen, the foreground) and fills the turn with what came.
  using step = std::function<void(scripted_system&, live_turn&)>;

  scripted_runner runner{*this};
  scripted_records records{*this};
  scripted_screen screen{*this};

  // The signals that, at their default, stop (SIGTSTP) or that are ignored;
  // every other ends the process.
  std::vector<int> ignored;
  // Once the script is done, a wait moves the clock to the instant asked
  // for and comes back, if `jump_when_done` and one is asked for; else it
  // fails (errno 0). `refuse`, if set, fails every wait with that errno.
  bool jump_when_done = true;
  int refuse = 0;
  // Called at each wait, before anything comes.
  std::function<void(const live_wait&)> on_wait;
  // The kernel clock's answer.
  kernel_clock kernel{true, true, 1000};

  std::deque<step> script;
  std::vector<live_wait> waits;
  bool ended = false;  // by a signal at its default

  timespec now() override { return clock; }

  bool wait(const live_wait& what, live_turn& turn) override {
    waits.push_back(what);
    if (on_wait) on_wait(what);
    if (refuse != 0) {
      errno = refuse;
      return false;
    }
    if (script.empty()) {
      if (runner.command_running && what.command >= 0) {
        turn.command_ended = true;
        return true;
      }
      if (!jump_when_done || what.until == 0) {
        errno = 0;
        return false;
      }
      clock = {what.until, 0};
      return true;
    }
    const step next = script.front();
    script.pop_front();
    next(*this, turn);
    return true;
  }

  bool act_at_default(int signal) override {
    log.push_back("default " + signal_name(signal));
    for (int s : ignored) {
      if (s == signal) return true;
    }
    if (signal == SIGTSTP) return true;  // stopped, and continued
    ended = true;
    return false;
  }

  kernel_clock clock_state() override { return kernel; }
};

// Steps of a script.
inline scripted_system::step seconds_pass(long seconds) {
  return [seconds](scripted_system& s, live_turn&) { s.clock.tv_sec += seconds; };
}
inline scripted_system::step signal_comes(int signal, long seconds = 0) {
  return [signal, seconds](scripted_system& s, live_turn& t) {
    s.clock.tv_sec += seconds;
    t.signals.add(signal);
  };
}
inline scripted_system::step key_typed(std::string_view keys) {
  return [keys](scripted_system&, live_turn& t) { t.keys = keys; };
}
inline scripted_system::step clock_set_to(time_t second) {
  return [second](scripted_system& s, live_turn& t) {
    s.clock = {second, 500'000'000};
    t.clock_set = true;
  };
}
inline scripted_system::step command_ends(long seconds = 0) {
  return [seconds](scripted_system& s, live_turn& t) {
    s.clock.tv_sec += seconds;
    t.command_ended = true;
  };
}
inline scripted_system::step resized(int columns, int rows) {
  return [columns, rows](scripted_system& s, live_turn& t) {
    s.screen.columns = columns;
    s.screen.rows = rows;
    t.signals.add(SIGWINCH);
  };
}

// A follow on the fakes: the loop, the runner and the output; from the
// span's own start where none is given, of one satellite where one is.
inline int follow_rows(scripted_system& s, output_sink& out, output_sink& err,
                       const schedule_request& request, std::span<const satellite> sats,
                       const follow_start& start) {
  return sidtrack::follow_rows({s, s.runner, s.records}, out, err, request, sats, start);
}
inline int follow_rows(scripted_system& s, output_sink& out, output_sink& err,
                       const schedule_request& request, std::span<const satellite> sats) {
  return follow_rows(s, out, err, request, sats, {true, request.from, true});
}
inline int follow_rows(scripted_system& s, output_sink& out, output_sink& err,
                       const schedule_request& request, const satellite& sat,
                       const follow_start& start) {
  return follow_rows(s, out, err, request, std::span<const satellite>(&sat, 1), start);
}
inline int follow_rows(scripted_system& s, output_sink& out, output_sink& err,
                       const schedule_request& request, const satellite& sat) {
  return follow_rows(s, out, err, request, std::span<const satellite>(&sat, 1));
}

// A view of one satellite on the fakes: the loop and the screen.
inline int watch_view(scripted_system& s, output_sink& out, output_sink& err, const satellite& sat,
                      int keys_fd, int screen_fd, const watch_options& options = {}) {
  return sidtrack::watch_view({s, s.screen}, out, err, std::span<const satellite>(&sat, 1), keys_fd,
                              screen_fd, options);
}

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_LIVE_FAKE_HPP
