// The rows of a span and an instant's report: each a track table and the
// inclination that sidtrack would report for it, from the one tracking
// call; and the pacing of rows against a clock.
#include "engine/engine.hpp"

namespace sidtrack {

int32_t crossing_system_time(const crossing_data& c) {
  return satellite::of(c).crossing_system_time;
}

instant_report report_instant(const crossing_data& crossing, system_seconds at) {
  const int32_t check = static_cast<int32_t>(at.count);
  const tracking_data tracking = compute_sidereal_tracking(
      crossing_system_time(crossing), check, crossing.up_or_down, crossing.max_inclin);
  return {at, tracking.reported_sidereal_time, track_table_covering(check),
          tracking.instantaneous_inclin};
}

schedule_row row_of(const schedule_heading& heading, const track_table& table) {
  return {table, compute_sidereal_tracking(heading.crossing_system_time, table.start,
                                           heading.crossing.up_or_down, heading.crossing.max_inclin)
                     .instantaneous_inclin};
}

bool follow_pacing::take_due(system_seconds now, track_table& table) {
  if (finished()) return false;
  const track_table next = track_table_covering(static_cast<int32_t>(next_));
  if (now.count < next.start) return false;
  table = next;
  next_ = int64_t{next.start} + next.seconds;
  return true;
}

system_seconds follow_pacing::next_start() const {
  return system_seconds{track_table_covering(static_cast<int32_t>(next_)).start};
}

}  // namespace sidtrack
