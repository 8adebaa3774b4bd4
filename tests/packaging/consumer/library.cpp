// A C++20 consumer of the whole library: reads a reference file with the
// programs' reader, refuses it in their words, and prints what
// sidtrack-schedule prints for the README's instant and hour; then stores
// the record under a second name with the programs' store, and where a
// station in Berlin points at the satellite in the slot 19.2 E at the
// README's instant.
// Usage: library_consumer REFERENCE COPY
#include <fcntl.h>

#include <charconv>
#include <chrono>
#include <cstdio>

#include <sidtrack/engine/chrono.hpp>
#include <sidtrack/engine/engine.hpp>
#include <sidtrack/engine/pointing.hpp>
#include <sidtrack/reference/reference.hpp>
#include <sidtrack/reference/satellite.hpp>

namespace {

// The shortest text that reads back as the same float, as the CSV has it.
void print_float(float value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  std::printf("%.*s", static_cast<int>(end - text), text);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace std::chrono;
  if (argc != 3) return 2;
  sidtrack::crossing_data record;
  const sidtrack::load_outcome loaded = sidtrack::load_crossing_data(AT_FDCWD, argv[1], record);
  if (loaded.error != 0 || loaded.fields < sidtrack::CROSSING_FIELDS) return 1;
  const sidtrack::satellite sat = sidtrack::satellite::of(record);
  if (const sidtrack::reference_words refusal = sidtrack::refusal_words(sat); refusal.size != 0) {
    std::printf("%s: %.*s\n", argv[1], static_cast<int>(refusal.size), refusal.text);
    return 1;
  }

  // --at 2026-12-23T09:00 in Berlin.
  const sys_seconds at = sys_days{2026y / December / 23} + 8h;
  const sidtrack::instant_facts facts = sidtrack::facts_at(sat, sidtrack::to_system_seconds(at));
  std::printf("%lld,%d,%d,%lld,", static_cast<long long>(facts.now.at.count),
              facts.now.sidereal_time, facts.now.table.table,
              static_cast<long long>(facts.now.seconds_left()));
  print_float(facts.now.inclination);
  std::printf(" %s\n", facts.rising ? "rising" : "falling");
  const sidtrack::station_frame berlin = sidtrack::frame_of({52.52, 13.405, 34.0});
  const sidtrack::pointing p =
      sidtrack::pointing_at(berlin, sat, 19.2, sidtrack::to_system_seconds(at));
  std::printf("%.4f %.4f %.3f\n", p.azimuth, p.elevation, p.range_km);

  // The hour from 07:00 GMT: each row's table, system time, length and
  // inclination.
  const sidtrack::system_seconds from = sidtrack::to_system_seconds(sys_days{2026y / 12 / 23} + 7h);
  const sidtrack::system_seconds until{from.count + 3600};
  const sidtrack::schedule_heading heading{sat, from, until};
  sidtrack::follow_pacing pacing(from, until);
  sidtrack::track_table table;
  while (pacing.take_due(sidtrack::LAST_VALID_SYSTEM_TIME, table)) {
    const sidtrack::schedule_row row = sidtrack::row_of(heading, table);
    std::printf("%d,%d,%d,", row.table.table, row.table.start, row.table.seconds);
    print_float(row.inclination);
    std::printf("\n");
  }
  return sidtrack::store_crossing_data(AT_FDCWD, argv[2], record) == sidtrack::store_result::stored
             ? 0
             : 1;
}
