// --follow: the span's rows, each written as its table begins. Each turn of
// the live loop writes what is due by the clock's reading and asks to be
// woken at the next start, on an absolute timer of the real-time clock that
// its setting also wakes; it never polls. Rows go out in writes of whole
// rows, so that a signal that ends the follow, even while a write waits
// for its reader, leaves the reader whole rows only.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <sys/stat.h>

#include "schedule/diagnostics.hpp"
#include "schedule/formats.hpp"
#include "schedule/live_front_ends.hpp"

namespace sidtrack {
namespace {

// Rows go out in blocks of whole records (the heading, a row), each block
// one write of at most PIPE_BUF bytes: the sink's buffer, flushed only
// between records and before it holds more than this.
constexpr std::size_t BLOCK = PIPE_BUF;
static_assert(sizeof(output_sink::buffer) >= BLOCK, "a block of records fits the sink");

// Whether a write to the output can wait on its reader: a write to
// anything but a file can (a pipe, a socket, a terminal stopped by Ctrl-S
// or that nobody reads). Such a write is made with the ending signals let
// through, so that one ends the process in the wait; a write to a file,
// with them held, so that none ends it between two pages of the write. A
// pipe takes the block whole or not at all all the same: a write of at
// most PIPE_BUF bytes is atomic (pipe(7)), and Linux's pipe_write copies
// it only into a page with room for all of it, waiting for one before it
// copies a byte. A terminal or a socket with room for the block takes it
// whole in one write too; only one that stops taking bytes in the middle of
// a block (a reader that stalls) can be left with that block cut when a
// signal ends the wait.
bool writes_may_wait(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

// Whether the output is a pipe or a socket, whose reader can go away.
bool has_reader(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

class follower {
 public:
  follower(live_system& system, output_sink& out, output_sink& err, const schedule_request& request,
           std::span<const satellite> sats)
      : system_(system),
        out_(out),
        err_(err),
        format_(request.format),
        heading_{sats[0], request.from, request.until, sats},
        pacing_(request.from, request.until),
        may_wait_(writes_may_wait(out.fd)),
        reader_(has_reader(out.fd) ? out.fd : -1) {
    put_record([&](output_sink& sink) { write_schedule_heading(sink, format_, heading_); });
  }

  bool turn(const live_turn& turn, live_wait& next) {
    for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
      if (turn.signals.has(signal) && !system_.act_at_default(signal)) return false;
    }
    if (turn.reader_gone) {
      // What the next write would meet: SIGPIPE, which at its default ends
      // the process as the batch mode is ended, or EPIPE.
      out_.error = EPIPE;
      system_.act_at_default(SIGPIPE);
      return false;
    }
    const system_seconds now = system_seconds_of(turn.clock.tv_sec);
    track_table table;
    while (out_.error == 0 && pacing_.take_due(now, table)) {
      // Every satellite's record of the table, each one whole.
      put_table_records(format_of(format_), heading_, rows_of(heading_, table, inclinations_),
                        first_, [&](const auto& make) { put_record(make); });
      first_ = false;
    }
    if (!system_.send(out_, may_wait_) || pacing_.finished()) return false;
    next.until = static_cast<time_t>(to_unix_seconds(pacing_.next_start()).count);
    next.reader = reader_;
    return true;
  }

  static int status() { return 0; }
  int failed() {
    complain(err_, {"cannot wait for the next table: ", std::strerror(errno)});
    return 1;
  }

 private:
  // Puts one record, which `make` writes into the sink it is given, behind
  // the records already in the output, sending those first when the block
  // would pass BLOCK bytes. The record is made in a sink of its own with no
  // descriptor, so that one longer than a block is never flushed half made
  // (one longer than the buffer fails that sink): it is made again straight
  // in the output. None is: the longest, a text heading with every
  // field at its widest, is about 500 bytes. Such a record would go out in
  // several writes, with the signals held, as any write that no single
  // write can carry whole.
  template <typename Make>
  void put_record(const Make& make) {
    output_sink record;
    make(record);
    if (record.error == 0 && record.size <= BLOCK) {
      if (out_.size + record.size > BLOCK) system_.send(out_, may_wait_);
      put(out_, {record.buffer, record.size});
      return;
    }
    system_.send(out_, may_wait_);
    make(out_);
  }

  live_system& system_;
  output_sink& out_;
  output_sink& err_;
  schedule_format format_;
  schedule_heading heading_;
  follow_pacing pacing_;
  bool may_wait_;
  int reader_;
  bool first_ = true;
  float inclinations_[MOST_SATELLITES];
};

}  // namespace

kernel_mask follow_signals() {
  kernel_mask ending;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (!is_ignored(signal)) ending.add(signal);
  }
  return ending;
}

int follow_rows(live_system& system, output_sink& out, output_sink& err,
                const schedule_request& request, std::span<const satellite> sats) {
  follower front(system, out, err, request, sats);
  return run_live(system, front);
}

int follow_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                    std::span<const satellite> sats) {
  real_live_system system(follow_signals());
  if (!system.ready()) {
    complain(err, {"cannot wait for the next table: ", std::strerror(errno)});
    return 1;
  }
  return follow_rows(system, out, err, request, sats);
}

}  // namespace sidtrack
