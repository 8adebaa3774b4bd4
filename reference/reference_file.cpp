// The reference file: reading and writing its one record, loading it by
// name, and the reference block that shows it.
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "reference/reference.hpp"

namespace sidtrack {

int read_crossing_data(input_source& file, crossing_data& record) {
  int32_t* const integers[] = {
      &record.crossing_month, &record.crossing_day,    &record.crossing_year,
      &record.crossing_hour,  &record.crossing_minute, &record.crossing_second,
      &record.up_or_down,
  };
  // A field counts once it holds the file's value, whether or not the comma
  // behind it follows.
  int filled = 0;
  for (int32_t* field : integers) {
    if (!read_integer_field(file, *field)) return filled;
    ++filled;
    if (!read_comma(file)) return filled;
  }
  if (!read_decimal_field(file, record.max_inclin)) return filled;
  ++filled;
  if (!read_comma(file)) return filled;
  if (read_word_field(file, record.stored_sat_name_str)) ++filled;
  // Nothing after the name is read: a line end or further lines do not matter.
  return filled;
}

std::string_view crossing_field_name(int index) {
  static constexpr std::string_view NAMES[CROSSING_FIELDS] = {
      "month", "day", "year", "hour", "minute", "second", "node", "maximum inclination", "name",
  };
  return index >= 0 && index < CROSSING_FIELDS ? NAMES[index] : "record";
}

load_outcome load_crossing_data(int folder_fd, const char* name, crossing_data& record,
                                file_opening how) {
  const bool regular_only = how == file_opening::regular_only;
  const int fd =
      ::openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) return {errno, 0};
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return {error, 0};
  }
  const unsigned kind = status.st_mode & S_IFMT;
  if (regular_only && kind != S_IFREG) {
    ::close(fd);
    return {0, 0, kind};
  }
  if (kind == S_IFDIR) {
    ::close(fd);
    return {EISDIR, 0};
  }
  input_source file;
  file.fd = fd;
  if (regular_only) {
    // One buffer's worth and no more: a record is one short line, and a
    // file that goes on (a field of a billion digits, a writer that never
    // stops) must not be read to its end in the loop that takes signals.
    while (file.end < sizeof file.buffer) {
      const ssize_t n = ::read(fd, file.buffer + file.end, sizeof file.buffer - file.end);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      file.end += static_cast<std::size_t>(n);
    }
    file.at_end = true;
  }
  const int fields = read_crossing_data(file, record);
  ::close(fd);
  return {0, fields};
}

std::string_view file_kind_words(unsigned kind) {
  switch (kind) {
    case S_IFIFO:
      return "a FIFO";
    case S_IFCHR:
      return "a character device";
    case S_IFBLK:
      return "a block device";
    case S_IFSOCK:
      return "a socket";
    case S_IFDIR:
      return "a folder";
    case S_IFLNK:
      return "a link";
    case S_IFREG:
      return "a regular file";
    default:
      return "a file of no known type";
  }
}

void write_crossing_data(output_sink& file, const crossing_data& record) {
  const int32_t integers[] = {
      record.crossing_month,  record.crossing_day,    record.crossing_year, record.crossing_hour,
      record.crossing_minute, record.crossing_second, record.up_or_down,
  };
  for (int32_t field : integers) {
    put_integer(file, field);
    put(file, ",");
  }
  put_fixed(file, record.max_inclin, 6);
  put(file, ",");
  put(file, record.stored_sat_name_str);  // no line end
}

void show_crossing_data(output_sink& out, const crossing_data& record, block_layout layout) {
  // Layout A pads minute and second to two digits with a "0" below 10, by a
  // signed comparison: a minute of -3 prints as "0-3".
  const auto minute_or_second = [&](int32_t value) {
    if (layout == block_layout::a && value < 10) put(out, "0");
    put_integer(out, value);
  };

  put(out, "SATELLITE NAME  : ");
  put_name(out, record.stored_sat_name_str);
  put(out, "\nMAX INCLINATION : ");
  put_fixed(out, record.max_inclin, 2);
  put(out, "\nZERO CROSSING   : ");
  put(out, record.up_or_down == 0 ? "ASCENDING " : "DESCENDING ");
  put(out, "NODE ");
  put_integer(out, record.crossing_month);
  put(out, "/");
  put_integer(out, record.crossing_day);
  put(out, "/");
  put_integer(out, record.crossing_year);
  put(out, "  ");
  put_integer(out, record.crossing_hour);
  put(out, ":");
  minute_or_second(record.crossing_minute);
  put(out, ":");
  minute_or_second(record.crossing_second);
  put(out, "  GMT\n");
}

}  // namespace sidtrack
