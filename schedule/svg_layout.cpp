// The pure steps of the picture: sampling, the inclination step, the ticks
// of the time axis.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "schedule/svg_layout.hpp"

namespace sidtrack::svg {
namespace {

// Turns a schedule's span into data for a picture: curve samples, a rounded step for the
// inclination axis and calendar ticks for the time axis. Short spans become points of a line, long
// ones a least and greatest value per plot column. Ticks are walked as local clock readings, from
// one at or before the frame's start, and each is converted to an instant before it is kept.
float inclination_at(const schedule_heading& h, int64_t t) {
  return compute_sidereal_tracking(h.crossing_system_time, static_cast<int32_t>(t),
                                   h.crossing.up_or_down, h.crossing.max_inclin)
      .instantaneous_inclin;
}

}  // namespace

void sample(const schedule_heading& h, curve& c) {
  const int64_t from = h.from.count, until = h.until.count;  // system seconds
  const int64_t seconds = until - from;
  const int64_t minutes = seconds / 60;
  c.envelope = minutes > MOST_LINE_SAMPLES;
  if (!c.envelope) {
    const int64_t intervals = std::max<int64_t>({minutes, PLOT_WIDTH, 1});
    c.count = static_cast<int>(intervals) + 1;
    // Adding half of `intervals` rounds to the nearest second; at the last i the quotient is
    // exactly `seconds`, so the curve ends on `until`.
    for (int i = 0; i < c.count; ++i) {
      // Whole seconds from the start to the end, the end itself included.
      c.instants[i] = from + (seconds * i + intervals / 2) / intervals;
      if (c.instants[i] > until) c.instants[i] = until;
      c.values[i] = inclination_at(h, c.instants[i]);
    }
    return;
  }
  c.count = PLOT_WIDTH;
  for (int column = 0; column < PLOT_WIDTH; ++column) {
    const int64_t begin = from + seconds * column / PLOT_WIDTH;
    // The end is also the next column's beginning, so neighbouring bars share a value and leave no
    // gap between them.
    const int64_t end = from + seconds * (column + 1) / PLOT_WIDTH;  // included
    float lo = inclination_at(h, begin);
    float hi = lo;
    for (int64_t t = begin + 60; t <= end; t += 60) {
      const float v = inclination_at(h, t);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // Steps of 60 seconds from `begin` can miss the column's end, so it is sampled on its own.
    const float v = inclination_at(h, end);
    c.least[column] = std::min(lo, v);
    c.greatest[column] = std::max(hi, v);
  }
}

// The smallest 1, 2, 5 or 10 times a power of ten that is at least a quarter of `limit`, which
// must be positive: 30 gives raw 7.5, power 1 and step 10.
double round_step(double limit) {
  const double raw = limit / 4;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

namespace {

// Must stay in ascending order, as choose_step takes the first fit. Months and years have mean
// Gregorian lengths, used only to choose; next_tick moves by the calendar.
constexpr tick_step STEPS[] = {
    {unit::hour, 1, 3600},      {unit::hour, 2, 7200},       {unit::hour, 3, 10800},
    {unit::hour, 6, 21600},     {unit::hour, 12, 43200},     {unit::day, 1, 86400},
    {unit::day, 2, 172800},     {unit::day, 7, 604800},      {unit::day, 14, 1209600},
    {unit::month, 1, 2629746},  {unit::month, 2, 5259492},   {unit::month, 3, 7889238},
    {unit::month, 6, 15778476}, {unit::year, 1, 31556952},   {unit::year, 2, 63113904},
    {unit::year, 5, 157784760}, {unit::year, 10, 315569520}, {unit::year, 20, 631139040},
};

}  // namespace

const tick_step& choose_step(int64_t seconds) {
  for (const tick_step& s : STEPS) {
    // The division drops the remainder: 46799 seconds still get hourly ticks, 46800 go to two
    // hours.
    if (seconds / s.seconds <= 12) return s;
  }
  return STEPS[std::size(STEPS) - 1];
}

namespace {

// The whole step of local clock readings at or before `local`, and the one
// after a reading.
gmt_time first_tick(const gmt_time& local, const tick_step& step) {
  gmt_time t = local;
  t.second = 0;
  t.minute = 0;
  switch (step.kind) {
    case unit::hour:
      t.hour -= t.hour % step.count;
      break;
    case unit::day: {
      t.hour = 0;
      // Whole steps of days from 1970-01-01.
      const int64_t day = local_reading(t) / 86400;
      t = fields_of_reading((day - day % step.count) * 86400);
      break;
    }
    case unit::month:
      t.hour = 0;
      t.day = 1;
      // Months count from 1, so quarters start at 1, 4, 7 and 10: August gives 8 - 7 % 3 = 7.
      t.month -= (t.month - 1) % step.count;
      break;
    case unit::year:
      t.hour = 0;
      t.day = 1;
      t.month = 1;
      t.year -= t.year % step.count;
      break;
  }
  return t;
}

gmt_time next_tick(gmt_time t, const tick_step& step) {
  switch (step.kind) {
    case unit::hour:
    case unit::day:
      // Steps the clock reading, not the instant, so daily ticks stay at local midnight across a
      // change of offset.
      return fields_of_reading(local_reading(t) +
                               (step.kind == unit::hour ? 3600 : 86400) * int64_t{step.count});
    case unit::month:
      t.month += step.count;
      while (t.month > 12) {
        t.month -= 12;
        ++t.year;
      }
      return t;
    case unit::year:
      t.year += step.count;
      return t;
  }
  return t;
}

}  // namespace

time_ticks ticks_of(const frame& f) {
  time_ticks ticks;
  ticks.step = &choose_step(f.seconds);
  const tick_step& step = *ticks.step;
  const int64_t until = f.from + f.seconds;
  gmt_time reading = first_tick(local_time_at(to_unix_seconds({f.from})).fields, step);
  for (int guard = 0; guard < 64; ++guard, reading = next_tick(reading, step)) {
    unix_seconds instant;
    // A reading skipped when clocks go forward has no instant; one that occurs twice gives the
    // earlier.
    if (!instant_of_local(local_reading(reading), instant)) continue;  // skipped
    const int64_t t = to_system_seconds(instant).count;
    if (t > until) break;
    if (t < f.from) continue;
    // The offset is kept per tick, since it can change within the frame.
    ticks.ticks[ticks.count++] = {t, reading, local_time_at(instant).offset};
  }
  return ticks;
}

}  // namespace sidtrack::svg
