// The frames of --watch: what the view shows at an instant on a screen of a
// given size, as the bytes that draw it over the last frame. Pure, so that
// a test can look at any instant and size. Internal to the schedule front
// end.
#ifndef SIDTRACK_SCHEDULE_LIVE_WATCH_VIEW_HPP
#define SIDTRACK_SCHEDULE_LIVE_WATCH_VIEW_HPP

#include <cstddef>
#include <span>
#include <string_view>

#include "schedule/schedule.hpp"
#include "terminal/watch_update.hpp"

namespace sidtrack {

// The screen sizes the view lays out; larger terminals get these many
// lines and columns, the rest stays blank.
inline constexpr int WATCH_MOST_COLUMNS = 400;
inline constexpr int WATCH_MOST_ROWS = 200;

// One frame: the cursor sent home, every line drawn and cleared to its end,
// the lines below cleared. No line reaches past the screen's width, so that
// nothing wraps or scrolls. Where each line lies in the bytes is kept, so
// that the screen's difference takes the lines as drawn.
struct watch_frame {
  char bytes[1 << 17];  // the largest screen laid out fits many times over
  std::size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
  // Each line's bytes, without the line break before it: [1, WATCH_MOST_ROWS].
  std::size_t line_begin[WATCH_MOST_ROWS] = {};
  std::size_t line_end[WATCH_MOST_ROWS] = {};
  std::size_t lines = 0;
  bool clears_below = false;  // the screen cleared below the last line
  bool bell = false;          // the bell rung after the lines
  // The lines as the screen's difference takes them, in `views`.
  screen_lines lines_of(std::string_view (&views)[WATCH_MOST_ROWS]) const {
    for (std::size_t i = 0; i < lines; ++i) {
      views[i] = {bytes + line_begin[i], line_end[i] - line_begin[i]};
    }
    return {{views, lines}, clears_below, bell};
  }
};

// What a frame stresses besides its figures.
struct watch_emphasis {
  // The countdown in reverse video, with a mark that needs no colour
  // (" !"), once the next start is at most this many seconds away; 0: never.
  int32_t lead = 0;
  bool bell = false;            // the frame rings the terminal's bell
  bool clock_doubtful = false;  // the first line says the clock is in doubt
  // The station's pointing (--station): each satellite's azimuth and
  // elevation, and for one satellite whether it is below the horizon.
  station_plan* pointing = nullptr;
};

// The frame of `now` on a screen of `columns` x `rows` (at least 1 x 1),
// for the satellites (at least one, in the order given). Any instant:
// outside [FIRST_VALID_SYSTEM_TIME, LAST_VALID_SYSTEM_TIME] the frame says
// that the clock is outside the range, with its reading. Several
// satellites: the table and its countdown once, then a line for each
// satellite, in columns where the width holds more than one, then the
// coming tables. A screen too short for all loses the lines from the
// bottom up.
void draw_watch_frame(watch_frame& frame, std::span<const satellite> sats, system_seconds now,
                      int columns, int rows, const watch_emphasis& emphasis = {});

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_LIVE_WATCH_VIEW_HPP
