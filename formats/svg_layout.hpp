// The picture's geometry and the pure steps behind it: where an instant and
// an inclination fall, the samples of the curve, the round step of the
// inclination axis and the ticks of the time axis. Internal to the formats;
// here so that tests can reach the boundaries.
#ifndef SIDTRACK_FORMATS_SVG_LAYOUT_HPP
#define SIDTRACK_FORMATS_SVG_LAYOUT_HPP

#include <cstdint>

#include "formats/formats.hpp"

namespace sidtrack::svg {

// The drawing, in pixels.
inline constexpr int WIDTH = 1200;
inline constexpr int HEIGHT = 620;
inline constexpr int PLOT_LEFT = 70;
inline constexpr int PLOT_TOP = 90;
inline constexpr int PLOT_WIDTH = 1100;  // columns of the plot
inline constexpr int PLOT_HEIGHT = 440;
inline constexpr int PLOT_RIGHT = PLOT_LEFT + PLOT_WIDTH;
inline constexpr int PLOT_BOTTOM = PLOT_TOP + PLOT_HEIGHT;

// Up to this many samples the curve is a line through each of them, one a
// minute or one a column, whichever is finer; beyond it (spans of more than
// about 37 hours) it is the band between the least and the greatest value
// of each column, from samples a minute apart.
inline constexpr int MOST_LINE_SAMPLES = 2 * PLOT_WIDTH;
// Tables narrower than this many pixels are merged into one shaded area.
inline constexpr double NARROWEST_BAND = 2.0;

struct frame {
  system_seconds from;
  int64_t seconds;  // the span's length, > 0
  double y_limit;   // the inclination axis runs from -y_limit to +y_limit

  system_seconds until() const { return {from.count + seconds}; }
  double x(system_seconds t) const {
    return PLOT_LEFT +
           static_cast<double>(t.count - from.count) * PLOT_WIDTH / static_cast<double>(seconds);
  }
  double y(float inclination) const {
    return PLOT_TOP + PLOT_HEIGHT * (0.5 - static_cast<double>(inclination) / (2 * y_limit));
  }
  // Tables narrower than NARROWEST_BAND pixels are one shaded area.
  bool bands_merged() const {
    return SECS_PER_TRACK_TABLE * PLOT_WIDTH / static_cast<double>(seconds) < NARROWEST_BAND;
  }
};

// The samples of the curve: instants and values, or per
// column the least and greatest value. Fixed arrays: the picture's size
// bounds them.
struct curve {
  bool envelope = false;
  int count = 0;
  int pixels = 1;  // the columns of the plot that an envelope's column spans
  system_seconds instants[MOST_LINE_SAMPLES + 1];
  float values[MOST_LINE_SAMPLES + 1];
  float least[PLOT_WIDTH];
  float greatest[PLOT_WIDTH];
};
void sample(const schedule_heading& h, curve& c);
// The samples of one satellite's curve, `pixels` columns of the plot apart
// (a line then has PLOT_WIDTH / pixels intervals whatever the span, and an
// envelope a column every `pixels` columns), so that several curves take
// the room of one: 1 or 2.
void sample(const schedule_heading& h, const satellite& sat, curve& c, int pixels);

// A round step (1, 2 or 5 times a power of ten) for about four labelled
// values either side of zero.
double round_step(double limit);

// The ticks of the time axis: whole local hours, days, months or years,
// of a step that gives at most about 12 over the span.
enum class unit { hour, day, month, year };
struct tick_step {
  unit kind;
  int count;
  int64_t seconds;  // about
};
const tick_step& choose_step(int64_t seconds);

struct time_tick {
  system_seconds t;
  gmt_time reading;  // the local clock then
  int32_t offset;    // seconds east of GMT then
  bool again;        // the clocks went back: the second time it shows `reading`
};
struct time_ticks {
  const tick_step* step = nullptr;
  int count = 0;
  time_tick ticks[64];
};
// The ticks within the frame, in order; a local time that the clocks skip
// has none, and a whole hour of the step that they show twice (they went
// back) has two, where the second one's label has room beside its
// neighbours'.
time_ticks ticks_of(const frame& f);

// What the second line under a tick's label says: under an hour the date
// where the day changes (and under the first tick) and the offset where it
// changed, under a day the year where it changes (and under the first tick).
struct tick_note {
  bool date = false;
  bool year = false;
  bool offset = false;
};
tick_note note_of(const time_ticks& ticks, int i);

// A tick's label at the right edge of the plot ends there rather than run
// off the picture.
inline bool label_ends_at(double x) { return x > PLOT_RIGHT - 40; }

// A generous width of one character of the 11-pixel labels, for keeping
// them apart: about 0.6 em in the common sans-serif fonts.
inline constexpr double LABEL_CHARACTER = 7.0;

}  // namespace sidtrack::svg

#endif  // SIDTRACK_FORMATS_SVG_LAYOUT_HPP
