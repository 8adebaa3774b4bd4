// The full screen given back while the shell above takes the terminal, on a
// real pseudo-terminal: under a shell of its own, which Ctrl-Z stops at
// once, the view can lose the foreground in the middle of giving the screen
// back. Its own executable: tcflow is this test's, in front of the C
// library's, so that the foreground moves at the one instant that shows it.
#include <cerrno>
#include <csignal>
#include <string>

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

}  // namespace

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

// The screen's modes go back all the same: the terminal's output is not
// left stopped by the first half, and the shell gets its screen back.
TEST(FullScreen, GivenBackAsTheShellTakesTheTerminal) {
  int master = -1;
  const pid_t view = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(view, 0);
  if (view == 0) view_losing_the_terminal();
  std::string screen;
  int status = 0;
  bool ended = false;
  // Read until the view has ended and the terminal holds nothing more.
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
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the modes not sent; 4: the shell has no terminal";
  const std::size_t entered = screen.find(FULL_SCREEN_ENTER);
  ASSERT_NE(entered, std::string::npos) << testing::PrintToString(screen);
  EXPECT_NE(screen.find(FULL_SCREEN_LEAVE, entered), std::string::npos)
      << "the screen is left on the view's: " << testing::PrintToString(screen);
}

}  // namespace
}  // namespace sidtrack
