// The run of sidtrack-schedule: the reference, then the rows of the span,
// streamed through one buffer whose failure is checked once at the end.
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "schedule/diagnostics.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {

int run_schedule(const schedule_request& request, int folder_fd, output_sink& out,
                 output_sink& err) {
  crossing_data crossing;
  const load_outcome loaded = load_crossing_data(folder_fd, request.reference, crossing);
  if (loaded.error != 0) {
    complain(err, {request.reference, ": ", std::strerror(loaded.error)});
    return 2;
  }
  if (loaded.fields < CROSSING_FIELDS) {
    if (loaded.fields == 0) {
      complain(err, {request.reference, ": no reference record (it must begin with the month)"});
    } else {
      complain(err, {request.reference, ": the record ends after the ",
                     crossing_field_name(loaded.fields - 1)});
    }
    return 2;
  }

  // The crossing counted as sidtrack counts it: GMT as recorded, no echo.
  const int32_t crossing_system_time = elapsed_seconds_since_1992(
      crossing.crossing_month, crossing.crossing_day, crossing.crossing_year,
      crossing.crossing_hour, crossing.crossing_minute, crossing.crossing_second, 0, 0);
  const schedule_heading heading{crossing, crossing_system_time, request.from, request.until};
  if (request.format == schedule_format::svg) {
    write_schedule_svg(out, heading, request.now);
    return 0;
  }
  write_schedule_heading(out, request.format, heading);

  // The table in force at the start, then each one that begins before the
  // end. Instants stay in int64_t: the last table may end past 2^31 - 1.
  int64_t instant = request.from;  // [0, 2147483647]
  bool first = true;
  while (instant < request.until && out.error == 0) {
    schedule_row row;
    row.table = track_table_covering(static_cast<int32_t>(instant));
    row.inclination = compute_sidereal_tracking(crossing_system_time, row.table.start,
                                                crossing.up_or_down, crossing.max_inclin)
                          .instantaneous_inclin;
    write_schedule_row(out, request.format, row, first);
    first = false;
    instant = int64_t{row.table.start} + row.table.seconds;
  }
  return 0;
}

int schedule_main(int argc, char** argv) {
  output_sink out;
  out.fd = STDOUT_FILENO;
  output_sink err;
  err.fd = STDERR_FILENO;

  ::tzset();
  schedule_request request;
  int status = parse_schedule_options(argc, argv, ::time(nullptr), request, out, err);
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
