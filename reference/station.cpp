// The station file: its lines read into a station, and what is wrong with
// one worded.
#include "reference/station.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sidtrack {

// Names match byte for byte, so case counts. In a station that parse_station accepted no name
// occurs twice, so the first match is the only one.
const satellite_slot* ground_station::slot_of(std::string_view satellite) const {
  for (const satellite_slot& slot : satellites()) {
    if (slot.name.view() == satellite) return &slot;
  }
  return nullptr;
}

namespace {

using kind = station_problem::kind;

// The carriage return counts as blank so that a line ending in CR LF doesn't leave a CR on its
// last word.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a line, a comment left out: at most `most`; the count, or
// most + 1 where there are more.
std::size_t split_words(std::string_view line, std::string_view* words, std::size_t most) {
  // The hash cuts the line wherever it stands, even inside a word: "Oslo#1" leaves "Oslo".
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t begin = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    // Blanks at the end of the line bring the scan here with nothing after them; stopping keeps an
    // empty word from being counted.
    if (i == begin) break;
    // Tested only once a further word is found, so a line of exactly `most` words passes and the
    // array is never written past that many.
    if (count == most) return most + 1;
    words[count++] = line.substr(begin, i - begin);
  }
  return count;
}

// A plain decimal ("52.52", "-30", ".5", "13."), with no exponent, no
// infinity and no NaN, then an optional hemisphere letter: `positive` or
// `negative` (either case), which takes no sign of its own.
bool parse_degrees(std::string_view word, char positive, char negative, double& value) {
  double sign = 1.0;
  if (!word.empty()) {
    // Setting this bit turns 'N' into 'n' and leaves digits and '.' as they are. The result is
    // never '\0', so a caller that passes '\0' for both letters, as for the height, allows no
    // hemisphere letter.
    const char last = static_cast<char>(word.back() | 0x20);  // lower case of a letter
    if (last == positive || last == negative) {
      sign = last == negative ? -1.0 : 1.0;
      word.remove_suffix(1);
      // The letter already gives the sign: "33.9S" becomes -33.9, while "-33.9S" is refused.
      if (!word.empty() && (word[0] == '+' || word[0] == '-')) return false;
    }
  }
  if (!read_plain_decimal(word, value)) return false;
  value *= sign;
  return true;
}

// The length is counted in bytes, not characters. The name is emptied before the append because
// the caller's station may still hold one from an earlier parse.
bool take_name(std::string_view word, station_name& name, station_problem& problem) {
  if (word.size() > MOST_NAME_BYTES) {
    problem.what = kind::name_too_long;
    problem.word = word;
    return false;
  }
  name = {};
  name.append(word);
  return true;
}

// A number of a station line or a satellite line, held to its range.
bool take_number(std::string_view word, char positive, char negative, double least, double greatest,
                 kind not_one, kind out_of_range, double& value, station_problem& problem) {
  // The word is noted before the checks and stays there on success, so a problem means something
  // only after a false return.
  problem.word = word;
  if (!parse_degrees(word, positive, negative, value)) {
    problem.what = not_one;
    return false;
  }
  // Both ends belong to the range: a latitude of 90 passes, 90.1 doesn't. Written as a negation,
  // the test also refuses a NaN, for which every comparison is false.
  if (!(value >= least && value <= greatest)) {
    problem.what = out_of_range;
    return false;
  }
  return true;
}

bool take_station(std::span<const std::string_view> words, ground_station& out,
                  station_problem& problem) {
  // The counts include the keyword: 4 words without a height, 5 with one. A longer line arrives as
  // 6 and is refused here too.
  if (words.size() < 4 || words.size() > 5) {
    problem.what = kind::station_words;
    return false;
  }
  station_site& site = out.site;
  // The height is optional, so it is set to 0 first; otherwise one left in `out` by an earlier
  // parse would stay.
  site.height_m = 0.0;
  // The chain stops at the first field that fails, whose problem is the one told. The fields
  // before it have been stored by then, so `out` is not to be used after a refusal.
  return take_name(words[1], out.name, problem) &&
         take_number(words[2], 'n', 's', LEAST_LATITUDE, GREATEST_LATITUDE, kind::not_a_latitude,
                     kind::latitude_range, site.latitude, problem) &&
         take_number(words[3], 'e', 'w', LEAST_LONGITUDE, GREATEST_LONGITUDE, kind::not_a_longitude,
                     kind::longitude_range, site.longitude, problem) &&
         (words.size() < 5 ||
          take_number(words[4], '\0', '\0', LEAST_HEIGHT_M, GREATEST_HEIGHT_M, kind::not_a_height,
                      kind::height_range, site.height_m, problem));
}

bool take_satellite(std::span<const std::string_view> words, ground_station& out,
                    const std::size_t (&lines)[MOST_SLOTS], station_problem& problem) {
  if (words.size() != 3) {
    problem.what = kind::satellite_words;
    return false;
  }
  // `lines` runs parallel to the slots, so lines[i] is where slot i was placed. This comes before
  // the test for a full list, so a repeated name is told as such even when there is no room left.
  for (std::size_t i = 0; i < out.slot_count; ++i) {
    if (out.slots[i].name.view() == words[1]) {
      problem.what = kind::placed_twice;
      problem.word = words[1];
      problem.earlier = lines[i];
      return false;
    }
  }
  if (out.slot_count == MOST_SLOTS) {
    problem.what = kind::too_many;
    return false;
  }
  // The slot is filled in place but counted only after both fields pass, so a refused line adds no
  // half-filled slot to the list.
  satellite_slot& slot = out.slots[out.slot_count];
  if (!take_name(words[1], slot.name, problem) ||
      !take_number(words[2], 'e', 'w', LEAST_LONGITUDE, GREATEST_LONGITUDE, kind::not_a_longitude,
                   kind::longitude_range, slot.longitude, problem)) {
    return false;
  }
  ++out.slot_count;
  return true;
}

}  // namespace

// Blank and comment lines are skipped but still counted, which keeps the line numbers true to the
// file. The station line may come before or after the satellites. The problem's word is a view
// into `text`, so the text must outlive the problem.
bool parse_station(std::string_view text, ground_station& out, station_problem& problem) {
  out.slot_count = 0;
  std::size_t station_line = 0;
  std::size_t slot_lines[MOST_SLOTS] = {};
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack its newline: find then gives npos, substr takes all that is left, and
    // the rest is removed whole.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // One more than the most words asked for: split_words returns 6 for a longer line, and the
    // span made from that count must still lie within the array. The sixth view stays empty.
    std::string_view words[6];
    const std::size_t count = split_words(line, words, 5);
    if (count == 0) continue;
    problem = {};
    problem.line = line_number;
    const std::span<const std::string_view> these(words, count);
    if (words[0] == "station") {
      if (station_line != 0) {
        problem.what = kind::second_station;
        problem.earlier = station_line;
        return false;
      }
      if (!take_station(these, out, problem)) return false;
      station_line = line_number;
    } else if (words[0] == "satellite") {
      // Noted before the call, at the index the new slot will take. With a full list there is no
      // such index, and take_satellite refuses the line.
      if (out.slot_count < MOST_SLOTS) slot_lines[out.slot_count] = line_number;
      if (!take_satellite(these, out, slot_lines, problem)) return false;
    } else {
      problem.what = kind::unknown_keyword;
      problem.word = words[0];
      return false;
    }
  }
  // This concerns the whole file, so the problem is reset and its line stays 0, which
  // put_station_refusal leaves out.
  if (station_line == 0) {
    problem = {};
    problem.what = kind::no_station;
    return false;
  }
  return true;
}

// The file is read into `room`, which must not be empty and must stay unchanged while the problem
// is in use, as the problem's word may point into it. The size told for a file too large is
// MOST_STATION_FILE_BYTES, so the words are true when `room` is one byte larger than that.
bool read_station(int folder_fd, const char* path, std::span<char> room, ground_station& out,
                  station_problem& problem) {
  problem = {};
  // Without waiting for a writer (a FIFO), and without becoming the
  // controlling terminal of a device.
  const int fd = ::openat(folder_fd, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    problem.what = kind::unreadable;
    problem.error = errno;
    return false;
  }
  struct stat status {};
  std::size_t size = 0;
  bool read_whole = false;
  // The open descriptor is examined rather than the path, so the file checked is the very one that
  // is read.
  if (::fstat(fd, &status) != 0) {
    problem.what = kind::unreadable;
    problem.error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    problem.what = kind::not_regular;
  } else {
    // One byte is held back to tell a file that just fits from a larger one: with room for 11
    // bytes, 10 are accepted and an eleventh means too large.
    const std::size_t most = room.size() - 1;
    for (;;) {
      // At least one byte of room is left on each pass, since a size above `most` ends the loop. A
      // result of 0 therefore means the end of the file, not a full buffer.
      const ssize_t n = ::read(fd, room.data() + size, room.size() - size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem.what = kind::unreadable;
        problem.error = errno;
        break;
      }
      if (n == 0) {
        read_whole = true;
        break;
      }
      size += static_cast<std::size_t>(n);
      if (size > most) {
        problem.what = kind::too_large;
        break;
      }
    }
  }
  ::close(fd);
  // Each failure above leaves read_whole false with its problem already set. An empty file does
  // reach the parser, which reports that it has no station line.
  return read_whole && parse_station({room.data(), size}, out, problem);
}

void put_station_refusal(output_sink& out, std::string_view file, const station_problem& problem) {
  put_quoted_if_needed(out, file);
  if (problem.line != 0) {
    put(out, ":");
    put(out, integer_text(static_cast<int64_t>(problem.line)).view());
  }
  put(out, ": ");
  put_station_problem(out, problem);
}

namespace {

// What stands in a problem's words beside the fixed text: the word from the
// file (quoted, or as it is for a number), and a number (the earlier line,
// or the limit passed).
enum class word_as { none, quoted, plain };
enum class number_as { none, earlier, limit };

// A problem's words: BEFORE, the word, MIDDLE, the number, AFTER.
struct problem_words {
  kind what;
  word_as word;
  number_as number;
  std::string_view before;
  std::string_view middle;
  std::string_view after;
  std::size_t limit = 0;
};
// The kind `unreadable` has no row, as its words come from errno. Any other kind needs one, or
// nothing is put for it. The ranges are spelled out in the text and must be changed together with
// the constants that take_station and take_satellite check against.
constexpr problem_words PROBLEM_WORDS[] = {
    {kind::not_regular, word_as::none, number_as::none, "not a regular file", "", ""},
    {kind::too_large, word_as::none, number_as::limit, "larger than ", "", " bytes",
     MOST_STATION_FILE_BYTES},
    {kind::no_station, word_as::none, number_as::none,
     "no station line (station NAME LATITUDE LONGITUDE [HEIGHT])", "", ""},
    {kind::unknown_keyword, word_as::quoted, number_as::none, "unknown keyword ",
     "; a line begins with station or satellite", ""},
    {kind::station_words, word_as::none, number_as::none,
     "a station line is: station NAME LATITUDE LONGITUDE [HEIGHT]", "", ""},
    {kind::satellite_words, word_as::none, number_as::none,
     "a satellite line is: satellite NAME LONGITUDE", "", ""},
    {kind::name_too_long, word_as::quoted, number_as::limit, "the name ", " is longer than ",
     " bytes", MOST_NAME_BYTES},
    {kind::not_a_latitude, word_as::quoted, number_as::none, "",
     " is not a latitude (degrees, north positive, or with N or S)", ""},
    {kind::not_a_longitude, word_as::quoted, number_as::none, "",
     " is not a longitude (degrees, east positive, or with E or W)", ""},
    {kind::not_a_height, word_as::quoted, number_as::none, "", " is not a height (metres)", ""},
    {kind::latitude_range, word_as::plain, number_as::none, "latitude ",
     " is outside -90 to 90 degrees", ""},
    {kind::longitude_range, word_as::plain, number_as::none, "longitude ",
     " is outside -180 to 360 degrees", ""},
    {kind::height_range, word_as::plain, number_as::none, "height ",
     " is outside -500 to 10000 metres", ""},
    {kind::second_station, word_as::none, number_as::earlier,
     "a second station line; the station is on line ", "", ""},
    {kind::placed_twice, word_as::quoted, number_as::earlier, "the satellite ",
     " is placed on line ", " already"},
    {kind::too_many, word_as::none, number_as::limit, "more than ", "", " satellites", MOST_SLOTS},
};

}  // namespace

void put_station_problem(output_sink& out, const station_problem& problem) {
  if (problem.what == kind::unreadable) {
    put(out, std::strerror(problem.error));
    return;
  }
  for (const problem_words& words : PROBLEM_WORDS) {
    if (words.what != problem.what) continue;
    put(out, words.before);
    if (words.word == word_as::quoted) put_quoted(out, problem.word);
    if (words.word == word_as::plain) put(out, problem.word);
    put(out, words.middle);
    if (words.number != number_as::none) {
      // For placed_twice this is the line of the first placing; for too_many it is the row's own
      // limit, giving "more than ", MOST_SLOTS and " satellites".
      const std::size_t n = words.number == number_as::earlier ? problem.earlier : words.limit;
      put(out, integer_text(static_cast<int64_t>(n)).view());
    }
    put(out, words.after);
    return;
  }
}

}  // namespace sidtrack
