// A command runner of the test's own: no process starts; each command's
// SIDTRACK_ variables are kept, and every call is logged.
#ifndef SIDTRACK_TESTS_COMMAND_RUNNER_FAKE_HPP
#define SIDTRACK_TESTS_COMMAND_RUNNER_FAKE_HPP

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "live/live.hpp"
#include "scripted_effects.hpp"

namespace sidtrack::testing {

class scripted_runner final : public command_runner {
 public:
  explicit scripted_runner(scripted_effects& effects) : effects_(effects) {}

  // The commands started, each as the SIDTRACK_ variables of its
  // environment; one still running ends with `command_status` when the
  // script is done and a wait looks for it, or by a step.
  std::vector<std::vector<std::string>> commands;
  int command_status = 0;
  bool command_running = false;
  int refuse_commands = 0;  // if set, no command starts: that errno

  int start_command(const char* /*command*/, char* const* environment, int& ended) override {
    if (refuse_commands != 0) {
      effects_->log.emplace_back("refused");
      errno = refuse_commands;
      return -1;
    }
    std::vector<std::string> variables;
    for (char* const* e = environment; *e != nullptr; ++e) {
      if (std::strncmp(*e, "SIDTRACK_", 9) == 0) variables.emplace_back(*e);
    }
    commands.push_back(variables);
    effects_->log.push_back("run " + std::to_string(commands.size()) + " at " +
                            std::to_string(effects_->clock.tv_sec));
    command_running = true;
    ended = 100;
    return 1000;
  }
  int reap_command(int /*pid*/, int /*ended*/) override {
    effects_->log.emplace_back("reap");
    command_running = false;
    return command_status;
  }
  void signal_command(int /*pid*/, int signal) override {
    effects_->log.push_back("pass " + signal_name(signal));
  }
  void end_command_group(int /*pid*/) override { effects_->log.emplace_back("end group"); }
  void end_lingering_commands() override { effects_->log.emplace_back("end lingering"); }

 private:
  effects_link effects_;
};

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_COMMAND_RUNNER_FAKE_HPP
