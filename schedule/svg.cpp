// The span as a picture: the inclination curve over the track tables, with
// a local time axis, an inclination axis and a zero line, as one
// self-contained SVG 1.1 file of bounded size for any span.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "reference/text_safety.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {
namespace {

// The drawing, in pixels.
constexpr int WIDTH = 1200;
constexpr int HEIGHT = 620;
constexpr int PLOT_LEFT = 70;
constexpr int PLOT_TOP = 90;
constexpr int PLOT_WIDTH = 1100;  // columns of the plot
constexpr int PLOT_HEIGHT = 440;
constexpr int PLOT_BOTTOM = PLOT_TOP + PLOT_HEIGHT;

// Up to this many samples the curve is a line through each of them, one a
// minute or one a column, whichever is finer; beyond it (spans of more than
// about 37 hours) it is the band between the least and the greatest value
// of each column, from samples a minute apart.
constexpr int MOST_LINE_SAMPLES = 2 * PLOT_WIDTH;
// Tables narrower than this many pixels are merged into one shaded area.
constexpr double NARROWEST_BAND = 2.0;

// A coordinate or a value with a few decimals. The buffer holds any double
// with up to 2 decimals (DBL_MAX takes 309 digits); more decimals than that
// never reach it.
void put_number(output_sink& out, double value, int decimals) {
  char text[320];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  put(out, ec == std::errc{} ? std::string_view(text, static_cast<std::size_t>(end - text)) : "0");
}

void put_integer64(output_sink& out, int64_t value) {
  char text[24];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  put(out, {text, static_cast<std::size_t>(end - text)});
}

// Text for XML: the five special characters as entities, and every code
// point that XML 1.0 does not allow (controls, U+FFFE, U+FFFF), C1 controls
// and every byte that is not valid UTF-8 as U+FFFD, so that any name makes a
// well-formed file.
void put_xml_text(output_sink& out, std::string_view bytes) {
  for_each_code_point(bytes, [&](std::string_view piece, int32_t c) {
    switch (c) {
      case '&':
        put(out, "&amp;");
        return;
      case '<':
        put(out, "&lt;");
        return;
      case '>':
        put(out, "&gt;");
        return;
      case '"':
        put(out, "&quot;");
        return;
      case '\'':
        put(out, "&apos;");
        return;
      default:
        break;
    }
    const bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F) ||
                         (c > 0x9F && c != 0xFFFE && c != 0xFFFF);
    put(out, allowed ? piece : std::string_view("&#xFFFD;"));
  });
}

struct frame {
  int64_t from;     // system seconds
  int64_t seconds;  // the span's length, > 0
  double y_limit;   // the inclination axis runs from -y_limit to +y_limit

  double x(int64_t t) const {
    return PLOT_LEFT + static_cast<double>(t - from) * PLOT_WIDTH / static_cast<double>(seconds);
  }
  double y(float inclination) const {
    return PLOT_TOP + PLOT_HEIGHT * (0.5 - static_cast<double>(inclination) / (2 * y_limit));
  }
  // Tables narrower than NARROWEST_BAND pixels are one shaded area.
  bool bands_merged() const {
    return SECS_PER_TRACK_TABLE * PLOT_WIDTH / static_cast<double>(seconds) < NARROWEST_BAND;
  }
};

float inclination_at(const schedule_heading& h, int64_t t) {
  return compute_sidereal_tracking(h.crossing_system_time, static_cast<int32_t>(t),
                                   h.crossing.up_or_down, h.crossing.max_inclin)
      .instantaneous_inclin;
}

// The samples of the curve: instants and values, or per column the least and
// greatest value. Fixed arrays: the picture's size bounds them.
struct curve {
  bool envelope = false;
  int count = 0;
  int64_t instants[MOST_LINE_SAMPLES + 1];
  float values[MOST_LINE_SAMPLES + 1];
  float least[PLOT_WIDTH];
  float greatest[PLOT_WIDTH];
};

void sample(const schedule_heading& h, curve& c) {
  const int64_t from = h.from.count, until = h.until.count;  // system seconds
  const int64_t seconds = until - from;
  const int64_t minutes = seconds / 60;
  c.envelope = minutes > MOST_LINE_SAMPLES;
  if (!c.envelope) {
    const int64_t intervals = std::max<int64_t>({minutes, PLOT_WIDTH, 1});
    c.count = static_cast<int>(intervals) + 1;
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
    const int64_t end = from + seconds * (column + 1) / PLOT_WIDTH;  // included
    float lo = inclination_at(h, begin);
    float hi = lo;
    for (int64_t t = begin + 60; t <= end; t += 60) {
      const float v = inclination_at(h, t);
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const float v = inclination_at(h, end);
    c.least[column] = std::min(lo, v);
    c.greatest[column] = std::max(hi, v);
  }
}

// A round step for about four labelled values either side of zero.
double round_step(double limit) {
  const double raw = limit / 4;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

// --- the time axis -------------------------------------------------------------

enum class unit { hour, day, month, year };
struct tick_step {
  unit kind;
  int count;
  int64_t seconds;  // about
};

constexpr tick_step STEPS[] = {
    {unit::hour, 1, 3600},      {unit::hour, 2, 7200},       {unit::hour, 3, 10800},
    {unit::hour, 6, 21600},     {unit::hour, 12, 43200},     {unit::day, 1, 86400},
    {unit::day, 2, 172800},     {unit::day, 7, 604800},      {unit::day, 14, 1209600},
    {unit::month, 1, 2629746},  {unit::month, 2, 5259492},   {unit::month, 3, 7889238},
    {unit::month, 6, 15778476}, {unit::year, 1, 31556952},   {unit::year, 2, 63113904},
    {unit::year, 5, 157784760}, {unit::year, 10, 315569520}, {unit::year, 20, 631139040},
};

const tick_step& choose_step(int64_t seconds) {
  for (const tick_step& s : STEPS) {
    if (seconds / s.seconds <= 12) return s;
  }
  return STEPS[std::size(STEPS) - 1];
}

// The fields of a clock reading counted as if it were GMT; readings outside
// the valid range (a tick before or after the span) give its bound's.
gmt_time fields_of_reading(int64_t reading) {
  const system_seconds t = to_system_seconds(unix_seconds{reading});
  return gmt_from_system_time(std::clamp<int64_t>(t.count, 0, INT32_MAX));
}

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

void put_two(output_sink& out, int32_t v) {
  const char text[] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
  put(out, {text, 2});
}

// "YYYY-MM-DD".
void put_date(output_sink& out, const gmt_time& t) {
  put(out, format_time(t, ' ').view().substr(0, 10));
}

// Ticks at whole local hours (or days, months, years for longer spans), each
// labelled, with the date under an hour tick where the day changes.
void write_time_axis(output_sink& out, const frame& f) {
  const tick_step& step = choose_step(f.seconds);
  const int64_t until = f.from + f.seconds;
  gmt_time reading = first_tick(local_time_at(to_unix_seconds({f.from})).fields, step);
  int32_t last_day = -1, last_year = -1;
  put(out, "<g id=\"time-axis\" font-size=\"11\" text-anchor=\"middle\">\n");
  for (int guard = 0; guard < 64; ++guard, reading = next_tick(reading, step)) {
    unix_seconds instant;
    if (!instant_of_local(local_reading(reading), instant)) continue;  // skipped
    const int64_t t = to_system_seconds(instant).count;
    if (t > until) break;
    if (t < f.from) continue;
    const double x = f.x(t);
    put(out, "<line x1=\"");
    put_number(out, x, 1);
    put(out, "\" y1=\"");
    put_integer64(out, PLOT_BOTTOM);
    put(out, "\" x2=\"");
    put_number(out, x, 1);
    put(out, "\" y2=\"");
    put_integer64(out, PLOT_BOTTOM + 6);
    // Labels at the right edge end there rather than run off the picture.
    const std::string_view anchor = x > PLOT_LEFT + PLOT_WIDTH - 40 ? "\" text-anchor=\"end" : "";
    put(out, "\" stroke=\"#333\"/>\n<text x=\"");
    put_number(out, x, 1);
    put(out, "\" y=\"");
    put_integer64(out, PLOT_BOTTOM + 20);
    put(out, anchor);
    put(out, "\">");
    switch (step.kind) {
      case unit::hour:
        put_two(out, reading.hour);
        put(out, ":00");
        break;
      case unit::day:
        put_two(out, reading.month);
        put(out, "-");
        put_two(out, reading.day);
        break;
      case unit::month:
        put_integer64(out, reading.year);
        put(out, "-");
        put_two(out, reading.month);
        break;
      case unit::year:
        put_integer64(out, reading.year);
        break;
    }
    put(out, "</text>\n");
    // The date where it changes, under hour ticks; the year under day ticks.
    const bool dated = step.kind == unit::hour && reading.day != last_day;
    const bool yeared = step.kind == unit::day && reading.year != last_year;
    if (dated || yeared) {
      put(out, "<text x=\"");
      put_number(out, x, 1);
      put(out, "\" y=\"");
      put_integer64(out, PLOT_BOTTOM + 34);
      put(out, anchor);
      put(out, "\">");
      if (dated) {
        put_date(out, reading);
      } else {
        put_integer64(out, reading.year);
      }
      put(out, "</text>\n");
    }
    last_day = reading.day;
    last_year = reading.year;
  }
  put(out, "</g>\n");
}

void write_inclination_axis(output_sink& out, const frame& f, double step) {
  put(out, "<g id=\"inclination-axis\" font-size=\"11\" text-anchor=\"end\">\n");
  const int decimals = step < 1 ? (step < 0.1 ? 2 : 1) : 0;
  const int steps = static_cast<int>(std::lround(f.y_limit / step));
  for (int i = -steps; i <= steps; ++i) {
    const double value = i * step;
    const double y = PLOT_TOP + PLOT_HEIGHT * (0.5 - value / (2 * f.y_limit));
    put(out, "<line x1=\"");
    put_integer64(out, PLOT_LEFT - 6);
    put(out, "\" y1=\"");
    put_number(out, y, 1);
    put(out, "\" x2=\"");
    put_integer64(out, PLOT_LEFT);
    put(out, "\" y2=\"");
    put_number(out, y, 1);
    put(out, "\" stroke=\"#333\"/>\n<text class=\"y-label\" x=\"");
    put_integer64(out, PLOT_LEFT - 9);
    put(out, "\" y=\"");
    put_number(out, y + 4, 1);
    put(out, "\" data-value=\"");
    put_number(out, value, decimals);
    put(out, "\">");
    put_number(out, value, decimals);
    put(out, "</text>\n");
  }
  put(out, "<text x=\"18\" y=\"");
  put_integer64(out, PLOT_TOP + PLOT_HEIGHT / 2);
  put(out, "\" text-anchor=\"middle\" transform=\"rotate(-90 18 ");
  put_integer64(out, PLOT_TOP + PLOT_HEIGHT / 2);
  put(out, ")\">inclination (degrees)</text>\n</g>\n");
  // The zero line.
  put(out, "<line id=\"zero\" x1=\"");
  put_integer64(out, PLOT_LEFT);
  put(out, "\" y1=\"");
  put_number(out, f.y(0.0f), 1);
  put(out, "\" x2=\"");
  put_integer64(out, PLOT_LEFT + PLOT_WIDTH);
  put(out, "\" y2=\"");
  put_number(out, f.y(0.0f), 1);
  put(out, "\" stroke=\"#666\" stroke-dasharray=\"4 3\"/>\n");
}

// The track tables as alternating bands (the odd-numbered ones shaded), each
// labelled where it is wide enough; or, where they would be too narrow to
// see, one shaded area.
void write_bands(output_sink& out, const frame& f) {
  const int64_t until = f.from + f.seconds;
  put(out, "<g id=\"tables\" fill=\"#dbe4ee\">\n");
  if (f.bands_merged()) {
    put(out, "<rect id=\"tables-merged\" x=\"");
    put_integer64(out, PLOT_LEFT);
    put(out, "\" y=\"");
    put_integer64(out, PLOT_TOP);
    put(out, "\" width=\"");
    put_integer64(out, PLOT_WIDTH);
    put(out, "\" height=\"");
    put_integer64(out, PLOT_HEIGHT);
    put(out, "\" fill-opacity=\"0.5\"/>\n</g>\n");
    return;
  }
  for (int64_t t = f.from; t < until;) {
    const track_table table = track_table_covering(static_cast<int32_t>(t));
    const int64_t end = std::min<int64_t>(int64_t{table.start} + table.seconds, until);
    const double x0 = f.x(std::max<int64_t>(table.start, f.from));
    const double x1 = f.x(end);
    if (table.table % 2 == 1 || table.table == 48) {
      put(out, "<rect x=\"");
      put_number(out, x0, 2);
      put(out, "\" y=\"");
      put_integer64(out, PLOT_TOP);
      put(out, "\" width=\"");
      put_number(out, std::max(x1 - x0, 0.3), 2);  // table 48: a hairline
      put(out, "\" height=\"");
      put_integer64(out, PLOT_HEIGHT);
      put(out, "\"/>\n");
    }
    if (x1 - x0 >= 16 && table.table != 48) {
      put(out, "<text x=\"");
      put_number(out, (x0 + x1) / 2, 1);
      put(out, "\" y=\"");
      put_integer64(out, PLOT_TOP + 12);
      put(out, "\" font-size=\"10\" fill=\"#4a5a6a\" text-anchor=\"middle\">");
      put_integer64(out, table.table);
      put(out, "</text>\n");
    }
    t = int64_t{table.start} + table.seconds;
  }
  put(out, "</g>\n");
}

void write_curve(output_sink& out, const frame& f, const curve& c) {
  if (!c.envelope) {
    put(out,
        "<polyline id=\"curve\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.5\" "
        "stroke-linejoin=\"round\" points=\"");
    for (int i = 0; i < c.count; ++i) {
      if (i > 0) put(out, " ");
      put_number(out, f.x(c.instants[i]), 2);
      put(out, ",");
      put_number(out, f.y(c.values[i]), 2);
    }
    put(out, "\"/>\n");
    return;
  }
  // The greatest values left to right, then the least ones back.
  put(out,
      "<polygon id=\"curve-envelope\" fill=\"#c0392b\" fill-opacity=\"0.75\" stroke=\"#c0392b\" "
      "stroke-width=\"0.5\" points=\"");
  for (int i = 0; i < 2 * c.count; ++i) {
    const int column = i < c.count ? i : 2 * c.count - 1 - i;
    const float v = i < c.count ? c.greatest[column] : c.least[column];
    if (i > 0) put(out, " ");
    put_number(out, PLOT_LEFT + column + 0.5, 1);
    put(out, ",");
    put_number(out, f.y(v), 2);
  }
  put(out, "\"/>\n");
}

void write_marker(output_sink& out, const frame& f, int64_t t, std::string_view id,
                  std::string_view colour, std::string_view label) {
  const double x = f.x(t);
  put(out, "<g id=\"");
  put(out, id);
  put(out, "\"><line x1=\"");
  put_number(out, x, 1);
  put(out, "\" y1=\"");
  put_integer64(out, PLOT_TOP - 4);
  put(out, "\" x2=\"");
  put_number(out, x, 1);
  put(out, "\" y2=\"");
  put_integer64(out, PLOT_BOTTOM);
  put(out, "\" stroke=\"");
  put(out, colour);
  put(out, "\" stroke-width=\"2\"");
  if (id == "now") put(out, " stroke-dasharray=\"6 3\"");
  put(out, "/><text x=\"");
  put_number(out, x + 3, 1);
  put(out, "\" y=\"");
  put_integer64(out, PLOT_TOP - 6);
  put(out, "\" font-size=\"11\" fill=\"");
  put(out, colour);
  put(out, "\">");
  put(out, label);
  put(out, "</text></g>\n");
}

void write_legend(output_sink& out, bool envelope, bool merged) {
  const int y = HEIGHT - 22;
  put(out, "<g id=\"legend\" font-size=\"11\">\n<line x1=\"70\" y1=\"");
  put_integer64(out, y - 4);
  put(out, "\" x2=\"95\" y2=\"");
  put_integer64(out, y - 4);
  put(out, "\" stroke=\"#c0392b\" stroke-width=\"");
  put(out, envelope ? "6" : "1.5");
  put(out, "\"/><text x=\"100\" y=\"");
  put_integer64(out, y);
  put(out, envelope ? "\">inclination, least to greatest in each column</text>\n"
                    : "\">instantaneous inclination</text>\n");
  put(out, "<rect x=\"390\" y=\"");
  put_integer64(out, y - 10);
  put(out, "\" width=\"25\" height=\"10\" fill=\"#dbe4ee\"/><text x=\"420\" y=\"");
  put_integer64(out, y);
  put(out, merged ? "\">track tables (too many to draw one by one: shaded)</text>\n"
                  : "\">track tables (alternate ones shaded, number on top)</text>\n");
  put(out, "<line x1=\"760\" y1=\"");
  put_integer64(out, y - 10);
  put(out, "\" x2=\"760\" y2=\"");
  put_integer64(out, y);
  put(out, "\" stroke=\"#1e8449\" stroke-width=\"2\"/><text x=\"766\" y=\"");
  put_integer64(out, y);
  put(out, "\">span start</text>\n<line x1=\"850\" y1=\"");
  put_integer64(out, y - 10);
  put(out, "\" x2=\"850\" y2=\"");
  put_integer64(out, y);
  put(out,
      "\" stroke=\"#8e44ad\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/><text x=\"856\" "
      "y=\"");
  put_integer64(out, y);
  put(out, "\">when this was drawn</text>\n</g>\n");
}

void write_title(output_sink& out, const schedule_heading& h) {
  const crossing_data& c = h.crossing;
  put(out, "<text id=\"title\" x=\"70\" y=\"26\" font-size=\"17\" font-weight=\"bold\">");
  put_xml_text(out, c.stored_sat_name_str);
  put(out, "</text>\n<text x=\"70\" y=\"46\" font-size=\"12\">Reference: ");
  put_crossing(out, h);
  put(out, ", maximum inclination ");
  put_number(out, static_cast<double>(c.max_inclin), 2);
  put(out, "</text>\n<text x=\"70\" y=\"64\" font-size=\"12\">Span: ");
  const local_time from = local_time_at(to_unix_seconds(h.from));
  const local_time until = local_time_at(to_unix_seconds(h.until));
  put(out, format_time(from.fields, ' ').view());
  put(out, " ");
  put(out, format_offset(from.offset).view());
  put(out, " to ");
  put(out, format_time(until.fields, ' ').view());
  put(out, " ");
  put(out, format_offset(until.offset).view());
  put(out, " local time (");
  put(out, format_time(gmt_from_system_time(h.from.count), ' ').view());
  put(out, " to ");
  put(out, format_time(gmt_from_system_time(h.until.count), ' ').view());
  put(out, " GMT)</text>\n");
}

}  // namespace

void write_schedule_svg(output_sink& out, const schedule_heading& heading, system_seconds now) {
  curve samples;
  sample(heading, samples);
  float greatest = 0.0f;
  for (int i = 0; i < samples.count; ++i) {
    const float a = samples.envelope
                        ? std::max(std::fabs(samples.least[i]), std::fabs(samples.greatest[i]))
                        : std::fabs(samples.values[i]);
    greatest = std::max(greatest, a);
  }
  const double step = round_step(greatest > 0.0f ? static_cast<double>(greatest) : 1.0);
  const frame f{heading.from.count, heading.until.count - heading.from.count,
                std::max(step, std::ceil(static_cast<double>(greatest) / step) * step)};

  put(out,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"1200\" height=\"620\" "
      "viewBox=\"0 0 1200 620\" font-family=\"sans-serif\">\n<title>");
  put_xml_text(out, heading.crossing.stored_sat_name_str);
  put(out, ": track tables and inclination</title>\n");
  put(out, "<rect width=\"1200\" height=\"620\" fill=\"#ffffff\"/>\n");
  write_title(out, heading);
  put(out,
      "<rect id=\"plot\" x=\"70\" y=\"90\" width=\"1100\" height=\"440\" fill=\"#f7f9fb\"/>\n");
  write_bands(out, f);
  write_inclination_axis(out, f, step);
  write_curve(out, f, samples);
  write_time_axis(out, f);
  put(out,
      "<rect x=\"70\" y=\"90\" width=\"1100\" height=\"440\" fill=\"none\" stroke=\"#333\"/>\n");
  write_marker(out, f, heading.from.count, "start", "#1e8449", "start");
  if (now >= heading.from && now < heading.until) {
    write_marker(out, f, now.count, "now", "#8e44ad", "now");
  }
  write_legend(out, samples.envelope, f.bands_merged());
  put(out, "</svg>\n");
}

}  // namespace sidtrack
