// The full screen given back while the shell above takes the terminal, on a
// real pseudo-terminal: under a shell of its own, which Ctrl-Z stops at
// once, the view can lose the foreground in the middle of giving the screen
// back, and the shell can be writing to the terminal as the view does. Its
// own executable: tcflow and poll are this test's, in front of the C
// library's, so that the foreground moves at the one instant that shows it
// and the terminal is read from the instant the view waits for it.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "terminal/terminal.hpp"

namespace {

// The process group that the terminal goes to right after the next TCOOFF;
// 0: none.
pid_t shell_group = 0;

// A pipe told once, at the next poll, that the view waits; -1: none.
int told_at_poll = -1;

}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
  if (told_at_poll >= 0) {
    const char waits = 'p';
    (void)::write(told_at_poll, &waits, 1);
    told_at_poll = -1;
  }
  const timespec timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  return ::ppoll(fds, count, timeout_ms < 0 ? nullptr : &timeout, nullptr);
}

// The kernel's call, then, after a TCOOFF, the terminal given to
// `shell_group` as a shell gives it to itself when its job stops.
extern "C" int tcflow(int fd, int action) {
  const int done = ::ioctl(fd, TCXONC, action);
  if (done == 0 && action == TCOOFF && shell_group != 0) {
    ::tcsetpgrp(fd, shell_group);
    shell_group = 0;
  }
  return done;
}

namespace sidtrack {
namespace {

// The view in the child of forkpty (the terminal's session leader, in the
// foreground), with a "shell" in a process group of its own: the screen
// taken and its modes sent, then given back with the terminal going to the
// shell between undoing a Ctrl-S's two halves. Exits 0 once the shell
// has the terminal.
[[noreturn]] void view_losing_the_terminal() {
  int hold[2];
  if (::pipe(hold) != 0) ::_exit(2);
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::setpgid(0, 0);
    ::close(hold[1]);
    char c;
    while (::read(hold[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::setpgid(shell, shell);  // from both sides, so that it holds before the move
  full_screen::hold(STDOUT_FILENO, STDIN_FILENO, sort_view_signals());
  full_screen::take();
  if (!full_screen::send_queued() || !full_screen::all_sent()) ::_exit(3);
  shell_group = shell;
  full_screen::give_back();
  const bool moved = ::tcgetpgrp(STDOUT_FILENO) == shell;
  ::close(hold[1]);
  ::waitpid(shell, nullptr, 0);
  ::_exit(moved ? 0 : 4);
}

// What the view writes to the terminal `master`, read until the view has
// ended and the terminal holds nothing more; `status`, the view's.
std::string read_until_ended(int master, pid_t view, int& status) {
  std::string screen;
  bool ended = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, ended ? 0 : 10) > 0) {
      char bytes[4096];
      const ssize_t n = ::read(master, bytes, sizeof bytes);
      if (n > 0) {
        screen.append(bytes, static_cast<std::size_t>(n));
        continue;
      }
    }
    if (ended) break;
    ended = ::waitpid(view, &status, WNOHANG) == view;
  }
  ::close(master);
  return screen;
}

// The screen's modes go back all the same: the terminal's output is not
// left stopped by the first half, and the shell gets its screen back.
TEST(FullScreen, GivenBackAsTheShellTakesTheTerminal) {
  int master = -1;
  const pid_t view = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(view, 0);
  if (view == 0) view_losing_the_terminal();
  int status = 0;
  const std::string screen = read_until_ended(master, view, status);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the modes not sent; 4: the shell has no terminal";
  const std::size_t entered = screen.find(FULL_SCREEN_ENTER);
  ASSERT_NE(entered, std::string::npos) << testing::PrintToString(screen);
  EXPECT_NE(screen.find(FULL_SCREEN_LEAVE, entered), std::string::npos)
      << "the screen is left on the view's: " << testing::PrintToString(screen);
}

// Whether process `pid` waits in a write(2) (/proc/PID/syscall).
bool waits_in_write(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char call[8] = {};
  const ssize_t n = ::read(fd, call, sizeof call - 1);
  ::close(fd);
  return n > 2 && std::strncmp(call, "1 ", 2) == 0;
}

// The view in the child of forkpty, and a "shell" writing to the terminal
// more than it holds while nothing reads it, as a shell writes that its job
// has stopped: the shell's write waits for room holding the terminal's
// writing, and a write that never waits is refused meanwhile, room or not.
// The screen taken, then given back in the middle of the shell's write;
// `told` hears when the view waits, or else when it has given the screen
// back, and the terminal is read from then on. Exits 0 once both are done.
[[noreturn]] void view_beside_a_writing_shell(int told) {
  full_screen::hold(STDOUT_FILENO, STDIN_FILENO, sort_view_signals());
  full_screen::take();
  if (!full_screen::send_queued() || !full_screen::all_sent()) ::_exit(3);
  const pid_t shell = ::fork();
  if (shell == 0) {
    static char lines[1 << 16];
    std::memset(lines, 'y', sizeof lines);
    for (std::size_t at = 0; at < sizeof lines;) {
      const ssize_t n = ::write(STDOUT_FILENO, lines + at, sizeof lines - at);
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  const timespec pause{0, 1'000'000};
  for (int tries = 0; !waits_in_write(shell); ++tries) {
    if (tries == 10'000) ::_exit(5);
    ::nanosleep(&pause, nullptr);
  }
  told_at_poll = told;
  full_screen::give_back();
  told_at_poll = -1;
  const char given_back = 'g';
  (void)::write(told, &given_back, 1);
  int shell_status = 0;
  ::waitpid(shell, &shell_status, 0);
  ::_exit(WIFEXITED(shell_status) && WEXITSTATUS(shell_status) == 0 ? 0 : 6);
}

// The screen's modes wait for the shell's write and go out after it, so
// that the shell's screen comes back.
TEST(FullScreen, GivenBackWhileTheShellWrites) {
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  int master = -1;
  const pid_t view = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(view, 0);
  if (view == 0) {
    ::close(told[0]);
    view_beside_a_writing_shell(told[1]);
  }
  ::close(told[1]);
  char heard = 0;
  while (::read(told[0], &heard, 1) < 0 && errno == EINTR) {
  }
  int status = 0;
  const std::string screen = read_until_ended(master, view, status);
  ::close(told[0]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "3: the modes not sent; 5: the shell never waited in its write; 6: its write failed";
  const std::size_t entered = screen.find(FULL_SCREEN_ENTER);
  ASSERT_NE(entered, std::string::npos);
  EXPECT_NE(screen.find(FULL_SCREEN_LEAVE, entered), std::string::npos)
      << "the screen is left on the view's (the view " << (heard == 'p' ? "waited" : "did not wait")
      << ")";
}

}  // namespace
}  // namespace sidtrack
