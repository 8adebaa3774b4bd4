// The rows' way: a row's texts written straight into the sink's buffer,
// each keeping what the next row can take again (the day's date, the system
// time's first digits, the offset's text), and a span's rows for one
// satellite written in one loop, with the zone asked once a stretch of
// rows rather than once a row. Internal to the schedule front end: the
// formats of rows and formats.cpp share it.
#ifndef SIDTRACK_SCHEDULE_ROW_WAY_HPP
#define SIDTRACK_SCHEDULE_ROW_WAY_HPP

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "schedule/formats.hpp"
#include "text/fixed_text.hpp"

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

// What the rows of one span keep from row to row: the texts above, and the
// zone's offset over the stretch of starts where it is known to hold with
// plain local times (the offset within a day).
struct span_row_memory {
  int64_t stretch_until = INT64_MIN;  // system seconds: the zone is asked again from here
  int32_t offset = 0;
  bool plain = false;  // whether the starts before stretch_until go the rows' way
  row_way_detail::day_text gmt_day, local_day;
  row_way_detail::offset_text offset_text;
  row_way_detail::system_time_text system_time;

  // Asks the zone about `start` (in the valid range) and the stretch
  // after it.
  void look(int64_t start) {
    int64_t until = 0;
    plain = plain_offset_over(to_unix_seconds(system_seconds{start}), offset, until) &&
            offset >= -86400 && offset <= 86400;
    stretch_until = plain ? to_system_seconds(unix_seconds{until}).count : start + 1;
  }
  // The texts of a row's start, as gmt_text, put_local (with `gap`, at most
  // 4 bytes) and integer_text write them: at most 19, 19 + 4 + 9 (and up
  // to 16 from the offset's start) and 10 bytes.
  char* gmt(char* at, const track_table& table, char separator) {
    return row_way_detail::write_reading(at, to_unix_seconds(system_seconds{table.start}).count,
                                         separator, gmt_day);
  }
  char* local(char* at, const track_table& table, char separator, std::string_view gap) {
    at = row_way_detail::write_reading(
        at, to_unix_seconds(system_seconds{table.start}).count + offset, separator, local_day);
    at = row_way_detail::write_text(at, gap);
    return row_way_detail::write_row_offset(at, offset, offset_text);
  }
  char* start(char* at, const track_table& table) {
    return row_way_detail::write_system_time(at, table.start, system_time);
  }
};

// The rows of a span for one satellite, all at once, as `plain` writes
// each of them in turn (the first marked): the table in force at `from`,
// then each one that begins before `until` (from in the valid range, until
// in (from, LAST_VALID_SYSTEM_TIME + 1]), as follow_pacing gives them.
// A row whose start lies in a stretch of the zone with plain local times
// goes to `fast` with the span's memory; any other to `plain`. Stops once
// the sink has failed.
template <typename Fast, typename Plain>
void put_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                   system_seconds until, const Fast& fast, const Plain& plain) {
  span_row_memory memory;
  table_walk walk(from, until);
  track_table table;
  for (bool first = true; out.error == 0 && walk.next(table); first = false) {
    const schedule_row row{table, inclination_at(sat, system_seconds{table.start})};
    if (table.start >= memory.stretch_until) memory.look(table.start);
    if (memory.plain) {
      fast(out, row, first, memory);
    } else {
      plain(out, row, first);
    }
  }
}

// A piece of a format's constant row texts, copied as its bytes alone.
template <const row_texts& TEXTS, int PIECE>
char* write_row_piece(char* at) {
  constexpr std::size_t SIZE = TEXTS.sizes[PIECE];
  if constexpr (SIZE > 0) std::memcpy(at, TEXTS.pieces[PIECE], SIZE);
  return at + SIZE;
}

// The texts of one row's start, each written on its own: a row written
// by itself, outside a span. `offset` is the one row_way_offset gives.
struct row_start_texts {
  int32_t offset = 0;
  char* gmt(char* at, const track_table& table, char separator) const {
    return write_row_gmt(at, system_seconds{table.start}, separator);
  }
  char* local(char* at, const track_table& table, char separator, std::string_view gap) const {
    return write_row_local(at, system_seconds{table.start}, offset, separator, gap);
  }
  char* start(char* at, const track_table& table) const {
    return write_row_system_time(at, system_seconds{table.start});
  }
};

// A row of CSV or JSON the rows' way, its texts the format's constants and
// its start's from `times` (a span's memory, or row_start_texts): at most
// 512 bytes.
template <const row_texts& TEXTS, typename Times>
void put_row_way(output_sink& out, const schedule_row& row, Times& times) {
  static_assert(TEXTS.fit && TEXTS.quote.size() <= 1);
  put_written(out, [&](char* at) {
    at = write_row_piece<TEXTS, 0>(at);
    at = row_way_detail::write_table_number(at, row.table.table);
    at = write_row_piece<TEXTS, 1>(at);
    at = times.gmt(at, row.table, 'T');
    at = write_row_piece<TEXTS, 2>(at);
    at = times.local(at, row.table, 'T', "");
    at = write_row_piece<TEXTS, 3>(at);
    at = times.start(at, row.table);
    at = write_row_piece<TEXTS, 4>(at);
    at = row_way_detail::write_table_seconds(at, row.table.seconds);
    at = write_row_piece<TEXTS, 5>(at);
    at = write_shortest(at, row.inclination);
    return write_row_piece<TEXTS, 6>(at);
  });
}

// A row of CSV or JSON by itself: the rows' way where its start's times
// are the calendar's (all but a local time that is not the GMT time plus
// the offset), else the plain way.
template <const row_texts& TEXTS>
void put_row(output_sink& out, const schedule_row& row) {
  row_start_texts times;
  if (row_way_offset(system_seconds{row.table.start}, times.offset)) {
    put_row_way<TEXTS>(out, row, times);
  } else {
    put_row_values(out, row, TEXTS);
  }
}

// The rows of a span for one satellite in a format of rows whose texts are
// the constants TEXTS and whose one row at a time is PLAIN.
template <const row_texts& TEXTS, void (*PLAIN)(output_sink&, const schedule_row&, bool)>
void put_format_span_rows(output_sink& out, const satellite& sat, system_seconds from,
                          system_seconds until) {
  put_span_rows(
      out, sat, from, until,
      [](output_sink& o, const schedule_row& row, bool, span_row_memory& memory) {
        put_row_way<TEXTS>(o, row, memory);
      },
      PLAIN);
}

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_ROW_WAY_HPP
