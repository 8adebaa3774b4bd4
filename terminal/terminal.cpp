// What happens only on a terminal, and the signals of a program that holds
// one. On a pipe or a file the programs do the same minus the terminal's
// part.
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/terminal.hpp"

namespace sidtrack {
namespace {

// The faults: they stop the process in the middle of an instruction, so
// the terminal is put back by a handler, not by a loop.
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

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void clear_screen(output_sink& out) { put(out, CLEAR_SCREEN); }

void drop_type_ahead(input_source& in) {
  drop_buffered(in);
  ::tcflush(in.fd, TCIFLUSH);  // what the terminal holds and we have not read
}

bool in_foreground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group <= 0 || group == ::getpgrp();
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

bool kernel_mask::empty() const {
  for (unsigned long bits : bits_) {
    if (bits != 0) return false;
  }
  return true;
}

void kernel_mask::apply(int how, kernel_mask* before) const {
  ::syscall(SYS_rt_sigprocmask, how, bits_, before != nullptr ? before->bits_ : nullptr,
            sizeof bits_);
}

int kernel_mask::signal_fd() const {
  return static_cast<int>(
      ::syscall(SYS_signalfd4, -1, bits_, sizeof bits_, SFD_CLOEXEC | SFD_NONBLOCK));
}

bool is_ignored(int signal) {
  // glibc answers nothing for 32 and 33 (`now` stays at the default).
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

void act_at_default(int signal) {
  if (is_ignored(signal)) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);  // refused for 32 and 33, at their default already
  kernel_mask one;
  one.add(signal);
  kernel_mask before;
  one.apply(SIG_BLOCK, &before);
  (void)::kill(::getpid(), signal);
  one.apply(SIG_UNBLOCK);  // delivered here
  if (before.has(signal)) one.apply(SIG_BLOCK);
}

view_signals sort_view_signals() {
  view_signals s;
  for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP || is_ignored(signal)) continue;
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

}  // namespace sidtrack
