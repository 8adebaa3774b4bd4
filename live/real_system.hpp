// The real seams beneath the live loop (live.hpp): the loop on one ppoll
// over a signalfd and two timers, the command runner on posix_spawn and
// pidfds, the record output on the output's descriptor, the screen on
// full_screen. The loop holds the signals it takes from its construction
// to its end; the runner and the output are given the mask from before it,
// which a command starts with and a write that may wait lets through.
#ifndef SIDTRACK_LIVE_REAL_SYSTEM_HPP
#define SIDTRACK_LIVE_REAL_SYSTEM_HPP

#include <vector>

#include "live/live.hpp"

namespace sidtrack {

// `ready()` is false when its descriptors cannot be made (errno tells).
class real_live_loop final : public live_loop {
 public:
  explicit real_live_loop(const kernel_mask& taken);
  ~real_live_loop() override;
  real_live_loop(const real_live_loop&) = delete;
  real_live_loop& operator=(const real_live_loop&) = delete;
  bool ready() const { return signal_fd_ >= 0 && tick_ >= 0 && instant_ >= 0; }
  // The signal mask from before the loop, which comes back at its end.
  const kernel_mask& mask_before() const { return before_; }

  timespec now() override;
  bool wait(const live_wait& what, live_turn& turn) override;
  bool act_at_default(int signal) override;
  kernel_clock clock_state() override;

 private:
  kernel_mask before_;
  int signal_fd_ = -1;
  int tick_ = -1;     // the monotonic timer of `after`
  int instant_ = -1;  // the real-time timer of `until`, cancelled when the clock is set
  char keys_[64] = {};
};

class real_command_runner final : public command_runner {
 public:
  // `before`: the mask from before the loop (real_live_loop::mask_before).
  explicit real_command_runner(const kernel_mask& before) : before_(before) {}

  int start_command(const char* command, char* const* environment, int& ended) override;
  int reap_command(int pid, int ended) override;
  void signal_command(int pid, int signal) override;
  void end_command_group(int pid) override;
  void end_lingering_commands() override;

 private:
  kernel_mask before_;
  int waited_ = 0;  // the status of a command waited for at its start
  // The shells of ended commands whose groups still had processes, unreaped.
  std::vector<int> lingering_;
};

class real_record_output final : public record_output {
 public:
  // `before`: the mask from before the loop, let through while a write waits.
  explicit real_record_output(const kernel_mask& before) : before_(before) {}

  bool send(output_sink& out, bool may_wait) override;
  bool sync(int fd) override;

 private:
  kernel_mask before_;
};

class real_screen final : public live_screen {
 public:
  void screen_size(int& columns, int& rows) override;
  bool screen_is_ours() override;
  bool screen_taken() override;
  void take_screen() override;
  void give_screen_back() override;
  bool frame_on_its_way() override;
  bool all_sent() override;
  void queue_frame(std::string_view frame) override;
  bool send_queued() override;
};

}  // namespace sidtrack

#endif  // SIDTRACK_LIVE_REAL_SYSTEM_HPP
