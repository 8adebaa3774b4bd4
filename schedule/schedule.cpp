// The run of sidtrack-schedule: the reference, then the rows of the span,
// streamed through one buffer whose failure is checked once at the end.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>

#include <fcntl.h>
#include <unistd.h>

#include "engine/satellite_room.hpp"
#include "reference/satellite.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/formats.hpp"
#include "schedule/live_front_ends.hpp"
#include "schedule/log.hpp"
#include "schedule/pointing_formats.hpp"
#include "schedule/schedule.hpp"
#include "text/fixed_text.hpp"

namespace sidtrack {
namespace {

// A reference whose date, time or node no crossing can have gives a
// schedule that is worth nothing: refused with one line. The maximum
// inclination is the satellite's own and only warned about.
bool reference_is_meant(const satellite& sat, const message_piece& file, std::string_view program,
                        output_sink& err) {
  const reference_words refusal = refusal_words(sat);
  if (refusal.size == 0) return true;
  complain_as(program, err, {file, ": ", refusal.view()});
  return false;
}

void warn_about_inclination(const satellite& sat, const message_piece& file,
                            std::string_view program, output_sink& err) {
  const reference_words warning = inclination_warning_words(sat);
  if (warning.size != 0) complain_as(program, err, {file, ": ", warning.view()});
}

// A follow to standard output, or into its log.
int follow(const schedule_request& request, std::span<const satellite> sats, output_sink& out,
           output_sink& err) {
  if (request.append == nullptr) {
    return follow_schedule(out, err, request, sats, {true, request.from, true});
  }
  follow_start start;
  satellite_room<record_name> names;
  const log_shape shape{.format = request.format,
                        .sats = sats,
                        .from = request.from,
                        .until = request.until,
                        .names = record_names_of(format_of(request.format), sats, names)};
  const int fd = open_log(request.append, shape, err, start);
  if (fd < 0) return 2;
  output_sink log;
  log.fd = fd;
  int status = follow_schedule(log, err, request, sats, start);
  if (!flush(log)) {
    complain(err, {file_name(request.append), ": write error: ", std::strerror(log.error)});
    status = 1;
  }
  ::close(log.fd);  // the file of the name at the end, after a rotation the follow saw
  return status;
}

// The satellite of one reference file, checked; false after the line that
// refuses it.
bool load_satellite(const char* file, int folder_fd, std::string_view program, output_sink& err,
                    satellite& sat, file_opening how) {
  crossing_data crossing;
  // "-" is standard input, as for any GNU tool.
  const bool from_input = std::string_view(file) == "-";
  const message_piece reference = from_input ? message_piece("standard input") : file_name(file);
  load_outcome loaded;
  if (from_input) {
    input_source in;
    in.fd = STDIN_FILENO;
    loaded.fields = read_crossing_data(in, crossing);
  } else {
    loaded = load_crossing_data(folder_fd, file, crossing, how);
  }
  if (loaded.error != 0) {
    complain_as(program, err, {reference, ": ", std::strerror(loaded.error)});
    return false;
  }
  if (loaded.kind != 0) {
    complain_as(program, err,
                {reference, ": is ", file_kind_words(loaded.kind), ", not a regular file"});
    return false;
  }
  if (loaded.fields < CROSSING_FIELDS) {
    complain_as(program, err, {reference, ": ", incomplete_record_words(loaded.fields).view()});
    return false;
  }
  sat = satellite::of(crossing);
  return reference_is_meant(sat, reference, program, err);
}

message_piece reference_name(const char* file) {
  return std::string_view(file) == "-" ? message_piece("standard input") : file_name(file);
}

}  // namespace

references_read read_references(std::span<const char* const> files, int folder_fd,
                                std::string_view program, output_sink& err,
                                std::span<satellite> sats, file_opening how) {
  // Every reference is read and checked before any is used: the first one
  // refused refuses them all, then two of one name do.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!load_satellite(files[i], folder_fd, program, err, sats[i], how)) {
      return references_read::refused;
    }
  }
  for (std::size_t i = 1; i < files.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (sats[i].name() == sats[j].name()) {
        complain_as(
            program, err,
            {reference_name(files[j]), " and ", reference_name(files[i]),
             " both hold the satellite ", quoted(sats[i].name()), "; give each satellite once"});
        return references_read::same_name;
      }
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    warn_about_inclination(sats[i], reference_name(files[i]), program, err);
  }
  return references_read::read;
}

namespace {

// The station file of --station read, and each satellite placed by it;
// false after the line that refuses it (the file's fault, or the first
// satellite it does not place).
bool read_station_plan(const schedule_request& request, int folder_fd,
                       std::span<const satellite> sats, output_sink& err, ground_station& place,
                       station_plan& plan) {
  static char room[MOST_STATION_FILE_BYTES + 1];
  station_problem problem;
  const message_piece file = file_name(request.station);
  if (!read_station(folder_fd, request.station, room, place, problem)) {
    put(err, SCHEDULE_PROGRAM);
    put(err, ": ");
    put_station_refusal(err, request.station, problem);
    put(err, "\n");
    return false;
  }
  const std::span<const char* const> files = request.reference_files();
  for (std::size_t i = 0; i < sats.size(); ++i) {
    const satellite_slot* slot = place.slot_of(sats[i].name());
    if (slot == nullptr) {
      complain(err, {file, " places no satellite ", quoted(sats[i].name()), " (of ",
                     reference_name(files[i]),
                     "); add a line 'satellite NAME LONGITUDE' with its slot"});
      return false;
    }
    plan.slots[i] = slot->longitude;
    plan.directions[i] = direction_of(slot->longitude);
  }
  plan.place = &place;
  plan.frame = frame_of(place.site);
  plan.err = &err;
  return true;
}

}  // namespace

int run_schedule(const schedule_request& given, int folder_fd, output_sink& out, output_sink& err) {
  schedule_request request = given;
  const std::span<const char* const> files = request.reference_files();
  satellite_room<satellite> sats_room;
  const std::span<satellite> sats = sats_room.make(files.size());
  switch (read_references(files, folder_fd, SCHEDULE_PROGRAM, err, sats)) {
    case references_read::read:
      break;
    case references_read::same_name:
      put(err, "Try 'sidtrack-schedule --help' for more information.\n");
      return 2;
    case references_read::refused:
      return 2;
  }
  const std::span<const satellite> all = sats;
  static ground_station place;
  static station_plan plan;
  if (request.station != nullptr) {
    plan = {};
    if (!read_station_plan(request, folder_fd, all, err, place, plan)) return 2;
    request.pointing = &plan;
  }
  // Each reference's age where the figures shown are farthest from it: a
  // span's start or its last second; --at's instant; the start of a
  // follow or a view, which go on from there. A line for each satellite
  // whose reference deserves one, in their order.
  for (const satellite& sat : all) {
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
  }
  if (request.mode == schedule_mode::at && request.at_now) warn_about_clock(err, request.clock);
  flush(err);

  switch (request.mode) {
    case schedule_mode::span:
      write_schedule(out, request, all);
      return 0;
    case schedule_mode::at: {
      const schedule_heading heading{all[0], request.from, request.until, all};
      satellite_room<instant_facts> room;
      const std::span<const instant_facts> facts =
          facts_at(heading, request.from, room.make(all.size()));
      // The options refused --at for a format without an instant.
      const format_entry& format = format_of(request.format);
      if (request.pointing != nullptr) {
        write_pointing_instant(out, request.format, heading, facts, *request.pointing);
      } else if (format.instant != nullptr) {
        format.instant(out, heading, facts);
      }
      return 0;
    }
    case schedule_mode::follow:
      return follow(request, all, out, err);
    case schedule_mode::watch:
      // The view holds the terminal: it shows a satellite below the
      // horizon itself.
      if (request.pointing != nullptr) request.pointing->err = nullptr;
      return watch_schedule(out, err, request, all);
  }
  return 0;
}

void write_schedule(output_sink& out, const schedule_request& request, const satellite& sat) {
  write_schedule(out, request, std::span<const satellite>(&sat, 1));
}

void write_schedule(output_sink& out, const schedule_request& request,
                    std::span<const satellite> sats) {
  const format_entry& format = format_of(request.format);
  satellite_room<record_name> names;
  const schedule_heading heading{.sat = sats[0],
                                 .from = request.from,
                                 .until = request.until,
                                 .all = sats,
                                 .names = record_names_of(format, sats, names)};
  if (format.picture != nullptr) {
    format.picture(out, heading, request.now);
    return;
  }
  if (request.pointing != nullptr) {
    write_pointing_schedule(out, request, heading);
    return;
  }
  format.heading(out, heading);
  if (sats.size() == 1 && format.span_rows != nullptr) {
    format.span_rows(out, heading.sat, request.from, request.until);
    return;
  }

  // The table in force at the start, then each one that begins before the
  // end: the rows of a follow whose every start has passed.
  follow_pacing pacing(request.from, request.until);
  track_table table;
  float inclinations[MOST_SATELLITES];
  for (bool first = true; out.error == 0 && pacing.take_due(LAST_VALID_SYSTEM_TIME, table);
       first = false) {
    put_table_records(format, heading, rows_of(heading, table, inclinations), first,
                      [&](const auto& make) { make(out); });
  }
}

void write_pointing_schedule(output_sink& out, const schedule_request& request,
                             const schedule_heading& heading) {
  station_plan& plan = *request.pointing;
  if (request.format == schedule_format::track) {
    write_track_heading(out, heading, plan, request.step);
    write_track_lines(out, heading.satellites(), plan, request.from, request.until, request.step);
    return;
  }
  write_pointing_heading(out, request.format, heading, plan);
  follow_pacing pacing(request.from, request.until);
  track_table table;
  float inclinations[MOST_SATELLITES];
  for (bool first = true; out.error == 0 && pacing.take_due(LAST_VALID_SYSTEM_TIME, table);
       first = false) {
    put_pointing_records(request.format, heading, rows_of(heading, table, inclinations), first,
                         plan, [&](const auto& make) { make(out); });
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
