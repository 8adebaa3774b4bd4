// The rows' way's inline texts: a date, a second of the day, a system time,
// an offset and the small numbers of a row, each written straight into a
// buffer, each keeping what the next row can take again. Internal to the
// formats, behind row_way.hpp.
#ifndef SIDTRACK_FORMATS_ROW_WAY_DETAIL_HPP
#define SIDTRACK_FORMATS_ROW_WAY_DETAIL_HPP

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/fixed_text.hpp"
#include "timing/timing.hpp"

namespace sidtrack {
namespace row_way_detail {

// "YYYY-MM-DD", 10 bytes, of calendar fields whose year has four digits.
inline char* write_date(char* at, const gmt_time& t) {
  at = write_two_digits(at, t.year / 100);
  at = write_two_digits(at, t.year % 100);
  *at++ = '-';
  at = write_two_digits(at, t.month);
  *at++ = '-';
  return write_two_digits(at, t.day);
}

// "+HH:MM", or "+HH:MM:SS" where it has seconds, of an offset within a day.
inline char* write_offset(char* at, int32_t seconds) {
  *at++ = seconds < 0 ? '-' : '+';
  const int32_t magnitude = seconds < 0 ? -seconds : seconds;  // [0, 86400]
  at = write_two_digits(at, magnitude / 3600);
  *at++ = ':';
  at = write_two_digits(at, magnitude / 60 % 60);
  if (magnitude % 60 != 0) {
    *at++ = ':';
    at = write_two_digits(at, magnitude % 60);
  }
  return at;
}

// "HH:MM:" of each minute of a day, the first byte lowest, two bytes
// after it to spare: a second of the day is its minute's text and the
// seconds' two digits stored over the spare bytes.
struct minute_texts {
  uint64_t text[1440];
};
inline constexpr minute_texts MINUTE_TEXTS = [] {
  minute_texts t{};
  for (int minute = 0; minute < 1440; ++minute) {
    const int hour = minute / 60, of_hour = minute % 60;
    const char text[6] = {
        static_cast<char>('0' + hour / 10),    static_cast<char>('0' + hour % 10),    ':',
        static_cast<char>('0' + of_hour / 10), static_cast<char>('0' + of_hour % 10), ':'};
    for (int i = 0; i < 6; ++i) {
      t.text[minute] |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
  }
  return t;
}();
static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

// "HH:MM:SS" of a second of the day, [0, 86400), 8 bytes.
inline char* write_second_of_day(char* at, uint32_t second) {
  const uint32_t minute = second / 60;  // [0, 1439]
  std::memcpy(at, &MINUTE_TEXTS.text[minute], 8);
  return write_two_digits(at + 6, static_cast<int32_t>(second - minute * 60));
}

// A day's "YYYY-MM-DD", kept for the rows of the same day that follow.
struct day_text {
  int64_t day = -1;
  char text[10] = {};
};

// "YYYY-MM-DD<separator>HH:MM:SS" of a reading (Unix seconds of a GMT
// time, or of a local time counted as if it were GMT) from 1970 to 9999,
// 19 bytes.
inline char* write_reading(char* at, int64_t reading, char separator, day_text& memory) {
  const auto unsigned_reading = static_cast<uint64_t>(reading);  // unsigned divides faster
  const auto day = static_cast<int64_t>(unsigned_reading / 86400);
  const auto second = static_cast<uint32_t>(unsigned_reading % 86400);
  if (day != memory.day) {
    memory.day = day;
    write_date(memory.text, gmt_from_unix_seconds(day * 86400));
  }
  std::memcpy(at, memory.text, sizeof memory.text);
  at += sizeof memory.text;
  *at++ = separator;
  return write_second_of_day(at, second);
}

// A system time's digits, [0, 2147483647], kept but the last four: the
// rows of a span, 1795 s apart, share them for five or six rows.
struct system_time_text {
  int64_t high = -1;  // the system time / 10000
  char text[8] = {};
  std::size_t size = 0;
};

// A system time's text, 10 bytes at most.
inline char* write_system_time(char* at, int64_t t, system_time_text& memory) {
  const auto unsigned_t = static_cast<uint64_t>(t);
  const auto high = static_cast<int64_t>(unsigned_t / 10000);
  const auto low = static_cast<int32_t>(unsigned_t % 10000);
  if (high == 0) return write_integer(at, t);
  if (high != memory.high) {
    memory.high = high;
    memory.size = static_cast<std::size_t>(write_integer(memory.text, high) - memory.text);
  }
  std::memcpy(at, memory.text, sizeof memory.text);
  at += memory.size;
  at = write_two_digits(at, low / 100);
  return write_two_digits(at, low % 100);
}

// The text of the offset last written, kept for the rows that follow: a
// zone's offset changes a few times a year at most. Its block is copied
// whole; the text is at most 9 bytes.
struct offset_text {
  int32_t offset = INT32_MIN;  // none yet: no offset within a day is this
  char text[16] = {};
  std::size_t size = 0;
};

// "+HH:MM" or "+HH:MM:SS" of an offset within a day, as write_offset
// writes it, and up to 16 bytes from `at`.
inline char* write_row_offset(char* at, int32_t offset, offset_text& memory) {
  if (offset != memory.offset) {
    memory.size = static_cast<std::size_t>(write_offset(memory.text, offset) - memory.text);
    memory.offset = offset;
  }
  std::memcpy(at, memory.text, sizeof memory.text);
  return at + memory.size;
}

// A separator or a name: a separator's byte or two copied one by one, a
// name whole.
inline char* write_text(char* at, std::string_view text) {
  if (text.size() > 4) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }
  for (char c : text) *at++ = c;
  return at;
}

// The texts of the small numbers every row has: its table's number, [0,
// 48], and its length, 1795 s (4 s for table 48). Each in a block of four
// bytes copied whole.
struct small_text {
  char text[4] = {};
  uint32_t size = 0;
};
struct table_number_texts {
  small_text number[49];
};
inline constexpr table_number_texts TABLE_NUMBERS = [] {
  table_number_texts t{};
  for (int n = 0; n < 49; ++n) {
    small_text& s = t.number[n];
    if (n >= 10) s.text[s.size++] = static_cast<char>('0' + n / 10);
    s.text[s.size++] = static_cast<char>('0' + n % 10);
  }
  return t;
}();

inline char* write_small(char* at, const small_text& text) {
  std::memcpy(at, text.text, sizeof text.text);
  return at + text.size;
}

// A table's number and length, 4 bytes each from `at` at most.
inline char* write_table_number(char* at, int32_t table) {
  if (static_cast<uint32_t>(table) < 49) return write_small(at, TABLE_NUMBERS.number[table]);
  return write_integer(at, table);
}
inline char* write_table_seconds(char* at, int32_t seconds) {
  static constexpr small_text USUAL = {{'1', '7', '9', '5'}, 4};
  static_assert(SECS_PER_TRACK_TABLE == 1795);
  if (seconds == SECS_PER_TRACK_TABLE) return write_small(at, USUAL);
  return write_integer(at, seconds);
}

}  // namespace row_way_detail
}  // namespace sidtrack

#endif  // SIDTRACK_FORMATS_ROW_WAY_DETAIL_HPP
