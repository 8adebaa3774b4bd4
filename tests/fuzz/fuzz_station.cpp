// The station file on arbitrary bytes: parsing ends with the station or
// with the line at fault, whose words hold no NUL; an accepted station is
// in its ranges, and the pointing at each satellite it places, over a
// sidereal day, is finite and in its ranges, its texts as to_chars writes
// them.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "formats/pointing_formats.hpp"

namespace {

void text_as_to_chars(double value, int decimals) {
  char fast[sidtrack::MOST_FIXED_DOUBLE_BYTES], exact[sidtrack::MOST_FIXED_DOUBLE_BYTES];
  const char* end = sidtrack::write_fixed_double(fast, value, decimals);
  const auto r =
      std::to_chars(exact, exact + sizeof exact, value, std::chars_format::fixed, decimals);
  if (std::string_view(fast, static_cast<std::size_t>(end - fast)) !=
      std::string_view(exact, static_cast<std::size_t>(r.ptr - exact))) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace sidtrack;
  static ground_station place;
  station_problem problem;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!parse_station(text, place, problem)) {
    output_sink words;  // no descriptor: a line's words
    put_station_problem(words, problem);
    if (words.error != 0 || std::memchr(words.buffer, '\0', words.size) != nullptr) std::abort();
    if (problem.line == 0 && problem.what != station_problem::kind::no_station) std::abort();
    return 0;
  }
  const station_site& s = place.site;
  if (!(s.latitude >= -90.0 && s.latitude <= 90.0 && s.longitude >= -180.0 &&
        s.longitude <= 360.0 && s.height_m >= -500.0 && s.height_m <= 10000.0) ||
      place.slot_count > MOST_SLOTS) {
    std::abort();
  }
  const station_frame frame = frame_of(s);
  // Any finite maximum inclination the first bytes spell.
  float max_inclination = 2.5f;
  std::memcpy(&max_inclination, data, std::min<std::size_t>(size, sizeof max_inclination));
  if (!std::isfinite(max_inclination) || std::fabs(max_inclination) > 90.0f) max_inclination = 2.5f;
  const satellite sat = satellite::of({1, 1, 26, 0, 0, 0, 0, max_inclination, "FUZZ"});
  for (const satellite_slot& slot : place.satellites()) {
    for (int64_t t = 1073001600; t < 1073001600 + 86164; t += 3607) {
      const pointing p = pointing_at(frame, sat, slot.longitude, system_seconds{t});
      if (!(p.azimuth >= 0.0 && p.azimuth < 360.0 && p.elevation >= -90.0 && p.elevation <= 90.0 &&
            p.range_km > 42164.17 - 6378.137 - 11.0 && p.range_km < 42164.17 + 6378.137 + 11.0)) {
        std::abort();
      }
      text_as_to_chars(p.azimuth, 4);
      text_as_to_chars(p.elevation, 4);
      text_as_to_chars(p.range_km, 3);
    }
  }
  return 0;
}
