// The view's frame of one satellite, as the tests draw it most.
#ifndef SIDTRACK_TESTS_ONE_SATELLITE_FRAME_HPP
#define SIDTRACK_TESTS_ONE_SATELLITE_FRAME_HPP

#include <span>

#include "schedule/live/watch_view.hpp"

namespace sidtrack::testing {

inline void draw_watch_frame(watch_frame& frame, const satellite& sat, system_seconds now,
                             int columns, int rows, const watch_emphasis& emphasis = {}) {
  sidtrack::draw_watch_frame(frame, std::span<const satellite>(&sat, 1), now, columns, rows,
                             emphasis);
}

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_ONE_SATELLITE_FRAME_HPP
