// The two stages of compute_sidereal_tracking on either side of its sine,
// for a caller that meets the same phase again and keeps its sine: the
// rows of a span meet each of their 49 table starts' phases once every
// sidereal day. compute_sidereal_tracking is these stages with std::sin
// between them, so a caller that puts the same sine between them gets its
// results bit for bit. Internal to the project: not installed.
#ifndef SIDTRACK_TIMING_TRACKING_STAGES_HPP
#define SIDTRACK_TIMING_TRACKING_STAGES_HPP

#include <cstdint>

#include "timing/timing.hpp"

namespace sidtrack {

// Every result but the inclination, and the phase angle whose sine it
// takes: a function of check_sidereal_time alone.
tracking_data tracking_before_sine(int32_t crossing_system_time, int32_t check_system_time,
                                   int32_t up_or_down, double& phase);
// The inclination of the results, from the sine of their phase.
float inclination_from_sine(const tracking_data& t, double sine, float max_inclin);

}  // namespace sidtrack

#endif  // SIDTRACK_TIMING_TRACKING_STAGES_HPP
