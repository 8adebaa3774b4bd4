// One-line messages of sidtrack-schedule on its error stream. Internal to
// the schedule front end.
#ifndef SIDTRACK_SCHEDULE_DIAGNOSTICS_HPP
#define SIDTRACK_SCHEDULE_DIAGNOSTICS_HPP

#include <initializer_list>
#include <string_view>

#include "reference/reference.hpp"

namespace sidtrack {

// "sidtrack-schedule: " and the pieces, as one line.
inline void complain(output_sink& err, std::initializer_list<std::string_view> pieces) {
  put(err, "sidtrack-schedule: ");
  for (std::string_view piece : pieces) put(err, piece);
  put(err, "\n");
}

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_DIAGNOSTICS_HPP
