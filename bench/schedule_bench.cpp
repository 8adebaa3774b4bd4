// A row of sidtrack-schedule against its floor, in the same run: producing
// a CSV row (the covering table, the tracking computation, the GMT and
// local times, the formatting) against formatting the same fields, already
// computed, with std::to_chars and no time-zone lookup. Both write through
// the same output buffer to /dev/null.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "schedule/schedule.hpp"

namespace {

using namespace sidtrack;

// Local times in a zone with daylight saving, set before any lookup.
const bool ZONE_SET = [] {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  return true;
}();

constexpr int32_t CROSSING = 37980450;  // 1993-03-15 14:07:30 GMT

// Table starts over a whole shift, as the program meets them one after another.
const std::array<int32_t, 4096> STARTS = [] {
  std::array<int32_t, 4096> starts{};
  int64_t t = 1103760000;  // 2026-12-23
  for (int32_t& s : starts) {
    const track_table table = track_table_covering(static_cast<int32_t>(t));
    s = table.start;
    t = int64_t{table.start} + table.seconds;
  }
  return starts;
}();

output_sink& null_sink() {
  static output_sink sink = [] {
    output_sink s;
    s.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return s;
  }();
  return sink;
}

void BM_schedule_row(benchmark::State& state) {
  benchmark::DoNotOptimize(ZONE_SET);
  output_sink& out = null_sink();
  std::size_t i = 0;
  for (auto _ : state) {
    schedule_row row;
    row.table = track_table_covering(STARTS[i++ % STARTS.size()]);
    row.inclination =
        compute_sidereal_tracking(CROSSING, row.table.start, 1, 2.5f).instantaneous_inclin;
    write_schedule_row(out, schedule_format::csv, row, false);
  }
  flush(out);
}
BENCHMARK(BM_schedule_row);

// The same row with a station's pointing (--station), as a span writes it:
// the row, then the azimuth, elevation and range at its start.
void BM_schedule_row_pointing(benchmark::State& state) {
  benchmark::DoNotOptimize(ZONE_SET);
  output_sink& out = null_sink();
  static ground_station place;
  place.site = {52.52, 13.405, 34.0};
  static station_plan plan;
  plan.place = &place;
  plan.frame = frame_of(place.site);
  plan.slots[0] = 19.2;
  plan.directions[0] = direction_of(19.2);
  const satellite sat = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "SAT"});
  const schedule_heading heading{sat, system_seconds{STARTS.front()},
                                 system_seconds{STARTS.back()}};
  std::size_t i = 0;
  for (auto _ : state) {
    const track_table table = track_table_covering(STARTS[i++ % STARTS.size()]);
    const float inclination =
        compute_sidereal_tracking(CROSSING, table.start, 1, 2.5f).instantaneous_inclin;
    put_pointing_record(out, schedule_format::csv, heading, {table, {&inclination, 1}}, false, 0,
                        plan, nullptr);
  }
  flush(out);
}
BENCHMARK(BM_schedule_row_pointing);

// The same rows as a span writes them: the whole shift of STARTS at once,
// in one loop, reported per row.
void BM_schedule_span_rows(benchmark::State& state) {
  benchmark::DoNotOptimize(ZONE_SET);
  output_sink& out = null_sink();
  const satellite sat = satellite::of({3, 15, 93, 14, 7, 30, 1, 2.5f, "SAT"});
  const format_entry& csv = format_of(schedule_format::csv);
  for (auto _ : state) {
    csv.span_rows(out, sat, system_seconds{STARTS.front()}, system_seconds{STARTS.back() + 1});
  }
  flush(out);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(STARTS.size()));
}
BENCHMARK(BM_schedule_span_rows);

// The same rows' fields, computed beforehand.
struct row_fields {
  int32_t table, start, seconds;
  gmt_time gmt, local;
  int32_t offset_hours, offset_minutes;
  float inclination;
};

const std::array<row_fields, 4096> FIELDS = [] {
  std::array<row_fields, 4096> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const track_table t = track_table_covering(STARTS[i]);
    const local_time local = local_time_at(to_unix_seconds(system_seconds{t.start}));
    fields[i] = {t.table,
                 t.start,
                 t.seconds,
                 gmt_from_system_time(t.start),
                 local.fields,
                 local.offset / 3600,
                 local.offset / 60 % 60,
                 compute_sidereal_tracking(CROSSING, t.start, 1, 2.5f).instantaneous_inclin};
  }
  return fields;
}();

void put_number(output_sink& out, int32_t value, char after) {
  char text[16];
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
  *end++ = after;
  put(out, {text, static_cast<std::size_t>(end - text)});
}

void BM_floor_row(benchmark::State& state) {
  output_sink& out = null_sink();
  std::size_t i = 0;
  for (auto _ : state) {
    const row_fields& f = FIELDS[i++ % FIELDS.size()];
    put_number(out, f.table, ',');
    for (const gmt_time* g : {&f.gmt, &f.local}) {
      put_number(out, g->year, '-');
      put_number(out, g->month, '-');
      put_number(out, g->day, 'T');
      put_number(out, g->hour, ':');
      put_number(out, g->minute, ':');
      put_number(out, g->second, g == &f.gmt ? ',' : '+');
    }
    put_number(out, f.offset_hours, ':');
    put_number(out, f.offset_minutes, ',');
    put_number(out, f.start, ',');
    put_number(out, f.seconds, ',');
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, f.inclination);
    put(out, {text, static_cast<std::size_t>(end - text)});
    put(out, "\r\n");
  }
  flush(out);
}
BENCHMARK(BM_floor_row);

// Ten satellites' CSV records of one table against the floor of what they
// cannot share: one satellite's whole row (BM_schedule_row's work) and, for
// each of the nine others, its inclination and its text, its name and the
// row's shared fields copied as they stand. The table, its times and its
// local time are made once.
const std::array<satellite, 10> TEN = [] {
  std::array<satellite, 10> sats{};
  for (int k = 0; k < 10; ++k) {
    crossing_data c{3, 15, 93, 14, 7 + k, 30, k % 2, 2.5f, "SAT0"};
    c.stored_sat_name_str[3] = static_cast<char>('0' + k);
    sats[static_cast<std::size_t>(k)] = satellite::of(c);
  }
  return sats;
}();

void BM_schedule_table_10(benchmark::State& state) {
  output_sink& out = null_sink();
  const format_entry& csv = format_of(schedule_format::csv);
  satellite_room<record_name> names;  // made once, as a run makes them
  const schedule_heading heading{.sat = TEN[0],
                                 .from = system_seconds{STARTS.front()},
                                 .until = system_seconds{STARTS.back()},
                                 .all = TEN,
                                 .names = record_names_of(csv, TEN, names)};
  float room[10];
  std::size_t i = 0;
  for (auto _ : state) {
    const track_table table = track_table_covering(STARTS[i++ % STARTS.size()]);
    put_table_records(csv, heading, rows_of(heading, table, room), false,
                      [&](const auto& make) { make(out); });
  }
  flush(out);
}
BENCHMARK(BM_schedule_table_10);

void BM_floor_table_10(benchmark::State& state) {
  output_sink& out = null_sink();
  std::size_t i = 0;
  for (auto _ : state) {
    schedule_row row;
    row.table = track_table_covering(STARTS[i++ % STARTS.size()]);
    row.inclination = inclination_at(TEN[0], system_seconds{row.table.start});
    output_sink first;  // the row, whose fields but the last the others share
    write_schedule_row(first, schedule_format::csv, row, false);
    const std::string_view whole(first.buffer, first.size);
    const std::string_view shared = whole.substr(0, whole.rfind(',') + 1);
    put(out, TEN[0].name());
    put(out, ",");
    put(out, whole);
    for (std::size_t k = 1; k < TEN.size(); ++k) {
      put(out, TEN[k].name());
      put(out, ",");
      put(out, shared);
      put(out, shortest_text(inclination_at(TEN[k], system_seconds{row.table.start})).view());
      put(out, "\r\n");
    }
  }
  flush(out);
}
BENCHMARK(BM_floor_table_10);

// A record of ten satellites against a record of one, as a span writes
// them (write_schedule), per record: one satellite's rows, or the ten
// records of each table, each its name as made once a run, the fields its
// table's records share and its own inclination. A year of one satellite
// or of ten, a record at a time.
void schedule_records(benchmark::State& state, schedule_format format,
                      std::span<const satellite> sats) {
  benchmark::DoNotOptimize(ZONE_SET);
  output_sink& out = null_sink();
  schedule_request request;
  request.format = format;
  request.from = system_seconds{STARTS.front()};
  request.until = system_seconds{STARTS.back() + 1};
  for (auto _ : state) write_schedule(out, request, sats);
  flush(out);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(STARTS.size() * sats.size()));
}
void BM_schedule_record_one(benchmark::State& state, schedule_format format) {
  schedule_records(state, format, std::span<const satellite>(TEN).first(1));
}
void BM_schedule_record_ten(benchmark::State& state, schedule_format format) {
  schedule_records(state, format, TEN);
}
BENCHMARK_CAPTURE(BM_schedule_record_one, csv, schedule_format::csv);
BENCHMARK_CAPTURE(BM_schedule_record_ten, csv, schedule_format::csv);
BENCHMARK_CAPTURE(BM_schedule_record_one, json, schedule_format::json);
BENCHMARK_CAPTURE(BM_schedule_record_ten, json, schedule_format::json);

}  // namespace
