// --watch: the live view. Each turn of the live loop acts on what came:
// q; Ctrl-L, the screen drawn whole; every signal whose default action ends the process, after the
// screen is given back; Ctrl-Z, the screen given back before the stop and taken again only once the
// view is in the foreground again; a resize or a continue, drawn again. The screen is taken only in
// the foreground (full_screen in terminal.hpp, which also puts it back from a fault), and a frame
// is drawn only when the second it shows or the screen's size changes, or a signal asks for one;
// only its lines that changed are sent, but after the screen was taken, resized or continued, or on
// Ctrl-L, when all of them are. No write waits: a frame the terminal does not take yet stays
// queued, and the next is drawn once it is gone.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>

#include <unistd.h>

#include "live/real_system.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/live/live_front_ends.hpp"
#include "schedule/live/watch_view.hpp"
#include "terminal/watch_update.hpp"

namespace sidtrack {
namespace {

// The view's frames, too large for the stack: the one the screen shows,
// the next, and what goes out between them.
struct watch_buffers {
  watch_frame frames[2];
  fixed_text<sizeof(watch_frame::bytes) + UPDATE_BYTES_A_LINE * WATCH_MOST_ROWS> update;
  std::string_view lines[2][WATCH_MOST_ROWS];  // of each frame
};

class viewer {
 public:
  viewer(const view_system& system, output_sink& out, output_sink& err,
         std::span<const satellite> sats, int keys_fd, int screen_fd, watch_buffers& buffers,
         const watch_options& options)
      : loop_(system.loop),
        screen_(system.screen),
        out_(out),
        err_(err),
        sats_(sats),
        keys_(keys_fd),
        screen_fd_(screen_fd),
        buffers_(buffers),
        options_(options) {}

  bool turn(const live_turn& turn, live_wait& next) {
    if (turn.keys.find_first_of("qQ") != std::string_view::npos) {
      screen_.give_screen_back();
      return false;
    }
    constexpr char CTRL_L = '\f';
    const bool redraw_key = turn.keys.find(CTRL_L) != std::string_view::npos;
    if (turn.keys_gone) keys_ = -1;
    // The signals first: one that ends the view is acted on before
    // anything takes the terminal, also one that came while it was stopped
    // (kill %1 sends SIGTERM, then SIGCONT).
    const kernel_mask& came = turn.signals;
    // Stopped by another hand (SIGSTOP) and continued in the background:
    // the shell has the terminal, still on the view's screen, which goes
    // back (the settings are the shell's, which put its own back).
    if (came.has(SIGCONT) && !screen_.screen_is_ours()) screen_.give_screen_back();
    for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
      if (came.has(signal) && ends_view(signal)) {
        screen_.give_screen_back();
        if (!loop_.act_at_default(signal)) return false;  // ended, unless it was ignored
      }
    }
    if (came.has(SIGTSTP)) {
      screen_.give_screen_back();
      if (!loop_.act_at_default(SIGTSTP)) return false;  // stopped here until SIGCONT
      next.after = 1;  // a turn at once, with the clock read again
      return true;
    }
    // Continued in the foreground, still holding the terminal: the shell
    // may have changed it meanwhile.
    if (came.has(SIGCONT) && screen_.screen_taken()) screen_.take_screen();
    whole_ = whole_ || came.has(SIGWINCH) || came.has(SIGCONT) || redraw_key;
    redraw_ = redraw_ || whole_ || turn.clock_set;

    // The terminal is taken only in the foreground. In the background (bg,
    // kill -CONT, started with &) the view leaves it alone, whether or not
    // TOSTOP would stop its writes, and looks again each second: bash's fg
    // gives a running job the terminal without a SIGCONT. A terminal taken
    // from the view while it holds it (under a shell of its own, which
    // Ctrl-Z stops at once, the shell above takes it back before the view
    // reads its SIGTSTP) goes back as it is found so.
    if (screen_.screen_taken() && !screen_.screen_is_ours()) screen_.give_screen_back();
    if (!screen_.screen_taken() && screen_.screen_is_ours()) {
      screen_.take_screen();
      redraw_ = whole_ = true;
    }
    const timespec& clock = turn.clock;
    if (screen_.screen_taken() && !show(clock.tv_sec)) return false;
    wait_for_next_second(clock, next);
    if (screen_.screen_taken()) {
      next.keys = keys_;
      if (!screen_.all_sent()) next.room = screen_fd_;
    }
    return true;
  }

  static int status() { return 0; }
  int failed() {
    complain(err_, {"cannot follow the clock: ", std::strerror(errno)});
    return 1;
  }

 private:
  // The frame's emphasis at `now`: the bell once for each start that comes
  // within the lead, the clock's state as the kernel gives it now.
  watch_emphasis emphasis(system_seconds now) {
    watch_emphasis e;
    e.lead = options_.lead;
    e.clock_doubtful = clock_is_doubtful(loop_.clock_state());
    e.pointing = options_.pointing;
    if (!in_valid_range(now)) return e;
    const int64_t next_start = table_end(table_at(now));
    if (options_.bell && options_.lead > 0 && next_start - now.count <= options_.lead &&
        next_start != belled_for_) {
      e.bell = true;
      belled_for_ = next_start;
    }
    return e;
  }

  static bool ends_view(int signal) {
    return signal != SIGWINCH && signal != SIGCONT && signal != SIGTSTP;
  }

  // Draws the frame of `second` if anything it shows has changed and none
  // is on its way, and sends what the terminal takes. False on a failed
  // write to the terminal while it is ours (out.error tells).
  bool show(time_t second) {
    int columns = 0, rows = 0;
    screen_.screen_size(columns, rows);
    whole_ = whole_ || columns != shown_columns_ || rows != shown_rows_;
    redraw_ = redraw_ || whole_ || second != shown_;
    // A frame still on its way goes out whole before the next is drawn.
    if (redraw_ && !screen_.frame_on_its_way()) {
      watch_frame& next = buffers_.frames[next_];
      const watch_frame& shown = buffers_.frames[1 - next_];
      draw_watch_frame(next, sats_, system_seconds_of(second), columns, rows,
                       emphasis(system_seconds_of(second)));
      const screen_lines next_lines = next.lines_of(buffers_.lines[next_]);
      const screen_lines shown_lines = shown.lines_of(buffers_.lines[1 - next_]);
      update_screen(buffers_.update, next_lines, whole_ ? nullptr : &shown_lines);
      screen_.queue_frame(buffers_.update.view());
      next_ = 1 - next_;
      whole_ = false;
      shown_ = second;
      shown_columns_ = columns;
      shown_rows_ = rows;
      redraw_ = false;
    }
    if (screen_.send_queued()) return true;
    if (!screen_.screen_is_ours()) {
      screen_.give_screen_back();  // lost on the way (see full_screen in terminal.hpp)
      return true;
    }
    out_.error = errno;
    return false;
  }

  // Wake just after the next second of the reading, by the monotonic
  // clock: a real-time timer at an absolute second is never reached by a
  // clock held still (faketime) and would wake the loop at once for ever.
  // The wait is at most a second and at least WAIT_FLOOR, so that a
  // reading that lags the monotonic clock wakes the loop a few times a
  // second, never in a spin, and a frame is drawn only when the second has
  // changed. A step of the clock is seen at once all the same: a real-time
  // timer armed a day ahead is cancelled, and so readable, whenever the
  // clock is set. Before 1970 the kernel takes no absolute time, and near
  // the end of time_t none a day ahead: then the tick alone sees a step,
  // within a second.
  static void wait_for_next_second(const timespec& clock, live_wait& next) {
    constexpr long SECOND = 1'000'000'000, PAST_THE_SECOND = 1'000'000, WAIT_FLOOR = 20'000'000;
    next.after = std::max(SECOND - clock.tv_nsec + PAST_THE_SECOND, WAIT_FLOOR);
    constexpr time_t DAY = 86400;
    const bool can_arm = clock.tv_sec >= 0 && clock.tv_sec < std::numeric_limits<time_t>::max() / 2;
    next.until = can_arm ? clock.tv_sec + DAY : 0;
  }

  live_loop& loop_;
  live_screen& screen_;
  output_sink& out_;
  output_sink& err_;
  std::span<const satellite> sats_;
  int keys_;
  int screen_fd_;
  watch_buffers& buffers_;
  int next_ = 0;  // the frame drawn next; the other is the one shown
  watch_options options_;
  int64_t belled_for_ = -1;  // the start whose bell has rung
  // The second the last frame shows and its size; a frame is drawn only
  // when one of them changes, or the terminal is taken, or a signal came
  // (SIGWINCH, SIGCONT), or the clock was set, so that a clock that moves
  // draws one frame a second and a clock held still none after the first.
  time_t shown_ = 0;
  int shown_columns_ = 0, shown_rows_ = 0;
  bool redraw_ = true;
  bool whole_ = true;  // the screen may show anything: every line goes out
};

}  // namespace

int watch_view(const view_system& system, output_sink& out, output_sink& err,
               std::span<const satellite> sats, int keys_fd, int screen_fd,
               const watch_options& options) {
  static watch_buffers buffers;
  viewer front(system, out, err, sats, keys_fd, screen_fd, buffers, options);
  return run_live(system.loop, front);
}

int watch_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                   std::span<const satellite> sats) {
  const view_signals signals = sort_view_signals();
  real_live_loop loop(signals.taken);
  if (!loop.ready()) {
    complain(err, {"cannot follow the clock: ", std::strerror(errno)});
    return 1;
  }
  // Said before the view covers the screen, so that it is there after.
  warn_about_clock(err, loop.clock_state());
  flush(err);
  full_screen::hold(out.fd, STDIN_FILENO, signals);
  real_screen screen;
  const int status =
      watch_view({loop, screen}, out, err, sats, full_screen::keys_fd(), full_screen::screen_fd(),
                 {request.lead, request.bell, request.pointing});
  full_screen::release();
  return status;
}

}  // namespace sidtrack
