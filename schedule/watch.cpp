// --watch: the live view, drawn with ECMA-48 sequences and termios. It
// takes the alternate screen, hides the cursor and turns off line wrap,
// reads keys in cbreak mode, and puts every one of those back on each way
// out: q; every signal whose default action ends the process, taken by a
// signalfd and then let act at its default; the faults, which cannot wait
// for the loop, in a handler; and Ctrl-Z, taken again only once the view
// is in the foreground again. One loop waits, with one ppoll, on a timer at
// the next whole second of the real-time clock, on the keys and on the
// signals.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>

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

// Writes all of `bytes` (a terminal may take them in parts); false on error,
// and when the terminal refuses a background write (TOSTOP). Safe in a
// signal handler.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR && in_foreground(fd)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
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
// field but `taken` is set before the handler is installed.
struct terminal_hold {
  int out = -1;
  int in = -1;  // the keys' terminal, or -1 without keys
  termios saved{};
  volatile sig_atomic_t taken = 0;
};
terminal_hold terminal;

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
  write_all(terminal.out, ENTER);
}

// Puts the terminal back, if the view has it. When the shell above has
// just taken it (see refused_in_background), the screen's modes still go
// back, unless TOSTOP refuses the write, and the settings, refused, are the
// shell's, which puts its own back at a stop. Safe in a signal handler.
void give_terminal_back() {
  if (terminal.taken == 0) return;
  write_all(terminal.out, LEAVE);
  if (terminal.in >= 0) ::tcsetattr(terminal.in, TCSADRAIN, &terminal.saved);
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

int watch_schedule(output_sink& out, output_sink& err, const satellite& sat) {
  const view_signals signals = sort_signals();
  kernel_mask before;
  signals.taken.apply(SIG_BLOCK, &before);
  const int signal_fd = signals.taken.signal_fd();
  const int timer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (signal_fd < 0 || timer < 0) {
    complain(err, {"cannot follow the clock: ", std::strerror(errno)});
    before.apply(SIG_SETMASK);
    return 1;
  }
  terminal.out = out.fd;
  terminal.in = ::isatty(STDIN_FILENO) != 0 ? STDIN_FILENO : -1;
  if (terminal.in >= 0 && ::tcgetattr(terminal.in, &terminal.saved) != 0) terminal.in = -1;
  install_handlers(signals);

  static watch_frame frame;
  bool keys = terminal.in >= 0;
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

    // The terminal is taken only in the foreground. In the background (bg,
    // kill -CONT, started with &) the view leaves it alone, whether or not
    // TOSTOP would stop its writes, and looks again each second: bash's fg
    // gives a running job the terminal without a SIGCONT.
    if (terminal.taken != 0 && !terminal_is_ours()) terminal.taken = 0;
    if (terminal.taken == 0 && terminal_is_ours()) take_terminal();

    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    if (terminal.taken != 0) {
      int columns = 0, rows = 0;
      screen_size(out.fd, columns, rows);
      draw_watch_frame(frame, sat, system_seconds_of(clock.tv_sec), columns, rows);
      if (!write_all(out.fd, frame.view())) {
        if (!terminal_is_ours()) {
          terminal.taken = 0;  // lost on the way (see refused_in_background)
        } else {
          out.error = errno;
          break;
        }
      }
    }

    // Wake on the next second: an absolute time, also woken when the clock
    // is set, so that the countdown never lags the clock.
    itimerspec when{};
    const bool last = clock.tv_sec == std::numeric_limits<time_t>::max();
    when.it_value.tv_sec = last ? clock.tv_sec : clock.tv_sec + 1;
    constexpr int ABSOLUTE = TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET;
    if (::timerfd_settime(timer, ABSOLUTE, &when, nullptr) != 0) {
      // A reading the kernel's timers cannot reach (before 1970): a second
      // from now.
      when.it_value = {1, 0};
      ::timerfd_settime(timer, 0, &when, nullptr);
    }
    const bool reading_keys = keys && terminal.taken != 0;
    pollfd fds[3] = {{timer, POLLIN, 0}, {signal_fd, POLLIN, 0}, {terminal.in, POLLIN, 0}};
    if (::ppoll(fds, reading_keys ? 3 : 2, nullptr, nullptr) < 0 && errno != EINTR) break;

    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t timer_read = ::read(timer, &expirations, sizeof expirations);
    if (reading_keys && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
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
  ::close(timer);
  ::close(signal_fd);
  before.apply(SIG_SETMASK);
  return 0;
}

}  // namespace sidtrack
