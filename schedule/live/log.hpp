// --append's log: what a follow's file holds already, and where its rows
// go on. Internal to the schedule front end.
#ifndef SIDTRACK_SCHEDULE_LIVE_LOG_HPP
#define SIDTRACK_SCHEDULE_LIVE_LOG_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/formats.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {

// The rows a log holds: their format and satellites (at least one, in the
// order given), and the span this run would follow into it.
struct log_shape {
  schedule_format format;
  std::span<const satellite> sats;
  system_seconds from;
  system_seconds until;
  bool ages = true;  // the heading tells the references' ages (see schedule_heading)
  std::span<const record_name> names{};  // the heading's (see schedule_heading)

  schedule_heading heading(system_seconds span_from, system_seconds span_until) const {
    return {sats[0], span_from, span_until, sats, ages, names};
  }
};

// How many bytes of a log's beginning and end are read for one satellite:
// far more than a heading or a few rows take.
inline constexpr int64_t LOG_LOOK = 8192;
// The same for `satellites`: 1 KiB more for each after the first, five
// times what its record or its part of a heading takes, so that the end
// holds a record of every one and more and the beginning any heading.
constexpr int64_t log_look(std::size_t satellites) {
  return LOG_LOOK + 1024 * (static_cast<int64_t>(satellites) - 1);
}

enum class log_verdict {
  usable,
  other_heading,  // not the heading of these rows: another format or satellite
  no_row,         // its last line is no row of these, nor the end of the heading
  other_order,    // the records before its last are not the satellites' in their order
};

struct log_reading {
  log_verdict verdict = log_verdict::usable;
  bool heading = true;     // the heading is still to be written
  bool continued = false;  // rows are there: they go on at `from`
  system_seconds from;     // the start of the table after the last row
  int32_t last_table = 0;
  std::size_t satellite = 0;  // of the table at `from`, the first record still to write
  bool first = true;          // the next row is the first of the log
  int64_t cut_to = -1;        // the size to cut the file back to, or -1
};

// What a log of `size` bytes holds, from its first bytes `head` and its
// last `tail` (each at most log_look of its satellites, the whole file
// where it is shorter). A row is known by its bytes: the last complete line
// must be exactly a record this run would write for its table, so that
// another satellite, a format or a TZ of another run does not pass. With a
// record a satellite (CSV, JSON of several), the last is a table's and a
// satellite's, and the rows go on with the next satellite's of that table,
// or the next table; the records before it, back to one of each satellite
// and one more or to the heading, must be those of the satellites before
// it in their order.
// Bytes after the last line end are a line cut short, to be cut back; a
// heading cut before its end is written again.
log_reading read_log(const log_shape& shape, std::string_view head, std::string_view tail,
                     int64_t size);

// The table whose record `line` (with its line end) is, if it is one, and
// the satellite of that record: for a row of all of them, the last.
bool find_last_row(const log_shape& shape, std::string_view line, track_table& table,
                   std::size_t& satellite);

// Opens the log `name` for appending (O_APPEND; created as any new file
// is, 0666 less the umask), takes its lock, reads it, cuts a torn last
// line and sets where the follow starts. Returns its descriptor, or -1
// after a line on `err`: a file that cannot be opened or read, is not a
// regular file, is locked by another program or is not a log of these
// rows (then it is left as it is).
int open_log(const char* name, const log_shape& shape, output_sink& err, follow_start& start);

// A log as the follow goes on writing it, rotated or not: the file it
// writes (its device and inode, and how many bytes it holds by the follow's
// count) against the file of its name and that file's size, looked at
// before each table's records go in and again after. A rotation seen is
// said in one line on `err` and the rows go on in the file of that name,
// after its heading: the file of the name is another one (renamed,
// replaced: an empty file, which the follow takes as it takes a new log;
// removed: made again, as a new log is), or the file was emptied under the
// follow (logrotate's copytruncate). What the follow wrote into the file it
// had stays there, whole; nothing is written twice.
class log_watch {
 public:
  // `fd` is the log `name` as open_log leaves it.
  log_watch(const char* name, int fd);

  enum class seen {
    same,     // the rows go on as they were
    emptied,  // a new file or one emptied: the heading goes in before the rows
    refused,  // the file of the name cannot be taken (a line on `err`): the follow ends
  };
  // Before a table's records go into `out` (whose descriptor it may change
  // to the new file's, closing the old one).
  seen before_write(output_sink& out, output_sink& err);

  // After `sent` went into `out` for `table`, the bytes that a truncation
  // at that moment left in the file, to be written again after the heading
  // (kept, below); or whether the heading is due before the next records.
  enum class after { fine, heading_before_kept, heading_next, refused };
  after after_write(output_sink& out, output_sink& err, std::string_view sent, int32_t table);
  // With heading_before_kept: how many of the last bytes of `sent` the file
  // held alone, now cut back to be written again after the heading.
  std::size_t kept() const { return kept_; }

 private:
  seen take_named_file(output_sink& out, output_sink& err, bool removed);

  const char* name_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  int64_t written_ = 0;  // the file's size as the follow's writes leave it
  std::size_t kept_ = 0;
  bool heading_due_ = false;
};

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_LIVE_LOG_HPP
