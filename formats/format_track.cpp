// The program track of sidtrack-schedule (--format=track): the lines an
// antenna controller takes, each the Julian date of an instant (its
// fraction the time since noon GMT, 8 decimals), the azimuth and the
// elevation there (4 decimals), a blank between them; `#` begins the
// heading's lines.
#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "formats/row_way.hpp"

namespace sidtrack {

char* write_julian_date(char* at, system_seconds t) {
  // The Julian date of 1970-01-01 00:00:00 GMT is 2440587.5; a day's
  // fraction in units of 10^-8 is seconds * 10^8 / 86400 = seconds *
  // 31250 / 27, rounded to the nearest (27 is odd: never a half).
  const int64_t unix = to_unix_seconds(t).count;  // [694224000, 2841707647]
  const int64_t days = unix / 86400;
  const int64_t second = unix % 86400;
  const int64_t whole = second >= 43200 ? 2440588 + days : 2440587 + days;
  const int64_t since_noon = second >= 43200 ? second - 43200 : second + 43200;
  const auto fraction = static_cast<int32_t>((since_noon * 62500 + 27) / 54);  // [0, 10^8)
  // The day's seven digits (2448622 to 2473477 over those seconds), then
  // the fraction's eight, in pairs, from two halves of four: the same
  // length on every line.
  const auto day = static_cast<int32_t>(whole);
  *at++ = static_cast<char>('0' + day / 1000000);
  const int32_t rest = day % 1000000;  // [0, 10^6)
  at = write_two_digits(at, rest / 10000);
  at = write_two_digits(at, rest / 100 % 100);
  at = write_two_digits(at, rest % 100);
  *at++ = '.';
  const int32_t high = fraction / 10000, low = fraction % 10000;  // [0, 10^4)
  at = write_two_digits(at, high / 100);
  at = write_two_digits(at, high % 100);
  at = write_two_digits(at, low / 100);
  return write_two_digits(at, low % 100);
}

void write_track_heading(output_sink& out, const schedule_heading& heading,
                         const station_plan& plan, int32_t step) {
  const satellite& sat = heading.sat;
  put(out, "# station ");
  put_station_place(out, *plan.place);
  put(out, "\n# satellite ");
  put_safe_text(out, sat.name());
  put(out, " in its slot at ");
  put_degrees(out, plan.slots[0], 'E', 'W');
  put(out, ", reference ");
  put_crossing(out, heading);
  put(out, ", maximum inclination ");
  put(out, two_decimals(sat.record.max_inclin).view());
  put(out, "\n# from ");
  put(out, gmt_text(heading.from, ' ').view());
  put(out, " to ");
  put(out, gmt_text(heading.until, ' ').view());
  put(out, " GMT, a line every ");
  put(out, integer_text(step).view());
  put(out, step == 1 ? " second\n" : " seconds\n");
  put(out,
      "# model: a circular orbit of 42164.17 km about the slot, inclined by the model's "
      "amplitude at the inclination's phase; WGS84 station; geometric elevation\n"
      "# julian_date azimuth elevation\n");
}

void write_track_line(output_sink& out, std::span<const satellite> sats, station_plan& plan,
                      system_seconds at) {
  const pointing p = plan.at(sats, 0, at);
  put_written(out, [&](char* to) {
    to = write_julian_date(to, at);
    *to++ = ' ';
    to = write_fixed_double(to, p.azimuth, 4);
    *to++ = ' ';
    to = write_fixed_double(to, p.elevation, 4);
    *to++ = '\n';
    return to;
  });
}

void write_track_lines(output_sink& out, std::span<const satellite> sats, station_plan& plan,
                       system_seconds from, system_seconds until, int32_t step) {
  constexpr std::size_t BLOCK = 64;
  system_seconds at[BLOCK];
  pointing p[BLOCK];
  for (int64_t t = from.count; t < until.count && out.error == 0;) {
    std::size_t n = 0;
    for (; n < BLOCK && t < until.count; ++n, t += step) at[n] = system_seconds{t};
    pointings_at(plan.frame, sats[0], plan.directions[0], {at, n}, {p, n});
    for (std::size_t k = 0; k < n && out.error == 0; ++k) {
      if (p[k].elevation < 0.0 && !plan.below_said[0]) plan.say_below(sats[0], 0, at[k], p[k]);
      put_written(out, [&](char* to) {
        to = write_julian_date(to, at[k]);
        *to++ = ' ';
        to = write_fixed_double(to, p[k].azimuth, 4);
        *to++ = ' ';
        to = write_fixed_double(to, p[k].elevation, 4);
        *to++ = '\n';
        return to;
      });
    }
  }
}

}  // namespace sidtrack
