// A screen of the test's own: a size and a foreground the test moves, a
// terminal that takes `room` bytes at each send, and every frame queued
// kept with the size and second it was drawn at.
#ifndef SIDTRACK_TESTS_SCREEN_FAKE_HPP
#define SIDTRACK_TESTS_SCREEN_FAKE_HPP

#include <algorithm>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "live/live.hpp"
#include "scripted_effects.hpp"

namespace sidtrack::testing {

class scripted_screen final : public live_screen {
 public:
  explicit scripted_screen(scripted_effects& effects) : effects_(effects) {}

  int columns = 80, rows = 24;
  bool foreground = true;
  // How many bytes the terminal takes at each send, -1 for all.
  long room = -1;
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

  void screen_size(int& c, int& r) override {
    c = columns;
    r = rows;
  }
  bool screen_is_ours() override { return foreground; }
  bool screen_taken() override { return taken_; }
  void take_screen() override {
    effects_->log.emplace_back("take");
    ++takes_;
    taken_ = true;
    queued_ = {};
    modes_ = FULL_SCREEN_ENTER;
  }
  void give_screen_back() override {
    if (!taken_) return;
    effects_->log.emplace_back("give back");
    taken_ = false;
    modes_ = {};
    queued_ = {};
  }
  bool frame_on_its_way() override { return !queued_.empty(); }
  bool all_sent() override { return modes_.empty() && queued_.empty(); }
  void queue_frame(std::string_view frame) override {
    const time_t second = effects_->clock.tv_sec;
    effects_->log.push_back("frame " + std::to_string(columns) + "x" + std::to_string(rows) +
                            " at " + std::to_string(second));
    frames.push_back({std::string(frame), columns, rows, second, takes_});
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
  effects_link effects_;
  bool taken_ = false;
  int takes_ = 0;
  std::string_view modes_, queued_;
};

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_SCREEN_FAKE_HPP
