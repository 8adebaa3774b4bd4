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
#include "reference/satellite.hpp"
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
  quoted_text q;
  q.append(integer_text(n).view());
  q.append(' ');
  q.append(unit);
  if (n != 1) q.append('s');
  return q;
}

// Floor division of month - 1 by 12: the years a month carries into.
int64_t years_carried(int32_t month) {
  const int64_t zero_based = int64_t{month} - 1;
  return zero_based / 12 - (zero_based % 12 < 0 ? 1 : 0);
}

void warn_year(run_report& report, const value_origin& origin, std::string_view label,
               int32_t year) {
  // As the calendar counts it: below 92 it is year + 2000, else year + 1900,
  // modulo 2^32.
  const int32_t counted = wrapping_add(year, year < 92 ? 2000 : 1900);
  const std::string_view verb = origin.typed() ? "type " : "write ";
  const fixed_text<24> value = integer_text(year);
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

void warn_month(run_report& report, const value_origin& origin, std::string_view label,
                int32_t month) {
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
void warn_count(run_report& report, const value_origin& origin, std::string_view field_name,
                std::string_view label, const value_problem& problem, std::string_view unit,
                std::string_view from) {
  const int32_t value = problem.value, least = problem.least, greatest = problem.greatest;
  const int64_t after = int64_t{value} - least;
  warn(report, origin, field_name, label, integer_text(value).view(),
       {" is outside ", integer_text(least).view(), " to ", integer_text(greatest).view(),
        "; it is counted as ", count_of(after < 0 ? -after : after, unit).view(),
        after < 0 ? " before " : " after ", from},
       true);
}

// The warning of one date or time field, `label` its prompt's.
void warn_calendar(run_report& report, const value_origin& origin, std::string_view label,
                   const value_problem& problem, int32_t month) {
  switch (problem.field) {
    case crossing_field::month:
      warn_month(report, origin, label, problem.value);
      break;
    case crossing_field::day: {
      quoted_text first;
      first.append("the first of ");
      first.append(month_name(month));
      warn_count(report, origin, "day", label, problem, "day", first.view());
      break;
    }
    case crossing_field::year:
      warn_year(report, origin, label, problem.value);
      break;
    case crossing_field::hour:
      warn_count(report, origin, "hour", label, problem, "hour", "the start of the day");
      break;
    case crossing_field::minute:
      warn_count(report, origin, "minute", label, problem, "minute", "the start of the hour");
      break;
    case crossing_field::second:
      warn_count(report, origin, "second", label, problem, "second", "the start of the minute");
      break;
    case crossing_field::node:
    case crossing_field::max_inclination:
      break;
  }
}

// The node moves the reference back by that many half sidereal days, modulo
// 2^32: what the crossing then is.
void warn_node(run_report& report, const value_origin& origin, std::string_view label,
               int32_t node) {
  const int32_t shift = wrapping_mul(node, HALF_SIDEREAL_DAY_SECS) % SECONDS_PER_SIDEREAL_DAY;
  const std::string_view counted =
      shift == 0                                                            ? "an ascending node"
      : shift == HALF_SIDEREAL_DAY_SECS || shift == -HALF_SIDEREAL_DAY_SECS ? "a descending node"
                                                                            : "neither node";
  warn(report, origin, "node", label, integer_text(node).view(),
       {" is neither; it is shown as descending and counted as ", counted}, true);
}

// Not finite, below 0 or above 10: only the last leaves the run clean.
void warn_inclination(run_report& report, const value_origin& origin, std::string_view label,
                      float inclination) {
  const fixed_text<48> text = shortest_text(inclination);
  const std::string_view value = text.view();
  if (!std::isfinite(inclination)) {
    warn(report, origin, "maximum inclination", label, value,
         {" is not a number of degrees; the inclinations mean nothing"}, true);
  } else if (inclination < 0.0f) {
    warn(report, origin, "maximum inclination", label, value,
         {" is below 0; it is used as it is, which turns the sign of the inclinations"}, true);
  } else {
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
      label_of(CROSSING_PROMPTS[6].prompt), label_of(INCLINATION_PROMPT),
  };
  for (const value_problem& p : satellite{crossing}.problems(report.crossing_filled)) {
    const std::string_view label = CROSSING_LABELS[static_cast<int>(p.field)];
    if (p.field == crossing_field::node) {
      warn_node(report, crossing_origin, label, p.value);
    } else if (p.field == crossing_field::max_inclination) {
      warn_inclination(report, crossing_origin, label, p.inclination);
    } else {
      warn_calendar(report, crossing_origin, label, p, crossing.crossing_month);
    }
  }

  // The check time as typed, before the GMT correction.
  const value_origin check_origin{"", ""};
  if ((check_filled & 1u) != 0 && (check.gmt_offset < -14 || check.gmt_offset > 12)) {
    warn(report, check_origin, "", label_of(GMT_OFFSET_PROMPT[0].prompt),
         integer_text(check.gmt_offset).view(),
         {" is outside -14 to +12, the offsets of the zones in use; it is counted as ",
          count_of(check.gmt_offset, "hour").view(), " added to the local time"},
         true);
  }
  const std::string_view CHECK_LABELS[] = {
      label_of(CHECK_TIME_PROMPTS[0].prompt), label_of(CHECK_TIME_PROMPTS[1].prompt),
      label_of(CHECK_TIME_PROMPTS[2].prompt), label_of(CHECK_TIME_PROMPTS[3].prompt),
      label_of(CHECK_TIME_PROMPTS[4].prompt), label_of(CHECK_TIME_PROMPTS[5].prompt),
  };
  value_problems check_problems;
  add_calendar_problems(check_problems, check.local, check_filled >> 1);
  for (const value_problem& p : check_problems) {
    warn_calendar(report, check_origin, CHECK_LABELS[static_cast<int>(p.field)], p,
                  check.local.month);
  }
}

}  // namespace sidtrack
