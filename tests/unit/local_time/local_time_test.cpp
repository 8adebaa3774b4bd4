// The memory of the zone behind local_time_at against the C library asked
// afresh for every instant: every row of the whole range in zones whose
// offset changes in every way the database knows (a day skipped, a day
// shown twice, half-hour and two-hour daylight time, changes a week
// apart), a zone that counts leap seconds and rules written out in TZ
// that change twice in a day; and the memory following TZ as it changes.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "formats/formats.hpp"
#include "local_time/local_time.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::zone_case;
using testing::zone_set;

bool same(const local_time& a, const local_time& b) {
  return a.asked == b.asked && a.offset == b.offset && a.fields.year == b.fields.year &&
         a.fields.month == b.fields.month && a.fields.day == b.fields.day &&
         a.fields.hour == b.fields.hour && a.fields.minute == b.fields.minute &&
         a.fields.second == b.fields.second;
}

std::string text_of(const local_time& l) {
  return std::string(format_time(l.fields, 'T').view()) +
         std::string(format_offset(l.offset).view()) + (l.asked ? "" : " (not asked)");
}

class LocalTimes : public ::testing::TestWithParam<zone_case> {};

// Every table start of the range, in order as the rows meet them, and the
// instant on each side of every change the C library shows between two of
// them: the memory says what the C library says, and what the offset and
// plainness say agrees.
TEST_P(LocalTimes, AsTheLibraryForEveryRow) {
  const zone_set zone(GetParam().zone);
  int differences = 0;
  local_time before = local_time_asked(to_unix_seconds(FIRST_VALID_SYSTEM_TIME));
  follow_pacing rows(FIRST_VALID_SYSTEM_TIME, {LAST_VALID_SYSTEM_TIME.count + 1});
  track_table table;
  const auto check = [&](int64_t unix) {
    const local_time asked = local_time_asked(unix_seconds{unix});
    const local_time remembered = local_time_at(unix_seconds{unix});
    int32_t offset = 0;
    const bool plain = plain_offset_at(unix_seconds{unix}, offset);
    const bool agrees =
        same(asked, remembered) && (!plain || offset == asked.offset) &&
        (plain == (asked.asked && local_reading(asked.fields) == unix + asked.offset));
    if (!agrees && ++differences <= 10) {
      ADD_FAILURE() << "at " << unix << ": " << text_of(remembered) << " (plain " << plain
                    << ", offset " << offset << "), the C library " << text_of(asked);
    }
    return asked;
  };
  while (differences < 10 && rows.take_due(LAST_VALID_SYSTEM_TIME, table)) {
    const int64_t unix = to_unix_seconds(system_seconds{table.start}).count;
    const local_time asked = check(unix);
    if (asked.offset != before.offset) {
      // The change lies within the table before: its first second and the
      // one before it, asked out of order.
      int64_t lo = unix - 1795, hi = unix;
      while (hi - lo > 1) {
        const int64_t middle = lo + (hi - lo) / 2;
        (local_time_asked(unix_seconds{middle}).offset == before.offset ? lo : hi) = middle;
      }
      check(hi);
      check(lo);
      check(unix);
    }
    before = asked;
  }
  EXPECT_EQ(differences, 0);
}

// The stretches that a span's rows take the offset over, one after the
// other across the range: every one holds its offset with plain local
// times at its first instant, its middle and its last, as the C library
// says, and the memory's stretch is the one given. Where no stretch is
// given (a zone that counts leap seconds, rules in TZ that change twice a
// day), the instant alone is, and it is what plain_offset_at says.
TEST_P(LocalTimes, StretchesAsTheLibrary) {
  const zone_set zone(GetParam().zone);
  int differences = 0;
  long stretches = 0;
  const auto plain_as_asked = [](int64_t unix, int32_t offset) {
    const local_time asked = local_time_asked(unix_seconds{unix});
    return asked.asked && asked.offset == offset &&
           local_reading(asked.fields) == unix + asked.offset;
  };
  const int64_t first = to_unix_seconds(FIRST_VALID_SYSTEM_TIME).count;
  const int64_t last = to_unix_seconds(LAST_VALID_SYSTEM_TIME).count;
  for (int64_t t = first; t <= last && differences < 10;) {
    int32_t offset_at = 0;
    sys_info stretch;
    const bool plain = plain_stretch_at(unix_seconds{t}, stretch);
    const int32_t offset = stretch.offset;
    const int64_t until = stretch.end.count;
    const bool plain_at = plain_offset_at(unix_seconds{t}, offset_at);
    bool agrees = until > t && plain == plain_at && (!plain || offset == offset_at);
    if (plain) {
      ++stretches;
      agrees = agrees && until - t <= 86401 && plain_as_asked(t, offset) &&
               plain_as_asked(t + (until - 1 - t) / 2, offset) && plain_as_asked(until - 1, offset);
    } else {
      agrees = agrees && until == t + 1;
    }
    if (!agrees && ++differences <= 10) {
      ADD_FAILURE() << "the stretch from " << t << " to " << until << ", offset " << offset
                    << (plain ? "" : " (not plain)") << ", against the C library "
                    << text_of(local_time_asked(unix_seconds{t})) << " to "
                    << text_of(local_time_asked(unix_seconds{until - 1}));
    }
    // On from the stretch's end, or a table on where it is the instant
    // alone.
    t = until > t + 1 ? until : t + SECS_PER_TRACK_TABLE;
  }
  EXPECT_EQ(differences, 0);
  if (std::string_view(GetParam().zone).starts_with("right/")) {
    EXPECT_EQ(stretches, 0);
  } else {
    // A stretch is a day at most (or the instant alone, where the zone's
    // rules are written in TZ): the range's 24,855 days at least.
    EXPECT_GE(stretches, 24855);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Zones, LocalTimes, ::testing::Values(
    zone_case{"Europe/Berlin", "daylight time each summer"},
    zone_case{"Pacific/Apia", "2011-12-30 skipped, from -10:00 to +14:00"},
    zone_case{"Pacific/Kwajalein", "1993-08-21 skipped, from -12:00 to +12:00"},
    zone_case{"America/Boa_Vista", "two changes a week apart, the closest of the database"},
    zone_case{"Australia/Lord_Howe", "half an hour of daylight time"},
    zone_case{"Antarctica/Troll", "two hours of daylight time"},
    zone_case{"Europe/Dublin", "a negative daylight time in winter"},
    zone_case{"Africa/Casablanca", "four changes a year around Ramadan"},
    zone_case{"America/St_Johns", "half an hour west"},
    zone_case{"Pacific/Kiritimati", "+14:00 since 1995"},
    zone_case{"right/Europe/Berlin", "leap seconds counted: asked always"},
    zone_case{"XXX3YYY,M3.2.0/0,M3.2.0/12", "rules in TZ, twelve hours of daylight time a year"},
    zone_case{"AAA-1BBB,M3.5.0/1,M3.5.0/3", "rules in TZ, two changes two hours apart"},
    zone_case{"<+0530>-5:30", "a fixed offset of its own"},
    zone_case{"", "GMT"}));
// clang-format on

// The memory follows TZ: set, changed, changed back, unset and put in a
// string of our own, for one instant and one instant a day later, each
// asked of the C library after tzset as the program and the tests do.
TEST(LocalTimesFollowTz, EveryChangeOfTz) {
  const zone_set zone("Europe/Berlin");
  const unix_seconds summer{1784116800};  // 2026-07-15 12:00:00 GMT
  const auto expect_as_asked = [&](const char* what) {
    for (const unix_seconds t : {summer, unix_seconds{summer.count + 86400}}) {
      EXPECT_TRUE(same(local_time_at(t), local_time_asked(t)))
          << what << ": " << text_of(local_time_at(t)) << " against "
          << text_of(local_time_asked(t));
    }
  };
  expect_as_asked("Berlin");
  EXPECT_EQ(local_time_at(summer).offset, 7200);
  zone_set::set("America/New_York");
  expect_as_asked("New York");
  EXPECT_EQ(local_time_at(summer).offset, -4 * 3600);
  zone_set::set("Europe/Berlin");
  expect_as_asked("Berlin again");
  ::unsetenv("TZ");
  ::tzset();
  expect_as_asked("unset: the system's zone");
  static char own[] = "TZ=Asia/Kolkata";
  ::putenv(own);
  ::tzset();
  expect_as_asked("put in");
  EXPECT_EQ(local_time_at(summer).offset, 19800);
  ::setenv("SIDTRACK_OTHER", "1", 1);  // the environment grows and may move
  zone_set::set("Pacific/Apia");
  ::unsetenv("SIDTRACK_OTHER");
  expect_as_asked("Apia, with another variable come and gone");
  EXPECT_EQ(local_time_at(summer).offset, 13 * 3600);
}

// A reading of the local clock shown once, skipped as the clocks go
// forward over it, and shown twice as they go back over it (the first
// instant in daylight time, the second an hour later), under rules the
// test states.
TEST(LocalInfo, OnceSkippedAndTwice) {
  const zone_set zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct row {
    gmt_time reading;
    local_info::kind result;
    int64_t first, second;  // Unix seconds, where the reading is shown
  };
  const row rows[] = {
      {{2026, 7, 15, 14, 0, 0}, local_info::unique, 1784116800, 1784116800},
      {{2026, 3, 29, 2, 30, 0}, local_info::nonexistent, 0, 0},
      {{2026, 10, 25, 2, 30, 0}, local_info::ambiguous, 1792888200, 1792891800},
  };
  for (const row& r : rows) {
    const std::string shown(format_time(r.reading, 'T').view());
    const local_info info = local_info_of(local_reading(r.reading));
    EXPECT_EQ(info.result, r.result) << shown;
    unix_seconds instant{-1};
    EXPECT_EQ(instant_of_local(local_reading(r.reading), instant),
              r.result != local_info::nonexistent)
        << shown;
    if (r.result == local_info::nonexistent) continue;
    EXPECT_EQ(info.first.count, r.first) << shown;
    EXPECT_EQ(info.second.count, r.second) << shown;
    EXPECT_EQ(instant.count, r.first) << shown;
  }
}

}  // namespace
}  // namespace sidtrack
