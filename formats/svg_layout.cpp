// The pure steps of the picture: sampling, the inclination step, the ticks
// of the time axis.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "formats/svg_layout.hpp"

namespace sidtrack::svg {
void sample(const schedule_heading& h, curve& c) { sample(h, h.sat, c, 1); }

void sample(const schedule_heading& h, const satellite& sat, curve& c, int pixels) {
  const int64_t from = h.from.count, until = h.until.count;
  const int64_t seconds = until - from;
  const int64_t minutes = seconds / 60;
  c.envelope = minutes > MOST_LINE_SAMPLES;
  c.pixels = pixels;
  if (!c.envelope) {
    const int64_t intervals =
        pixels == 1 ? std::max<int64_t>({minutes, PLOT_WIDTH, 1}) : PLOT_WIDTH / pixels;
    c.count = static_cast<int>(intervals) + 1;
    for (int i = 0; i < c.count; ++i) {
      // Whole seconds from the start to the end, the end itself included.
      c.instants[i] = {std::min(from + (seconds * i + intervals / 2) / intervals, until)};
      c.values[i] = inclination_at(sat, c.instants[i]);
    }
    return;
  }
  const int columns = PLOT_WIDTH / pixels;
  c.count = columns;
  for (int column = 0; column < columns; ++column) {
    const int64_t begin = from + seconds * column / columns;
    const int64_t end = from + seconds * (column + 1) / columns;  // included
    // As if sampled a minute apart from the column's start, and at its end.
    const inclination_extremes e = extremes_between(sat, {begin}, {end});
    c.least[column] = e.least;
    c.greatest[column] = e.greatest;
  }
}

double round_step(double limit) {
  const double raw = limit / 4;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

namespace {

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

// The characters of a tick's two lines: its value and its note.
int value_characters(unit kind) {
  switch (kind) {
    case unit::hour:  // HH:00
    case unit::day:   // MM-DD
      return 5;
    case unit::month:  // YYYY-MM
      return 7;
    case unit::year:
      return 4;
  }
  return 7;
}
int note_characters(const time_ticks& ticks, int i) {
  const tick_note note = note_of(ticks, i);
  const int offset = static_cast<int>(format_offset(ticks.ticks[i].offset).size);
  return (note.date ? 10 : 0) + (note.year ? 4 : 0) +
         (note.offset ? offset + (note.date ? 1 : 0) : 0);
}

// Whether the labels of ticks a and b (a before b) clear each other, line by
// line, with a few pixels between them.
bool labels_clear(const frame& f, const time_ticks& ticks, int a, int b) {
  const double xa = f.x(ticks.ticks[a].t), xb = f.x(ticks.ticks[b].t);
  const auto clear = [&](double wa, double wb) {
    const double right_of_a = label_ends_at(xa) ? 0 : wa / 2;
    const double left_of_b = label_ends_at(xb) ? wb : wb / 2;
    return wa == 0 || wb == 0 || xa + right_of_a + 4 <= xb - left_of_b;
  };
  const double value = value_characters(ticks.step->kind) * LABEL_CHARACTER;
  return clear(value, value) && clear(note_characters(ticks, a) * LABEL_CHARACTER,
                                      note_characters(ticks, b) * LABEL_CHARACTER);
}

}  // namespace

time_ticks ticks_of(const frame& f) {
  // Every tick, the second of a reading shown twice too, in order of time.
  time_ticks all;
  all.step = &choose_step(f.seconds);
  const tick_step& step = *all.step;
  const system_seconds until = f.until();
  constexpr int MOST = static_cast<int>(std::size(all.ticks));
  gmt_time reading = first_tick(local_time_at(to_unix_seconds(f.from)).fields, step);
  for (int guard = 0; guard < MOST && all.count < MOST;
       ++guard, reading = next_tick(reading, step)) {
    const local_info shown = local_info_of(local_reading(reading));
    if (shown.result == local_info::nonexistent) continue;  // skipped
    const unix_seconds instant = shown.first;
    const system_seconds t = to_system_seconds(instant);
    if (t > until) break;
    if (t >= f.from) all.ticks[all.count++] = {t, reading, local_time_at(instant).offset, false};
    // Where the clocks went back over it, the reading shown again.
    if (step.kind == unit::hour && all.count < MOST && shown.result == local_info::ambiguous) {
      const unix_seconds again = shown.second;
      const system_seconds t2 = to_system_seconds(again);
      if (t2 >= f.from && t2 <= until) {
        all.ticks[all.count++] = {t2, reading, local_time_at(again).offset, true};
      }
    }
  }
  // Where the clocks go back by more than a step, a second instant comes
  // after the next reading's first.
  std::sort(all.ticks, all.ticks + all.count,
            [](const time_tick& a, const time_tick& b) { return a.t < b.t; });

  // A second instant only where its label clears its neighbours', as they
  // would read with it there.
  time_ticks ticks;
  ticks.step = all.step;
  for (int i = 0; i < all.count; ++i) {
    const int here = ticks.count;
    ticks.ticks[ticks.count++] = all.ticks[i];
    if (!all.ticks[i].again) continue;
    bool room = here == 0 || labels_clear(f, ticks, here - 1, here);
    if (room && i + 1 < all.count) {
      ticks.ticks[ticks.count++] = all.ticks[i + 1];
      room = labels_clear(f, ticks, here, here + 1);
      --ticks.count;
    }
    if (!room) --ticks.count;
  }
  return ticks;
}

tick_note note_of(const time_ticks& ticks, int i) {
  const time_tick& tick = ticks.ticks[i];
  const unit kind = ticks.step->kind;
  tick_note note;
  note.date = kind == unit::hour && (i == 0 || tick.reading.day != ticks.ticks[i - 1].reading.day);
  note.year = kind == unit::day && (i == 0 || tick.reading.year != ticks.ticks[i - 1].reading.year);
  note.offset = kind == unit::hour && i > 0 && tick.offset != ticks.ticks[i - 1].offset;
  return note;
}

}  // namespace sidtrack::svg
