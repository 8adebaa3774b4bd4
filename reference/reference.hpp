// The reference record that sidtrack's programs share: the crossing record,
// the field reader that the reference file and the console both use, and
// reading, writing and storing reference files. The buffers in front of and
// behind a descriptor are text/'s.
//
// Nothing here allocates: every buffer is a fixed array inside a record that
// its caller keeps on the stack.
#ifndef SIDTRACK_REFERENCE_REFERENCE_HPP
#define SIDTRACK_REFERENCE_REFERENCE_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "../text/text.hpp"  // relative: the installed headers keep this layout

namespace sidtrack {

// The reference zero crossing; GMT. A record that nothing has filled holds
// zeros and an empty name.
struct crossing_data {
  int32_t crossing_month = 0;
  int32_t crossing_day = 0;
  int32_t crossing_year = 0;  // two-digit year as typed
  int32_t crossing_hour = 0;
  int32_t crossing_minute = 0;
  int32_t crossing_second = 0;
  int32_t up_or_down = 0;  // 0 ascending node, anything else descending
  float max_inclin = 0.0f;
  char stored_sat_name_str[20] = {};  // at most 19 characters
};

// ---------------------------------------------------------------------------
// Field reader. Each field passes over white space first (blank, \t, \n, \v,
// \f, \r); a character that ends a field stays pending; when no value
// matches, the destination is left untouched and false is returned.

constexpr bool is_white_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void skip_white_space(input_source& in);

// Optional sign and one or more decimal digits. A value beyond the signed
// 32-bit range has all its digits consumed and saturates at the nearest bound.
bool read_integer_field(input_source& in, int32_t& value);

// Optional sign, digits with an optional point and fraction (at least one
// digit: "5", "5.", ".5"), optional exponent ("e" or "E", optional sign, at
// least one digit; an "e" that no digit follows stays pending). Rounded to
// the nearest float; beyond the float range it becomes the largest finite
// float of its sign, and where it would round to a subnormal or zero it
// becomes a zero of its sign. Any length is read with a fixed buffer.
bool read_decimal_field(input_source& in, float& value);

// The next character must be a comma; white space is not passed over.
bool read_comma(input_source& in);

// The characters up to the next white space or the end of input. The whole
// word is consumed and its first size() - 1 characters are stored with a
// terminator; `length`, when given, gets the whole word's length. False,
// and word untouched, at the end of input.
bool read_word_field(input_source& in, std::span<char> word, std::size_t* length = nullptr);

// ---------------------------------------------------------------------------
// The reference file: one record "%ld,%ld,%ld,%ld,%ld,%ld,%ld,%f,%s".

inline constexpr int CROSSING_FIELDS = 9;

// Fills the record field by field until a field or comma does not match or
// the input ends; the fields from there on keep what they held. Returns how
// many fields were filled, [0, CROSSING_FIELDS]: all nine for a whole record.
int read_crossing_data(input_source& file, crossing_data& record);
void write_crossing_data(output_sink& file, const crossing_data& record);

// The name of field `index` (0 to 8) of the record as a person says it:
// "month", "day", "year", ..., "node", "maximum inclination", "name".
std::string_view crossing_field_name(int index);

struct load_outcome {
  int error = 0;      // 0 when the file was read; else errno (EISDIR for a folder)
  int fields = 0;     // fields filled, as read_crossing_data counts them
  unsigned kind = 0;  // the S_IFMT type of a file refused as not regular, else 0
};

// How a reference file is opened. A command reads what it is given, a
// pipe or a terminal too, and waits for its writer as cat does. A server
// reads its files again and again in the loop that also takes its
// signals: it opens without waiting (O_NONBLOCK, so that a FIFO with no
// writer or a device that waits for a line opens at once), reads a
// regular file only, so that no read waits either, and reads its first
// 4 KiB alone, far more than a record, so that no file holds it long.
enum class file_opening { any, regular_only };

// Opens the reference file `name` in the folder, reads the record from it
// and closes it. The record is untouched when it cannot be opened for
// reading or is a folder, or with regular_only is not a regular file
// (`kind` says what it is).
load_outcome load_crossing_data(int folder_fd, const char* name, crossing_data& record,
                                file_opening how = file_opening::any);

// A file's type as a person says it, for the S_IFMT bits of st_mode: "a
// FIFO", "a character device", "a block device", "a socket", "a folder",
// "a link", "a regular file"; "a file of no known type" otherwise.
std::string_view file_kind_words(unsigned kind);

enum class block_layout {
  a,  // the start screen: minute and second padded to two digits
  b,  // after loading a file: minute and second as they are
};
// The three lines of the reference block.
void show_crossing_data(output_sink& out, const crossing_data& record, block_layout layout);

// A file longer than this that must be rewritten in place is refused: the
// old bytes must all be held, to be put back. A record is under 200 bytes.
inline constexpr std::size_t IN_PLACE_LIMIT = std::size_t{64} * 1024;

enum class store_result {
  stored,
  cant_open,
  cant_write,
  too_large,  // must go in place and holds more than IN_PLACE_LIMIT bytes; unchanged
};

// What a store tells its caller as it goes: lock_busy, when set, is called
// once, just before the store waits for a lock that another program holds.
struct store_notice {
  void (*lock_busy)(void* context) = nullptr;
  void* context = nullptr;
};

// Stores the record in the file `name`, relative to the folder, so that the
// file holds its old content or the new record and nothing else, whatever
// fails and whenever the run or the machine stops, and no one may read it
// who could not before:
// - replaced by a new file beside it that is synced and renamed over it,
//   when the new file can be all that the old one was: a regular file with
//   one link, not a symbolic link, without extended attributes that the run
//   can see, without inode flags a new file would not get, whose owner and
//   group the run can keep (its mode always is, and it gets no ACL); and
//   for a new file (as open(2) with 0666 makes it: umask or default ACL),
//   never renamed over a file made meanwhile;
// - rewritten in place otherwise (hard links, a link, extended attributes
//   or an ACL, inode flags, an owner the run cannot keep, a folder that
//   takes no new file, a rename refused, a target changed during the
//   store), under an exclusive lock: a name that is a symbolic link is
//   opened through the link by the kernel, and a target that it had to
//   create is removed again if the store fails;
// - devices and FIFOs are written as they are.
// Refused with cant_open, changing nothing: a file that the run may not
// write (or, in place, may not read), a folder, and a file that is one of
// the run's own standard streams. A failed write, sync or cut gives
// cant_write and leaves the old content. Signals 1 to 64 that would end the
// run are held while a file is in between; SIGXFSZ is ignored then, so that
// a write past the size limit fails instead.
store_result store_crossing_data(int folder_fd, const char* name, const crossing_data& record,
                                 store_notice notice = {});

// Which of `streams` (open descriptors) the file `name` is, through
// /dev/stdout, /proc/self/fd/N or any name of the same file (the same device
// and inode): its index, or -1.
int own_stream(int folder_fd, const char* name, std::span<const int> streams);

}  // namespace sidtrack

#endif  // SIDTRACK_REFERENCE_REFERENCE_HPP
