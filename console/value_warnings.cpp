// The warnings for values that the results rest on but that no date, time,
// node or offset can mean: what each was counted as, and what was meant.
// The calendar and the tracking take every value and count on
// arithmetically; these warnings are where a run says so.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/prompts.hpp"
#include "timing/timing.hpp"
#include "timing/wrapping.hpp"

namespace sidtrack {
namespace {

// Where a value came from: a file (then field names as people say them), or
// a prompt (then the prompt's label, after `context`).
struct value_origin {
  std::string_view file;     // "" for a prompt
  std::string_view context;  // "crossing data, " or ""
  bool typed() const { return file.empty(); }
};

// One warning: "FILE: field VALUE ..." or "CONTEXTLabel: VALUE ...".
void warn(run_report& report, const value_origin& origin, std::string_view field_name,
          std::string_view label, std::string_view value,
          std::initializer_list<std::string_view> what, bool fails) {
  struct {
    char text[512];  // a file name of 40 UTF-8 characters, and the longest explanation
    std::size_t size = 0;
    std::string_view view() const { return {text, size}; }
  } line;
  const auto append = [&](std::string_view piece) {
    for (char c : piece) {
      if (line.size < sizeof line.text) line.text[line.size++] = c;
    }
  };
  if (origin.typed()) {
    append(origin.context);
    append(label);
    append(": ");
  } else {
    append(quoted_name(origin.file).view());
    append(": ");
    append(field_name);
    append(" ");
  }
  append(value);
  for (std::string_view piece : what) append(piece);
  add_warning(report, {line.view()}, fails);
}

// A prompt's label for the warnings: prompt_label, and no " ??".
std::string_view label_of(std::string_view prompt) {
  std::string_view label = prompt_label(prompt);
  while (!label.empty() && (label.back() == '?' || label.back() == ' ')) label.remove_suffix(1);
  return label;
}

// "N unit" or "N units".
quoted_text count_of(int64_t n, std::string_view unit) {
  quoted_text q = integer_text(n);
  q.text[q.size++] = ' ';
  for (char c : unit) q.text[q.size++] = c;
  if (n != 1) q.text[q.size++] = 's';
  return q;
}

// Floor division of month - 1 by 12: the years a month carries into.
int64_t years_carried(int32_t month) {
  const int64_t zero_based = int64_t{month} - 1;
  return zero_based / 12 - (zero_based % 12 < 0 ? 1 : 0);
}

void check_year(run_report& report, const value_origin& origin, std::string_view label,
                int32_t year) {
  if (year >= 0 && year <= 99) return;
  // As the calendar counts it: below 92 it is year + 2000, else year + 1900,
  // modulo 2^32.
  const int32_t counted = wrapping_add(year, year < 92 ? 2000 : 1900);
  const std::string_view verb = origin.typed() ? "type " : "write ";
  const quoted_text value = integer_text(year);
  if (year >= 1992 && year <= 2091) {
    warn(report, origin, "year", label, value.view(),
         {" is counted as ", integer_text(counted).view(), "; ", verb,
          integer_text(year % 100).view(), " for ", value.view()},
         true);
  } else {
    warn(report, origin, "year", label, value.view(),
         {" is counted as ", integer_text(counted).view(),
          origin.typed() ? "; years are typed" : "; years are written",
          " with two digits, 92 to 99 for 1992 to 1999 and 0 to 91 for 2000 to 2091"},
         true);
  }
}

void check_month(run_report& report, const value_origin& origin, std::string_view label,
                 int32_t month) {
  if (month >= 1 && month <= 12) return;
  const int64_t years = years_carried(month);
  const std::string_view name = month_name(month);
  if (years == 1 || years == -1) {
    warn(report, origin, "month", label, integer_text(month).view(),
         {" is counted as ", name, years == 1 ? " of the following year" : " of the year before"},
         true);
  } else {
    warn(report, origin, "month", label, integer_text(month).view(),
         {" is counted as ", name, " ", count_of(years < 0 ? -years : years, "year").view(),
          years < 0 ? " earlier" : " later"},
         true);
  }
}

// Beyond its unit's range: counted from the start of the next larger one.
void check_count(run_report& report, const value_origin& origin, std::string_view field_name,
                 std::string_view label, int32_t value, int32_t least, int32_t greatest,
                 std::string_view unit, std::string_view from) {
  if (value >= least && value <= greatest) return;
  const int64_t after = int64_t{value} - least;
  warn(report, origin, field_name, label, integer_text(value).view(),
       {" is outside ", integer_text(least).view(), " to ", integer_text(greatest).view(),
        "; it is counted as ", count_of(after < 0 ? -after : after, unit).view(),
        after < 0 ? " before " : " after ", from},
       true);
}

void check_date_and_time(run_report& report, const value_origin& origin,
                         std::span<const std::string_view> labels, const calendar_fields& f,
                         unsigned filled) {
  const auto has = [filled](int i) { return (filled >> i & 1u) != 0; };
  if (has(0)) check_month(report, origin, labels[0], f.month);
  if (has(1)) {
    // The month's days by the calendar's own leap rule, once the month is
    // carried into the year.
    const int32_t length = days_in_calendar_month(f.month, f.year);
    quoted_text first;
    for (std::string_view piece : {std::string_view("the first of "), month_name(f.month)}) {
      for (char c : piece) first.text[first.size++] = c;
    }
    check_count(report, origin, "day", labels[1], f.day, 1, length, "day", first.view());
  }
  if (has(2)) check_year(report, origin, labels[2], f.year);
  if (has(3)) {
    check_count(report, origin, "hour", labels[3], f.hour, 0, 23, "hour", "the start of the day");
  }
  if (has(4)) {
    check_count(report, origin, "minute", labels[4], f.minute, 0, 59, "minute",
                "the start of the hour");
  }
  if (has(5)) {
    check_count(report, origin, "second", labels[5], f.second, 0, 59, "second",
                "the start of the minute");
  }
}

// The node moves the reference back by that many half sidereal days, modulo
// 2^32: what the crossing then is.
void check_node(run_report& report, const value_origin& origin, std::string_view label,
                int32_t node) {
  if (node == 0 || node == 1) return;
  const int32_t shift = wrapping_mul(node, HALF_SIDEREAL_DAY_SECS) % SECONDS_PER_SIDEREAL_DAY;
  const std::string_view counted =
      shift == 0                                                            ? "an ascending node"
      : shift == HALF_SIDEREAL_DAY_SECS || shift == -HALF_SIDEREAL_DAY_SECS ? "a descending node"
                                                                            : "neither node";
  warn(report, origin, "node", label, integer_text(node).view(),
       {" is neither; it is shown as descending and counted as ", counted}, true);
}

void check_inclination(run_report& report, const value_origin& origin, std::string_view label,
                       float inclination) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, inclination);
  const std::string_view value(text, static_cast<std::size_t>(end - text));
  if (!std::isfinite(inclination)) {
    warn(report, origin, "maximum inclination", label, value,
         {" is not a number of degrees; the inclinations mean nothing"}, true);
  } else if (inclination < 0.0f) {
    warn(report, origin, "maximum inclination", label, value,
         {" is below 0; it is used as it is, which turns the sign of the inclinations"}, true);
  } else if (inclination > 10.0f) {
    warn(report, origin, "maximum inclination", label, value,
         {" is above 10.0, the prompt's range; it is used as it is"}, false);
  }
}

}  // namespace

void report_unmeant_values(run_report& report, const crossing_data& crossing,
                           const check_time_data& check, unsigned check_filled) {
  const value_origin crossing_origin{report.crossing_source, "crossing data, "};
  const std::string_view CROSSING_LABELS[] = {
      label_of(CROSSING_PROMPTS[0].prompt), label_of(CROSSING_PROMPTS[1].prompt),
      label_of(CROSSING_PROMPTS[2].prompt), label_of(CROSSING_PROMPTS[3].prompt),
      label_of(CROSSING_PROMPTS[4].prompt), label_of(CROSSING_PROMPTS[5].prompt),
      label_of(CROSSING_PROMPTS[6].prompt),
  };
  const unsigned filled = report.crossing_filled;
  check_date_and_time(report, crossing_origin, CROSSING_LABELS,
                      {crossing.crossing_month, crossing.crossing_day, crossing.crossing_year,
                       crossing.crossing_hour, crossing.crossing_minute, crossing.crossing_second},
                      filled);
  if ((filled >> 6 & 1u) != 0)
    check_node(report, crossing_origin, CROSSING_LABELS[6], crossing.up_or_down);
  if ((filled >> 7 & 1u) != 0) {
    check_inclination(report, crossing_origin, label_of(INCLINATION_PROMPT), crossing.max_inclin);
  }

  // The check time as typed, before the GMT correction.
  const value_origin check_origin{"", ""};
  if ((check_filled & 1u) != 0 && (check.gmt_offset < -14 || check.gmt_offset > 12)) {
    warn(report, check_origin, "", label_of(CHECK_TIME_PROMPTS[0].prompt),
         integer_text(check.gmt_offset).view(),
         {" is outside -14 to +12, the offsets of the zones in use; it is counted as ",
          count_of(check.gmt_offset, "hour").view(), " added to the local time"},
         true);
  }
  const std::string_view CHECK_LABELS[] = {
      label_of(CHECK_TIME_PROMPTS[1].prompt), label_of(CHECK_TIME_PROMPTS[2].prompt),
      label_of(CHECK_TIME_PROMPTS[3].prompt), label_of(CHECK_TIME_PROMPTS[4].prompt),
      label_of(CHECK_TIME_PROMPTS[5].prompt), label_of(CHECK_TIME_PROMPTS[6].prompt),
  };
  check_date_and_time(report, check_origin, CHECK_LABELS,
                      {check.check_month, check.check_day, check.check_year, check.check_hour,
                       check.check_minute, check.check_second},
                      check_filled >> 1);
}

}  // namespace sidtrack
