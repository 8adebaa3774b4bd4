// The real seams beneath the live loop: one ppoll on a signalfd, a
// monotonic timer, a real-time timer that the clock's setting cancels, and
// the descriptors a front end names; the commands on posix_spawn; the
// screen on full_screen.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/timex.h>
#include <sys/wait.h>
#include <unistd.h>

#include "live/real_system.hpp"

namespace sidtrack {

real_live_loop::real_live_loop(const kernel_mask& taken) {
  taken.apply(SIG_BLOCK, &before_);
  signal_fd_ = taken.signal_fd();
  tick_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  instant_ = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
}

real_live_loop::~real_live_loop() {
  for (int fd : {instant_, tick_, signal_fd_}) {
    if (fd >= 0) ::close(fd);
  }
  before_.apply(SIG_SETMASK);
}

timespec real_live_loop::now() {
  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  return clock;
}

bool real_live_loop::wait(const live_wait& what, live_turn& turn) {
  constexpr long SECOND = 1'000'000'000;
  itimerspec tick{};
  tick.it_value = {what.after / SECOND, what.after % SECOND};
  ::timerfd_settime(tick_, 0, &tick, nullptr);  // a zero time disarms it
  itimerspec at{};
  at.it_value.tv_sec = what.until > 0 ? what.until : 0;
  const int flags = what.until > 0 ? TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET : 0;
  if (::timerfd_settime(instant_, flags, &at, nullptr) != 0) {
    // ECANCELED: the clock was set since the timer was last armed.
    if (errno != ECANCELED) return false;
    turn.clock_set = true;
    return true;
  }

  // The reader's descriptor is watched for its errors only (no events
  // asked), so that a file or a terminal, always writable, never wakes the
  // loop.
  pollfd fds[8] = {{signal_fd_, POLLIN, 0},
                   {what.after > 0 ? tick_ : -1, POLLIN, 0},
                   {what.until > 0 ? instant_ : -1, POLLIN, 0},
                   {what.room, POLLOUT, 0},
                   {what.reader, 0, 0},
                   {what.keys, POLLIN, 0},
                   {what.command, POLLIN, 0},
                   {what.readable, POLLIN, 0}};
  if (::ppoll(fds, 8, nullptr, nullptr) < 0) return errno == EINTR;

  signalfd_siginfo infos[16];
  for (ssize_t n; (n = ::read(signal_fd_, infos, sizeof infos)) > 0;) {
    for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof infos[0]); ++i) {
      turn.signals.add(static_cast<int>(infos[i].ssi_signo));
    }
  }
  uint64_t expirations = 0;
  turn.after_passed = ::read(tick_, &expirations, sizeof expirations) > 0;
  if (::read(instant_, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
    turn.clock_set = true;
  }
  turn.reader_gone = (fds[4].revents & (POLLERR | POLLHUP)) != 0;
  turn.command_ended = (fds[6].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  turn.readable = (fds[7].revents & POLLIN) != 0;
  if ((fds[5].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const ssize_t n = ::read(what.keys, keys_, sizeof keys_);
    if (n > 0) turn.keys = {keys_, static_cast<std::size_t>(n)};
    turn.keys_gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
  }
  return true;
}

bool real_live_loop::act_at_default(int signal) {
  sidtrack::act_at_default(signal);
  return true;
}

bool real_record_output::send(output_sink& out, bool may_wait) {
  if (out.size == 0 || !may_wait) return flush(out);
  kernel_mask held;
  before_.apply(SIG_SETMASK, &held);
  const bool written = flush(out);
  held.apply(SIG_SETMASK);
  return written;
}

bool real_record_output::sync(int fd) { return ::fdatasync(fd) == 0; }

int real_command_runner::start_command(const char* command, char* const* environment, int& ended) {
  // The child starts with the mask from before the loop (the taken
  // signals are not held there) and the dispositions it had: a signal
  // ignored at our start stays ignored for it, as for any child.
  sigset_t mask;
  sigemptyset(&mask);
  for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
    if (before_.has(signal)) sigaddset(&mask, signal);
  }
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  // A group of its own (0: the child's process id), so that a signal
  // passed on reaches what the shell started as well as the shell.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  char sh[] = "sh", dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, const_cast<char*>(command), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  // glibc 2.36 declares pidfd_open outside extern "C": the system call itself.
  ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (ended < 0) {
    // No descriptor to wait on (none left): the command is waited for
    // here, and reaped at once.
    while (::waitpid(pid, &waited_, 0) < 0 && errno == EINTR) {
    }
  }
  return pid;
}

namespace {

// Whether a process that has not ended, other than `leader`, is in the
// process group `group`: each process's group as /proc tells it. Where
// /proc cannot be read, none is.
bool others_in_group(int group, int leader) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(processes);
    if (entry == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == leader) continue;
    const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // "pid (name) state ppid pgrp ...": the name is at most 15 bytes.
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) continue;
    text[n] = '\0';
    const char* after_name = std::strrchr(text, ')');
    char state = 0;
    long parent = 0, its_group = 0;
    if (after_name == nullptr ||
        std::sscanf(after_name + 1, " %c %ld %ld", &state, &parent, &its_group) != 3) {
      continue;
    }
    found = its_group == group && state != 'Z' && state != 'X';
  }
  ::closedir(processes);
  return found;
}

void reap(int pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

int real_command_runner::reap_command(int pid, int ended) {
  if (ended < 0) return waited_;
  ::close(ended);
  // The status, the shell left unreaped for now.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  const int status = info.si_code == CLD_EXITED
                         ? (info.si_status & 0xff) << 8
                         : info.si_status | (info.si_code == CLD_DUMPED ? WCOREFLAG : 0);
  // Those of earlier commands whose groups have emptied since, reaped.
  std::erase_if(lingering_, [](int shell) {
    if (others_in_group(shell, shell)) return false;
    reap(shell);
    return true;
  });
  if (others_in_group(pid, pid)) {
    lingering_.push_back(pid);
  } else {
    reap(pid);
  }
  return status;
}

void real_command_runner::end_lingering_commands() {
  for (int shell : lingering_) {
    ::kill(-shell, SIGKILL);
    reap(shell);
  }
  lingering_.clear();
}

void real_command_runner::signal_command(int pid, int signal) { ::kill(-pid, signal); }

void real_command_runner::end_command_group(int pid) { ::kill(-pid, SIGKILL); }

kernel_clock real_live_loop::clock_state() { return read_kernel_clock(); }

kernel_clock read_kernel_clock() {
  timex asked{};  // modes 0: read only
  const int state = ::ntp_adjtime(&asked);
  kernel_clock clock;
  if (state < 0) return clock;
  clock.known = true;
  clock.synchronised = state != TIME_ERROR && (asked.status & STA_UNSYNC) == 0;
  clock.max_error_us = asked.maxerror;
  return clock;
}

bool clock_is_doubtful(const kernel_clock& clock) {
  return clock.known && (!clock.synchronised || clock.max_error_us > 1'000'000);
}

void real_screen::screen_size(int& columns, int& rows) {
  sidtrack::screen_size(full_screen::screen_fd(), columns, rows);
}
bool real_screen::screen_is_ours() { return full_screen::is_ours(); }
bool real_screen::screen_taken() { return full_screen::taken(); }
void real_screen::take_screen() { full_screen::take(); }
void real_screen::give_screen_back() { full_screen::give_back(); }
bool real_screen::frame_on_its_way() { return full_screen::frame_on_its_way(); }
bool real_screen::all_sent() { return full_screen::all_sent(); }
void real_screen::queue_frame(std::string_view frame) { full_screen::queue(frame); }
bool real_screen::send_queued() { return full_screen::send_queued(); }

}  // namespace sidtrack
