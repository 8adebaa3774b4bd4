// A ground station and the slots of the satellites it follows, as a
// station file gives them:
//
//     # the station, then each satellite's slot
//     station BERLIN 52.52 13.405 34
//     satellite TESTSAT1 19.2
//     satellite SOUTH 13E
//
// One `station NAME LATITUDE LONGITUDE [HEIGHT]` line (geodetic degrees on
// WGS84, north and east positive or with an N, S, E or W behind; the
// height in metres above the ellipsoid, 0 when left out), and a
// `satellite NAME LONGITUDE` line for each satellite, named as its
// reference names it. `#` begins a comment; blank lines are skipped.
// Reading one allocates nothing; needs C++20.
#ifndef SIDTRACK_REFERENCE_STATION_HPP
#define SIDTRACK_REFERENCE_STATION_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Relative, so that the installed headers find each other as these do.
#include "../text/fixed_text.hpp"
#include "../text/text.hpp"

namespace sidtrack {

// The ranges a station file's numbers are held to.
inline constexpr double LEAST_LATITUDE = -90.0, GREATEST_LATITUDE = 90.0;
inline constexpr double LEAST_LONGITUDE = -180.0, GREATEST_LONGITUDE = 360.0;
inline constexpr double LEAST_HEIGHT_M = -500.0, GREATEST_HEIGHT_M = 10000.0;
// The most satellite lines a file holds, and the longest name (as a
// reference's).
inline constexpr std::size_t MOST_SLOTS = 256;
inline constexpr std::size_t MOST_NAME_BYTES = 19;
// The largest station file read.
inline constexpr std::size_t MOST_STATION_FILE_BYTES = 65536;

using station_name = fixed_text<MOST_NAME_BYTES>;

// Where a station stands: geodetic degrees (north, east positive) and
// metres above the WGS84 ellipsoid, in the ranges above.
struct station_site {
  double latitude = 0.0;
  double longitude = 0.0;
  double height_m = 0.0;
};

// A satellite's slot: the longitude its orbit is centred on, degrees east.
struct satellite_slot {
  station_name name;
  double longitude = 0.0;
};

struct ground_station {
  station_name name;
  station_site site;
  satellite_slot slots[MOST_SLOTS];
  std::size_t slot_count = 0;

  std::span<const satellite_slot> satellites() const { return {slots, slot_count}; }
  // The slot of the satellite of that name, or nullptr.
  const satellite_slot* slot_of(std::string_view satellite) const;
};

// What is wrong with a station file, as a value: the line (from 1; 0 for
// the file as a whole), what is wrong, and the word at fault (a view into
// the text read, valid while it is).
struct station_problem {
  enum class kind {
    unreadable,       // the file cannot be read: `error` holds errno
    not_regular,      // a folder, a FIFO, a device
    too_large,        // more than MOST_STATION_FILE_BYTES
    no_station,       // no station line (line 0)
    unknown_keyword,  // a line that begins with another word
    station_words,    // a station line of too few or too many words
    satellite_words,  // the same for a satellite line
    name_too_long,    // a name of more than MOST_NAME_BYTES
    not_a_latitude,   // a word for a number, or a suffix that is not N or S
    not_a_longitude,  // ... not E or W
    not_a_height,     // not a number of metres
    latitude_range,   // outside LEAST_LATITUDE..GREATEST_LATITUDE
    longitude_range,
    height_range,
    second_station,  // `earlier` is the first station line
    placed_twice,    // the satellite `word` is on line `earlier` already
    too_many,        // more than MOST_SLOTS satellite lines
  };
  kind what = kind::no_station;
  std::size_t line = 0;
  std::string_view word;
  std::size_t earlier = 0;
  int error = 0;
};

// The words of a problem, after "FILE:LINE: " (or "FILE: " for line 0): a
// word from the file quoted as GNU tools quote text.
void put_station_problem(output_sink& out, const station_problem& problem);
// "FILE:LINE: " and the words, the file's name as ls shows it: a line of
// a program's refusal of the file, after its name.
void put_station_refusal(output_sink& out, std::string_view file, const station_problem& problem);

// Reads a station file's text into `out`. False with `problem` for the
// first line that is wrong.
bool parse_station(std::string_view text, ground_station& out, station_problem& problem);

// Reads the station file `path` (relative to `folder_fd`) into `out`,
// through `room` (at least MOST_STATION_FILE_BYTES + 1 bytes). It is
// opened without waiting for a writer and refused unless it is a regular
// file of at most MOST_STATION_FILE_BYTES. False with `problem`.
bool read_station(int folder_fd, const char* path, std::span<char> room, ground_station& out,
                  station_problem& problem);

}  // namespace sidtrack

#endif  // SIDTRACK_REFERENCE_STATION_HPP
