/*
 * Takes a crossing and a later check time through the timing header alone, then prints both with
 * the tracking computed from them.
 */
#include <cstdio>

#include <sidtrack/timing.hpp>

int main() {
  const int32_t crossing = sidtrack::elapsed_seconds_since_1992(3, 15, 93, 14, 7, 30, 0, 0);
  sidtrack::gmt_echo echo;
  const int32_t check = sidtrack::elapsed_seconds_since_1992(6, 1, 93, 8, 4, 5, 5, 1, &echo);
  const sidtrack::tracking_data t = sidtrack::compute_sidereal_tracking(crossing, check, 1, 2.5f);
  // The echo's size bounds %.*s, so its text needs no NUL.
  std::printf("%d %d %d %d %4.2f%.*s", crossing, check, t.reported_sidereal_time,
              t.track_table_entry, static_cast<double>(t.instantaneous_inclin),
              static_cast<int>(echo.size), echo.text);
  return 0;
}
