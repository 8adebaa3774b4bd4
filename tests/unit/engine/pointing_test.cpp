// The station file and the pointing: the file's lines and what is wrong
// with them, and the azimuth, elevation and range of known cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pointing.hpp"
#include "reference/station.hpp"

namespace sidtrack {
namespace {

std::string problem_words(const station_problem& p) {
  output_sink out;  // no descriptor: the words stay in its buffer
  put_station_problem(out, p);
  return {out.buffer, out.size};
}

TEST(StationFile, ReadsTheStationAndEachSlot) {
  static ground_station s;
  station_problem p;
  ASSERT_TRUE(
      parse_station("# the station, then each satellite's slot\n"
                    "station BERLIN 52.52 13.405 34\n"
                    "\n"
                    "satellite TESTSAT1 19.2   # Astra's slot\n"
                    "satellite ASCENT -30\n"
                    "\tsatellite SOUTH 13E\r\n"
                    "satellite WEST 118.5w\n",
                    s, p))
      << problem_words(p);
  EXPECT_EQ(s.name.view(), "BERLIN");
  EXPECT_EQ(s.site.latitude, 52.52);
  EXPECT_EQ(s.site.longitude, 13.405);
  EXPECT_EQ(s.site.height_m, 34.0);
  ASSERT_EQ(s.slot_count, 4u);
  EXPECT_EQ(s.slot_of("TESTSAT1")->longitude, 19.2);
  EXPECT_EQ(s.slot_of("ASCENT")->longitude, -30.0);
  EXPECT_EQ(s.slot_of("SOUTH")->longitude, 13.0);
  EXPECT_EQ(s.slot_of("WEST")->longitude, -118.5);
  EXPECT_EQ(s.slot_of("TESTSAT"), nullptr);

  ASSERT_TRUE(parse_station("station SOUTHPOLE 90S 0", s, p)) << problem_words(p);
  EXPECT_EQ(s.site.latitude, -90.0);
  EXPECT_EQ(s.site.height_m, 0.0);  // left out
  EXPECT_EQ(s.slot_count, 0u);
}

TEST(StationFile, RefusesTheFirstWrongLineInWords) {
  const struct {
    const char* text;
    std::size_t line;
    const char* words;
  } rows[] = {
      {"station A 90.5 0", 1, "latitude 90.5 is outside -90 to 90 degrees"},
      {"station A -91 0", 1, "latitude -91 is outside -90 to 90 degrees"},
      {"station A 0 360.1", 1, "longitude 360.1 is outside -180 to 360 degrees"},
      {"station A 0 0\nsatellite B 181W", 2, "longitude 181W is outside -180 to 360 degrees"},
      {"station A 0 0 10001", 1, "height 10001 is outside -500 to 10000 metres"},
      {"station A 0 0 -501", 1, "height -501 is outside -500 to 10000 metres"},
      {"station A north 0", 1,
       "'north' is not a latitude (degrees, north positive, or with N or S)"},
      {"station A 52E 0", 1, "'52E' is not a latitude (degrees, north positive, or with N or S)"},
      {"station A -52S 0", 1, "'-52S' is not a latitude (degrees, north positive, or with N or S)"},
      {"station A 1e1 0", 1, "'1e1' is not a latitude (degrees, north positive, or with N or S)"},
      {"station A nan 0", 1, "'nan' is not a latitude (degrees, north positive, or with N or S)"},
      {"station A 0 0\nsatellite B 13N", 2,
       "'13N' is not a longitude (degrees, east positive, or with E or W)"},
      {"station A 0 0 high", 1, "'high' is not a height (metres)"},
      {"\n\nstation A 0 0\nsatelite B 1", 4,
       "unknown keyword 'satelite'; a line begins with station or satellite"},
      {"station A 0", 1, "a station line is: station NAME LATITUDE LONGITUDE [HEIGHT]"},
      {"station A 0 0 0 0", 1, "a station line is: station NAME LATITUDE LONGITUDE [HEIGHT]"},
      {"station A 0 0\nsatellite B", 2, "a satellite line is: satellite NAME LONGITUDE"},
      {"station A 0 0\nsatellite B 1 2", 2, "a satellite line is: satellite NAME LONGITUDE"},
      {"station A 0 0\n# a second one:\nstation C 1 1", 3,
       "a second station line; the station is on line 1"},
      {"station A 0 0\nsatellite B 1\nsatellite C 2\nsatellite B 3", 4,
       "the satellite 'B' is placed on line 2 already"},
      {"station ABCDEFGHIJKLMNOPQRST 0 0", 1,
       "the name 'ABCDEFGHIJKLMNOPQRST' is longer than 19 bytes"},
      {"# only a comment\n\n", 0, "no station line (station NAME LATITUDE LONGITUDE [HEIGHT])"},
      {"station A 0 0\nsatellite \033[2J 1 1", 2, "a satellite line is: satellite NAME LONGITUDE"},
      {"station A 0 0\nsatellite B \033[2J", 2,
       "'\\033[2J' is not a longitude (degrees, east positive, or with E or W)"},
  };
  for (const auto& row : rows) {
    static ground_station s;
    station_problem p;
    EXPECT_FALSE(parse_station(row.text, s, p)) << row.text;
    EXPECT_EQ(p.line, row.line) << row.text;
    EXPECT_EQ(problem_words(p), row.words) << row.text;
  }
}

TEST(StationFile, HoldsAtMostItsSlots) {
  std::string text = "station A 0 0\n";
  for (std::size_t i = 0; i <= MOST_SLOTS; ++i) text += "satellite S" + std::to_string(i) + " 1\n";
  static ground_station s;
  station_problem p;
  EXPECT_FALSE(parse_station(text, s, p));
  EXPECT_EQ(p.line, MOST_SLOTS + 2);
  EXPECT_EQ(problem_words(p), "more than 256 satellites");
}

// A satellite of zero inclination at the reference's ascending node sits
// on the equator at its slot.
satellite on_the_equator() { return satellite::of({1, 1, 20, 0, 0, 0, 0, 0.0f, "EQ"}); }

TEST(Pointing, KnownCases) {
  const satellite sat = on_the_equator();
  const system_seconds at{sat.crossing_system_time};
  const subsatellite_point under = subsatellite_point_at(sat, 19.2, at);
  EXPECT_EQ(under.latitude, 0.0);
  EXPECT_NEAR(under.longitude, 19.2, 1e-12);

  const pointing berlin = pointing_at(frame_of({52.52, 13.405, 34.0}), sat, 19.2, at);
  EXPECT_NEAR(berlin.azimuth, 172.7076, 1e-4);
  EXPECT_NEAR(berlin.elevation, 29.7383, 1e-4);
  EXPECT_NEAR(berlin.range_km, 38626.823, 1e-3);

  const pointing below = pointing_at(frame_of({0.0, 19.2, 0.0}), sat, 19.2, at);
  EXPECT_EQ(below.elevation, 90.0);
  EXPECT_NEAR(below.range_km, 42164.17 - 6378.137, 1e-9);

  // The far side of the Earth: straight down, through it.
  const pointing far = pointing_at(frame_of({0.0, 19.2 - 180.0, 0.0}), sat, 19.2, at);
  EXPECT_NEAR(far.elevation, -90.0, 1e-9);
  EXPECT_NEAR(far.range_km, 42164.17 + 6378.137, 1e-9);
}

TEST(Pointing, FollowsTheFigureOfEight) {
  // 5 degrees at the reference: a quarter of a sidereal day after the
  // ascending node the satellite is at its most northern, on its slot; at
  // an eighth it has drifted west, at three eighths east.
  const satellite sat = satellite::of({1, 1, 20, 0, 0, 0, 0, 5.0f, "EIGHT"});
  const auto at = [&](int32_t seconds) {
    return subsatellite_point_at(sat, 0.0, system_seconds{sat.crossing_system_time + seconds});
  };
  // The amplitude grows 0.9 degree a 365-day year.
  const auto amplitude = [](int32_t seconds) { return 5.0 + 0.9 * seconds / 31536000.0; };
  const subsatellite_point peak = at(86164 / 4);
  EXPECT_NEAR(peak.latitude, amplitude(86164 / 4), 1e-6);
  EXPECT_NEAR(peak.longitude, 0.0, 1e-3);
  EXPECT_LT(at(86164 / 8).longitude, -0.1);
  EXPECT_GT(at(3 * 86164 / 8).longitude, 0.1);
  EXPECT_NEAR(at(3 * 86164 / 4).latitude, -amplitude(3 * 86164 / 4), 1e-6);
  // The drift is a little over a tenth of a degree at 5 degrees (about
  // A^2 / 4 radians); slots across the date line stay in (-180, 180].
  const subsatellite_point east =
      subsatellite_point_at(sat, 180.0, system_seconds{sat.crossing_system_time + 86164 / 8});
  EXPECT_GT(east.longitude, 179.8);
  EXPECT_LE(east.longitude, 180.0);
  const subsatellite_point west =
      subsatellite_point_at(sat, 180.0, system_seconds{sat.crossing_system_time + 3 * 86164 / 8});
  EXPECT_LT(west.longitude, -179.8);
}

// A batch's figures are those of each instant alone, to the bit, in
// whichever lane and batch an instant falls: the program track's lines
// and the Python module's arrays are then a row's and --at's. The
// instants of a year a minute apart and at random, from stations on both
// hemispheres, under the satellite and beyond its horizon, and
// amplitudes from 0 to 10 degrees.
TEST(Pointing, BatchesGiveEachInstantsFigures) {
  const station_site sites[] = {{52.52, 13.405, 34.0},
                                {-33.9, 18.4, 10.0},
                                {0.0, 19.2, 0.0},
                                {40.0, -160.0, 0.0},
                                {-70.0, 100.0, 2000.0}};
  const float inclinations[] = {0.0f, 2.5f, 10.0f};
  std::vector<system_seconds> at;
  for (int64_t t = 1104537600; t < 1104537600 + 86400 * 365; t += 60 * 97) at.push_back({t});
  uint64_t state = 1;
  for (int k = 0; k < 2000; ++k) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    at.push_back({static_cast<int64_t>(694224000 + (state >> 33) % 2147483647u)});
  }
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  for (const station_site& site : sites) {
    const station_frame frame = frame_of(site);
    for (const float inclination : inclinations) {
      const satellite sat = satellite::of({3, 15, 93, 14, 7, 30, 1, inclination, "SAT"});
      const slot_direction slot = direction_of(19.2);
      for (const std::size_t batch : {1u, 3u, 4u, 7u}) {
        std::vector<pointing> got(at.size());
        for (std::size_t first = 0; first < at.size(); first += batch) {
          const std::size_t n = std::min(batch, at.size() - first);
          pointings_at(frame, sat, slot, {at.data() + first, n}, {got.data() + first, n});
        }
        for (std::size_t i = 0; i < at.size(); ++i) {
          const pointing one = pointing_at(frame, sat, slot, at[i]);
          ASSERT_EQ(bits(got[i].azimuth), bits(one.azimuth)) << at[i].count << " batch " << batch;
          ASSERT_EQ(bits(got[i].elevation), bits(one.elevation)) << at[i].count;
          ASSERT_EQ(bits(got[i].range_km), bits(one.range_km)) << at[i].count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sidtrack
