// The facts of an instant: its report, the next node and the next peak.
#include "engine/engine.hpp"

namespace sidtrack {

instant_facts facts_at(const satellite& sat, system_seconds now) {
  instant_facts f;
  f.now = report_instant(sat, now);
  const int64_t node =
      int64_t{sat.crossing_system_time} - int64_t{sat.record.up_or_down} * HALF_SIDEREAL_DAY_SECS;
  int64_t phase = (now.count - node) % HALF_SIDEREAL_DAY_SECS;
  if (phase < 0) phase += HALF_SIDEREAL_DAY_SECS;
  const int64_t quarter = HALF_SIDEREAL_DAY_SECS / 2;
  f.next_node = {now.count + (HALF_SIDEREAL_DAY_SECS - phase)};
  int64_t to_peak = (quarter - phase + HALF_SIDEREAL_DAY_SECS) % HALF_SIDEREAL_DAY_SECS;
  if (to_peak == 0) to_peak = HALF_SIDEREAL_DAY_SECS;
  f.next_peak = {now.count + to_peak};
  f.peak_in_range = f.next_peak <= LAST_VALID_SYSTEM_TIME;
  f.peak_inclination = f.peak_in_range ? report_instant(sat, f.next_peak).inclination : 0.0f;
  f.age = reference_age_at(sat, now);
  if (f.peak_in_range) {
    f.rising = f.peak_inclination > f.now.inclination;
  } else {
    // Past the range's end the next peak has no inclination: the way is
    // the one from the peak before it, half a sidereal day earlier (in the
    // range) and of the other sign.
    const system_seconds peak_before{f.next_peak.count - HALF_SIDEREAL_DAY_SECS};
    f.rising = f.now.inclination > report_instant(sat, peak_before).inclination;
  }
  return f;
}

reference_age reference_age_at(const satellite& sat, system_seconds at) {
  const int64_t seconds = at.count - int64_t{sat.crossing_system_time};
  constexpr int64_t DAY = 86400;
  reference_age age;
  // Floors toward the past: -1 second is day -1, and so is -86400.
  age.days = seconds >= 0 ? seconds / DAY : -((-seconds + DAY - 1) / DAY);
  const float years = tracking_at(sat, at).years_since_ref_time;
  age.amplitude = static_cast<double>(sat.record.max_inclin) + static_cast<double>(years) * 0.9;
  return age;
}

bool reference_is_doubtful(const reference_age& age) {
  return age.days > 365 || age.days < -365 || age.amplitude > 10.0 || age.amplitude < -10.0;
}

std::span<const instant_facts> facts_at(const schedule_heading& heading, system_seconds now,
                                        std::span<instant_facts> room) {
  const std::span<const satellite> sats = heading.satellites();
  // room must hold at least one element a satellite; the span returned is a view of it.
  for (std::size_t i = 0; i < sats.size(); ++i) room[i] = facts_at(sats[i], now);
  return room.first(sats.size());
}

}  // namespace sidtrack
