// The span as a picture: the inclination curve over the track tables, with
// a local time axis, an inclination axis and a zero line, as one
// self-contained SVG 1.1 file of bounded size for any span. The geometry and
// the pure steps behind it are in svg_layout.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>

#include "formats/svg_layout.hpp"
#include "text/fixed_text.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {
namespace {

using namespace svg;

// A coordinate or a value with a few decimals (0 to 2), as to_chars
// writes it, in whole-number arithmetic of our own.
void put_number(output_sink& out, double value, int decimals) {
  if (char* at = room(out, MOST_FIXED_DOUBLE_BYTES)) {
    wrote(out, write_fixed_double(at, value, decimals));
    return;
  }
  char text[MOST_FIXED_DOUBLE_BYTES];
  put(out, {text, static_cast<std::size_t>(write_fixed_double(text, value, decimals) - text)});
}

// ` name="value"`: a number with `decimals` decimals (whole by default), or
// a text of our own.
void attribute(output_sink& out, std::string_view name, double value, int decimals = 0) {
  put(out, " ");
  put(out, name);
  put(out, "=\"");
  put_number(out, value, decimals);
  put(out, "\"");
}
void attribute(output_sink& out, std::string_view name, std::string_view value) {
  put(out, " ");
  put(out, name);
  put(out, "=\"");
  put(out, value);
  put(out, "\"");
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
  const time_ticks ticks = ticks_of(f);
  const unit kind = ticks.step->kind;
  put(out, "<g id=\"time-axis\" font-size=\"11\" text-anchor=\"middle\">\n");
  for (int i = 0; i < ticks.count; ++i) {
    const gmt_time& reading = ticks.ticks[i].reading;
    const double x = f.x(ticks.ticks[i].t);
    put(out, "<line");
    attribute(out, "x1", x, 1);
    attribute(out, "y1", PLOT_BOTTOM);
    attribute(out, "x2", x, 1);
    attribute(out, "y2", PLOT_BOTTOM + 6);
    put(out, " stroke=\"#333\"/>\n<text");
    const auto open_label = [&](int y) {
      attribute(out, "x", x, 1);
      attribute(out, "y", y);
      if (label_ends_at(x)) attribute(out, "text-anchor", "end");
      put(out, ">");
    };
    open_label(PLOT_BOTTOM + 20);
    switch (kind) {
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
        put(out, integer_text(reading.year).view());
        put(out, "-");
        put_two(out, reading.month);
        break;
      case unit::year:
        put(out, integer_text(reading.year).view());
        break;
    }
    put(out, "</text>\n");
    // The date where it changes, under hour ticks; the year under day ticks;
    // and where the clocks went forward or back, the new offset, so that two
    // labels an hour apart are never two hours apart without a word, and an
    // hour shown twice reads as two.
    const tick_note note = note_of(ticks, i);
    if (note.date || note.year || note.offset) {
      put(out, "<text");
      open_label(PLOT_BOTTOM + 34);
      if (note.date) put_date(out, reading);
      if (note.year) put(out, integer_text(reading.year).view());
      if (note.offset) {
        if (note.date) put(out, " ");
        put(out, format_offset(ticks.ticks[i].offset).view());
      }
      put(out, "</text>\n");
    }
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
    put(out, "<line");
    attribute(out, "x1", PLOT_LEFT - 6);
    attribute(out, "y1", y, 1);
    attribute(out, "x2", PLOT_LEFT);
    attribute(out, "y2", y, 1);
    put(out, " stroke=\"#333\"/>\n<text class=\"y-label\"");
    attribute(out, "x", PLOT_LEFT - 9);
    attribute(out, "y", y + 4, 1);
    attribute(out, "data-value", value, decimals);
    put(out, ">");
    put_number(out, value, decimals);
    put(out, "</text>\n");
  }
  constexpr int MIDDLE = PLOT_TOP + PLOT_HEIGHT / 2;
  put(out, "<text x=\"18\"");
  attribute(out, "y", MIDDLE);
  put(out, " text-anchor=\"middle\" transform=\"rotate(-90 18 ");
  put(out, integer_text(MIDDLE).view());
  put(out, ")\">inclination (degrees)</text>\n</g>\n");
  // The zero line.
  put(out, "<line id=\"zero\"");
  attribute(out, "x1", PLOT_LEFT);
  attribute(out, "y1", f.y(0.0f), 1);
  attribute(out, "x2", PLOT_RIGHT);
  attribute(out, "y2", f.y(0.0f), 1);
  put(out, " stroke=\"#666\" stroke-dasharray=\"4 3\"/>\n");
}

// The plot's area, with any further attributes and the element's end.
void plot_rect(output_sink& out, std::string_view rest) {
  attribute(out, "x", PLOT_LEFT);
  attribute(out, "y", PLOT_TOP);
  attribute(out, "width", PLOT_WIDTH);
  attribute(out, "height", PLOT_HEIGHT);
  put(out, rest);
}

// The track tables as alternating bands (the odd-numbered ones shaded), each
// labelled where it is wide enough and no marker line (at `keep_clear`, x,
// where it is drawn) would cross its number; or, where they would be too
// narrow to see, one shaded area. Returns whether any number was drawn.
bool write_bands(output_sink& out, const frame& f, const double* keep_clear) {
  const int64_t until = f.until().count;
  put(out, "<g id=\"tables\" fill=\"#dbe4ee\">\n");
  if (f.bands_merged()) {
    put(out, "<rect id=\"tables-merged\"");
    plot_rect(out, " fill-opacity=\"0.5\"/>\n</g>\n");
    return false;
  }
  bool numbered = false;
  table_walk walk(f.from, f.until());
  for (track_table table; walk.next(table);) {
    const int64_t end = std::min<int64_t>(table_end(table), until);
    const double x0 = f.x({std::max<int64_t>(table.start, f.from.count)});
    const double x1 = f.x({end});
    if (table.table % 2 == 1 || table.table == 48) {
      put(out, "<rect");
      attribute(out, "x", x0, 2);
      attribute(out, "y", PLOT_TOP);
      attribute(out, "width", std::max(x1 - x0, 0.3), 2);  // table 48: a hairline
      attribute(out, "height", PLOT_HEIGHT);
      put(out, "/>\n");
    }
    // A number is at most two digits of about 6 pixels, centred.
    const double centre = (x0 + x1) / 2;
    const bool crossed = keep_clear != nullptr && std::fabs(*keep_clear - centre) < 10;
    if (x1 - x0 >= 16 && table.table != 48 && !crossed) {
      numbered = true;
      put(out, "<text");
      attribute(out, "x", centre, 1);
      attribute(out, "y", PLOT_TOP + 12);
      put(out, " font-size=\"10\" fill=\"#4a5a6a\" text-anchor=\"middle\">");
      put(out, integer_text(table.table).view());
      put(out, "</text>\n");
    }
  }
  put(out, "</g>\n");
  return numbered;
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

// The curves of several satellites: the Okabe-Ito colours, which stay
// apart for the common colour blindnesses, without its yellow (too faint
// on the white ground), each with a dash pattern of its own as well, so
// that the curves stay apart in greyscale too. 7 colours and 5 patterns
// give 35 curves before a pair comes again; the legend names every one.
constexpr std::string_view PALETTE[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                        "#E69F00", "#56B4E9", "#000000"};
constexpr std::string_view DASHES[] = {"", "8 3", "3 2", "8 3 2 3", "1.5 2.5"};

struct curve_style {
  std::string_view colour, dashes;
};
curve_style style_of(std::size_t satellite) {
  return {PALETTE[satellite % std::size(PALETTE)], DASHES[satellite % std::size(DASHES)]};
}

// ` stroke="..." [stroke-dasharray="..."]`.
void put_stroke(output_sink& out, const curve_style& style) {
  attribute(out, "stroke", style.colour);
  if (!style.dashes.empty()) attribute(out, "stroke-dasharray", style.dashes);
}

// One satellite's curve among several: a line through its samples, or the
// band between its least and greatest values, lightly filled, in its
// colour and dashes, with its name as data.
void write_satellite_curve(output_sink& out, const frame& f, const curve& c, std::size_t satellite,
                           std::string_view name) {
  const curve_style style = style_of(satellite);
  put(out, c.envelope ? "<polygon class=\"curve-envelope\"" : "<polyline class=\"curve\"");
  put(out, " id=\"curve-");
  put(out, integer_text(static_cast<int64_t>(satellite) + 1).view());
  put(out, "\" data-satellite=\"");
  put_xml_text(out, name);
  put(out, "\"");
  if (c.envelope) {
    attribute(out, "fill", style.colour);
    put(out, " fill-opacity=\"0.2\"");
  } else {
    put(out, " fill=\"none\"");
  }
  put_stroke(out, style);
  put(out, " stroke-width=\"1.5\" stroke-linejoin=\"round\" points=\"");
  if (!c.envelope) {
    for (int i = 0; i < c.count; ++i) {
      if (i > 0) put(out, " ");
      put_number(out, f.x(c.instants[i]), 1);
      put(out, ",");
      put_number(out, f.y(c.values[i]), 1);
    }
  } else {
    for (int i = 0; i < 2 * c.count; ++i) {
      const int column = i < c.count ? i : 2 * c.count - 1 - i;
      const float v = i < c.count ? c.greatest[column] : c.least[column];
      if (i > 0) put(out, " ");
      put_number(out, PLOT_LEFT + (column + 0.5) * c.pixels, 1);
      put(out, ",");
      put_number(out, f.y(v), 1);
    }
  }
  put(out, "\"/>\n");
}

// The rows of the satellites' legend: this many names a row.
constexpr int KEYS_A_ROW = 6;
constexpr int KEY_WIDTH = PLOT_WIDTH / KEYS_A_ROW;
constexpr int KEY_ROW = 18;
int key_rows(std::size_t satellites) {
  return static_cast<int>((satellites + KEYS_A_ROW - 1) / KEYS_A_ROW);
}

// Each satellite's mark and name, in rows under the legend, in the order
// given, with its reference as the entry's title.
void write_satellite_keys(output_sink& out, const schedule_heading& h) {
  const std::span<const satellite> sats = h.satellites();
  put(out, "<g id=\"satellites\" font-size=\"11\">\n");
  for (std::size_t i = 0; i < sats.size(); ++i) {
    const int x = PLOT_LEFT + static_cast<int>(i % KEYS_A_ROW) * KEY_WIDTH;
    const int y = HEIGHT - 22 + KEY_ROW * (1 + static_cast<int>(i / KEYS_A_ROW));
    put(out, "<g class=\"satellite\" data-satellite=\"");
    put_xml_text(out, sats[i].name());
    put(out, "\"><title>");
    put_xml_text(out, sats[i].name());
    put(out, ": ");
    put_crossing(out, {sats[i], h.from, h.until});
    put(out, ", maximum inclination ");
    put_number(out, static_cast<double>(sats[i].record.max_inclin), 2);
    put(out, "</title><line");
    attribute(out, "x1", x);
    attribute(out, "y1", y - 4);
    attribute(out, "x2", x + 30);
    attribute(out, "y2", y - 4);
    put_stroke(out, style_of(i));
    attribute(out, "stroke-width", "2");
    put(out, "/><text");
    attribute(out, "x", x + 35);
    attribute(out, "y", y);
    put(out, ">");
    put_xml_text(out, sats[i].name());
    put(out, "</text></g>\n");
  }
  put(out, "</g>\n");
}

// A marker line with its label above the plot, starting at `label_x` or,
// where `leftward`, ending there.
void write_marker(output_sink& out, const frame& f, system_seconds t, std::string_view id,
                  std::string_view colour, std::string_view label, double label_x,
                  bool leftward = false) {
  const double x = f.x(t);
  put(out, "<g");
  attribute(out, "id", id);
  put(out, "><line");
  attribute(out, "x1", x, 1);
  attribute(out, "y1", PLOT_TOP - 4);
  attribute(out, "x2", x, 1);
  attribute(out, "y2", PLOT_BOTTOM);
  attribute(out, "stroke", colour);
  attribute(out, "stroke-width", "2");
  if (id == "now") attribute(out, "stroke-dasharray", "6 3");
  put(out, "/><text");
  attribute(out, "x", label_x, 1);
  attribute(out, "y", PLOT_TOP - 6);
  if (leftward) attribute(out, "text-anchor", "end");
  attribute(out, "font-size", "11");
  attribute(out, "fill", colour);
  put(out, ">");
  put(out, label);
  put(out, "</text></g>\n");
}

// The "now" line, labelled with the table in force then, the number an
// operator looks for first: to the right of the line; past the start's
// label where that would cover it; to the left where it would run off the
// picture.
void write_now_marker(output_sink& out, const frame& f, system_seconds now) {
  const auto number = integer_text(table_at(now).table);
  char text[32] = "now \u00b7 table ";  // "·" is two bytes, one character
  constexpr std::size_t PREFIX = sizeof "now \u00b7 table " - 1;
  std::memcpy(text + PREFIX, number.text, number.size);
  const std::string_view label(text, PREFIX + number.size);
  const double width = static_cast<double>(PREFIX - 1 + number.size) * LABEL_CHARACTER;
  const double x = f.x(now);
  constexpr double START_LABEL_END = PLOT_LEFT + 3 + 5 * LABEL_CHARACTER;  // "start"
  if (x + 3 < START_LABEL_END + 6) {
    write_marker(out, f, now, "now", "#8e44ad", label, START_LABEL_END + 6);
  } else if (x + 3 + width > WIDTH - 2) {
    write_marker(out, f, now, "now", "#8e44ad", label, x - 3, true);
  } else {
    write_marker(out, f, now, "now", "#8e44ad", label, x + 3);
  }
}

// The legend: for each entry its mark (a line, or a swatch), then its text.
// Only what the picture draws: the table numbers where any is drawn, the
// "now" line where it is in the span.
void write_legend(output_sink& out, bool envelope, bool merged, bool numbered, bool now_drawn,
                  bool several) {
  constexpr int y = HEIGHT - 22;  // the text's baseline
  const auto text = [&](int x, std::string_view words) {
    put(out, "<text");
    attribute(out, "x", x);
    attribute(out, "y", y);
    put(out, ">");
    put(out, words);
    put(out, "</text>\n");
  };
  put(out, "<g id=\"legend\" font-size=\"11\">\n");
  if (several) {
    // Each satellite's curve is named in the rows below.
    text(PLOT_LEFT, envelope ? "inclination of each satellite, least to greatest in each column:"
                             : "instantaneous inclination of each satellite:");
  } else {
    put(out, "<line");
    attribute(out, "x1", PLOT_LEFT);
    attribute(out, "y1", y - 4);
    attribute(out, "x2", PLOT_LEFT + 25);
    attribute(out, "y2", y - 4);
    attribute(out, "stroke", "#c0392b");
    attribute(out, "stroke-width", envelope ? "6" : "1.5");
    put(out, "/>");
    text(PLOT_LEFT + 30,
         envelope ? "inclination, least to greatest in each column" : "instantaneous inclination");
  }
  put(out, "<rect");
  attribute(out, "x", 390);
  attribute(out, "y", y - 10);
  put(out, " width=\"25\" height=\"10\" fill=\"#dbe4ee\"/>");
  text(420, merged     ? "track tables (too many to draw one by one: shaded)"
            : numbered ? "track tables (alternate ones shaded, number on top)"
                       : "track tables (alternate ones shaded)");
  const auto marker = [&](int x, std::string_view colour, std::string_view dashes) {
    put(out, "<line");
    attribute(out, "x1", x);
    attribute(out, "y1", y - 10);
    attribute(out, "x2", x);
    attribute(out, "y2", y);
    attribute(out, "stroke", colour);
    attribute(out, "stroke-width", "2");
    if (!dashes.empty()) attribute(out, "stroke-dasharray", dashes);
    put(out, "/>");
  };
  marker(760, "#1e8449", "");
  text(766, "span start");
  if (now_drawn) {
    marker(850, "#8e44ad", "6 3");
    text(856, "when this was drawn");
  }
  put(out, "</g>\n");
}

void write_title(output_sink& out, const schedule_heading& h) {
  const crossing_data& c = h.sat.record;
  const std::size_t count = h.satellites().size();
  put(out, "<text id=\"title\"");
  attribute(out, "x", PLOT_LEFT);
  put(out, " y=\"26\" font-size=\"17\" font-weight=\"bold\">");
  if (count == 1) {
    put_xml_text(out, c.stored_sat_name_str);
    put(out, "</text>\n<text");
    attribute(out, "x", PLOT_LEFT);
    put(out, " y=\"46\" font-size=\"12\">Reference: ");
    put_crossing(out, h);
    put(out, ", maximum inclination ");
    put_number(out, static_cast<double>(c.max_inclin), 2);
  } else {
    // Each one's reference is the title of its entry in the legend.
    put(out, integer_text(static_cast<int64_t>(count)).view());
    put(out, " satellites</text>\n<text");
    attribute(out, "x", PLOT_LEFT);
    put(out,
        " y=\"46\" font-size=\"12\">Each satellite's reference crossing is the title of its "
        "entry in the legend");
  }
  put(out, "</text>\n<text");
  attribute(out, "x", PLOT_LEFT);
  put(out, " y=\"64\" font-size=\"12\">Span: ");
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
  const std::span<const satellite> sats = heading.satellites();
  const bool several = sats.size() > 1;
  // Several curves are sampled two columns apart, so that ten of them over
  // a day take about what three would a column apart. The axis is fitted
  // to all of them: each is sampled once for its greatest value, and again
  // as it is drawn, so that the samples of one curve at a time are kept.
  curve samples;
  const int pixels = several ? 2 : 1;
  float greatest = 0.0f;
  for (const satellite& sat : sats) {
    sample(heading, sat, samples, pixels);
    for (int i = 0; i < samples.count; ++i) {
      const float a = samples.envelope
                          ? std::max(std::fabs(samples.least[i]), std::fabs(samples.greatest[i]))
                          : std::fabs(samples.values[i]);
      greatest = std::max(greatest, a);
    }
  }
  const double step = round_step(greatest > 0.0f ? static_cast<double>(greatest) : 1.0);
  const frame f{heading.from, heading.until.count - heading.from.count,
                std::max(step, std::ceil(static_cast<double>(greatest) / step) * step)};
  const int height = HEIGHT + (several ? KEY_ROW * key_rows(sats.size()) : 0);

  put(out,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"");
  attribute(out, "width", WIDTH);
  attribute(out, "height", height);
  put(out, " viewBox=\"0 0 ");
  put(out, integer_text(WIDTH).view());
  put(out, " ");
  put(out, integer_text(height).view());
  put(out, "\" font-family=\"sans-serif\">\n<title>");
  if (several) {
    put(out, integer_text(static_cast<int64_t>(sats.size())).view());
    put(out, " satellites");
  } else {
    put_xml_text(out, heading.sat.record.stored_sat_name_str);
  }
  put(out, ": track tables and inclination</title>\n");
  put(out, "<rect");
  attribute(out, "width", WIDTH);
  attribute(out, "height", height);
  put(out, " fill=\"#ffffff\"/>\n");
  write_title(out, heading);
  put(out, "<rect id=\"plot\"");
  plot_rect(out, " fill=\"#f7f9fb\"/>\n");
  const bool now_drawn = now >= heading.from && now < heading.until;
  const double now_x = f.x(now);
  const bool numbered = write_bands(out, f, now_drawn ? &now_x : nullptr);
  write_inclination_axis(out, f, step);
  if (several) {
    put(out, "<g id=\"curves\">\n");
    for (std::size_t i = 0; i < sats.size(); ++i) {
      sample(heading, sats[i], samples, pixels);
      write_satellite_curve(out, f, samples, i, sats[i].name());
    }
    put(out, "</g>\n");
  } else {
    write_curve(out, f, samples);
  }
  write_time_axis(out, f);
  put(out, "<rect");
  plot_rect(out, " fill=\"none\" stroke=\"#333\"/>\n");
  write_marker(out, f, heading.from, "start", "#1e8449", "start", f.x(heading.from) + 3);
  if (now_drawn) write_now_marker(out, f, now);
  write_legend(out, samples.envelope, f.bands_merged(), numbered, now_drawn, several);
  if (several) write_satellite_keys(out, heading);
  put(out, "</svg>\n");
}

}  // namespace sidtrack
