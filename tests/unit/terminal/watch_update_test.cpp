// The screen's difference from the lines of two screens: only the lines
// that differ are sent, each at its row; the screen is cleared below where
// it showed more lines, or whole when it may show anything; the bell comes
// last; and an update is cut where its room ends.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "terminal/watch_update.hpp"

namespace sidtrack {
namespace {

TEST(ScreenUpdate, TheLinesThatDifferAndTheClearBelow) {
  const std::string_view next_lines[] = {"one\x1b[K", "two\x1b[K", "three"};
  const std::string_view shown_lines[] = {"one\x1b[K", "TWO\x1b[K", "three", "four"};
  const screen_lines next{next_lines, true, false};
  const screen_lines shown{shown_lines, true, false};
  struct row {
    const char* what;
    screen_lines next;
    const screen_lines* shown;
    std::string_view sent;
  };
  const row rows[] = {
      {"a line changed, a line fewer", next, &shown,
       "\x1b[2;1Htwo\x1b[K"
       "\x1b[3;1Hthree\x1b[J"},
      {"the same lines again", next, nullptr,
       "\x1b[1;1Hone\x1b[K\x1b[2;1Htwo\x1b[K\x1b[3;1Hthree"
       "\x1b[3;1Hthree\x1b[J"},
      {"nothing changed", next, &next, ""},
      {"a line more, not cleared below", shown, &next, "\x1b[2;1HTWO\x1b[K\x1b[4;1Hfour"},
      {"the bell", {next_lines, true, true}, &next, "\a"},
  };
  for (const row& r : rows) {
    fixed_text<256> update;
    update_screen(update, r.next, r.shown);
    EXPECT_EQ(update.view(), r.sent) << r.what;
  }
}

TEST(ScreenUpdate, CutWhereTheRoomEnds) {
  const std::string_view lines[] = {"a line longer than the room"};
  fixed_text<8> update;
  update_screen(update, {lines, false, false}, nullptr);
  EXPECT_EQ(update.view(), "\x1b[1;1Ha ");
}

}  // namespace
}  // namespace sidtrack
