// --follow: the span's rows, each written as its table begins. The loop asks
// the clock, writes what is due, and sleeps to the next start on an
// absolute timer of the real-time clock that is also woken when the clock
// is set; it never polls.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "schedule/diagnostics.hpp"
#include "schedule/follow_clock.hpp"

namespace sidtrack {
namespace {

// The signals that end a follow. They are held while rows are written, so
// that a row is never cut, and let through only while the loop waits; at
// their default they then end the process, as they end tail -f.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// The signal mask from before the follow held them, for the waits.
sigset_t mask_while_waiting;

system_seconds real_now() {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return to_system_seconds(unix_seconds{t.tv_sec});
}

// Whether the output is a pipe or a socket, whose reader can go away.
bool has_reader(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

wake real_wait_until(system_seconds instant, int output_fd) {
  static int timer = -1;
  if (timer < 0) {
    timer = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) return wake::failed;
  }
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(to_unix_seconds(instant).count);
  if (::timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) != 0) {
    // ECANCELED: the clock was set since the last arming; look again.
    return errno == ECANCELED ? wake::look : wake::failed;
  }
  // The output is watched for its errors only (no events asked), so that a
  // file or a terminal, always writable, never wakes the loop.
  pollfd fds[2] = {{timer, POLLIN, 0}, {output_fd, 0, 0}};
  const nfds_t count = has_reader(output_fd) ? 2 : 1;
  if (::ppoll(fds, count, nullptr, &mask_while_waiting) < 0 && errno != EINTR) {
    return wake::failed;
  }
  if ((fds[1].revents & (POLLERR | POLLHUP)) != 0) return wake::reader_gone;
  uint64_t expirations = 0;
  // Either the expiry count or ECANCELED (the clock was set): both say look.
  [[maybe_unused]] const ssize_t n = ::read(timer, &expirations, sizeof expirations);
  return wake::look;
}

}  // namespace

follow_calls follow_clock = {real_now, real_wait_until};

int follow_rows(output_sink& out, output_sink& err, const schedule_request& request,
                const crossing_data& crossing, const follow_calls& calls) {
  const schedule_heading heading{crossing, crossing_system_time(crossing), request.from,
                                 request.until};
  write_schedule_heading(out, request.format, heading);
  follow_pacing pacing(request.from, request.until);
  bool first = true;
  for (;;) {
    const system_seconds now = calls.now();
    track_table table;
    while (out.error == 0 && pacing.take_due(now, table)) {
      write_schedule_row(out, request.format, row_of(heading, table), first);
      first = false;
    }
    if (!flush(out) || pacing.finished()) return 0;
    switch (calls.wait_until(pacing.next_start(), out.fd)) {
      case wake::look:
        break;
      case wake::reader_gone:
        // What the next write would meet: SIGPIPE, which at its default
        // ends the process as the batch mode is ended, or EPIPE.
        (void)::raise(SIGPIPE);
        out.error = EPIPE;
        return 0;
      case wake::failed:
        complain(err, {"cannot wait for the next table: ", std::strerror(errno)});
        return 1;
    }
  }
}

int follow_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                    const crossing_data& crossing) {
  const sigset_t ending = ending_signals();
  ::sigprocmask(SIG_BLOCK, &ending, &mask_while_waiting);
  return follow_rows(out, err, request, crossing, follow_clock);
}

}  // namespace sidtrack
