// The rows of a span and an instant's report: each a track table and the
// inclination that sidtrack would report for it, from the one tracking
// call; and the pacing of rows against a clock.
#include "engine/engine.hpp"

#include <algorithm>
#include <cmath>

#include "timing/tracking_stages.hpp"

namespace sidtrack {

tracking_data tracking_at(const satellite& sat, system_seconds at) {
  return compute_sidereal_tracking(sat.crossing_system_time, static_cast<int32_t>(at.count),
                                   sat.record.up_or_down, sat.record.max_inclin);
}

namespace {

// The sines of the phases met last, by the sidereal time they are of: a
// span's rows meet 49 of them (98 where the span reaches back before the
// reference) again every sidereal day, and a picture's samples a minute
// apart 1,437. Each thread keeps its own, so that the figures stay pure
// for a server's threads and the Python module's.
struct sine_memo {
  bool set = false;
  int32_t sidereal_time = 0;
  double sine = 0.0;
};
thread_local sine_memo sines[2048];

// The sine of the phase of a check sidereal time, the phase worked out
// only where the sine is not kept.
double sine_of(int32_t sidereal_time) {
  // A multiplicative hash of the sidereal time, [-86163, 86163], to a slot.
  const uint32_t slot = static_cast<uint32_t>(sidereal_time) * 2654435761u >> 21;
  sine_memo& m = sines[slot];
  if (!m.set || m.sidereal_time != sidereal_time) {
    m = {true, sidereal_time, std::sin(phase_of(fraction_of_sidereal_day(sidereal_time)))};
  }
  return m.sine;
}

}  // namespace

float inclination_at(const satellite& sat, system_seconds at) {
  const tracking_data t = tracking_before_phase(
      sat.crossing_system_time, static_cast<int32_t>(at.count), sat.record.up_or_down);
  return inclination_from_sine_in_double(t, sine_of(t.check_sidereal_time), sat.record.max_inclin);
}

instant_report report_instant(const satellite& sat, system_seconds at) {
  const tracking_data tracking = tracking_at(sat, at);
  return {at, tracking.reported_sidereal_time, table_at(at), tracking.instantaneous_inclin};
}

inclination_extremes extremes_between(const satellite& sat, system_seconds first,
                                      system_seconds last) {
  // Like a sampling a minute apart, the first sample sets both extremes
  // (NaN sticks there and only there, as std::min and std::max do).
  inclination_extremes e;
  e.least = e.greatest = inclination_at(sat, first);
  const auto take = [&](int64_t t) {
    const float v = inclination_at(sat, {t});
    e.least = std::min(e.least, v);
    e.greatest = std::max(e.greatest, v);
  };
  take(last.count);
  constexpr int64_t MINUTE = 60, AROUND = 5 * MINUTE;
  // The peaks lie at node + a quarter + k half days; the first one that
  // can reach the samples, then each half day on.
  const int64_t node =
      int64_t{sat.crossing_system_time} - int64_t{sat.record.up_or_down} * HALF_SIDEREAL_DAY_SECS;
  const int64_t first_peak = node + HALF_SIDEREAL_DAY_SECS / 2;
  const int64_t reach = first.count - AROUND - first_peak;  // [-2^33, 2^33]
  int64_t peak = first_peak + (reach / HALF_SIDEREAL_DAY_SECS) * HALF_SIDEREAL_DAY_SECS;
  if (peak < first.count - AROUND) peak += HALF_SIDEREAL_DAY_SECS;
  for (; peak <= last.count + AROUND; peak += HALF_SIDEREAL_DAY_SECS) {
    // The minutes of the sampling within AROUND of the peak.
    const int64_t from = std::max(peak - AROUND, first.count);
    const int64_t t0 = first.count + (from - first.count + MINUTE - 1) / MINUTE * MINUTE;
    for (int64_t t = t0; t <= std::min(peak + AROUND, last.count); t += MINUTE) take(t);
  }
  return e;
}

schedule_row row_of(const schedule_heading& heading, const track_table& table) {
  return {table, inclination_at(heading.sat, system_seconds{table.start})};
}

table_rows rows_of(const schedule_heading& heading, const track_table& table,
                   std::span<float> room) {
  const std::span<const satellite> sats = heading.satellites();
  for (std::size_t i = 0; i < sats.size(); ++i) {
    room[i] = inclination_at(sats[i], system_seconds{table.start});
  }
  return {table, room.first(sats.size())};
}

}  // namespace sidtrack
