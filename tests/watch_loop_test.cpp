// The live view's reactions, turn by turn, on a system of the test's own:
// its keys, a resize, the ending signals, a stop and a continue, the
// foreground, steps of the clock either way and a terminal that takes
// nothing. The same on a real terminal is watch_check.py's.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "live_fake.hpp"
#include "schedule/live_front_ends.hpp"
#include "schedule/watch_view.hpp"
#include "screen_model.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::clock_set_to;
using testing::key_typed;
using testing::resized;
using testing::scripted_system;
using testing::seconds_pass;
using testing::signal_comes;
using log_lines = std::vector<std::string>;

constexpr int KEYS = 0, SCREEN = 1;
constexpr time_t T = 1798529335;  // 2026-12-29T07:28:55Z, half a second in
const satellite TESTSAT1 = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"});

std::string frame(time_t second, int columns = 80, int rows = 24) {
  static watch_frame drawn;
  draw_watch_frame(drawn, TESTSAT1, system_seconds_of(second), columns, rows);
  return std::string(drawn.view());
}

std::string at(time_t second, const char* size = "80x24") {
  return "frame " + std::string(size) + " at " + std::to_string(second);
}

struct view_run {
  scripted_system system;
  int status = -1;
  std::string errors;

  watch_options options;

  explicit view_run(std::vector<scripted_system::step> steps, bool foreground = true) {
    system.clock = {T, 500'000'000};
    system.foreground = foreground;
    system.jump_when_done = false;
    system.script.assign(steps.begin(), steps.end());
  }
  const log_lines& run() {
    output_sink out, err;
    out.fd = SCREEN;
    err.fd = testing::empty_descriptor();
    status = watch_view(system, out, err, TESTSAT1, KEYS, SCREEN, options);
    flush(err);
    errors = testing::descriptor_content(err.fd);
    ::close(err.fd);
    return system.log;
  }
};

TEST(WatchLoop, AFrameEachNewSecondUntilQ) {
  view_run view(
      {seconds_pass(1), seconds_pass(0), key_typed("x"), seconds_pass(2), key_typed("aq")});
  EXPECT_EQ(view.run(), (log_lines{"take", at(T), at(T + 1), at(T + 3), "give back"}));
  EXPECT_EQ(view.status, 0);
  EXPECT_EQ(view.errors, "");
  EXPECT_EQ(view.system.frames, (std::vector<std::string>{frame(T), frame(T + 1), frame(T + 3)}));
  EXPECT_EQ(view.system.screen_bytes,
            std::string(FULL_SCREEN_ENTER) + frame(T) + frame(T + 1) + frame(T + 3));
  // Woken just past the next second of the reading by the monotonic clock,
  // and by the clock's setting through a timer a day ahead; keys read, and
  // the terminal not waited on while all is sent.
  const live_wait& first = view.system.waits.front();
  EXPECT_EQ(first.after, 501'000'000);
  EXPECT_EQ(first.until, T + 86400);
  EXPECT_EQ(first.keys, KEYS);
  EXPECT_EQ(first.room, -1);
}

// A resize is drawn at once at the new size; a SIGWINCH draws the frame
// again even at the same size.
TEST(WatchLoop, AResizeIsDrawnAtOnceAtTheNewSize) {
  view_run view({resized(100, 30), resized(100, 30), resized(40, 10), key_typed("Q")});
  EXPECT_EQ(view.run(), (log_lines{"take", at(T), at(T, "100x30"), at(T, "100x30"), at(T, "40x10"),
                                   "give back"}));
  EXPECT_EQ(view.system.frames.back(), frame(T, 40, 10));
}

// Every signal that ends the view gives the screen back first, then acts at
// its default; one ignored after all leaves the view running.
TEST(WatchLoop, EndingSignalsGiveTheScreenBackFirst) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE, SIGRTMIN + 2}) {
    SCOPED_TRACE(testing::signal_name(signal));
    view_run view({seconds_pass(1), signal_comes(signal)});
    EXPECT_EQ(view.run(), (log_lines{"take", at(T), at(T + 1), "give back",
                                     "default " + testing::signal_name(signal)}));
    EXPECT_TRUE(view.system.ended);
  }
  view_run ignored({signal_comes(SIGUSR2, 1), key_typed("q")});
  ignored.system.ignored = {SIGUSR2};
  EXPECT_EQ(ignored.run(), (log_lines{"take", at(T), "give back", "default USR2", "take", at(T + 1),
                                      "give back"}));
}

// Ctrl-Z: the screen back, stopped; continued in the foreground, taken again
// and drawn whole; continued in the background, left alone until fg.
TEST(WatchLoop, StopAndContinue) {
  view_run fg({signal_comes(SIGTSTP), signal_comes(SIGCONT, 5), key_typed("q")});
  EXPECT_EQ(fg.run(), (log_lines{"take", at(T), "give back", "default TSTP", "take", at(T + 5),
                                 "give back"}));
  EXPECT_EQ(fg.system.waits[1].after, 1);  // a turn at once after the stop
  EXPECT_EQ(fg.system.screen_bytes, std::string(FULL_SCREEN_ENTER) + frame(T) +
                                        std::string(FULL_SCREEN_ENTER) + frame(T + 5));

  view_run bg({signal_comes(SIGTSTP),
               [](scripted_system& s, live_turn& t) {
                 s.foreground = false;
                 t.signals.add(SIGCONT);
               },
               seconds_pass(1),
               [](scripted_system& s, live_turn&) {
                 s.foreground = true;
                 s.clock.tv_sec += 1;
               },
               key_typed("q")});
  EXPECT_EQ(bg.run(), (log_lines{"take", at(T), "give back", "default TSTP", "take", at(T + 2),
                                 "give back"}));
  // In the background no keys are read and the terminal is not waited on.
  EXPECT_EQ(bg.system.waits[2].keys, -1);
  EXPECT_EQ(bg.system.waits[3].keys, -1);
}

TEST(WatchLoop, StartedInTheBackgroundTakesNothingUntilTheForeground) {
  view_run view({seconds_pass(1), [](scripted_system& s, live_turn&) { s.foreground = true; },
                 key_typed("q")},
                false);
  EXPECT_EQ(view.run(), (log_lines{"take", at(T + 1), "give back"}));
}

// A clock set either way is drawn at once, at its new reading; a clock held
// still draws nothing after its first frame.
TEST(WatchLoop, ClockStepsEitherWayAndAClockHeldStill) {
  view_run view({clock_set_to(T - 3600), clock_set_to(T + 365 * 86400), seconds_pass(0),
                 seconds_pass(0), clock_set_to(T + 365 * 86400), key_typed("q")});
  EXPECT_EQ(view.run(), (log_lines{"take", at(T), at(T - 3600), at(T + 365 * 86400),
                                   at(T + 365 * 86400), "give back"}));
  EXPECT_EQ(view.system.waits[1].until, T - 3600 + 86400);
}

// A terminal that takes nothing (Ctrl-S) holds its frame, and the view
// draws no other until it is gone, waiting on the terminal for room; keys
// still end it.
TEST(WatchLoop, AFrameOnItsWayIsSentWholeBeforeTheNext) {
  view_run view({seconds_pass(1), seconds_pass(1),
                 [](scripted_system& s, live_turn&) { s.room = -1; }, seconds_pass(1),
                 key_typed("q")});
  view.system.room = 0;
  EXPECT_EQ(view.run(), (log_lines{"take", at(T), at(T + 3), "give back"}));
  EXPECT_EQ(view.system.waits[0].room, SCREEN);
  EXPECT_EQ(view.system.waits[1].room, SCREEN);
  EXPECT_EQ(view.system.waits[2].room, SCREEN);
  EXPECT_EQ(view.system.waits[3].room, -1);
  EXPECT_EQ(view.system.screen_bytes, std::string(FULL_SCREEN_ENTER) + frame(T) + frame(T + 3));
}

TEST(WatchLoop, KeysGoneLeaveTheViewRunning) {
  view_run view({[](scripted_system&, live_turn& t) { t.keys_gone = true; }, seconds_pass(1),
                 signal_comes(SIGTERM)});
  EXPECT_EQ(view.run(), (log_lines{"take", at(T), at(T + 1), "give back", "default TERM"}));
  EXPECT_EQ(view.system.waits[0].keys, KEYS);
  EXPECT_EQ(view.system.waits[1].keys, -1);
}

TEST(WatchLoop, AWaitThatFailsIsSaid) {
  view_run view({});
  view.system.refuse = ENOMEM;
  view.run();
  EXPECT_EQ(view.status, 1);
  EXPECT_EQ(view.errors, "sidtrack-schedule: cannot follow the clock: Cannot allocate memory\n");
}

// Whatever the screen held before (a longer frame, another program's
// text), a frame leaves on it only itself: each line cleared past its end,
// every line below its last cleared where the frame is shorter than the
// screen (taller than the view lays out, the range's last tables, a clock
// outside the range).
TEST(WatchScreen, AFrameLeavesNothingOfWhatWasThere) {
  const struct {
    int columns, rows;
  } sizes[] = {{80, 24}, {80, 60}, {132, 50}, {40, 10}, {30, 5}, {12, 3}, {1, 1}, {100, 230}};
  constexpr time_t RANGE_END = INT32_MAX + time_t{UNIX_SECONDS_AT_1992};
  for (const auto& size : sizes) {
    for (time_t second : {T, T + 1800, T + 86400 * 200, RANGE_END - 2000, RANGE_END + 1}) {
      SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows) + " at " +
                   std::to_string(second));
      const std::string drawn = frame(second, size.columns, size.rows);
      testing::screen_model blank(size.columns, size.rows);
      testing::screen_model full(size.columns, size.rows, "#");
      ASSERT_TRUE(blank.take(drawn));
      // A taller screen's frame first, then this one over it.
      ASSERT_TRUE(full.take(frame(second + 7, size.columns, size.rows + 40)));
      ASSERT_TRUE(full.take(drawn));
      EXPECT_EQ(full.lines(), blank.lines());
    }
  }
}

// The seconds to the start after `second`'s table.
int64_t to_next_start(time_t second) {
  const track_table table =
      track_table_covering(static_cast<int32_t>(system_seconds_of(second).count));
  return int64_t{table.start} + table.seconds - system_seconds_of(second).count;
}

// Within the lead the countdown is highlighted, and the bell rings once for
// each start: with the first frame inside the lead, not with the next nor
// with a frame drawn again (a resize), then again before the next table.
// --no-bell rings none; the highlight stays.
TEST(WatchLoop, TheBellRingsOnceForEachStartWithinTheLead) {
  const time_t before = T + to_next_start(T) - 61;  // 61 s before a start
  for (const bool bell : {true, false}) {
    SCOPED_TRACE(bell ? "bell" : "--no-bell");
    view_run view({seconds_pass(1), seconds_pass(1), resized(100, 30), seconds_pass(1795),
                   seconds_pass(1), key_typed("q")});
    view.system.clock = {before, 0};
    view.options = {60, bell};
    view.run();
    const std::vector<std::string>& frames = view.system.frames;
    ASSERT_EQ(frames.size(), 6U);
    std::vector<bool> rung, highlighted;
    for (const std::string& f : frames) {
      rung.push_back(f.find('\a') != std::string::npos);
      highlighted.push_back(f.find("\x1b[7m") != std::string::npos);
    }
    // 61 s before, 60, 59, 59 again (resized), 1795 s later 59 before the
    // next, 58.
    EXPECT_EQ(rung, (std::vector<bool>{false, bell, false, false, bell, false}));
    EXPECT_EQ(highlighted, (std::vector<bool>{false, true, true, true, true, true}));
    static watch_frame drawn;
    draw_watch_frame(drawn, TESTSAT1, system_seconds_of(before + 1), 80, 24, {60, bell, false});
    EXPECT_EQ(frames[1], std::string(drawn.view()));
  }
}

// The first line says the clock is in doubt while the kernel says so, and
// no more once it is synchronised again.
TEST(WatchLoop, TheClockInDoubtIsMarkedWhileItIs) {
  const auto kernel = [](bool synchronised, long error) {
    return [synchronised, error](scripted_system& s, live_turn&) {
      s.clock.tv_sec += 1;
      s.kernel = {true, synchronised, error};
    };
  };
  view_run view({kernel(true, 2'000'000), kernel(true, 1000), key_typed("q")});
  view.system.kernel = {true, false, 16'000'000};
  view.run();
  ASSERT_EQ(view.system.frames.size(), 3U);
  std::vector<bool> marked;
  for (const std::string& f : view.system.frames) {
    const std::string first_line = f.substr(0, f.find("\r\n"));
    marked.push_back(first_line.find("  clock in doubt") != std::string::npos);
  }
  EXPECT_EQ(marked, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(view.system.frames[2], frame(T + 2));
}

}  // namespace
}  // namespace sidtrack
