// The sidereal tracking computation: the reference ascending node, the
// sidereal time, the track table and the instantaneous inclination, each
// floating step in the type that its result depends on.
#include <cmath>

#include "timing/timing.hpp"
#include "timing/tracking_stages.hpp"

namespace sidtrack {

tracking_data compute_sidereal_tracking(int32_t crossing_system_time, int32_t check_system_time,
                                        int32_t up_or_down, float max_inclin) {
  double phase = 0.0;
  tracking_data t =
      tracking_before_sine(crossing_system_time, check_system_time, up_or_down, phase);
  t.instantaneous_inclin = inclination_from_sine(t, std::sin(phase), max_inclin);
  return t;
}

}  // namespace sidtrack
