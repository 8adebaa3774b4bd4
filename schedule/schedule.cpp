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

#include "schedule/diagnostics.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {
namespace {

// A reference whose date, time or node no crossing can have gives a
// schedule that is worth nothing: refused with one line that names the
// first such field, its value and what to write instead. The maximum
// inclination is the satellite's own and only warned about.
bool reference_is_meant(const crossing_data& c, const message_piece& file, output_sink& err) {
  const auto refuse = [&](std::string_view field, int32_t value, std::string_view instead,
                          std::string_view a = "", std::string_view b = "",
                          std::string_view more = "") {
    complain(err, {file, ": ", field, " ", number_text(value).view(), instead, a, b, more});
    return false;
  };
  const int32_t year = c.crossing_year;
  if (year < 0 || year > 99) {
    if (year >= 1992 && year <= 2091) {
      return refuse("year", year, " is not a two-digit year; write ",
                    number_text(year % 100).view());
    }
    return refuse("year", year,
                  " is not a two-digit year; write 92 to 99 for 1992 to 1999 and 0 to 91 for "
                  "2000 to 2091");
  }
  if (c.crossing_month < 1 || c.crossing_month > 12) {
    return refuse("month", c.crossing_month, " is not a month; write 1 to 12");
  }
  const int32_t days = days_in_calendar_month(c.crossing_month, year);
  if (c.crossing_day < 1 || c.crossing_day > days) {
    return refuse("day", c.crossing_day, " is not a day of ", month_name(c.crossing_month),
                  "; write 1 to ", number_text(days).view());
  }
  const struct {
    std::string_view field;
    int32_t value, greatest;
  } clock[] = {{"hour", c.crossing_hour, 23},
               {"minute", c.crossing_minute, 59},
               {"second", c.crossing_second, 59}};
  for (const auto& f : clock) {
    if (f.value < 0 || f.value > f.greatest) {
      return refuse(f.field, f.value, " is not on the clock; write 0 to ",
                    number_text(f.greatest).view());
    }
  }
  if (c.up_or_down != 0 && c.up_or_down != 1) {
    return refuse("node", c.up_or_down,
                  " is neither; write 0 for an ascending node or 1 for a descending one");
  }
  return true;
}

void warn_about_inclination(float inclination, const message_piece& file, output_sink& err) {
  std::string_view what;
  if (!std::isfinite(inclination)) {
    what = " is not a number of degrees; the inclinations mean nothing";
  } else if (inclination < 0.0f) {
    what = " is below 0; the inclinations have their sign turned";
  } else if (inclination > 10.0f) {
    what = " is above 10.0, the range sidtrack asks for; it is used as it is";
  } else {
    return;
  }
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, inclination);
  complain(err, {file, ": maximum inclination ",
                 std::string_view(text, static_cast<std::size_t>(end - text)), what});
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
  if (!reference_is_meant(crossing, reference, err)) return 2;
  warn_about_inclination(crossing.max_inclin, reference, err);
  flush(err);

  switch (request.mode) {
    case schedule_mode::span:
      write_schedule(out, request, crossing);
      return 0;
    case schedule_mode::at: {
      const schedule_heading heading{crossing, crossing_system_time(crossing), request.from,
                                     request.until};
      write_instant(out, request.format, heading, report_instant(crossing, request.from));
      return 0;
    }
    case schedule_mode::follow:
      return follow_schedule(out, err, request, crossing);
    case schedule_mode::watch:
      return watch_schedule(out, err, crossing);
  }
  return 0;
}

int32_t crossing_system_time(const crossing_data& c) {
  return elapsed_seconds_since_1992(c.crossing_month, c.crossing_day, c.crossing_year,
                                    c.crossing_hour, c.crossing_minute, c.crossing_second, 0, 0);
}

instant_report report_instant(const crossing_data& crossing, system_seconds at) {
  const int32_t check = static_cast<int32_t>(at.count);
  const tracking_data tracking = compute_sidereal_tracking(
      crossing_system_time(crossing), check, crossing.up_or_down, crossing.max_inclin);
  return {at, tracking.reported_sidereal_time, track_table_covering(check),
          tracking.instantaneous_inclin};
}

schedule_row row_of(const schedule_heading& heading, const track_table& table) {
  return {table, compute_sidereal_tracking(heading.crossing_system_time, table.start,
                                           heading.crossing.up_or_down, heading.crossing.max_inclin)
                     .instantaneous_inclin};
}

bool follow_pacing::take_due(system_seconds now, track_table& table) {
  if (finished()) return false;
  const track_table next = track_table_covering(static_cast<int32_t>(next_));
  if (now.count < next.start) return false;
  table = next;
  next_ = int64_t{next.start} + next.seconds;
  return true;
}

system_seconds follow_pacing::next_start() const {
  return system_seconds{track_table_covering(static_cast<int32_t>(next_)).start};
}

void write_schedule(output_sink& out, const schedule_request& request,
                    const crossing_data& crossing) {
  const schedule_heading heading{crossing, crossing_system_time(crossing), request.from,
                                 request.until};
  if (request.format == schedule_format::svg) {
    write_schedule_svg(out, heading, request.now);
    return;
  }
  write_schedule_heading(out, request.format, heading);

  // The table in force at the start, then each one that begins before the
  // end: the rows of a follow whose every start has passed.
  follow_pacing pacing(request.from, request.until);
  track_table table;
  for (bool first = true; out.error == 0 && pacing.take_due(LAST_VALID_SYSTEM_TIME, table);
       first = false) {
    write_schedule_row(out, request.format, row_of(heading, table), first);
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
