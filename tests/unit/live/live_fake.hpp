// A live system of the test's own: a clock, a screen and signals that the
// test moves, and a log of every effect the front end asks for, so that a
// live front end's reactions can be checked turn by turn without a
// terminal or a clock.
#ifndef SIDTRACK_TESTS_LIVE_FAKE_HPP
#define SIDTRACK_TESTS_LIVE_FAKE_HPP

#include <csignal>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "live/live.hpp"

namespace sidtrack::testing {

// SIGTERM is "TERM"; a real-time signal, which has no such name, its number.
inline std::string signal_name(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? name : std::to_string(signal);
}

class scripted_system final : public live_system {
 public:
  // What comes during one wait: the step changes the system (the clock, the
  // screen, the foreground) and fills the turn with what came.
  using step = std::function<void(scripted_system&, live_turn&)>;

  timespec clock{};
  int columns = 80, rows = 24;
  bool foreground = true;
  // How many bytes the terminal takes at each send, -1 for all.
  long room = -1;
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
  // The commands started, each as the SIDTRACK_ variables of its
  // environment; one still running ends with `command_status` when the
  // script is done and a wait looks for it, or by a step.
  std::vector<std::vector<std::string>> commands;
  int command_status = 0;
  bool command_running = false;
  int refuse_commands = 0;  // if set, no command starts: that errno

  std::deque<step> script;
  std::vector<std::string> log;
  std::vector<live_wait> waits;
  std::string screen_bytes;  // everything the terminal took
  // Each frame queued: its bytes, the screen's size and the second it was
  // drawn at, and how many times the screen had been taken by then.
  struct queued_frame {
    std::string bytes;
    int columns, rows;
    time_t second;
    int takes;
  };
  std::vector<queued_frame> frames;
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
      if (command_running && what.command >= 0) {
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

  // Called with the descriptor just before and just after each send of
  // some bytes, counted from 0: what happens to a file around a write.
  std::function<void(int send, int fd)> before_send, after_send;
  int sends = 0;

  bool send(output_sink& out, bool may_wait) override {
    if (out.size == 0) return flush(out);
    log.push_back(may_wait ? "send, signals through" : "send");
    if (before_send) before_send(sends, out.fd);
    const bool sent = flush(out);
    if (after_send) after_send(sends, out.fd);
    ++sends;
    return sent;
  }
  bool sync(int /*fd*/) override {
    log.emplace_back("sync");
    return true;
  }
  int start_command(const char* /*command*/, char* const* environment, int& ended) override {
    if (refuse_commands != 0) {
      log.emplace_back("refused");
      errno = refuse_commands;
      return -1;
    }
    std::vector<std::string> variables;
    for (char* const* e = environment; *e != nullptr; ++e) {
      if (std::strncmp(*e, "SIDTRACK_", 9) == 0) variables.emplace_back(*e);
    }
    commands.push_back(variables);
    log.push_back("run " + std::to_string(commands.size()) + " at " + std::to_string(clock.tv_sec));
    command_running = true;
    ended = 100;
    return 1000;
  }
  int reap_command(int /*pid*/, int /*ended*/) override {
    log.emplace_back("reap");
    command_running = false;
    return command_status;
  }
  void signal_command(int /*pid*/, int signal) override {
    log.push_back("pass " + signal_name(signal));
  }
  void end_command_group(int /*pid*/) override { log.emplace_back("end group"); }
  void end_lingering_commands() override { log.emplace_back("end lingering"); }
  kernel_clock clock_state() override { return kernel; }

  void screen_size(int& c, int& r) override {
    c = columns;
    r = rows;
  }
  bool screen_is_ours() override { return foreground; }
  bool screen_taken() override { return taken_; }
  void take_screen() override {
    log.emplace_back("take");
    ++takes_;
    taken_ = true;
    queued_ = {};
    modes_ = FULL_SCREEN_ENTER;
  }
  void give_screen_back() override {
    if (!taken_) return;
    log.emplace_back("give back");
    taken_ = false;
    modes_ = {};
    queued_ = {};
  }
  bool frame_on_its_way() override { return !queued_.empty(); }
  bool all_sent() override { return modes_.empty() && queued_.empty(); }
  void queue_frame(std::string_view frame) override {
    log.push_back("frame " + std::to_string(columns) + "x" + std::to_string(rows) + " at " +
                  std::to_string(clock.tv_sec));
    frames.push_back({std::string(frame), columns, rows, clock.tv_sec, takes_});
    queued_ = frame;
  }
  bool send_queued() override {
    long left = room;
    for (std::string_view* bytes : {&modes_, &queued_}) {
      const std::size_t n =
          left < 0 ? bytes->size() : std::min(bytes->size(), static_cast<std::size_t>(left));
      screen_bytes.append(bytes->substr(0, n));
      bytes->remove_prefix(n);
      if (left >= 0) left -= static_cast<long>(n);
    }
    return true;
  }

 private:
  bool taken_ = false;
  int takes_ = 0;
  std::string_view modes_, queued_;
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
    s.columns = columns;
    s.rows = rows;
    t.signals.add(SIGWINCH);
  };
}

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_LIVE_FAKE_HPP
