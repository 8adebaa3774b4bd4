// A reference file read and checked, and the words for one that cannot
// be scheduled, shared by sidtrack-schedule, sidtrack-serve and the Python
// module.
#include <cmath>
#include <cstring>

#include "reference/satellite.hpp"

namespace sidtrack {
namespace {

// The views in the list may point into integer_text temporaries, which live only to the end of the
// full expression. A call must therefore make its pieces and join them in one expression, as the
// return statements below do.
reference_words words_of(std::initializer_list<std::string_view> pieces) {
  reference_words words;
  for (std::string_view piece : pieces) words.append(piece);
  return words;
}

}  // namespace

// The argument is a count, so the last field read has the index one below it: after 2 fields,
// index 1, the day.
reference_words incomplete_record_words(int fields) {
  if (fields <= 0) return words_of({"no reference record (it must begin with the month)"});
  return words_of({"the record ends after the ", crossing_field_name(fields - 1)});
}

// The first problem found returns, so the order of the checks decides which one is told. The
// maximum inclination is not looked up: a record wrong in that alone gets empty words, which
// reference_reading::read() takes as read.
reference_words refusal_words(const satellite& sat) {
  const value_problems problems = sat.problems();
  const auto refuse = [](std::string_view field, const value_problem& p, std::string_view instead,
                         std::string_view a = "", std::string_view b = "",
                         std::string_view more = "") {
    return words_of({field, " ", integer_text(p.value).view(), instead, a, b, more});
  };
  if (const value_problem* year = problems.find(crossing_field::year)) {
    // These hundred years have a two-digit form, so the words can name it: 1993 % 100 gives 93,
    // 2000 gives 0. Outside them the remainder would mean another year (1991 would give 91, which
    // stands for 2091), so the general rule is told instead.
    if (year->value >= 1992 && year->value <= 2091) {
      return refuse("year", *year, " is not a two-digit year; write ",
                    integer_text(year->value % 100).view());
    }
    return refuse("year", *year,
                  " is not a two-digit year; write 92 to 99 for 1992 to 1999 and 0 to 91 for "
                  "2000 to 2091");
  }
  if (const value_problem* month = problems.find(crossing_field::month)) {
    return refuse("month", *month, " is not a month; write 1 to 12");
  }
  // The month check above has returned for a bad month, so month_name gets one from 1 to 12 here,
  // and the greatest day is that month's length.
  if (const value_problem* day = problems.find(crossing_field::day)) {
    return refuse("day", *day, " is not a day of ", month_name(sat.record.crossing_month),
                  "; write 1 to ", integer_text(day->greatest).view());
  }
  const struct {
    crossing_field field;
    std::string_view name;
  } clock[] = {{crossing_field::hour, "hour"},
               {crossing_field::minute, "minute"},
               {crossing_field::second, "second"}};
  for (const auto& f : clock) {
    if (const value_problem* p = problems.find(f.field)) {
      return refuse(f.name, *p, " is not on the clock; write 0 to ",
                    integer_text(p->greatest).view());
    }
  }
  if (const value_problem* node = problems.find(crossing_field::node)) {
    return refuse("node", *node,
                  " is neither; write 0 for an ascending node or 1 for a descending one");
  }
  return {};
}

namespace {

// The refusal of a record read (or not), else its satellite.
reference_reading checked(const load_outcome& loaded, const crossing_data& record) {
  // The tests run from the file to its contents: the error, the kind of file, the count of fields.
  // The record is looked at only once every field was read.
  reference_reading r;
  r.error = loaded.error;
  if (loaded.error != 0) {
    r.refusal.append(std::strerror(loaded.error));
  } else if (loaded.kind != 0) {
    r.refusal = words_of({"is ", file_kind_words(loaded.kind), ", not a regular file"});
  } else if (loaded.fields < CROSSING_FIELDS) {
    r.refusal = incomplete_record_words(loaded.fields);
  } else {
    // The satellite is set even when its words then refuse it, so a caller must ask read() before
    // using it.
    r.sat = satellite::of(record);
    r.refusal = refusal_words(r.sat);
  }
  return r;
}

}  // namespace

reference_reading read_reference(int folder_fd, const char* name, file_opening how) {
  crossing_data record;
  const load_outcome loaded = load_crossing_data(folder_fd, name, record, how);
  return checked(loaded, record);
}

reference_reading read_reference(input_source& in) {
  crossing_data record;
  load_outcome loaded;
  loaded.fields = read_crossing_data(in, record);
  return checked(loaded, record);
}

reference_words inclination_warning_words(const satellite& sat) {
  const value_problems problems = sat.problems();
  const value_problem* problem = problems.find(crossing_field::max_inclination);
  if (problem == nullptr) return {};
  const float inclination = problem->inclination;
  std::string_view what;
  // This test comes first because a NaN is not below 0 and would otherwise be told as above 10.0.
  if (!std::isfinite(inclination)) {
    what = " is not a number of degrees; the inclinations mean nothing";
  } else if (inclination < 0.0f) {
    what = " is below 0; the inclinations have their sign turned";
  } else {
    what = " is above 10.0, the range sidtrack asks for; it is used as it is";
  }
  return words_of({"maximum inclination ", shortest_text(inclination).view(), what});
}

}  // namespace sidtrack
