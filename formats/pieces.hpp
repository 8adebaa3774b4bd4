// Pieces that more than one format writes, and the server with them: the
// texts of times, offsets and counts, the reference's crossing, age and
// doubt for people, and the values of a row, the plain way and by the rows'
// way.
#ifndef SIDTRACK_FORMATS_PIECES_HPP
#define SIDTRACK_FORMATS_PIECES_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/engine.hpp"
#include "local_time/local_time.hpp"
#include "reference/reference.hpp"
#include "text/fixed_text.hpp"
#include "text/text.hpp"

namespace sidtrack {

// The formats, each an entry of formats.hpp's table, at its place there.
enum class schedule_format { text, csv, json, svg, none, track };

// A short text in a fixed buffer: room for any time, offset or integer, and
// for any float with two decimals.
using short_text = fixed_text<48>;

// "YYYY-MM-DD<separator>HH:MM:SS".
short_text format_time(const gmt_time& time, char separator);
// An offset from GMT as "+HH:MM" or "-HH:MM" (":SS" behind, where it has
// seconds).
short_text format_offset(int32_t seconds);

// The reference crossing for people: its node and its instant in GMT where
// its system time counts one, otherwise its fields as the record holds them.
// Digits, blanks and words only: safe in any format.
void put_crossing(output_sink& out, const schedule_heading& heading);
// A count with its thousands apart: "12,336", "-400".
short_text grouped_count(int64_t count);
// The reference's age for people, at an instant or at a span's two ends:
// "12,336 days, the model's amplitude 32.92" ("1 day"); where the ends differ,
// "12,335 to 12,336 days" and "32.92 to 32.93" (each end's own).
void put_reference_age(output_sink& out, const reference_age& first, const reference_age& last);

// reference_doubt.cpp: the words of the doubt about a reference at `at`, where it deserves one
// (reference_is_doubtful: more than a year from it, or an amplitude past
// 10 degrees), as sidtrack-schedule warns of it but without its name and
// the line's end: "TESTSAT1's reference is 12,345 days old at 2026-12-24;
// the model has grown its amplitude to 32.9°". False, and nothing written,
// where it deserves none.
bool put_reference_doubt(output_sink& out, const satellite& sat, system_seconds at);

// The GMT of an instant in the range: "YYYY-MM-DD<separator>HH:MM:SS".
short_text gmt_text(system_seconds t, char separator);
// The same for an instant that may lie past the range (a table's end).
short_text gmt_text_beyond(int64_t system_time, char separator);
// The local time of an instant with its offset: "<date><sep><time><gap><offset>".
void put_local(output_sink& out, system_seconds t, char separator, std::string_view gap);
// The texts around the six values of a row, as a format writes them:
// each value's CSV separator or JSON name, the quote around the times and
// what ends the row. For the rows' way they are also joined where no value
// parts them (a separator or name, and the quote that opens or closes a
// time), each piece in a block of its own that is copied whole; `fit` is
// false where a piece is longer than its block, and the rows then go the
// plain way. Made once by the compiler for each format's constant texts.
struct row_texts {
  static constexpr std::size_t BLOCK = 32;
  std::string_view before[6];
  std::string_view quote;
  std::string_view after;
  char pieces[7][BLOCK] = {};
  std::size_t sizes[7] = {};
  bool fit = true;
};
constexpr row_texts row_texts_of(const std::string_view (&before)[6], std::string_view quote,
                                 std::string_view after) {
  row_texts t{{before[0], before[1], before[2], before[3], before[4], before[5]}, quote, after};
  const std::string_view parts[7][4] = {{before[0]},
                                        {before[1], quote},
                                        {"Z", quote, before[2], quote},
                                        {quote, before[3]},
                                        {before[4]},
                                        {before[5]},
                                        {after}};
  for (int i = 0; i < 7; ++i) {
    for (const std::string_view p : parts[i]) {
      if (p.size() > row_texts::BLOCK - t.sizes[i]) {
        t.fit = false;
        return t;
      }
      for (const char c : p) t.pieces[i][t.sizes[i]++] = c;
    }
  }
  return t;
}
// Writes what `write` writes, at most 512 bytes, straight into the sink's
// buffer where it has room, else through a buffer of its own.
// (`write` is called from one place, so that the compiler can take it in.)
template <typename Write>
void put_written(output_sink& out, const Write& write) {
  constexpr std::size_t MOST = 512;
  char text[MOST];
  char* const direct = room(out, MOST);
  char* const end = write(direct != nullptr ? direct : text);
  if (direct != nullptr) {
    wrote(out, end);
  } else {
    put(out, {text, static_cast<std::size_t>(end - text)});
  }
}

// The rows' way to a row's times, written straight into a buffer, each
// keeping what the next row can take again (the day's date, the system
// time's first digits), each thread its own. It serves a start in the
// valid range whose local time is the GMT time plus the offset in force
// (row_way_offset says so and gives the offset); any other start goes
// through gmt_text and put_local. The texts are those of gmt_text, of
// put_local with `gap` (at most 8 bytes), and of integer_text; the most
// bytes each writes: 19, 19 + 8 + 9 (and up to 16 from the offset's
// start, where its text is copied as a block), 10.
bool row_way_offset(system_seconds start, int32_t& offset);
char* write_row_gmt(char* at, system_seconds start, char separator);
char* write_row_local(char* at, system_seconds start, int32_t offset, char separator,
                      std::string_view gap);
char* write_row_system_time(char* at, system_seconds start);

// The six values of a row, each after its text, and the row's end, the
// plain way: for any row (row_way.hpp's put_row takes the rows' way where
// it can).
void put_row_values(output_sink& out, const schedule_row& row, const row_texts& texts);
// The nine values of --at, each after its CSV separator or JSON name, the
// texts in `quote`.
void put_instant_values(output_sink& out, const instant_report& report,
                        const std::string_view (&before)[9], std::string_view quote);
// The reference's age at --at's instant, each value after its CSV
// separator or JSON name: the whole days, and the model's amplitude as the
// float nearest it, in its shortest text.
void put_age_values(output_sink& out, const reference_age& age,
                    const std::string_view (&before)[2]);
// The fields that every record of several satellites' table shares, as a
// format's shared_fields writes them, zero past them, for a copy in
// blocks of 32 bytes: at most 250 bytes or so in JSON.
using record_fields = fixed_text<288>;

// The texts of a table's row that every satellite's record of it shares,
// made once a table, as CSV and JSON write them: the rows, the table's
// number, its start in GMT ("YYYY-MM-DDTHH:MM:SS") and in local time (with
// its offset), its system time and its length.
struct table_texts {
  table_rows rows;
  fixed_text<24> number;
  short_text start_gmt;
  short_text start_local;
  fixed_text<24> system_time;
  fixed_text<24> seconds;
};
table_texts texts_of(const table_rows& rows);
// The first five values of a row, shared by every satellite's record of
// its table, each after its CSV separator or JSON name, the texts in
// `quote`, then `after`, added to `fields`.
void put_shared_values(record_fields& fields, const table_texts& texts,
                       const std::string_view (&before)[5], std::string_view quote,
                       std::string_view after);

// A text copied in blocks of 32 bytes, the last one whole: its room a
// multiple of 32, zero past the text. Writes up to 31 bytes past it.
template <std::size_t N>
char* copy_in_blocks(char* at, const fixed_text<N>& t) {
  static_assert(N % 32 == 0);
  for (std::size_t i = 0; i < t.size; i += 32) std::memcpy(at + i, t.text + i, 32);
  return at + t.size;
}

// A record of several satellites: its record_name, the fields that its
// table's records share, the inclination in its shortest text and `end`
// (at most 2 bytes), in one write.
inline void put_record(output_sink& out, const record_name& name, const record_fields& shared,
                       float inclination, std::string_view end) {
  static_assert(sizeof name.text + sizeof shared.text + MOST_SHORTEST_BYTES + 2 <= 512,
                "within put_written's 512 bytes");
  put_written(out, [&](char* at) {
    at = copy_in_blocks(at, name);
    at = copy_in_blocks(at, shared);
    at = write_shortest(at, inclination);
    for (const char c : end.substr(0, 2)) *at++ = c;
    return at;
  });
}

}  // namespace sidtrack

#endif  // SIDTRACK_FORMATS_PIECES_HPP
