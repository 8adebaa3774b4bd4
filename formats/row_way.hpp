// The rows' way: a row's texts written straight into the sink's buffer,
// each keeping what the next row can take again (the day's date, the system
// time's first digits, the offset's text), and a span's rows for one
// satellite written in one loop, with the zone asked once a stretch of
// rows rather than once a row. Internal to the formats: the formats of
// rows and formats.cpp share it.
#ifndef SIDTRACK_FORMATS_ROW_WAY_HPP
#define SIDTRACK_FORMATS_ROW_WAY_HPP

#include <cstdint>
#include <cstring>
#include <string_view>

#include "formats/formats.hpp"
#include "formats/row_way_detail.hpp"
#include "text/fixed_text.hpp"

namespace sidtrack {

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
    sys_info stretch;
    plain = plain_stretch_at(to_unix_seconds(system_seconds{start}), stretch) &&
            stretch.offset >= -86400 && stretch.offset <= 86400;
    offset = stretch.offset;
    stretch_until = plain ? to_system_seconds(stretch.end).count : start + 1;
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

#endif  // SIDTRACK_FORMATS_ROW_WAY_HPP
