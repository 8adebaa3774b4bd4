// --append: the log of a follow, continued after a restart. The file is
// opened with O_APPEND, so that every row is one write at its end, and is
// read first: its heading must be the one this run would write, so that a
// log holds one format of the same satellites in the same order; its last
// complete record tells where the rows go on; a last line that a crash or
// a full disk cut is cut back. A file that is not such a log is left as it
// is.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "schedule/diagnostics.hpp"
#include "schedule/live/log.hpp"

namespace sidtrack {
namespace {

// The bytes of a record that `make` writes, in a sink with no descriptor.
template <typename Make>
std::string_view record_of(output_sink& sink, const Make& make) {
  sink.size = 0;
  sink.error = 0;
  make(sink);
  return {sink.buffer, sink.size};
}

// The heading of the one-second span from `from`, made in `sink`.
std::string_view one_second_heading(output_sink& sink, const log_shape& shape,
                                    system_seconds from) {
  return record_of(sink, [&](output_sink& s) {
    write_schedule_heading(s, shape.format, shape.heading(from, system_seconds{from.count + 1}));
  });
}

// The part of the heading that is the same for every span: up to the first
// byte that the span's instants write. Headings of the range's first second
// and of its last differ in the first digit of every instant.
std::size_t fixed_heading_size(const log_shape& shape) {
  output_sink a, b;
  const std::string_view first = one_second_heading(a, shape, FIRST_VALID_SYSTEM_TIME);
  const std::string_view last = one_second_heading(b, shape, LAST_VALID_SYSTEM_TIME);
  std::size_t n = 0;
  while (n < first.size() && n < last.size() && first[n] == last[n]) ++n;
  return n;
}

std::size_t lines_in(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// The line of `text` that begins at `at`, with its line end, and where the
// next begins.
std::string_view line_at(std::string_view text, std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
  const std::string_view line = text.substr(at, next - at);
  at = next;
  return line;
}

// Whether two lines are alike but for their figures: each run of digits,
// signs, points and commas taken as one figure, and "FIGURE to FIGURE" as
// one, as the reference's age at a span's two ends or at one instant.
bool same_figures_aside(std::string_view a, std::string_view b) {
  const auto shape = [](std::string_view line) {
    std::string s;
    for (std::size_t i = 0; i < line.size();) {
      if (std::string_view("0123456789-.,").find(line[i]) == std::string_view::npos) {
        s += line[i++];
        continue;
      }
      while (i < line.size() &&
             std::string_view("0123456789-.,").find(line[i]) != std::string_view::npos)
        ++i;
      s += '0';
      if (s.ends_with("0 to 0")) s.resize(s.size() - 5);
    }
    return s;
  };
  return shape(a) == shape(b);
}

// Whether `file` is the heading of these rows cut before its end: each of
// its whole lines alike in all but the span's figures and as long as the
// heading's (where the span does not change a line's length, as the
// reference's age does), its cut line alike as far as it goes, and fewer
// whole lines than the heading has.
bool is_torn_heading(const log_shape& shape, std::string_view file) {
  output_sink a, b;
  const std::string_view first = one_second_heading(a, shape, FIRST_VALID_SYSTEM_TIME);
  const std::string_view last = one_second_heading(b, shape, LAST_VALID_SYSTEM_TIME);
  std::size_t in_file = 0, in_first = 0, in_last = 0;
  while (in_file < file.size()) {
    if (in_first >= first.size()) return false;  // more lines than a heading
    const std::string_view line = line_at(file, in_file);
    const std::string_view ours = line_at(first, in_first);
    const std::string_view other = line_at(last, in_last);
    std::size_t fixed = 0;
    while (fixed < ours.size() && fixed < other.size() && ours[fixed] == other[fixed]) ++fixed;
    const bool whole = line.ends_with('\n');
    if (whole && ours.size() == other.size() && line.size() != ours.size()) return false;
    if (whole && ours.size() != other.size() && !same_figures_aside(line, ours)) return false;
    const std::size_t compared = std::min(fixed, line.size());
    if (line.substr(0, compared) != ours.substr(0, compared)) return false;
    if (whole && in_first >= first.size()) return false;  // the heading whole
  }
  return true;
}

// The records of `table` as a follow writes them, each with the satellite
// it ends with: for a row of all of them, the last.
struct table_record {
  std::string bytes;
  std::size_t satellite;
};
std::vector<table_record> records_of(const log_shape& shape, const track_table& table, bool first) {
  const schedule_heading heading =
      shape.heading(system_seconds{table.start}, system_seconds{int64_t{table.start} + 1});
  static float inclinations[MOST_SATELLITES];
  std::vector<table_record> records;
  put_table_records(format_of(shape.format), heading, rows_of(heading, table, inclinations), first,
                    [&](const auto& make) {
                      output_sink record;
                      make(record);
                      records.push_back({std::string(record.buffer, record.size), records.size()});
                    });
  if (records.size() == 1) records[0].satellite = shape.sats.size() - 1;
  return records;
}

// Whether `line` is the record of `table` for `satellite`.
bool is_record(const log_shape& shape, std::string_view line, const track_table& table,
               std::size_t satellite) {
  for (bool first : {false, true}) {
    for (const table_record& r : records_of(shape, table, first)) {
      if (r.satellite == satellite && r.bytes == line) return true;
    }
  }
  return false;
}

// Whether the complete lines of `tail` before the one at `begin` (the
// record of `table` for `satellite`) are the records before it, in the
// satellites' order: as many as there are satellites, so that a record of
// each and one more are seen, unless the heading comes first (a line that
// begins within the first `heading` bytes of the file, whose first byte is
// at `tail_at` in it) or the tail begins. A log of other satellites, of
// some of them or of another order is not taken for one cut short. With
// one satellite, or a row for all, the row alone tells.
bool records_before_in_order(const log_shape& shape, std::string_view tail, int64_t tail_at,
                             std::size_t heading, std::size_t begin, track_table table,
                             std::size_t satellite) {
  const std::size_t count = shape.sats.size();
  // A row for all of them (text) tells by itself.
  if (count == 1 || records_of(shape, table, false).size() == 1) return true;
  for (std::size_t back = 1; back <= count && begin > 0; ++back) {
    // The line before ends at begin - 1.
    const std::size_t before_end =
        begin >= 2 ? tail.rfind('\n', begin - 2) : std::string_view::npos;
    if (before_end == std::string_view::npos && tail_at > 0) return true;  // begun unseen
    const std::size_t before = before_end == std::string_view::npos ? 0 : before_end + 1;
    if (tail_at + static_cast<int64_t>(before) < static_cast<int64_t>(heading)) return true;
    if (satellite == 0) {
      if (table.start <= FIRST_VALID_SYSTEM_TIME.count) return false;  // no table before
      table = track_table_covering(table.start - 1);
      satellite = count - 1;
    } else {
      --satellite;
    }
    if (!is_record(shape, tail.substr(before, begin - before), table, satellite)) return false;
    begin = before;
  }
  return true;
}

}  // namespace

bool find_last_row(const log_shape& shape, std::string_view line, track_table& table,
                   std::size_t& satellite) {
  for (std::size_t at = 0; at < line.size();) {
    if (line[at] < '0' || line[at] > '9') {
      ++at;
      continue;
    }
    std::size_t end = at;
    int64_t value = 0;  // at most 11 digits are read: below 10^11
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
      if (end - at < 11) value = value * 10 + (line[end] - '0');
      ++end;
    }
    const bool a_start = end - at <= 10 && value <= LAST_VALID_SYSTEM_TIME.count &&
                         track_table_covering(static_cast<int32_t>(value)).start == value;
    at = end;
    if (!a_start) continue;
    const track_table candidate = track_table_covering(static_cast<int32_t>(value));
    for (bool first : {false, true}) {
      for (const table_record& r : records_of(shape, candidate, first)) {
        if (r.bytes == line) {
          table = candidate;
          satellite = r.satellite;
          return true;
        }
      }
    }
  }
  return false;
}

namespace {

log_reading read_log_of(const log_shape& shape, std::string_view head, std::string_view tail,
                        int64_t size) {
  log_reading r;
  if (size == 0) return r;  // new: the heading, then the span's rows
  output_sink heading_sink;
  const std::string_view heading = record_of(heading_sink, [&](output_sink& s) {
    write_schedule_heading(s, shape.format, shape.heading(shape.from, shape.until));
  });
  const std::size_t fixed = fixed_heading_size(shape);
  const std::string_view prefix = heading.substr(0, fixed);
  // A heading cut short before its fixed part ended: nothing else was
  // ever written, and the whole heading is written again.
  if (static_cast<uint64_t>(size) < fixed && head == prefix.substr(0, head.size())) {
    r.cut_to = 0;
    return r;
  }
  if (!head.starts_with(prefix)) {
    r.verdict = log_verdict::other_heading;
    return r;
  }
  const std::size_t last_end = tail.rfind('\n');
  // A heading cut before its last line, and nothing after it: written
  // again whole.
  if (static_cast<uint64_t>(size) <= head.size() && is_torn_heading(shape, head)) {
    r.cut_to = 0;
    return r;
  }
  if (last_end == std::string_view::npos) {
    r.verdict = log_verdict::no_row;
    return r;
  }
  if (last_end + 1 < tail.size())
    r.cut_to = size - static_cast<int64_t>(tail.size() - last_end - 1);
  const std::size_t line_begin =
      last_end == 0 ? std::string_view::npos : tail.rfind('\n', last_end - 1);
  const bool whole_line =
      line_begin != std::string_view::npos || static_cast<uint64_t>(size) == tail.size();
  const std::size_t begin = line_begin == std::string_view::npos ? 0 : line_begin + 1;
  track_table last;
  std::size_t satellite = 0;
  if (whole_line &&
      find_last_row(shape, tail.substr(begin, last_end + 1 - begin), last, satellite)) {
    if (!records_before_in_order(shape, tail, size - static_cast<int64_t>(tail.size()),
                                 heading.size(), begin, last, satellite)) {
      r.verdict = log_verdict::other_order;
      return r;
    }
    r.heading = false;
    r.continued = true;
    if (satellite + 1 < shape.sats.size()) {
      r.from = system_seconds{last.start};  // the rest of its table
      r.satellite = satellite + 1;
    } else {
      r.from = system_seconds{int64_t{last.start} + last.seconds};
    }
    r.last_table = last.table;
    r.first = false;
    return r;
  }
  // The heading alone, whole: the rows begin with the span.
  const int64_t complete = r.cut_to >= 0 ? r.cut_to : size;
  if (static_cast<uint64_t>(complete) <= head.size() &&
      lines_in(head.substr(0, static_cast<std::size_t>(complete))) == lines_in(heading)) {
    r.heading = false;
    return r;
  }
  r.verdict = log_verdict::no_row;
  return r;
}

}  // namespace

log_reading read_log(const log_shape& shape, std::string_view head, std::string_view tail,
                     int64_t size) {
  const log_reading r = read_log_of(shape, head, tail, size);
  if (r.verdict != log_verdict::other_heading || shape.format != schedule_format::text) return r;
  // A text log begun before the heading told the references' ages goes on
  // under the heading it has.
  log_shape earlier = shape;
  earlier.ages = false;
  const log_reading older = read_log_of(earlier, head, tail, size);
  return older.verdict == log_verdict::usable ? older : r;
}

namespace {

// Up to `n` bytes of `fd` from `at` into `bytes`, again after a signal; the
// count read, short at the end of the file or on an error.
std::size_t read_at(int fd, char* bytes, int64_t at, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r =
        ::pread(fd, bytes + got, n - got, static_cast<off_t>(at + static_cast<int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

// The log of `size` bytes read as `shape` writes it, from its first bytes
// and its last: the heading, and the last rows, each far shorter than these.
log_reading read_log_file(int fd, const log_shape& shape, int64_t size) {
  const int64_t look = log_look(shape.sats.size());
  static std::vector<char> head, tail;
  head.resize(static_cast<std::size_t>(look));
  tail.resize(static_cast<std::size_t>(look));
  const std::size_t head_size =
      read_at(fd, head.data(), 0, static_cast<std::size_t>(size < look ? size : look));
  const int64_t tail_at = size < look ? 0 : size - look;
  const std::size_t tail_size =
      read_at(fd, tail.data(), tail_at, static_cast<std::size_t>(size - tail_at));
  return read_log(shape, {head.data(), head_size}, {tail.data(), tail_size}, size);
}

}  // namespace

int open_log(const char* name, const log_shape& shape, output_sink& err, follow_start& start) {
  const message_piece file = file_name(name);
  const int fd = ::open(name, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    complain(err, {file, ": ", std::strerror(errno)});
    return -1;
  }
  const auto fail = [&](std::initializer_list<message_piece> pieces) {
    complain(err, pieces);
    ::close(fd);
    return -1;
  };
  // One satellite by its name; several by their count.
  const bool several = shape.sats.size() > 1;
  const message_piece satellite_name =
      several ? message_piece("the ") : file_name(shape.sats[0].record.stored_sat_name_str);
  const auto count = integer_text(several ? static_cast<int64_t>(shape.sats.size()) : 0);
  const message_piece satellites = several ? message_piece(count.view()) : message_piece("");
  const message_piece given = several ? message_piece(" satellites given") : message_piece("");
  const std::string_view format = format_of(shape.format).name;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail({file, ": ", std::strerror(errno)});
  if (!S_ISREG(st.st_mode)) return fail({file, ": not a regular file, which a log must be"});
  // One follow at a time: a second one would write every row twice.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return fail({file,
                   ": another program holds its lock (a follow into it already?); it is "
                   "left as it is"});
    }
    return fail({file, ": ", std::strerror(errno)});
  }
  const log_reading r = read_log_file(fd, shape, st.st_size);
  switch (r.verdict) {
    case log_verdict::usable:
      break;
    case log_verdict::other_heading:
      return fail({file, ": it does not begin with the heading of ", format, " rows of ",
                   satellite_name, satellites, given, "; it is left as it is"});
    case log_verdict::no_row:
      return fail({file, ": its last line is not a ", format, " row of ", satellite_name,
                   satellites, given, " as this run writes them; it is left as it is"});
    case log_verdict::other_order:
      return fail({file, ": its last records are not those of the ", satellites, given,
                   " in their order; it is left as it is"});
  }
  if (r.cut_to >= 0) {
    if (::ftruncate(fd, static_cast<off_t>(r.cut_to)) != 0) {
      return fail({file, ": its last line, cut short, cannot be cut back: ", std::strerror(errno)});
    }
    complain(err, {file, ": its last line was cut short; it is cut back to the row before"});
  }
  start.heading = r.heading;
  start.from = r.continued ? r.from : shape.from;
  start.first = r.first;
  start.satellite = r.continued ? r.satellite : 0;
  return fd;
}

namespace {

// A log cut under the follow to `size` bytes, not emptied, of the `had` it wrote.
void say_cut(output_sink& err, const char* name, int64_t size, int64_t had) {
  constexpr std::string_view NOT_ADDED =
      " it had written; the rows are not added to what is left, and the follow ends";
  const auto size_text = integer_text(size);
  const auto had_text = integer_text(had);
  complain(err, {file_name(name), ": cut to ", size_text.view(), " bytes under the follow, of the ",
                 had_text.view(), NOT_ADDED});
}

}  // namespace

log_watch::log_watch(const char* name, int fd) : name_(name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  written_ = st.st_size;
}

log_watch::seen log_watch::take_named_file(output_sink& out, output_sink& err, bool removed) {
  const message_piece file = file_name(name_);
  // As open_log opens a log: a removed one is made again as a new one is.
  const int fd = ::open(name_, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    complain(err, {file,
                   removed ? ": removed under the follow, and cannot be made again: "
                           : ": another file under the follow, which cannot be opened: ",
                   std::strerror(errno), "; the follow ends"});
    return seen::refused;
  }
  const auto refuse = [&](std::initializer_list<message_piece> pieces) {
    complain(err, pieces);
    ::close(fd);
    return seen::refused;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse({file, ": ", std::strerror(errno), "; the follow ends"});
  if (!S_ISREG(st.st_mode)) {
    return refuse({file,
                   ": another file under the follow, not a regular file, which a log must "
                   "be; the follow ends"});
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    return refuse({file,
                   ": another file under the follow, whose lock another program holds; "
                   "the follow ends"});
  }
  if (st.st_size != 0) {
    return refuse({file,
                   ": another file under the follow, which is not empty; the rows are not "
                   "added to it, and the follow ends"});
  }
  complain(err, {file, removed ? ": removed under the follow; the rows go on in a new one, after "
                                 "its heading"
                               : ": another file under the follow (the log renamed or replaced); "
                                 "the rows go on in the new one, after its heading"});
  ::close(out.fd);
  out.fd = fd;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  written_ = 0;
  heading_due_ = false;
  return seen::emptied;
}

log_watch::seen log_watch::before_write(output_sink& out, output_sink& err) {
  struct stat named {};
  const bool removed = ::stat(name_, &named) != 0 && errno == ENOENT;
  if (removed || (named.st_ino != 0 && (named.st_dev != device_ || named.st_ino != inode_))) {
    return take_named_file(out, err, removed);
  }
  struct stat held {};
  if (::fstat(out.fd, &held) != 0) return seen::same;  // the write tells
  if (held.st_size < written_) {
    const auto had = integer_text(written_);
    if (held.st_size != 0) {
      say_cut(err, name_, held.st_size, written_);
      return seen::refused;
    }
    complain(err, {file_name(name_), ": emptied under the follow, of the ", had.view(),
                   " bytes it had written; the rows go on in it after its heading"});
    written_ = 0;
    heading_due_ = false;
    return seen::emptied;
  }
  written_ = held.st_size;  // more than the follow wrote: another writer's
  if (!heading_due_) return seen::same;
  heading_due_ = false;
  return seen::emptied;
}

log_watch::after log_watch::after_write(output_sink& out, output_sink& err, std::string_view sent,
                                        int32_t table) {
  kept_ = 0;
  struct stat held {};
  if (out.error != 0 || ::fstat(out.fd, &held) != 0) return after::fine;  // the write tells
  const int64_t expected = written_ + static_cast<int64_t>(sent.size());
  if (held.st_size >= expected) {
    written_ = held.st_size;
    return after::fine;
  }
  const message_piece file = file_name(name_);
  const auto number = integer_text(table);
  const message_piece what = table < 0 ? message_piece("the heading") : message_piece("table ");
  const message_piece which = table < 0 ? message_piece("") : message_piece(number.view());
  const message_piece whose = table < 0 ? message_piece("") : message_piece("'s rows");
  if (held.st_size == 0) {
    // Emptied after the write: what it wrote is in the copy taken before,
    // unless the copy was taken before it came.
    constexpr std::string_view IN_THE_COPY =
        " went in, which the copy taken before holds unless it was taken before they came; the "
        "rows go on in it after its heading";
    complain(err,
             {file, ": emptied under the follow just after ", what, which, whose, IN_THE_COPY});
    written_ = 0;
    heading_due_ = true;
    return after::heading_next;
  }
  // Emptied just before the write (or between two of its writes): the file
  // holds the last bytes written alone, with no heading before them.
  const std::size_t size = static_cast<std::size_t>(held.st_size);
  std::string there(size <= sent.size() ? size : 0, '\0');
  const std::size_t got = read_at(out.fd, there.data(), 0, there.size());
  if (size > sent.size() || got != size || there != sent.substr(sent.size() - size)) {
    say_cut(err, name_, held.st_size, expected);
    return after::refused;
  }
  if (::ftruncate(out.fd, 0) != 0) {
    complain(err, {file, ": emptied under the follow just before ", what, which, whose,
                   " went in, and they cannot be cut back to go after the heading: ",
                   std::strerror(errno), "; the follow ends"});
    return after::refused;
  }
  complain(err, {file, ": emptied under the follow just before ", what, which, whose,
                 " went in; they go on in it after its heading"});
  written_ = 0;
  kept_ = size;
  return after::heading_before_kept;
}

}  // namespace sidtrack
