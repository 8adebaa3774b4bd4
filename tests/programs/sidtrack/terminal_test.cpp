// What happens only on a terminal, on a real pseudo-terminal: the screen is
// cleared, type-ahead is dropped before each question, and Ctrl-D at a
// question ends the run.
#include <chrono>
#include <csignal>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;
using std::chrono::steady_clock;

// sidtrack on the slave side of a pseudo-terminal, in a folder.
class terminal_run {
 public:
  explicit terminal_run(const std::string& folder) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::execl(SIDTRACK_PROGRAM, "sidtrack", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~terminal_run() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Reads the screen until `text` has appeared (true) or ten seconds passed.
  bool wait_for(std::string_view text) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }
  void type(std::string_view keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The exit status once the program ends within `limit`, or -1.
  int wait_exit(std::chrono::milliseconds limit) {
    const auto deadline = steady_clock::now() + limit;
    while (steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      read_some(steady_clock::now() + std::chrono::milliseconds(10));
    }
    return -1;
  }
  const std::string& screen() const { return screen_; }

 private:
  bool read_some(steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string screen_;
};

constexpr std::string_view KEEP = "WANT TO USE THIS ZERO CROSSING DATA ? (Y/N) ";
constexpr std::string_view SOURCE = "ENTER NEW CROSSING DATA(N) OR USE DATA FROM A FILE(F) ?";

class Terminal : public folder_with_sat_dat {};

TEST_F(Terminal, ScreenIsClearedAndTheHeadingIsItsFirstLine) {
  terminal_run run(dir.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for(KEEP));
  const std::string_view first_line = "\x1b[H\x1b[2JREFERENCE SATELLITE DATA \r\n";
  EXPECT_EQ(run.screen().substr(0, first_line.size()), first_line);
}

TEST_F(Terminal, WholeRunWithTypedAnswers) {
  terminal_run run(dir.path());
  ASSERT_TRUE(run.wait_for(KEEP));
  run.type("Y\n");
  const std::pair<std::string_view, std::string_view> answers[] = {
      {"LOCAL GMT OFFSET (-11 to +12): ", "5\n"},
      {"Month  : ", "6\n"},
      {"Day    : ", "1\n"},
      {"Year   : ", "93\n"},
      {"Hour   : ", "8\n"},
      {"Minute : ", "4\n"},
      {"Second : ", "5\n"}};
  for (const auto& [prompt, answer] : answers) {
    ASSERT_TRUE(run.wait_for(prompt)) << run.screen();
    run.type(answer);
  }
  ASSERT_TRUE(run.wait_for("Instantaneous Inclin  : -2.36\r\n")) << run.screen();
  EXPECT_EQ(run.wait_exit(std::chrono::seconds(2)), 0);
  EXPECT_NE(run.screen().find("Second : 5\r\n----------------------------\r\n"
                              "Crossing_System_Time : 37980450 Check GMT : 6/1/93  13:04:05\r\n"),
            std::string::npos)
      << run.screen();
}

TEST_F(Terminal, RestOfTheAnswerLineIsDroppedBeforeTheNextQuestion) {
  terminal_run run(dir.path());
  ASSERT_TRUE(run.wait_for(KEEP));
  run.type("nf\n");  // on a pipe the f would choose loading
  ASSERT_TRUE(run.wait_for(SOURCE));
  run.type("n\n");
  EXPECT_TRUE(run.wait_for("Sat Name   : ")) << run.screen();
}

TEST_F(Terminal, LinesTypedAheadAreDroppedBeforeTheNextQuestion) {
  terminal_run run(dir.path());
  ASSERT_TRUE(run.wait_for(KEEP));
  // The terminal hands over one line per read: "f" is still in its queue
  // when the source question drops what was typed ahead.
  run.type("n\nf\n");
  ASSERT_TRUE(run.wait_for(SOURCE));
  run.type("n\n");
  EXPECT_TRUE(run.wait_for("Sat Name   : ")) << run.screen();
  EXPECT_EQ(run.screen().find("Enter a filename"), std::string::npos);
}

TEST_F(Terminal, CtrlDAtAQuestionEndsTheRunAtOnce) {
  for (std::string_view before : {"", "n\n"}) {
    terminal_run run(dir.path());
    ASSERT_TRUE(run.wait_for(KEEP));
    if (!before.empty()) {
      run.type(before);
      ASSERT_TRUE(run.wait_for(SOURCE));
    }
    run.type("\x04");
    EXPECT_EQ(run.wait_exit(std::chrono::milliseconds(1000)), 1) << run.screen();
  }
}

// A name from a file or typed input cannot act on the operator's terminal:
// controls (C0, DEL, C1 in its 8-bit or UTF-8 form) and bytes that are not
// UTF-8 show as '?'; valid UTF-8 shows as it is.
TEST_F(Terminal, NamesCannotReprogramTheTerminal) {
  using namespace std::literals;
  write_file(dir.file("sat.dat"), "3,15,93,14,7,30,1,2.5,\x1b]0;X\x07\xc2\x9b\xff\xc3\xa9Z"sv);
  terminal_run run(dir.path());
  ASSERT_TRUE(run.wait_for(KEEP));
  EXPECT_NE(run.screen().find("SATELLITE NAME  : ?]0;X???\xc3\xa9Z\r\n"), std::string::npos)
      << run.screen();
  run.type("n\n");
  ASSERT_TRUE(run.wait_for(SOURCE));
  run.type("f\n");
  ASSERT_TRUE(run.wait_for("Enter a filename : "));
  run.type("no\x7f\x16\x1b[2Jx\n");  // DEL erases the o; ^V quotes ESC [ 2 J
  ASSERT_TRUE(run.wait_for("Can't open file ")) << run.screen();
  ASSERT_TRUE(run.wait_for("\r\n----"));
  EXPECT_NE(run.screen().find("Can't open file n?[2Jx\r\n"), std::string::npos) << run.screen();
  // The one clear screen is the program's own, at the start.
  EXPECT_EQ(run.screen().find("\x1b[2J", 4), std::string::npos) << run.screen();
}

}  // namespace
}  // namespace sidtrack
