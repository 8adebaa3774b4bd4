// A frame's lines against the screen's: each line that differs sent at its
// row, the screen cleared below the last where it showed more, then the
// bell where the frame rings it.
#include "terminal/watch_update.hpp"

#include <algorithm>
#include <cstring>

#include "terminal/terminal.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view BELL = "\a";

// Appends to the room as far as it goes.
struct room_writer {
  std::span<char> room;
  std::size_t& size;
  void append(std::string_view piece) {
    const std::size_t n = std::min(piece.size(), room.size() - size);
    std::memcpy(room.data() + size, piece.data(), n);
    size += n;
  }
};

// The cursor to the start of `row` (from 0).
void go_to(room_writer& update, std::size_t row) {
  update.append("\x1b[");
  update.append(integer_text(static_cast<int64_t>(row) + 1).view());
  update.append(";1H");
}

}  // namespace

void update_screen(std::span<char> room, std::size_t& size, const screen_lines& next,
                   const screen_lines* shown) {
  room_writer update{room, size};
  size = 0;
  const std::span<const std::string_view> after = next.lines;
  const std::span<const std::string_view> before =
      shown != nullptr ? shown->lines : std::span<const std::string_view>();
  for (std::size_t row = 0; row < after.size(); ++row) {
    if (shown != nullptr && row < before.size() && after[row] == before[row]) continue;
    go_to(update, row);
    update.append(after[row]);
  }
  // Below the last line: cleared whole, or where the screen showed more.
  if (next.clears_below && (shown == nullptr || before.size() > after.size())) {
    go_to(update, after.size() - 1);
    update.append(after.back());
    update.append(CLEAR_BELOW);
  }
  if (next.bell) update.append(BELL);
}

}  // namespace sidtrack
