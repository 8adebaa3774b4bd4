// What the live view sends its terminal for a frame: only the lines that
// differ from those the screen shows, or, when the screen may show
// anything (taken again, resized, continued, Ctrl-L), every line. Each
// line is put at its row by a cursor position, so that no line feed goes
// through the terminal's output processing. Internal to the schedule front
// end.
#ifndef SIDTRACK_SCHEDULE_WATCH_UPDATE_HPP
#define SIDTRACK_SCHEDULE_WATCH_UPDATE_HPP

#include <cstddef>

#include "schedule/watch_view.hpp"
#include "text/fixed_text.hpp"

namespace sidtrack {

// A frame, and a cursor position in place of each line break.
using watch_update = fixed_text<sizeof(watch_frame::bytes) + std::size_t{16} * WATCH_MOST_ROWS>;

// The bytes that bring a screen showing `shown` to `next`, or a screen
// showing anything when `shown` is null. Both frames are draw_watch_frame's,
// for a screen of the same size.
void update_screen(watch_update& update, const watch_frame& next, const watch_frame* shown);

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_WATCH_UPDATE_HPP
