// The full screen of the live view: taken only in the foreground, put back
// on every way out, its frames written without ever waiting.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "terminal/terminal.hpp"

namespace sidtrack::full_screen {
namespace {

// Writes as much of `bytes` as the terminal takes now and drops it from
// `bytes`; false on an error other than a terminal that takes no more for
// now, and when the terminal refuses a background write (TOSTOP). On the
// hold's own non-blocking description it never waits. Safe in a signal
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

// How long the screen's modes wait for a terminal that refuses them for now.
constexpr int64_t LEAVE_PATIENCE_NS = 1'000'000'000;

// Writes all of `bytes`, waiting for a terminal that takes none for now,
// but not beyond LEAVE_PATIENCE_NS; stops where write_some does. A write
// on a description that never waits is refused (EAGAIN) not only by a
// terminal with no room but also while another process writes to it or
// sets its modes once its output has gone (TCSADRAIN), as a shell does the
// instant its job stops; the kernel wakes a poll for room once that call
// is done. Safe in a signal handler.
void write_soon(int fd, std::string_view& bytes) {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  while (write_some(fd, bytes) && !bytes.empty()) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t waited =
        (now.tv_sec - start.tv_sec) * int64_t{1'000'000'000} + (now.tv_nsec - start.tv_nsec);
    if (waited >= LEAVE_PATIENCE_NS) return;
    pollfd room{fd, POLLOUT, 0};
    (void)::poll(&room, 1, static_cast<int>((LEAVE_PATIENCE_NS - waited) / 1'000'000) + 1);
  }
}

// A description of the terminal on `fd` of the hold's own, open for writing
// without waiting; `fd` itself (which may wait) where none can be opened.
// O_NONBLOCK is not set on `fd`: its description is the shell's too, and a
// view killed by SIGKILL would leave it so.
int own_description(int fd) {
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
// and the rest of the last frame.
struct terminal_hold {
  int given = -1;  // the descriptor the hold was given
  int out = -1;    // the hold's own description of it (own_description)
  int in = -1;     // the keys' terminal, or -1 without keys
  termios saved{};
  volatile sig_atomic_t taken = 0;
  std::string_view queued[2];
  view_signals signals;
};
terminal_hold terminal;

// The actions that the faults, SIGTTOU and SIGTTIN had before the view: the
// default, or a sanitizer's handler for a fault.
struct sigaction before_view[_NSIG];

// A fault: the terminal back, the action from before the view in place,
// then the fault acts by it. A fault of the processor happens again as its
// instruction runs again, so the action sees the fault itself; one sent by
// a process (kill, abort) or by a trap that does not repeat is sent again.
void restore_then_fault(int signal, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  give_back();
  ::sigaction(signal, &before_view[signal], nullptr);
  const bool repeats = info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS ||
                                             signal == SIGILL || signal == SIGFPE);
  if (!repeats) (void)::kill(::getpid(), signal);  // held until the handler returns
  errno = saved_errno;
}

}  // namespace

void hold(int out_fd, int in_fd, const view_signals& signals) {
  terminal.given = out_fd;
  terminal.out = own_description(out_fd);
  terminal.in = ::isatty(in_fd) != 0 ? in_fd : -1;
  if (terminal.in >= 0 && ::tcgetattr(terminal.in, &terminal.saved) != 0) terminal.in = -1;
  terminal.signals = signals;
  struct sigaction fault {};
  fault.sa_sigaction = restore_then_fault;
  fault.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&fault.sa_mask);
  struct sigaction refused {};
  refused.sa_handler = refused_in_background;
  refused.sa_flags = 0;  // no SA_RESTART: the call fails with EINTR
  sigemptyset(&refused.sa_mask);
  for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
    if (signals.faults.has(signal)) ::sigaction(signal, &fault, &before_view[signal]);
    if (signals.job_control.has(signal)) ::sigaction(signal, &refused, &before_view[signal]);
  }
}

void release() {
  give_back();
  for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
    if (terminal.signals.faults.has(signal) || terminal.signals.job_control.has(signal)) {
      ::sigaction(signal, &before_view[signal], nullptr);
    }
  }
  if (terminal.out != terminal.given) ::close(terminal.out);
  terminal = {};
}

int screen_fd() { return terminal.out; }
int keys_fd() { return terminal.in; }

bool is_ours() {
  return in_foreground(terminal.out) && (terminal.in < 0 || in_foreground(terminal.in));
}

bool taken() { return terminal.taken != 0; }

void take() {
  terminal.taken = 1;  // from here on a fault puts it back
  if (terminal.in >= 0) {
    termios cbreak = terminal.saved;
    cbreak.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    cbreak.c_cc[VMIN] = 1;
    cbreak.c_cc[VTIME] = 0;
    ::tcsetattr(terminal.in, TCSANOW, &cbreak);
  }
  terminal.queued[0] = FULL_SCREEN_ENTER;
  terminal.queued[1] = {};
}

// When the shell above has just taken the terminal (see
// refused_in_background), the screen's modes still go back, unless TOSTOP
// refuses the write, and the settings, refused, are the shell's, which puts
// its own back at a stop. A Ctrl-S is undone by TCOOFF then TCOON (TCOON
// alone does not undo it), with SIGTTOU held so that the kernel refuses
// neither: the shell can take the terminal between the two, and a TCOON
// refused then would leave its output stopped by the TCOOFF, and the
// screen's modes unsent. The modes wait for a shell that is writing at that
// instant (write_soon): refused, they would be lost, and the shell's screen
// left on the view's.
void give_back() {
  if (terminal.taken == 0) return;
  kernel_mask flow;
  flow.add(SIGTTOU);
  kernel_mask before;
  flow.apply(SIG_BLOCK, &before);
  ::tcflow(terminal.out, TCOOFF);
  ::tcflow(terminal.out, TCOON);
  before.apply(SIG_SETMASK);
  if (!terminal.queued[0].empty()) {
    terminal.queued[0] = terminal.queued[1] = {};  // the screen was not taken yet
  } else {
    send_queued();
    if (!all_sent()) ::tcflush(terminal.out, TCOFLUSH);
    terminal.queued[1] = {};
  }
  std::string_view leave = FULL_SCREEN_LEAVE;
  write_soon(terminal.out, leave);
  if (terminal.in >= 0) ::tcsetattr(terminal.in, TCSANOW, &terminal.saved);
  terminal.taken = 0;
}

bool frame_on_its_way() { return !terminal.queued[1].empty(); }

bool all_sent() { return terminal.queued[0].empty() && terminal.queued[1].empty(); }

void queue(std::string_view frame) { terminal.queued[1] = frame; }

bool send_queued() {
  for (std::string_view& bytes : terminal.queued) {
    if (!write_some(terminal.out, bytes)) return false;
    if (!bytes.empty()) return true;
  }
  return true;
}

}  // namespace sidtrack::full_screen
