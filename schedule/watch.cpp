// --watch: the live view, drawn with ECMA-48 sequences and termios. It
// takes the alternate screen, hides the cursor and turns off line wrap,
// reads keys in cbreak mode, and puts every one of those back on each way
// out: q; every signal whose default action ends the process, taken by a
// signalfd and then let act at its default; the faults, which cannot wait
// for the loop, in a handler; and Ctrl-Z, taken again only once the view
// is in the foreground again. One loop waits, with one ppoll, on the next
// whole second of the real-time clock's reading, on the clock being set, on
// the keys, on the signals and, while a frame is still on its way, on the
// terminal taking more. No write waits: the terminal is written through a
// description of its own that never blocks, so that a terminal stopped by
// Ctrl-S, or one that reads nothing, holds a frame back but never the view,
// and an ending signal still ends it at once.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "schedule/diagnostics.hpp"
#include "schedule/watch_view.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view ENTER =
    "\x1b[?1049h\x1b[?25l\x1b[?7l";  // alternate screen, no cursor, no wrap
constexpr std::string_view LEAVE = "\x1b[?7h\x1b[?25h\x1b[?1049l";

// The signal numbers the kernel knows, 1 to LAST_SIGNAL.
constexpr int LAST_SIGNAL = _NSIG - 1;

// The kernel's signal mask, word for word. glibc's sigset_t calls leave out
// 32 and 33, which it keeps for its threads; this program runs one thread
// and uses neither, and their default action ends it, so the view holds
// them with the others through the system calls themselves.
class kernel_mask {
 public:
  void add(int signal) { bits_[word(signal)] |= bit(signal); }
  void remove(int signal) { bits_[word(signal)] &= ~bit(signal); }
  bool has(int signal) const { return (bits_[word(signal)] & bit(signal)) != 0; }
  void add(const kernel_mask& other) {
    for (std::size_t i = 0; i < WORDS; ++i) bits_[i] |= other.bits_[i];
  }
  void remove(const kernel_mask& other) {
    for (std::size_t i = 0; i < WORDS; ++i) bits_[i] &= ~other.bits_[i];
  }
  // SIG_BLOCK, SIG_UNBLOCK or SIG_SETMASK this mask, as sigprocmask does.
  void apply(int how, kernel_mask* before = nullptr) const {
    ::syscall(SYS_rt_sigprocmask, how, bits_, before != nullptr ? before->bits_ : nullptr,
              sizeof bits_);
  }
  // A signalfd for these signals, or -1.
  int signal_fd() const {
    return static_cast<int>(
        ::syscall(SYS_signalfd4, -1, bits_, sizeof bits_, SFD_CLOEXEC | SFD_NONBLOCK));
  }

 private:
  static constexpr std::size_t WORD_BITS = 8 * sizeof(unsigned long);
  static_assert(LAST_SIGNAL % WORD_BITS == 0, "the kernel's mask is whole words");
  static constexpr std::size_t WORDS = LAST_SIGNAL / WORD_BITS;
  static std::size_t word(int signal) { return static_cast<std::size_t>(signal - 1) / WORD_BITS; }
  static unsigned long bit(int signal) {
    return 1UL << (static_cast<std::size_t>(signal - 1) % WORD_BITS);
  }
  unsigned long bits_[WORDS] = {};
};

// The faults: they stop the process in the middle of an instruction, so
// the terminal is put back by a handler, not by the loop.
bool is_fault(int signal) {
  switch (signal) {
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGSYS:
      return true;
    default:
      return false;
  }
}

// Whether a signal at its default action ends the process (or dumps its
// core). On Linux every one does but these: the stops, SIGCONT, and those
// ignored by default. SIGKILL ends it, but no one can take it.
bool ends_by_default(int signal) {
  switch (signal) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

// Whether the terminal of `fd` is ours to change: its foreground process
// group is ours, it has none, or it is not our controlling terminal at all
// (then no job control stands between us and it). Safe in a signal
// handler.
bool in_foreground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group <= 0 || group == ::getpgrp();
}

// Writes as much of `bytes` as the terminal takes now and drops it from
// `bytes`; false on an error other than a terminal that takes no more for
// now, and when the terminal refuses a background write (TOSTOP). On the
// view's own non-blocking description it never waits. Safe in a signal
// handler.
bool write_some(int fd, std::string_view& bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR && in_foreground(fd)) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A description of the terminal on `fd` of the view's own, open for writing
// without waiting; `fd` itself (which may wait) where none can be opened.
// O_NONBLOCK is not set on `fd`: its description is the shell's too, and a
// view killed by SIGKILL would leave it so.
int screen_of(int fd) {
  char path[32] = "/proc/self/fd/";
  std::size_t at = std::strlen(path);
  char digits[12];
  std::size_t count = 0;
  for (unsigned n = static_cast<unsigned>(fd); count == 0 || n != 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  while (count > 0) path[at++] = digits[--count];
  path[at] = '\0';
  const int screen = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (screen >= 0 && ::isatty(screen) != 0) return screen;
  if (screen >= 0) ::close(screen);
  return fd;
}

// SIGTTOU and SIGTTIN, which the kernel sends to a background process
// group that changes, reads or (under TOSTOP) writes its terminal, are
// caught by this handler, which does nothing: the call then fails with
// EINTR instead of stopping the view with its signals held. The view uses
// the terminal only in the foreground, but can lose it on the way: when it
// runs under a shell of its own, Ctrl-Z stops that shell at once, and the
// shell above takes the terminal back before the view has given it back.
void refused_in_background(int /*signal*/) {}

// The terminal as the shell left it, and whether the view has changed it.
// A plain static record, so that the fault handler can read it: every
// field but `taken` and `queued` is set before the handler is installed.
// `queued` holds what is still to be written, in order: the screen's modes
// (ENTER) and the rest of the last frame.
struct terminal_hold {
  int out = -1;  // the view's own description (screen_of)
  int in = -1;   // the keys' terminal, or -1 without keys
  termios saved{};
  volatile sig_atomic_t taken = 0;
  std::string_view queued[2];
};
terminal_hold terminal;

bool nothing_queued() { return terminal.queued[0].empty() && terminal.queued[1].empty(); }

// Sends what is queued, as far as the terminal takes it now.
bool send_queued() {
  for (std::string_view& bytes : terminal.queued) {
    if (!write_some(terminal.out, bytes)) return false;
    if (!bytes.empty()) return true;
  }
  return true;
}

bool terminal_is_ours() {
  return in_foreground(terminal.out) && (terminal.in < 0 || in_foreground(terminal.in));
}

// Only while the terminal is ours; the loop looks again before each frame.
void take_terminal() {
  terminal.taken = 1;  // from here on a fault puts it back
  if (terminal.in >= 0) {
    termios cbreak = terminal.saved;
    cbreak.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    cbreak.c_cc[VMIN] = 1;
    cbreak.c_cc[VTIME] = 0;
    ::tcsetattr(terminal.in, TCSANOW, &cbreak);
  }
  terminal.queued[0] = ENTER;
  terminal.queued[1] = {};
}

// Puts the terminal back, if the view has it, without waiting on it: output
// stopped by Ctrl-S is started again (TCOOFF then TCOON, as Ctrl-Q would),
// the rest of the frame on its way goes out, or, if the terminal takes no
// more, is flushed (TCOFLUSH), and the screen's modes go back as far as the
// terminal takes them now; the settings go back in any case. When the
// shell above has just taken it (see refused_in_background), the screen's
// modes still go back, unless TOSTOP refuses the write, and the settings,
// refused, are the shell's, which puts its own back at a stop. Safe in a
// signal handler.
void give_terminal_back() {
  if (terminal.taken == 0) return;
  ::tcflow(terminal.out, TCOOFF);
  ::tcflow(terminal.out, TCOON);
  if (!terminal.queued[0].empty()) {
    terminal.queued[0] = terminal.queued[1] = {};  // the screen was not taken yet
  } else {
    send_queued();
    if (!nothing_queued()) ::tcflush(terminal.out, TCOFLUSH);
    terminal.queued[1] = {};
  }
  std::string_view leave = LEAVE;
  write_some(terminal.out, leave);
  if (terminal.in >= 0) ::tcsetattr(terminal.in, TCSANOW, &terminal.saved);
  terminal.taken = 0;
}

// The actions that the faults, SIGTTOU and SIGTTIN had before the view: the
// default, or a sanitizer's handler for a fault.
struct sigaction before_view[_NSIG];

// A fault: the terminal back, the action from before the view in place,
// then the fault acts by it. A fault of the processor happens again as its
// instruction runs again, so the action sees the fault itself; one sent by
// a process (kill, abort) or by a trap that does not repeat is sent again.
void restore_then_fault(int signal, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  give_terminal_back();
  ::sigaction(signal, &before_view[signal], nullptr);
  const bool repeats = info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS ||
                                             signal == SIGILL || signal == SIGFPE);
  if (!repeats) (void)::kill(::getpid(), signal);  // held until the handler returns
  errno = saved_errno;
}

// The signals of the view, sorted once at its start. Those ignored then
// stay ignored (nohup, a background job of a shell without job control).
struct view_signals {
  kernel_mask taken;        // read from the signalfd: `ending` and the view's own
  kernel_mask ending;       // put the terminal back, then act at their default
  kernel_mask faults;       // restore_then_fault
  kernel_mask job_control;  // refused_in_background: SIGTTOU, SIGTTIN
};

view_signals sort_signals() {
  view_signals s;
  for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    // glibc answers nothing for 32 and 33 (`now` stays at the default); if
    // one was ignored all the same, acting at its default below does
    // nothing, and the view takes the terminal again.
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    if (now.sa_handler == SIG_IGN) continue;
    if (is_fault(signal)) {
      s.faults.add(signal);
    } else if (ends_by_default(signal)) {
      s.ending.add(signal);
      s.taken.add(signal);
    } else if (signal == SIGWINCH || signal == SIGCONT || signal == SIGTSTP) {
      s.taken.add(signal);
    } else if (signal == SIGTTOU || signal == SIGTTIN) {
      s.job_control.add(signal);
    }
  }
  return s;
}

void install_handlers(const view_signals& s) {
  struct sigaction fault {};
  fault.sa_sigaction = restore_then_fault;
  fault.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&fault.sa_mask);
  struct sigaction refused {};
  refused.sa_handler = refused_in_background;
  refused.sa_flags = 0;  // no SA_RESTART: the call fails with EINTR
  sigemptyset(&refused.sa_mask);
  for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
    if (s.faults.has(signal)) ::sigaction(signal, &fault, &before_view[signal]);
    if (s.job_control.has(signal)) ::sigaction(signal, &refused, &before_view[signal]);
  }
}

void remove_handlers(const view_signals& s) {
  for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
    if (s.faults.has(signal) || s.job_control.has(signal)) {
      ::sigaction(signal, &before_view[signal], nullptr);
    }
  }
}

// Lets `signal`, held for the signalfd, act at its default action: for an
// ending signal the process ends here, for SIGTSTP it stops and returns
// once continued. Returns if it was ignored after all.
void act_as_default(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);  // refused for 32 and 33, at their default already
  kernel_mask one;
  one.add(signal);
  (void)::kill(::getpid(), signal);
  one.apply(SIG_UNBLOCK);  // delivered here
  one.apply(SIG_BLOCK);
}

void screen_size(int fd, int& columns, int& rows) {
  winsize size{};
  columns = 80;
  rows = 24;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
}

// The clock's reading in system seconds, for any reading: one so far from
// 1992 that the conversion would overflow is moved nearer, as far beyond
// the years the view writes out either way.
system_seconds system_seconds_of(time_t clock) {
  constexpr time_t FAR = std::numeric_limits<time_t>::max() / 2;
  return to_system_seconds(unix_seconds{clock < -FAR ? -FAR : clock > FAR ? FAR : clock});
}

}  // namespace

int watch_schedule(output_sink& out, output_sink& err, std::span<const satellite> sats) {
  const view_signals signals = sort_signals();
  kernel_mask before;
  signals.taken.apply(SIG_BLOCK, &before);
  const int signal_fd = signals.taken.signal_fd();
  const int tick = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  const int clock_set = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (signal_fd < 0 || tick < 0 || clock_set < 0) {
    complain(err, {"cannot follow the clock: ", std::strerror(errno)});
    for (int fd : {signal_fd, tick, clock_set}) {
      if (fd >= 0) ::close(fd);
    }
    before.apply(SIG_SETMASK);
    return 1;
  }
  terminal.out = screen_of(out.fd);
  terminal.in = ::isatty(STDIN_FILENO) != 0 ? STDIN_FILENO : -1;
  if (terminal.in >= 0 && ::tcgetattr(terminal.in, &terminal.saved) != 0) terminal.in = -1;
  install_handlers(signals);

  static watch_frame frame;
  bool keys = terminal.in >= 0;
  // The second the last frame shows and its size; a frame is drawn only
  // when one of them changes, or the terminal is taken, or a signal came
  // (SIGWINCH, SIGCONT), so that a clock that moves draws one frame a
  // second and a clock held still none after the first.
  time_t shown = 0;
  int shown_columns = 0, shown_rows = 0;
  bool redraw = true;
  for (bool running = true; running;) {
    // The signals first: one that ends the view is acted on before
    // anything takes the terminal, also one that came while it was stopped
    // (kill %1 sends SIGTERM, then SIGCONT).
    kernel_mask came;
    signalfd_siginfo infos[16];
    for (ssize_t n; (n = ::read(signal_fd, infos, sizeof infos)) > 0;) {
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof infos[0]); ++i) {
        came.add(static_cast<int>(infos[i].ssi_signo));
      }
    }
    // Stopped by another hand (SIGSTOP) and continued in the background:
    // the shell has the terminal, and its state is the shell's now.
    if (came.has(SIGCONT) && !terminal_is_ours()) terminal.taken = 0;
    for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
      if (came.has(signal) && signals.ending.has(signal)) {
        give_terminal_back();
        act_as_default(signal);  // ends the process, unless it was ignored
      }
    }
    if (came.has(SIGTSTP)) {
      give_terminal_back();
      act_as_default(SIGTSTP);  // stopped here until SIGCONT
      continue;
    }
    // Continued in the foreground, still holding the terminal: the shell
    // may have changed it meanwhile.
    if (came.has(SIGCONT) && terminal.taken != 0) take_terminal();
    for (int signal : {SIGWINCH, SIGCONT}) redraw = redraw || came.has(signal);

    // The terminal is taken only in the foreground. In the background (bg,
    // kill -CONT, started with &) the view leaves it alone, whether or not
    // TOSTOP would stop its writes, and looks again each second: bash's fg
    // gives a running job the terminal without a SIGCONT.
    if (terminal.taken != 0 && !terminal_is_ours()) terminal.taken = 0;
    if (terminal.taken == 0 && terminal_is_ours()) {
      take_terminal();
      redraw = true;
    }

    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    if (terminal.taken != 0) {
      int columns = 0, rows = 0;
      screen_size(terminal.out, columns, rows);
      redraw = redraw || clock.tv_sec != shown || columns != shown_columns || rows != shown_rows;
      // A frame still on its way goes out whole before the next is drawn.
      if (redraw && terminal.queued[1].empty()) {
        draw_watch_frame(frame, sats, system_seconds_of(clock.tv_sec), columns, rows);
        terminal.queued[1] = frame.view();
        shown = clock.tv_sec;
        shown_columns = columns;
        shown_rows = rows;
        redraw = false;
      }
      if (!send_queued()) {
        if (!terminal_is_ours()) {
          terminal.taken = 0;  // lost on the way (see refused_in_background)
        } else {
          out.error = errno;
          break;
        }
      }
    }

    // Wake just after the next second of the reading, by the monotonic
    // clock: a real-time timer at an absolute second is never reached by a
    // clock held still (faketime) and would wake the loop at once for
    // ever. The wait is at most a second and at least WAIT_FLOOR, so that a
    // reading that lags the monotonic clock wakes the loop a few times a
    // second, never in a spin, and a frame is drawn only when the second
    // has changed. A step of the clock is seen at once all the same: a
    // real-time timer armed a day ahead is cancelled, and so readable,
    // whenever the clock is set.
    constexpr long SECOND = 1'000'000'000, PAST_THE_SECOND = 1'000'000, WAIT_FLOOR = 20'000'000;
    itimerspec wait{};
    wait.it_value.tv_nsec = std::max(SECOND - clock.tv_nsec + PAST_THE_SECOND, WAIT_FLOOR);
    if (wait.it_value.tv_nsec >= SECOND) wait.it_value = {1, wait.it_value.tv_nsec - SECOND};
    ::timerfd_settime(tick, 0, &wait, nullptr);
    itimerspec far{};
    constexpr time_t DAY = 86400;
    // Before 1970 the kernel takes no absolute time, and near the end of
    // time_t none a day ahead: then the tick alone sees a step, within a
    // second.
    const bool can_arm = clock.tv_sec >= 0 && clock.tv_sec < std::numeric_limits<time_t>::max() / 2;
    far.it_value.tv_sec = can_arm ? clock.tv_sec + DAY : 0;
    const bool stepping =
        can_arm && ::timerfd_settime(clock_set, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far,
                                     nullptr) == 0;

    const bool reading_keys = keys && terminal.taken != 0;
    const bool sending = terminal.taken != 0 && !nothing_queued();
    pollfd fds[5] = {{tick, POLLIN, 0},
                     {signal_fd, POLLIN, 0},
                     {stepping ? clock_set : -1, POLLIN, 0},
                     {sending ? terminal.out : -1, POLLOUT, 0},
                     {terminal.in, POLLIN, 0}};
    if (::ppoll(fds, reading_keys ? 5 : 4, nullptr, nullptr) < 0 && errno != EINTR) break;

    uint64_t expirations = 0;
    for (int timer : {tick, clock_set}) {
      // The expiry count or ECANCELED (the clock was set): both say look.
      [[maybe_unused]] const ssize_t n = ::read(timer, &expirations, sizeof expirations);
    }
    if ((fds[2].revents & POLLIN) != 0) redraw = true;
    if (reading_keys && (fds[4].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char typed[64];
      const ssize_t n = ::read(terminal.in, typed, sizeof typed);
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) keys = false;
      for (ssize_t i = 0; i < n; ++i) {
        if (typed[i] == 'q' || typed[i] == 'Q') running = false;
      }
    }
  }
  give_terminal_back();
  remove_handlers(signals);
  if (terminal.out != out.fd) ::close(terminal.out);
  terminal.out = -1;
  ::close(clock_set);
  ::close(tick);
  ::close(signal_fd);
  before.apply(SIG_SETMASK);
  return 0;
}

}  // namespace sidtrack
