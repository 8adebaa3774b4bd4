// The rows of a span and an instant's report: each a track table and the
// inclination that sidtrack would report for it, from the one tracking
// call; and the pacing of rows against a clock.
#include "engine/engine.hpp"

namespace sidtrack {

tracking_data tracking_at(const satellite& sat, system_seconds at) {
  return compute_sidereal_tracking(sat.crossing_system_time, static_cast<int32_t>(at.count),
                                   sat.record.up_or_down, sat.record.max_inclin);
}

float inclination_at(const satellite& sat, system_seconds at) {
  return tracking_at(sat, at).instantaneous_inclin;
}

instant_report report_instant(const satellite& sat, system_seconds at) {
  const tracking_data tracking = tracking_at(sat, at);
  return {at, tracking.reported_sidereal_time, track_table_covering(static_cast<int32_t>(at.count)),
          tracking.instantaneous_inclin};
}

schedule_row row_of(const schedule_heading& heading, const track_table& table) {
  return {table, inclination_at(heading.sat, system_seconds{table.start})};
}

bool follow_pacing::take_due(system_seconds now, track_table& table) {
  if (finished()) return false;
  const track_table next = track_table_covering(static_cast<int32_t>(next_));
  if (now.count < int64_t{next.start} - lead_) return false;
  table = next;
  next_ = int64_t{next.start} + next.seconds;
  return true;
}

system_seconds follow_pacing::next_due() const {
  return system_seconds{int64_t{track_table_covering(static_cast<int32_t>(next_)).start} - lead_};
}

}  // namespace sidtrack
