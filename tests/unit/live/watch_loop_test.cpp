// The live view's reactions, turn by turn, on a system of the test's own:
// its keys, a resize, the ending signals, a stop and a continue, the
// foreground, steps of the clock either way and a terminal that takes
// nothing. The same on a real terminal is watch_check.py's.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "live_fake.hpp"
#include "one_satellite_frame.hpp"
#include "schedule/live/watch_view.hpp"
#include "screen_model.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::draw_watch_frame;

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

std::string frame(time_t second, int columns = 80, int rows = 24,
                  const watch_emphasis& emphasis = {}) {
  static watch_frame drawn;
  draw_watch_frame(drawn, TESTSAT1, system_seconds_of(second), columns, rows, emphasis);
  return std::string(drawn.view());
}

std::string at(time_t second, const char* size = "80x24") {
  return "frame " + std::string(size) + " at " + std::to_string(second);
}

// The lines a frame's text shows on a screen of `columns` x `rows`: the
// frame's lines without their sequences, each padded to the width, and
// blank lines below.
std::vector<std::string> text_lines(std::string_view frame, int columns, int rows) {
  std::string text;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    if (frame[i] == '\x1b') {
      i = frame.find_first_of("HKJm", i);
    } else if (frame[i] != '\r') {
      text += frame[i];
    }
  }
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (int row = 0; row < rows; ++row) {
    std::string line;
    int width = 0;
    if (begin <= text.size()) {
      const std::size_t end = std::min(text.find('\n', begin), text.size());
      line = text.substr(begin, end - begin);
      begin = end + 1;
      for (char c : line) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    lines.push_back(line +
                    std::string(static_cast<std::size_t>(std::max(0, columns - width)), ' '));
  }
  return lines;
}

// Each frame the view sent, read through a terminal of the frame's size
// that showed anything ('#') when the screen was taken or resized, leaves
// the screen exactly as the whole frame of its second draws it (with the
// stress of `emphasis`, but its bell).
void expect_screens(const scripted_system& system, const watch_emphasis& emphasis = {}) {
  std::unique_ptr<testing::screen_model> screen;
  int takes = 0;
  for (const testing::scripted_screen::queued_frame& f : system.screen.frames) {
    SCOPED_TRACE(at(f.second, (std::to_string(f.columns) + "x" + std::to_string(f.rows)).c_str()));
    if (screen == nullptr || f.takes != takes || f.columns != screen->columns() ||
        f.rows != screen->rows()) {
      screen = std::make_unique<testing::screen_model>(f.columns, f.rows, "#");
      takes = f.takes;
    }
    ASSERT_TRUE(screen->take(f.bytes));
    EXPECT_EQ(screen->lines(),
              text_lines(frame(f.second, f.columns, f.rows, emphasis), f.columns, f.rows));
  }
}

struct view_run {
  scripted_system system;
  int status = -1;
  std::string errors;

  watch_options options;

  explicit view_run(std::vector<scripted_system::step> steps, bool foreground = true) {
    system.clock = {T, 500'000'000};
    system.screen.foreground = foreground;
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
  expect_screens(view.system);
  EXPECT_EQ(view.system.screen.screen_bytes.substr(0, FULL_SCREEN_ENTER.size()), FULL_SCREEN_ENTER);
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
  expect_screens(view.system);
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
  expect_screens(fg.system);
  // Taken again, the screen's modes go first and the frame is drawn whole.
  EXPECT_EQ(fg.system.screen.frames[1].takes, 2);
  EXPECT_EQ(fg.system.screen.frames[1].bytes.size(), fg.system.screen.frames[0].bytes.size());

  view_run bg({signal_comes(SIGTSTP),
               [](scripted_system& s, live_turn& t) {
                 s.screen.foreground = false;
                 t.signals.add(SIGCONT);
               },
               seconds_pass(1),
               [](scripted_system& s, live_turn&) {
                 s.screen.foreground = true;
                 s.clock.tv_sec += 1;
               },
               key_typed("q")});
  EXPECT_EQ(bg.run(), (log_lines{"take", at(T), "give back", "default TSTP", "take", at(T + 2),
                                 "give back"}));
  // In the background no keys are read and the terminal is not waited on.
  EXPECT_EQ(bg.system.waits[2].keys, -1);
  EXPECT_EQ(bg.system.waits[3].keys, -1);
}

// The terminal taken from the view while it holds it: under a shell of its
// own, Ctrl-Z stops that shell at once and the shell above takes the
// terminal back, which the view can find before it reads its SIGTSTP; and
// stopped by another hand (SIGSTOP), then continued in the background. The
// screen goes back either way, or the shell is left on the view's screen.
TEST(WatchLoop, ATerminalTakenFromTheViewIsGivenBack) {
  view_run wrapped({[](scripted_system& s, live_turn&) {
                      s.screen.foreground = false;
                      s.clock.tv_sec += 1;
                    },
                    signal_comes(SIGTSTP), signal_comes(SIGTERM)});
  EXPECT_EQ(wrapped.run(), (log_lines{"take", at(T), "give back", "default TSTP", "default TERM"}));

  view_run stopped({[](scripted_system& s, live_turn& t) {
                      s.screen.foreground = false;
                      t.signals.add(SIGCONT);
                    },
                    signal_comes(SIGTERM)});
  EXPECT_EQ(stopped.run(), (log_lines{"take", at(T), "give back", "default TERM"}));
}

TEST(WatchLoop, StartedInTheBackgroundTakesNothingUntilTheForeground) {
  view_run view(
      {seconds_pass(1), [](scripted_system& s, live_turn&) { s.screen.foreground = true; },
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
                 [](scripted_system& s, live_turn&) { s.screen.room = -1; }, seconds_pass(1),
                 key_typed("q")});
  view.system.screen.room = 0;
  EXPECT_EQ(view.run(), (log_lines{"take", at(T), at(T + 3), "give back"}));
  EXPECT_EQ(view.system.waits[0].room, SCREEN);
  EXPECT_EQ(view.system.waits[1].room, SCREEN);
  EXPECT_EQ(view.system.waits[2].room, SCREEN);
  EXPECT_EQ(view.system.waits[3].room, -1);
  expect_screens(view.system);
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

// In a steady run only the lines that changed go out; after a resize, a
// continue and Ctrl-L every line does. No line feed goes out at all, so
// that the terminal's output processing adds no CR.
TEST(WatchLoop, OnlyWhatChangedGoesOut) {
  std::vector<scripted_system::step> steps;
  for (int i = 0; i < 60; ++i) steps.push_back(seconds_pass(1));
  steps.push_back(resized(100, 30));
  steps.push_back(seconds_pass(1));
  steps.push_back(signal_comes(SIGCONT));
  steps.push_back(seconds_pass(1));
  steps.push_back(key_typed("\f"));
  steps.push_back(key_typed("q"));
  view_run view(steps);
  view.run();
  expect_screens(view.system);
  const auto& frames = view.system.screen.frames;
  ASSERT_EQ(frames.size(), 66U);
  std::size_t steady = 0;
  for (std::size_t i = 1; i <= 60; ++i) steady += frames[i].bytes.size();
  EXPECT_LT(steady / 60, 300U);
  const std::size_t whole = frames[0].bytes.size();
  EXPECT_GT(whole, 1000U);
  for (std::size_t i : {61, 63, 65}) EXPECT_GE(frames[i].bytes.size(), 1400U) << i;  // 100x30
  for (std::size_t i : {62, 64}) EXPECT_LT(frames[i].bytes.size(), 300U) << i;
  EXPECT_EQ(view.system.screen.screen_bytes.find('\n'), std::string::npos);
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
      EXPECT_EQ(blank.lines(), text_lines(drawn, size.columns, size.rows));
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
    const std::vector<testing::scripted_screen::queued_frame>& frames = view.system.screen.frames;
    ASSERT_EQ(frames.size(), 6U);
    std::vector<bool> rung, highlighted;
    testing::screen_model screen(80, 24);
    for (const testing::scripted_screen::queued_frame& f : frames) {
      if (f.columns != screen.columns()) screen = testing::screen_model(f.columns, f.rows);
      const int bells = screen.bells();
      ASSERT_TRUE(screen.take(f.bytes));
      rung.push_back(screen.bells() > bells);
      // The countdown of the first line and of its own, reversed.
      highlighted.push_back(screen.reversed(0).find("^^^^^") != std::string::npos &&
                            screen.reversed(7).find("^^^^^") != std::string::npos);
    }
    // 61 s before, 60, 59, 59 again (resized), 1795 s later 59 before the
    // next, 58.
    EXPECT_EQ(rung, (std::vector<bool>{false, bell, false, false, bell, false}));
    EXPECT_EQ(highlighted, (std::vector<bool>{false, true, true, true, true, true}));
    expect_screens(view.system, {60, false, false});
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
  ASSERT_EQ(view.system.screen.frames.size(), 3U);
  std::vector<bool> marked;
  testing::screen_model screen(80, 24, "#");
  for (const testing::scripted_screen::queued_frame& f : view.system.screen.frames) {
    ASSERT_TRUE(screen.take(f.bytes));
    marked.push_back(screen.line(0).find("  clock in doubt") != std::string::npos);
  }
  EXPECT_EQ(marked, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(screen.lines(), text_lines(frame(T + 2), 80, 24));
}

}  // namespace
}  // namespace sidtrack
