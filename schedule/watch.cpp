// --watch: the live view, drawn with ECMA-48 sequences and termios. It
// takes the alternate screen, hides the cursor and turns off line wrap,
// reads keys in cbreak mode, and puts every one of those back on each way
// out: q, the signals that end it, and Ctrl-Z (back on at SIGCONT). One
// loop waits, with one ppoll, on a timer at the next whole second of the
// real-time clock, on the keys and on the signals, taken by a signalfd.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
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

// Writes all of `bytes` (a terminal may take them in parts); false on error.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The terminal as the shell left it, and the view's changes to it.
class terminal_state {
 public:
  terminal_state(int out_fd, int in_fd) : out_(out_fd), in_(in_fd) {
    keys_ = in_ >= 0 && ::tcgetattr(in_, &saved_) == 0;
  }
  void take() {
    if (keys_) {
      termios cbreak = saved_;
      cbreak.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      cbreak.c_cc[VMIN] = 1;
      cbreak.c_cc[VTIME] = 0;
      ::tcsetattr(in_, TCSANOW, &cbreak);
    }
    write_all(out_, ENTER);
    taken_ = true;
  }
  void give_back() {
    if (!taken_) return;
    write_all(out_, LEAVE);
    if (keys_) ::tcsetattr(in_, TCSADRAIN, &saved_);
    taken_ = false;
  }
  bool keys() const { return keys_; }

 private:
  int out_;
  int in_;
  termios saved_{};
  bool keys_ = false;
  bool taken_ = false;
};

void screen_size(int fd, int& columns, int& rows) {
  winsize size{};
  columns = 80;
  rows = 24;
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
}

// Ends the process by `signal` at its default action, as if the view had
// never caught it (for SIGTSTP: stops it, and returns once continued).
void act_as_default(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  struct sigaction before {};
  ::sigaction(signal, &action, &before);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  (void)::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &one, nullptr);  // delivered here
  ::sigprocmask(SIG_BLOCK, &one, nullptr);
  ::sigaction(signal, &before, nullptr);
}

// The clock's reading in system seconds, for any reading: one so far from
// 1992 that the conversion would overflow is moved nearer, as far beyond
// the years the view writes out either way.
system_seconds system_seconds_of(time_t clock) {
  constexpr time_t FAR = std::numeric_limits<time_t>::max() / 2;
  return to_system_seconds(unix_seconds{clock < -FAR ? -FAR : clock > FAR ? FAR : clock});
}

}  // namespace

int watch_schedule(output_sink& out, output_sink& err, const crossing_data& crossing) {
  // The signals the view answers; one that was ignored when it started
  // stays ignored (nohup, a background job).
  sigset_t caught;
  sigemptyset(&caught);
  for (int s : {SIGWINCH, SIGCONT, SIGINT, SIGTERM, SIGHUP, SIGTSTP}) {
    struct sigaction now {};
    ::sigaction(s, nullptr, &now);
    if (now.sa_handler != SIG_IGN) sigaddset(&caught, s);
  }
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &caught, &before);
  const int signals = ::signalfd(-1, &caught, SFD_CLOEXEC | SFD_NONBLOCK);
  const int timer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (signals < 0 || timer < 0) {
    complain(err, {"cannot follow the clock: ", std::strerror(errno)});
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return 1;
  }
  const int keys_fd = ::isatty(STDIN_FILENO) != 0 ? STDIN_FILENO : -1;
  terminal_state terminal(out.fd, keys_fd);
  terminal.take();

  static watch_frame frame;
  bool keys = terminal.keys();
  for (bool running = true; running;) {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    int columns = 0, rows = 0;
    screen_size(out.fd, columns, rows);
    draw_watch_frame(frame, crossing, system_seconds_of(clock.tv_sec), columns, rows);
    if (!write_all(out.fd, frame.view())) {
      out.error = errno;
      break;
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
    pollfd fds[3] = {{timer, POLLIN, 0}, {signals, POLLIN, 0}, {keys_fd, POLLIN, 0}};
    if (::ppoll(fds, keys ? 3 : 2, nullptr, nullptr) < 0 && errno != EINTR) break;

    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t timer_read = ::read(timer, &expirations, sizeof expirations);
    if (keys && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char typed[64];
      const ssize_t n = ::read(keys_fd, typed, sizeof typed);
      if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) keys = false;
      for (ssize_t i = 0; i < n; ++i) {
        if (typed[i] == 'q' || typed[i] == 'Q') running = false;
      }
    }
    signalfd_siginfo info{};
    while (::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int signal = static_cast<int>(info.ssi_signo);
      if (signal == SIGTSTP) {
        terminal.give_back();
        act_as_default(SIGTSTP);  // stopped here until SIGCONT
        terminal.take();
      } else if (signal == SIGCONT) {
        terminal.take();  // the shell may have changed the terminal meanwhile
      } else if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
        terminal.give_back();
        ::close(signals);
        act_as_default(signal);  // ends the process
      }
    }
  }
  terminal.give_back();
  ::close(timer);
  ::close(signals);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return 0;
}

}  // namespace sidtrack
