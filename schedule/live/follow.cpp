// --follow: the span's rows, each written as its table begins. Each turn of
// the live loop writes what is due by the clock's reading and asks to be
// woken at the next start, on an absolute timer of the real-time clock that
// its setting also wakes; it never polls. Rows go out in writes of whole
// rows, so that a signal that ends the follow, even while a write waits
// for its reader, leaves the reader whole rows only.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/satellite_room.hpp"
#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "live/real_system.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/live/command_environment.hpp"
#include "schedule/live/live_front_ends.hpp"
#include "schedule/live/log.hpp"
#include "schedule/live/rotator.hpp"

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

// How long a command that an ending signal was passed to may take before
// the follow says that it waits for it.
constexpr long ENDING_NOTICE = 5'000'000'000;

class follower {
 public:
  follower(const follow_system& system, output_sink& out, output_sink& err,
           const schedule_request& request, std::span<const satellite> sats,
           const follow_start& start)
      : loop_(system.loop),
        runner_(system.runner),
        records_(system.records),
        out_(out),
        err_(err),
        command_(request.exec),
        sats_(sats),
        heading_{sats[0], request.from, request.until, sats},
        pacing_(start.from, request.until, request.lead),
        commands_(start.from, request.until, request.lead),
        first_satellite_(start.satellite),
        first_command_satellite_(start.satellite),
        format_(request.format),
        lead_(request.lead),
        reader_(has_reader(out.fd) ? out.fd : -1),
        a_write_a_table_(request.append != nullptr),
        fsync_(request.fsync),
        may_wait_(writes_may_wait(out.fd)),
        first_(start.first),
        pointing_(request.pointing),
        step_(request.step) {
    heading_.names = record_names_of(format_of(format_), sats, names_);
    warn_about_clock(err_, loop_.clock_state());
    flush(err_);
    if (command_ != nullptr) environment_.emplace();
    if (request.rotator != nullptr && pointing_ != nullptr) {
      rotator_.emplace(request, sats, *pointing_, err_);
      if (!rotator_->resolved()) return;  // the follow ends at its first turn
    }
    if (request.append != nullptr) log_.emplace(request.append, out.fd);
    if (start.heading) {
      put_heading();
      end_log_write(-1);
    }
  }

  bool turn(const live_turn& turn, live_wait& next) {
    if (rotator_ && !rotator_->resolved()) return false;
    if (turn.command_ended && running_pid_ >= 0) end_command();
    for (int signal = 1; signal <= LAST_SIGNAL; ++signal) {
      if (!turn.signals.has(signal)) continue;
      if (running_pid_ < 0) {
        if (!end_by(signal)) return false;
        continue;
      }
      // Passed on to the command, which the follow waits for before the
      // signal ends it too.
      runner_.signal_command(running_pid_, signal);
      if (ending_ == 0) ending_ = signal;
    }
    if (ending_ != 0) return end_by_signal(turn, next);
    if (turn.reader_gone) {
      // What the next write would meet: SIGPIPE, which at its default ends
      // the process as the batch mode is ended, or EPIPE.
      out_.error = EPIPE;
      loop_.act_at_default(SIGPIPE);
      return false;
    }
    const system_seconds now = system_seconds_of(turn.clock.tv_sec);
    track_table table;
    bool late_said = false;
    while (out_.error == 0 && pacing_.take_due(now, table)) {
      if (!log_ready()) return false;
      // Every satellite's record of the table, each one whole (of a log
      // continued in the middle of a table, those not written yet).
      put_records(table);
      end_log_write(table.table);
      if (log_failed_) return false;
      first_ = false;
      if (command_ == nullptr) {
        first_satellite_ = 0;
        continue;
      }
      if (running_pid_ >= 0 && !late_said) {
        complain(err_, {"the command for table ", integer_text(running_table_).view(), of_words(),
                        satellite_name(running_satellite_), " is still running at table ",
                        integer_text(table.table).view(), "'s time"});
        flush(err_);
        late_said = true;  // one line a turn, for the first row it holds back
      }
      // A command for each satellite, in their order.
      commands_due_ += static_cast<int64_t>(sats_.size() - first_satellite_);
      first_satellite_ = 0;
    }
    if (!records_.send(out_, may_wait_)) return false;
    if (!synced()) return false;
    // One command at a time; one that could not be started is said, and
    // the next goes in its place.
    while (running_pid_ < 0 && commands_due_ > 0) start_next_command();
    const bool commands_left = running_pid_ >= 0 || commands_due_ > 0;
    if (pacing_.finished() && !commands_left) return false;
    if (!pacing_.finished()) {
      next.until = static_cast<time_t>(to_unix_seconds(pacing_.next_due()).count);
    }
    if (rotator_) rotator_->turn(turn, now, next);
    next.reader = reader_;
    next.command = running_pid_ >= 0 ? running_ended_ : -1;
    return true;
  }

  int status() const {
    if (rotator_ && !rotator_->resolved()) return 2;
    return commands_failed_ || log_failed_ ? 1 : 0;
  }
  int failed() {
    complain(err_, {"cannot wait for the next table: ", std::strerror(errno)});
    return 1;
  }

 private:
  // The heading, with the station's where there is one.
  void write_heading(output_sink& sink) {
    if (pointing_ == nullptr) {
      write_schedule_heading(sink, format_, heading_);
    } else if (format_ == schedule_format::track) {
      write_track_heading(sink, heading_, *pointing_, step_);
    } else {
      write_pointing_heading(sink, format_, heading_, *pointing_);
    }
  }

  // A table's records: its rows, with the station's pointing where there
  // is one; or a program track's lines over the table, each a record.
  void put_records(const track_table& table) {
    const table_rows rows = rows_of(heading_, table, inclinations_);
    const auto put = [&](const auto& make) { put_record(make); };
    if (pointing_ == nullptr) {
      put_table_records(format_of(format_), heading_, rows, first_, put, first_satellite_);
    } else if (format_ == schedule_format::track) {
      const int64_t end =
          std::min(int64_t{table.start} + table.seconds, LAST_VALID_SYSTEM_TIME.count + 1);
      for (int64_t t = table.start; t < end; t += step_) {
        put_record([&](output_sink& sink) {
          write_track_line(sink, heading_.satellites(), *pointing_, system_seconds{t});
        });
      }
    } else {
      put_pointing_records(format_, heading_, rows, first_, *pointing_, put, first_satellite_);
    }
  }

  // An ending signal came while a command ran: it was passed on, and the
  // follow waits for the command, saying so once if that takes longer than
  // ENDING_NOTICE, then lets the signal end it.
  bool end_by_signal(const live_turn& turn, live_wait& next) {
    if (running_pid_ < 0) return end_by(ending_);
    if (turn.after_passed && !ending_said_) {
      complain(err_, {"waiting for the command for table ", integer_text(running_table_).view(),
                      of_words(), satellite_name(running_satellite_), " to end after ",
                      signal_text(ending_)});
      flush(err_);
      ending_said_ = true;
    }
    if (!ending_said_) next.after = ENDING_NOTICE;
    next.command = running_ended_;
    return true;
  }

  // An ending signal at its default, what the commands left in their groups
  // ended first.
  bool end_by(int signal) {
    if (command_ != nullptr) runner_.end_lingering_commands();
    return loop_.act_at_default(signal);
  }

  static std::string_view signal_text(int signal) {
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? std::string_view(name) : std::string_view("a signal");
  }

  // With several satellites, the words that name the one a command is for.
  message_piece of_words() const { return sats_.size() > 1 ? " of " : ""; }
  message_piece satellite_name(std::size_t satellite) const {
    return sats_.size() > 1 ? file_name(sats_[satellite].record.stored_sat_name_str)
                            : message_piece("");
  }

  void start_next_command() {
    if (commands_due_ == 0) return;
    if (!command_table_open_) {
      // A row already written: its table, and every satellite's inclination.
      commands_.take_due(LAST_VALID_SYSTEM_TIME, command_table_);
      command_rows_ = rows_of(heading_, command_table_, command_inclinations_);
      command_table_open_ = true;
      next_command_satellite_ = first_command_satellite_;
      first_command_satellite_ = 0;
    }
    const std::size_t satellite = next_command_satellite_++;
    if (next_command_satellite_ == sats_.size()) command_table_open_ = false;
    --commands_due_;
    const track_table& table = command_table_;
    int ended = -1;
    const int pid = runner_.start_command(
        command_, environment_->of(sats_[satellite], command_rows_.row(satellite), lead_), ended);
    if (pid < 0) {
      complain(err_, {"the command for table ", integer_text(table.table).view(), of_words(),
                      satellite_name(satellite), " could not be run: ", std::strerror(errno)});
      flush(err_);
      commands_failed_ = true;
      return;
    }
    running_pid_ = pid;
    running_ended_ = ended;
    running_table_ = table.table;
    running_satellite_ = satellite;
    if (ended < 0) end_command();  // waited for already
  }

  void end_command() {
    // Ended after an ending signal: nothing it started is left behind (a
    // process that ignores the signal, as sh has a background one ignore
    // SIGINT), the group ended while its shell still holds its id.
    if (ending_ != 0 && running_ended_ >= 0) runner_.end_command_group(running_pid_);
    const int status = runner_.reap_command(running_pid_, running_ended_);
    running_pid_ = -1;
    running_ended_ = -1;
    if (ending_ != 0) return;  // ended by the signal passed on, as asked
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    commands_failed_ = true;
    const auto table = integer_text(running_table_);
    const message_piece name = satellite_name(running_satellite_);
    if (WIFSIGNALED(status)) {
      complain(err_, {"the command for table ", table.view(), of_words(), name, " was ended by ",
                      signal_text(WTERMSIG(status))});
    } else {
      complain(err_, {"the command for table ", table.view(), of_words(), name,
                      " failed with status ", integer_text(WEXITSTATUS(status)).view()});
    }
    flush(err_);
  }

  // A log's rows each synced, when asked.
  bool synced() {
    if (!fsync_ || !unsynced_) return true;
    unsynced_ = false;
    if (records_.sync(out_.fd)) return true;
    out_.error = errno;
    return false;
  }

  // Puts one record, which `make` writes into the sink it is given, behind
  // the records already in the output, sending those first when the block
  // would pass BLOCK bytes. The record is made in a sink of its own with no
  // descriptor, so that one longer than a block is never flushed half made
  // (one longer than the buffer fails that sink): it is made again straight
  // in the output. None is: the longest, a text heading with every
  // field at its widest, is about 500 bytes. Such a record would go out in
  // several writes, with the signals held, as any write that no single
  // write can carry whole. Into a log, the heading and each table's
  // records are sent as soon as they are put (end_log_write).
  template <typename Make>
  void put_record(const Make& make) {
    output_sink record;
    make(record);
    if (record.error == 0 && record.size <= BLOCK) {
      if (out_.size + record.size > BLOCK) send();
      put(out_, {record.buffer, record.size});
    } else {
      send();
      make(out_);
    }
  }

  void put_heading() {
    put_record([&](output_sink& sink) { write_heading(sink); });
  }

  // The records put so far sent; into a log, kept until end_log_write
  // has seen where they went.
  void send() {
    if (log_) sent_.append(out_.buffer, out_.size);
    records_.send(out_, may_wait_);
  }

  // Into a log, before a table's records: the file of its name, which
  // rotation may have emptied or put in its place, then the heading first
  // where it is a new one. False when it cannot be taken.
  bool log_ready() {
    if (!log_) return true;
    switch (log_->before_write(out_, err_)) {
      case log_watch::seen::same:
        break;
      case log_watch::seen::emptied:
        put_heading();
        break;
      case log_watch::seen::refused:
        flush(err_);
        log_failed_ = true;
        return false;
    }
    flush(err_);
    return true;
  }

  // Into a log, the records put so far (the heading, or a table's, `table`
  // for the heading alone -1) sent at once, in writes of whole records of
  // at most BLOCK bytes, and synced where asked; then, where the file was
  // emptied under them as they went in, the heading put before those the
  // file holds alone.
  void end_log_write(int32_t table) {
    if (!a_write_a_table_ || out_.size == 0) return;
    send();
    unsynced_ = true;
    synced();
    if (!log_) return;
    log_watch::after after = log_->after_write(out_, err_, sent_, table);
    flush(err_);
    // Emptied again while they went in once more: again, as long as that goes on.
    while (after == log_watch::after::heading_before_kept) {
      const std::string kept = sent_.substr(sent_.size() - log_->kept());
      sent_.clear();
      put_heading();
      // Its records, line by line, in writes of at most BLOCK bytes as before.
      for (std::size_t at = 0; at < kept.size();) {
        const std::size_t line = kept.find('\n', at);
        const std::size_t next = line == std::string::npos ? kept.size() : line + 1;
        if (out_.size + (next - at) > BLOCK) send();
        put(out_, std::string_view(kept).substr(at, next - at));
        at = next;
      }
      send();
      unsynced_ = true;
      synced();
      after = log_->after_write(out_, err_, sent_, table);
      flush(err_);
    }
    if (after == log_watch::after::refused) log_failed_ = true;
    sent_.clear();
  }

  live_loop& loop_;
  command_runner& runner_;
  record_output& records_;
  output_sink& out_;
  output_sink& err_;
  const char* command_;
  std::span<const satellite> sats_;
  satellite_room<record_name> names_;  // the heading's, made once
  schedule_heading heading_;
  follow_pacing pacing_;
  follow_pacing commands_;  // the rows whose command has not begun: behind pacing_
  std::optional<command_environment> environment_;
  std::optional<log_watch> log_;  // --append's file
  std::string sent_;              // into a log, what went in since the table's records began
  std::size_t first_satellite_;   // of the first table's records, those still to write
  int64_t commands_due_ = 0;      // commands of rows written that have not begun
  // The table whose commands have begun and not all started (its rows,
  // the satellite of the next, whether there is one), and the command
  // running.
  table_rows command_rows_{};
  std::size_t next_command_satellite_ = 0;
  std::size_t first_command_satellite_;  // of the first table: as first_satellite_
  std::size_t running_satellite_ = 0;
  schedule_format format_;
  int32_t lead_;
  int reader_;
  int running_pid_ = -1;
  int running_ended_ = -1;
  int32_t running_table_ = 0;
  int ending_ = 0;  // the ending signal passed on to the command
  track_table command_table_{};
  float inclinations_[MOST_SATELLITES];
  float command_inclinations_[MOST_SATELLITES];
  bool a_write_a_table_;
  bool fsync_;
  bool unsynced_ = false;
  bool may_wait_;
  bool first_;
  station_plan* pointing_;  // the station's, or none
  int32_t step_;
  std::optional<rotator_link> rotator_;
  bool command_table_open_ = false;
  bool commands_failed_ = false;
  bool log_failed_ = false;  // the file of the log's name could not be taken
  bool ending_said_ = false;
};

}  // namespace

kernel_mask follow_signals() {
  kernel_mask ending;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    if (!is_ignored(signal)) ending.add(signal);
  }
  return ending;
}

int follow_rows(const follow_system& system, output_sink& out, output_sink& err,
                const schedule_request& request, std::span<const satellite> sats,
                const follow_start& start) {
  follower front(system, out, err, request, sats, start);
  return run_live(system.loop, front);
}

int follow_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                    std::span<const satellite> sats, const follow_start& start) {
  // A SIGCHLD ignored by the caller would have the kernel reap the commands
  // itself, and their status would be lost: the commands need it at its
  // default, which ignores it all the same.
  if (request.exec != nullptr) {
    struct sigaction at_default {};
    at_default.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &at_default, nullptr);
  }
  real_live_loop loop(follow_signals());
  if (!loop.ready()) {
    complain(err, {"cannot wait for the next table: ", std::strerror(errno)});
    return 1;
  }
  real_command_runner runner(loop.mask_before());
  real_record_output records(loop.mask_before());
  return follow_rows({loop, runner, records}, out, err, request, sats, start);
}

}  // namespace sidtrack
