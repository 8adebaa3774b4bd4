// System seconds as std::chrono sees them: a sys_seconds is a count of
// Unix seconds (1970-01-01 00:00:00 UTC, no leap seconds), so each way is
// the one offset of the epoch of system times. Needs C++20; allocates
// nothing.
#ifndef SIDTRACK_ENGINE_CHRONO_HPP
#define SIDTRACK_ENGINE_CHRONO_HPP

#include <chrono>

#include "engine.hpp"

namespace sidtrack {

// Exact for every instant whose Unix seconds fit in an int64_t less the
// epoch's offset (far beyond the valid range, which is all that a figure
// of the engine is exact over).
constexpr std::chrono::sys_seconds to_sys_seconds(system_seconds t) {
  return std::chrono::sys_seconds{std::chrono::seconds{to_unix_seconds(t).count}};
}
constexpr system_seconds to_system_seconds(std::chrono::sys_seconds t) {
  return to_system_seconds(unix_seconds{t.time_since_epoch().count()});
}

}  // namespace sidtrack

#endif  // SIDTRACK_ENGINE_CHRONO_HPP
