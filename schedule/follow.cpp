// --follow: the span's rows, each written as its table begins. The loop asks
// the clock, writes what is due, and sleeps to the next start on an
// absolute timer of the real-time clock that is also woken when the clock
// is set; it never polls. Rows go out in writes of whole rows, so that a
// signal that ends the follow, even while a write waits for its reader,
// leaves the reader whole rows only.
#include <cerrno>
#include <climits>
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

// The signals that end a follow. They are held while rows are made, and
// let through only where the process may wait: for the next table, and in a
// write to a reader that takes no more (send_records). At their default
// they then end the process at once, as they end tail -f; no handler is
// ever run.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

// The signal mask from before the follow held them, for the waits.
sigset_t mask_while_waiting;

// Rows go out in blocks of whole records (the heading, a row), each block
// one write of at most PIPE_BUF bytes: the sink's buffer, flushed only
// between records and before it holds more than this.
constexpr std::size_t BLOCK = PIPE_BUF;
static_assert(sizeof(output_sink::buffer) >= BLOCK, "a block of records fits the sink");

// Whether a write to the output can wait on its reader: a write to
// anything but a file can (a pipe, a socket, a terminal stopped by Ctrl-S
// or that nobody reads).
bool writes_may_wait(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

// Writes the block of records. A write to a file never waits on a reader,
// and it is made with the ending signals held: let through, they could end
// the process between two pages of the write. Any other write may wait as
// long as its reader pleases, so it is made with them let through, and a
// signal ends the process in the wait. A pipe takes the block whole or not
// at all all the same: a write of at most PIPE_BUF bytes is atomic
// (pipe(7)), and Linux's pipe_write copies it only into a page with room
// for all of it, waiting for one before it copies a byte. A terminal or a
// socket with room for the block takes it whole in one write too; only one
// that stops taking bytes in the middle of a block (a reader that stalls)
// can be left with that block cut when a signal ends the wait.
bool send_records(output_sink& out, bool may_wait) {
  if (out.size == 0 || !may_wait) return flush(out);
  sigset_t held;
  ::sigprocmask(SIG_SETMASK, &mask_while_waiting, &held);
  const bool written = flush(out);
  ::sigprocmask(SIG_SETMASK, &held, nullptr);
  return written;
}

// Puts one record, which `make` writes into the sink it is given, behind the
// records already in `out`, sending those first when it would not fit. The
// record is made in a sink of its own with no descriptor, so that one
// longer than a block is never flushed half made (one longer than the
// buffer fails that sink): it is made again straight in `out`.
// None is: the longest, a text heading with every field at its widest, is
// about 500 bytes. Such a record would go out in several writes, with the
// signals held, as any write that no single write can carry whole.
template <typename Make>
void put_record(output_sink& out, bool may_wait, const Make& make) {
  output_sink record;
  make(record);
  if (record.error == 0 && record.size <= BLOCK) {
    if (out.size + record.size > BLOCK) send_records(out, may_wait);
    put(out, {record.buffer, record.size});
    return;
  }
  send_records(out, may_wait);
  make(out);
}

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
                const satellite& sat, const follow_calls& calls) {
  const schedule_heading heading{sat, request.from, request.until};
  const bool may_wait = writes_may_wait(out.fd);
  put_record(out, may_wait,
             [&](output_sink& sink) { write_schedule_heading(sink, request.format, heading); });
  follow_pacing pacing(request.from, request.until);
  bool first = true;
  for (;;) {
    const system_seconds now = calls.now();
    track_table table;
    while (out.error == 0 && pacing.take_due(now, table)) {
      put_record(out, may_wait, [&](output_sink& sink) {
        write_schedule_row(sink, request.format, row_of(heading, table), first);
      });
      first = false;
    }
    if (!send_records(out, may_wait) || pacing.finished()) return 0;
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
                    const satellite& sat) {
  const sigset_t ending = ending_signals();
  ::sigprocmask(SIG_BLOCK, &ending, &mask_while_waiting);
  return follow_rows(out, err, request, sat, follow_clock);
}

}  // namespace sidtrack
