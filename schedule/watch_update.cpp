// A frame's lines against the screen's: a frame is the cursor sent home,
// lines parted by CR LF, each cleared to its end unless it fills the
// width, and the screen cleared below the last, then the bell where the
// frame rings it (watch_view.cpp).
#include "schedule/watch_update.hpp"
#include "terminal/terminal.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view LINE_BREAK = "\r\n";
// A frame that rings the bell ends with it, after the screen is drawn.
constexpr std::string_view BELL = "\a";

// The lines of a frame, each with its clear to the end if it has one, and
// whether the frame clears the screen below them: not where its last line
// fills the screen's last row, the cursor held on its last character.
struct frame_lines {
  std::string_view line[WATCH_MOST_ROWS];
  int count = 0;
  bool clears_below = false;
};

void split(const watch_frame& frame, frame_lines& lines) {
  std::string_view rest = frame.view();
  if (rest.ends_with(BELL)) rest.remove_suffix(BELL.size());
  if (rest.substr(0, CURSOR_HOME.size()) == CURSOR_HOME) rest.remove_prefix(CURSOR_HOME.size());
  lines.clears_below = rest.ends_with(CLEAR_BELOW);
  if (lines.clears_below) rest.remove_suffix(CLEAR_BELOW.size());
  lines.count = 0;
  while (lines.count < WATCH_MOST_ROWS) {
    const std::size_t end = rest.find(LINE_BREAK);
    lines.line[lines.count++] = rest.substr(0, end);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + LINE_BREAK.size());
  }
}

// The cursor to the start of `row` (from 0).
void go_to(watch_update& update, int row) {
  update.append("\x1b[");
  update.append(integer_text(row + 1).view());
  update.append(";1H");
}

}  // namespace

void update_screen(watch_update& update, const watch_frame& next, const watch_frame* shown) {
  static frame_lines after, before;
  split(next, after);
  before.count = 0;
  if (shown != nullptr) split(*shown, before);
  update.size = 0;
  for (int row = 0; row < after.count; ++row) {
    if (shown != nullptr && row < before.count && after.line[row] == before.line[row]) continue;
    go_to(update, row);
    update.append(after.line[row]);
  }
  // Below the last line: cleared whole, or where the screen showed more.
  if (after.clears_below && (shown == nullptr || before.count > after.count)) {
    go_to(update, after.count - 1);
    update.append(after.line[after.count - 1]);
    update.append(CLEAR_BELOW);
  }
  if (next.view().ends_with(BELL)) update.append(BELL);
}

}  // namespace sidtrack
