// --append's log: what a follow's file holds already, and where its rows
// go on. Internal to the schedule front end.
#ifndef SIDTRACK_SCHEDULE_LOG_HPP
#define SIDTRACK_SCHEDULE_LOG_HPP

#include <cstdint>
#include <string_view>

#include "schedule/formats.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {

// The rows a log holds: their format and satellite, and the span this run
// would follow into it.
struct log_shape {
  schedule_format format;
  const satellite& sat;
  system_seconds from;
  system_seconds until;
};

// How many bytes of a log's beginning and end are read: far more than a
// heading or a few rows take.
inline constexpr int64_t LOG_LOOK = 8192;

enum class log_verdict {
  usable,
  other_heading,  // not the heading of these rows: another format or satellite
  no_row,         // its last line is no row of these, nor the end of the heading
};

struct log_reading {
  log_verdict verdict = log_verdict::usable;
  bool heading = true;     // the heading is still to be written
  bool continued = false;  // rows are there: they go on at `from`
  system_seconds from;     // the start of the table after the last row
  int32_t last_table = 0;
  bool first = true;    // the next row is the first of the log
  int64_t cut_to = -1;  // the size to cut the file back to, or -1
};

// What a log of `size` bytes holds, from its first bytes `head` and its
// last `tail` (each at most LOG_LOOK, the whole file where it is shorter).
// A row is known by its bytes: the last complete line must be exactly the
// row this run would write for its table, so that another satellite, a
// format or a TZ of another run does not pass. Bytes after the last line
// end are a line cut short, to be cut back; a heading cut before its end
// is written again.
log_reading read_log(const log_shape& shape, std::string_view head, std::string_view tail,
                     int64_t size);

// The table whose row `line` (with its line end) is, if it is one.
bool find_last_row(const log_shape& shape, std::string_view line, track_table& table);

// Opens the log `name` for appending (O_APPEND; created as any new file
// is, 0666 less the umask), takes its lock, reads it, cuts a torn last
// line and sets where the follow starts. Returns its descriptor, or -1
// after a line on `err`: a file that cannot be opened or read, is not a
// regular file, is locked by another program or is not a log of these
// rows (then it is left as it is).
int open_log(const char* name, const log_shape& shape, output_sink& err, follow_start& start);

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_LOG_HPP
