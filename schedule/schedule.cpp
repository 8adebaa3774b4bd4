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
#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "formats/span.hpp"
#include "reference/satellite.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/live/live_front_ends.hpp"
#include "schedule/live/log.hpp"
#include "schedule/schedule.hpp"
#include "text/fixed_text.hpp"

namespace sidtrack {
namespace {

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
  plan.program = SCHEDULE_PROGRAM;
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

void write_schedule(output_sink& out, const schedule_request& request,
                    std::span<const satellite> sats) {
  write_span(out,
             {.format = request.format,
              .from = request.from,
              .until = request.until,
              .now = request.now,
              .pointing = request.pointing,
              .step = request.step},
             sats);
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
