// What a full-screen view sends its terminal for a frame: only the lines
// that differ from those the screen shows, or, when the screen may show
// anything (taken again, resized, continued, Ctrl-L), every line. Each
// line is put at its row by a cursor position, so that no line feed goes
// through the terminal's output processing.
#ifndef SIDTRACK_TERMINAL_WATCH_UPDATE_HPP
#define SIDTRACK_TERMINAL_WATCH_UPDATE_HPP

#include <cstddef>
#include <span>
#include <string_view>

#include "text/fixed_text.hpp"

namespace sidtrack {

// The lines of a screen from its top, each as it is drawn (cleared to its
// end unless it fills the width), whether the screen is cleared below the
// last of them, and whether the bell rings after them.
struct screen_lines {
  std::span<const std::string_view> lines;  // at least one
  bool clears_below = false;
  bool bell = false;
};

// The most bytes an update adds to a line's own: its cursor position.
inline constexpr std::size_t UPDATE_BYTES_A_LINE = 16;

// The bytes that bring a screen showing `shown` to `next`, or a screen
// showing anything when `shown` is null, for a screen of one size, in
// `room` from its start (`size` their count; cut where the room is
// short of the lines' bytes and UPDATE_BYTES_A_LINE a line more).
void update_screen(std::span<char> room, std::size_t& size, const screen_lines& next,
                   const screen_lines* shown);
template <std::size_t N>
void update_screen(fixed_text<N>& update, const screen_lines& next, const screen_lines* shown) {
  update_screen(std::span<char>(update.text), update.size, next, shown);
}

}  // namespace sidtrack

#endif  // SIDTRACK_TERMINAL_WATCH_UPDATE_HPP
