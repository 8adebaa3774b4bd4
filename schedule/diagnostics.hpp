// One-line messages of sidtrack-schedule on its error stream. Internal to
// the schedule front end.
#ifndef SIDTRACK_SCHEDULE_DIAGNOSTICS_HPP
#define SIDTRACK_SCHEDULE_DIAGNOSTICS_HPP

#include <initializer_list>
#include <string_view>

#include "reference/reference.hpp"
#include "text/message.hpp"

namespace sidtrack {

inline constexpr std::string_view SCHEDULE_PROGRAM = "sidtrack-schedule";

// "sidtrack-schedule: " and the pieces, as one line.
inline void complain(output_sink& err, std::initializer_list<message_piece> pieces) {
  complain_as(SCHEDULE_PROGRAM, err, pieces);
}

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_DIAGNOSTICS_HPP
