// The satellite value and the values that no crossing can mean.
#include "reference/satellite.hpp"

#include <cmath>

namespace sidtrack {

const value_problem* value_problems::find(crossing_field field) const& {
  // The loop ends at count: an unused item has the default field, month, and would be found as a
  // problem of the month.
  for (const value_problem& p : *this) {
    if (p.field == field) return &p;
  }
  return nullptr;
}

// Nothing here checks for room in the 8 items. A list that starts empty has enough, with at most
// six added here and two more in problems().
void add_calendar_problems(value_problems& problems, const calendar_fields& fields,
                           unsigned filled) {
  // The day's upper limit comes from the month and year as given, even where these are out of
  // range or not filled: month 2 of year 93 gives 28.
  const struct {
    crossing_field field;
    int32_t value, least, greatest;
  } ranges[] = {
      {crossing_field::month, fields.month, 1, 12},
      {crossing_field::day, fields.day, 1, days_in_calendar_month(fields.month, fields.year)},
      {crossing_field::year, fields.year, 0, 99},
      {crossing_field::hour, fields.hour, 0, 23},
      {crossing_field::minute, fields.minute, 0, 59},
      {crossing_field::second, fields.second, 0, 59},
  };
  for (const auto& r : ranges) {
    // The field's place in the enum is its bit: a mask of 3 looks at month and day alone.
    const bool looked_at = (filled >> static_cast<int>(r.field) & 1u) != 0;
    if (looked_at && (r.value < r.least || r.value > r.greatest)) {
      problems.items[problems.count++] = {r.field, r.value, 0.0f, r.least, r.greatest};
    }
  }
}

satellite satellite::of(const crossing_data& record) {
  satellite s;
  s.record = record;
  // Counted from the record copied just above; a later change to record does not update it.
  s.crossing_system_time = system_time_of(s.crossing());
  return s;
}

calendar_fields satellite::crossing() const {
  return {record.crossing_month, record.crossing_day,    record.crossing_year,
          record.crossing_hour,  record.crossing_minute, record.crossing_second};
}

value_problems satellite::problems(unsigned filled) const {
  value_problems problems;
  add_calendar_problems(problems, crossing(), filled);
  const auto looked_at = [filled](crossing_field f) {
    return (filled >> static_cast<int>(f) & 1u) != 0;
  };
  if (looked_at(crossing_field::node) && record.up_or_down != 0 && record.up_or_down != 1) {
    problems.items[problems.count++] = {crossing_field::node, record.up_or_down, 0.0f, 0, 1};
  }
  const float inclination = record.max_inclin;
  // NaN fails both comparisons, so it takes isfinite to catch it; 0 and 10 themselves pass.
  if (looked_at(crossing_field::max_inclination) &&
      (!std::isfinite(inclination) || inclination < 0.0f || inclination > 10.0f)) {
    problems.items[problems.count++] = {crossing_field::max_inclination, 0, inclination, 0, 10};
  }
  return problems;
}

}  // namespace sidtrack
