// The run of sidtrack-schedule: the reference, then the rows of the span,
// streamed through one buffer whose failure is checked once at the end.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "reference/satellite.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/formats.hpp"
#include "schedule/live_front_ends.hpp"
#include "schedule/log.hpp"
#include "schedule/schedule.hpp"
#include "text/fixed_text.hpp"

namespace sidtrack {
namespace {

// A reference whose date, time or node no crossing can have gives a
// schedule that is worth nothing: refused with one line that names the
// first such field (the year first, as it decides the others), its value
// and what to write instead. The maximum inclination is the satellite's own
// and only warned about.
bool reference_is_meant(const satellite& sat, const message_piece& file, output_sink& err) {
  const value_problems problems = sat.problems();
  const auto refuse = [&](std::string_view field, const value_problem& p, std::string_view instead,
                          std::string_view a = "", std::string_view b = "",
                          std::string_view more = "") {
    complain(err, {file, ": ", field, " ", integer_text(p.value).view(), instead, a, b, more});
    return false;
  };
  if (const value_problem* year = problems.find(crossing_field::year)) {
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
  return true;
}

void warn_about_inclination(const satellite& sat, const message_piece& file, output_sink& err) {
  const value_problems problems = sat.problems();
  const value_problem* problem = problems.find(crossing_field::max_inclination);
  if (problem == nullptr) return;
  const float inclination = problem->inclination;
  std::string_view what;
  if (!std::isfinite(inclination)) {
    what = " is not a number of degrees; the inclinations mean nothing";
  } else if (inclination < 0.0f) {
    what = " is below 0; the inclinations have their sign turned";
  } else {
    what = " is above 10.0, the range sidtrack asks for; it is used as it is";
  }
  complain(err, {file, ": maximum inclination ", shortest_text(inclination).view(), what});
}

// A follow to standard output, or into its log.
int follow(const schedule_request& request, const satellite& sat, output_sink& out,
           output_sink& err) {
  if (request.append == nullptr) {
    return follow_schedule(out, err, request, sat, {true, request.from, true});
  }
  follow_start start;
  const int fd =
      open_log(request.append, {request.format, sat, request.from, request.until}, err, start);
  if (fd < 0) return 2;
  output_sink log;
  log.fd = fd;
  int status = follow_schedule(log, err, request, sat, start);
  if (!flush(log)) {
    complain(err, {file_name(request.append), ": write error: ", std::strerror(log.error)});
    status = 1;
  }
  ::close(fd);
  return status;
}

}  // namespace

int run_schedule(const schedule_request& request, int folder_fd, output_sink& out,
                 output_sink& err) {
  crossing_data crossing;
  // "-" is standard input, as for any GNU tool.
  const bool from_input = std::string_view(request.reference) == "-";
  const message_piece reference =
      from_input ? message_piece("standard input") : file_name(request.reference);
  load_outcome loaded;
  if (from_input) {
    input_source in;
    in.fd = STDIN_FILENO;
    loaded.fields = read_crossing_data(in, crossing);
  } else {
    loaded = load_crossing_data(folder_fd, request.reference, crossing);
  }
  if (loaded.error != 0) {
    complain(err, {reference, ": ", std::strerror(loaded.error)});
    return 2;
  }
  if (loaded.fields < CROSSING_FIELDS) {
    if (loaded.fields == 0) {
      complain(err, {reference, ": no reference record (it must begin with the month)"});
    } else {
      complain(err,
               {reference, ": the record ends after the ", crossing_field_name(loaded.fields - 1)});
    }
    return 2;
  }
  const satellite sat = satellite::of(crossing);
  if (!reference_is_meant(sat, reference, err)) return 2;
  warn_about_inclination(sat, reference, err);
  // The reference's age where the figures shown are farthest from it: a
  // span's start or its last second; --at's instant; the start of a
  // follow or a view, which go on from there.
  system_seconds shown = request.from;
  if (request.mode == schedule_mode::span) {
    const system_seconds last{request.until.count - 1};
    const int64_t crossing = sat.crossing_system_time;
    const auto distance = [&](system_seconds t) {
      return t.count >= crossing ? t.count - crossing : crossing - t.count;
    };
    if (distance(last) > distance(shown)) shown = last;
  }
  warn_about_reference_age(err, sat, shown);
  if (request.mode == schedule_mode::at && request.at_now) warn_about_clock(err, request.clock);
  flush(err);

  switch (request.mode) {
    case schedule_mode::span:
      write_schedule(out, request, sat);
      return 0;
    case schedule_mode::at: {
      const schedule_heading heading{sat, request.from, request.until};
      // The options refused --at for a format without an instant.
      format_of(request.format).instant(out, heading, report_instant(sat, request.from));
      return 0;
    }
    case schedule_mode::follow:
      return follow(request, sat, out, err);
    case schedule_mode::watch:
      return watch_schedule(out, err, request, sat);
  }
  return 0;
}

void write_schedule(output_sink& out, const schedule_request& request, const satellite& sat) {
  const schedule_heading heading{sat, request.from, request.until};
  const format_entry& format = format_of(request.format);
  if (format.picture != nullptr) {
    format.picture(out, heading, request.now);
    return;
  }
  format.heading(out, heading);

  // The table in force at the start, then each one that begins before the
  // end: the rows of a follow whose every start has passed.
  follow_pacing pacing(request.from, request.until);
  track_table table;
  for (bool first = true; out.error == 0 && pacing.take_due(LAST_VALID_SYSTEM_TIME, table);
       first = false) {
    format.row(out, row_of(heading, table), first);
  }
}

int schedule_main(int argc, char** argv) {
  output_sink out;
  out.fd = STDOUT_FILENO;
  output_sink err;
  err.fd = STDERR_FILENO;

  ::tzset();
  // Local times where the C library could not read TZ are GMT: said so.
  const char* tz = std::getenv("TZ");
  if (tz != nullptr && !time_zone_known()) {
    complain(err, {"TZ ", quoted(tz), " names no known time zone; local times are GMT"});
    flush(err);  // before the rows, not after a day of them
  }
  schedule_request request;
  int status = parse_schedule_options(argc, argv, unix_seconds{::time(nullptr)}, request, out, err);
  if (request.at_now) request.clock = read_kernel_clock();
  if (status < 0) status = run_schedule(request, AT_FDCWD, out, err);

  // A reader that went away (| head) wanted no more: that ends a filter
  // quietly, whether SIGPIPE ended us already or was ignored.
  if (!flush(out) && out.error != EPIPE) {
    complain(err, {"write error: ", std::strerror(out.error)});
    status = 1;
  }
  flush(err);
  return status;
}

}  // namespace sidtrack
