// The texts of a station's pointing: the figures with 3 and 4 decimals
// against to_chars, at the halves where a quick rounding would go wrong
// and over a spread of values; the Julian dates of the program track.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "formats/pointing_formats.hpp"
#include "one_satellite_frame.hpp"
#include "schedule/live/watch_view.hpp"

namespace sidtrack {
namespace {

using testing::draw_watch_frame;

std::string fixed(double value, int decimals) {
  char text[MOST_FIXED_DOUBLE_BYTES];
  return {text, write_fixed_double(text, value, decimals)};
}

std::string to_chars_fixed(double value, int decimals) {
  char text[64];
  return {text,
          std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr};
}

TEST(PointingText, FixedDecimalsAreToCharsOwn) {
  // Halves and their neighbours, where value * 10^4 rounds to a half or
  // next to one; signs, zeros and the figures' whole range.
  const double cases[] = {0.0,        -0.0,       0.00005,    -0.00005, 0.00015,
                          0.00025,    359.99995,  359.999949, 90.0,     -90.0,
                          172.70765,  29.73825,   1.5e-5,     -1e-9,    42164.1705,
                          48542.3075, 35786.0335, 1e15,       -0.49999, 0.5};
  for (const double v : cases) {
    for (const int decimals : {3, 4}) {
      for (const double w : {v, std::nextafter(v, 1e300), std::nextafter(v, -1e300)}) {
        EXPECT_EQ(fixed(w, decimals), to_chars_fixed(w, decimals)) << std::hexfloat << w;
      }
    }
  }
  std::mt19937_64 random(39);
  std::uniform_real_distribution<double> degrees(-360.0, 360.0), km(30000.0, 50000.0);
  for (int i = 0; i < 200000; ++i) {
    const double a = degrees(random), r = km(random);
    ASSERT_EQ(fixed(a, 4), to_chars_fixed(a, 4)) << std::hexfloat << a;
    ASSERT_EQ(fixed(r, 3), to_chars_fixed(r, 3)) << std::hexfloat << r;
    // On the grid of the last decimal, where the halves are.
    const double half = (std::round(a * 1e4) + 0.5) / 1e4;
    ASSERT_EQ(fixed(half, 4), to_chars_fixed(half, 4)) << std::hexfloat << half;
  }
}

TEST(PointingText, JulianDates) {
  const auto julian = [](int64_t unix) {
    char text[32];
    return std::string(text, write_julian_date(text, to_system_seconds(unix_seconds{unix})));
  };
  EXPECT_EQ(julian(694224000), "2448622.50000000");  // 1992-01-01 00:00:00
  EXPECT_EQ(julian(946728000), "2451545.00000000");  // J2000, 2000-01-01 12:00:00
  EXPECT_EQ(julian(946727999), "2451544.99998843");
  EXPECT_EQ(julian(946728001), "2451545.00001157");
  EXPECT_EQ(julian(1767225600 + 43199), "2461041.99998843");  // 2026-01-01 11:59:59
  EXPECT_EQ(julian(2841707647), "2473477.63480324");          // the range's last second
  // Every second of a day against the quotient in long double.
  for (int64_t s = 0; s < 86400; ++s) {
    const int64_t unix = 1767225600 + s;
    const long double exact = 2440587.5L + static_cast<long double>(unix) / 86400.0L;
    char want[40];
    std::snprintf(want, sizeof want, "%.8Lf", exact);
    ASSERT_EQ(julian(unix), want) << s;
  }
}

}  // namespace
}  // namespace sidtrack

namespace sidtrack {
namespace {

using testing::draw_watch_frame;

// The view with a station: one satellite's pointing on a line of its own,
// flagged below the horizon; several satellites' beside each one's figures.
TEST(PointingView, ShowsEachSatellitesAzimuthAndElevation) {
  static ground_station place;
  place.site = {52.52, 13.405, 34.0};
  static station_plan plan;
  plan.place = &place;
  plan.frame = frame_of(place.site);
  const satellite sats[] = {satellite::of({1, 1, 26, 0, 0, 0, 0, 2.0f, "UP"}),
                            satellite::of({1, 1, 26, 0, 0, 0, 0, 2.0f, "DOWN"})};
  const double slots[] = {19.2, -160.0};  // seen, and beyond the horizon
  for (std::size_t i = 0; i < 2; ++i) {
    plan.slots[i] = slots[i];
    plan.directions[i] = direction_of(slots[i]);
  }
  const system_seconds now{1073001600};
  const auto text = [](double value) { return std::string(fixed_decimals(value, 4).view()); };
  static watch_frame frame;
  watch_emphasis emphasis;
  emphasis.pointing = &plan;
  for (std::size_t i = 0; i < 2; ++i) {
    // One satellite is the plan's first.
    plan.directions[0] = direction_of(slots[i]);
    draw_watch_frame(frame, sats[i], now, 120, 40, emphasis);
    const pointing p = pointing_at(plan.frame, sats[i], slots[i], now);
    const std::string line = "Pointing     azimuth " + text(p.azimuth) + "  elevation " +
                             text(p.elevation) + (i == 1 ? "  below the horizon" : "");
    EXPECT_NE(std::string(frame.view()).find(line), std::string::npos) << frame.view();
  }
  plan.directions[0] = direction_of(slots[0]);
  draw_watch_frame(frame, sats, now, 200, 40, emphasis);
  for (std::size_t i = 0; i < 2; ++i) {
    const pointing p = pointing_at(plan.frame, sats[i], slots[i], now);
    std::string az = text(p.azimuth), el = text(p.elevation);
    const std::string figures = "  az " + std::string(8 - az.size(), ' ') + az + "  el " +
                                std::string(8 - el.size(), ' ') + el;
    EXPECT_NE(std::string(frame.view()).find(figures), std::string::npos) << frame.view();
  }
  emphasis.pointing = nullptr;
  draw_watch_frame(frame, sats[0], now, 120, 40, emphasis);
  EXPECT_EQ(std::string(frame.view()).find("Pointing"), std::string::npos);
}

}  // namespace
}  // namespace sidtrack
