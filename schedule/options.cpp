// The command line of sidtrack-schedule: getopt_long into one set of texts,
// then every text checked and the span settled as a whole.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>

#include "reference/version.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view HELP =
    "Usage: sidtrack-schedule [OPTION]...\n"
    "Print the track tables that begin in a span of time, as sidtrack reports them.\n"
    "\n"
    "      --at=TIME         print what sidtrack reports for one instant, with the\n"
    "                          table in force then and the seconds left in it\n"
    "      --follow          write each row as its table begins (default span: to\n"
    "                          the end of the range, until interrupted)\n"
    "      --watch           show a live view of the table in force on the terminal\n"
    "                          (q ends it)\n"
    "      --reference=FILE  the reference file (default: sat.dat; - reads standard\n"
    "                          input)\n"
    "      --from=TIME       the span's start (default: now)\n"
    "      --until=TIME      the span's end, not included\n"
    "      --hours=N         the span's length in hours, a positive decimal\n"
    "                          (default: 24)\n"
    "      --format=FORMAT   text (default), csv, json (JSON Lines) or svg (a picture\n"
    "                          of the inclination over the track tables)\n"
    "  -h, --help            display this help and exit\n"
    "  -V, --version         output version information and exit\n"
    "\n"
    "TIME is 'now', '@SECONDS' (Unix seconds, as date -d takes them), or\n"
    "YYYY-MM-DD, YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS with an optional fraction\n"
    "of a second (counted down); a blank or 't' may stand for the T. It may be\n"
    "followed by Z or an offset +HH:MM, +HHMM or +HH (or with -), and then the\n"
    "time may be the hour alone (YYYY-MM-DDTHH+01:00), as date -Ihours prints it.\n"
    "Without Z or an offset it is local time in the time zone of TZ. A local\n"
    "time that the clocks skip is refused; one shown twice is the first of the two.\n"
    "The span must lie within 1992-01-01T00:00:00Z and 2060-01-19T03:14:07Z;\n"
    "--until may be the second after.\n"
    "\n"
    "Exit status:\n"
    " 0  if OK, or if the reader went away while SIGPIPE is ignored,\n"
    " 1  if standard output cannot be written,\n"
    " 2  for a usage error, or a reference file that cannot be read whole or\n"
    "    holds a date, time or node that no crossing has.\n"
    "\n"
    "Full documentation: man sidtrack-schedule\n";

constexpr std::string_view VERSION = SIDTRACK_VERSION_NOTICE("sidtrack-schedule");

enum option_id {
  REFERENCE = 1,
  FROM,
  UNTIL,
  HOURS,
  FORMAT,
  AT,
  FOLLOW,
  WATCH,
  HELP_OPTION,
  VERSION_OPTION
};

constexpr option LONG_OPTIONS[] = {
    {"at", required_argument, nullptr, AT},
    {"follow", no_argument, nullptr, FOLLOW},
    {"watch", no_argument, nullptr, WATCH},
    {"reference", required_argument, nullptr, REFERENCE},
    {"from", required_argument, nullptr, FROM},
    {"until", required_argument, nullptr, UNTIL},
    {"hours", required_argument, nullptr, HOURS},
    {"format", required_argument, nullptr, FORMAT},
    {"help", no_argument, nullptr, HELP_OPTION},
    {"version", no_argument, nullptr, VERSION_OPTION},
    {nullptr, 0, nullptr, 0},
};

// The option texts as given; nullptr for an option not given.
struct option_texts {
  const char* reference = nullptr;
  const char* from = nullptr;
  const char* until = nullptr;
  const char* hours = nullptr;
  const char* format = nullptr;
  const char* at = nullptr;
  bool follow = false;
  bool watch = false;
};

int usage_error(output_sink& err, std::initializer_list<message_piece> pieces) {
  complain(err, pieces);
  put(err, "Try 'sidtrack-schedule --help' for more information.\n");
  return 2;
}

// A TIME option into Unix seconds; false after its message.
bool time_option(output_sink& err, std::string_view name, const char* text, unix_seconds now,
                 unix_seconds& instant) {
  switch (parse_time(text, now, instant)) {
    case time_status::ok:
      return true;
    case time_status::malformed:
      usage_error(err, {"invalid --", name, " ", quoted(text),
                        ": not a TIME (YYYY-MM-DD[THH:MM[:SS]][Z|+HH:MM])"});
      return false;
    case time_status::nonexistent:
      usage_error(err, {"invalid --", name, " ", quoted(text),
                        ": that local time does not exist (the clocks skip it)"});
      return false;
  }
  return false;
}

// The options that --at and --watch leave no room for, in the order they
// are named when more than one is given.
struct conflict {
  std::string_view name;
  bool given;
};

int check_modes(const option_texts& given, int output_fd, schedule_request& request,
                output_sink& err) {
  const conflict with_instant[] = {{"--from", given.from != nullptr},
                                   {"--until", given.until != nullptr},
                                   {"--hours", given.hours != nullptr},
                                   {"--follow", given.follow},
                                   {"--watch", given.watch}};
  const conflict with_view[] = {{"--from", given.from != nullptr},
                                {"--until", given.until != nullptr},
                                {"--hours", given.hours != nullptr},
                                {"--follow", given.follow},
                                {"--format", given.format != nullptr}};
  const auto first_conflict = [&](std::string_view mode, std::span<const conflict> others) {
    for (const conflict& c : others) {
      if (c.given) return usage_error(err, {mode, " cannot be given with ", c.name});
    }
    return -1;
  };
  if (given.at != nullptr) {
    request.mode = schedule_mode::at;
    return first_conflict("--at", with_instant);
  }
  if (given.watch) {
    request.mode = schedule_mode::watch;
    if (const int status = first_conflict("--watch", with_view); status >= 0) return status;
    if (::isatty(output_fd) == 0) {
      return usage_error(err, {"--watch needs a terminal on standard output; --follow writes "
                               "the rows to a pipe or a file as each table begins"});
    }
    return -1;
  }
  if (given.follow) request.mode = schedule_mode::follow;
  return -1;
}

int check(const option_texts& given, unix_seconds now, int output_fd, schedule_request& request,
          output_sink& err) {
  if (const int status = check_modes(given, output_fd, request, err); status >= 0) return status;
  if (given.until != nullptr && given.hours != nullptr) {
    return usage_error(err, {"--until and --hours cannot be given together"});
  }
  if (given.reference != nullptr) {
    if (*given.reference == '\0') return usage_error(err, {"--reference needs a file name"});
    request.reference = given.reference;
  }
  if (given.format != nullptr) {
    const std::string_view f = given.format;
    if (f == "text") {
      request.format = schedule_format::text;
    } else if (f == "csv") {
      request.format = schedule_format::csv;
    } else if (f == "json") {
      request.format = schedule_format::json;
    } else if (f == "svg") {
      request.format = schedule_format::svg;
    } else {
      return usage_error(err, {"invalid --format ", quoted(f), ": use text, csv, json or svg"});
    }
    if (request.format == schedule_format::svg && request.mode != schedule_mode::span) {
      return usage_error(err, {request.mode == schedule_mode::at ? "--at" : "--follow",
                               " prints no picture: use --format text, csv or json"});
    }
  }
  const auto range_error = [&](std::string_view what) {
    const auto bound = [](system_seconds t) {
      return format_time(gmt_from_system_time(t.count), 'T');
    };
    return usage_error(err, {what, " leaves the range that system times count exactly, ",
                             bound(FIRST_VALID_SYSTEM_TIME).view(), "Z to ",
                             bound(LAST_VALID_SYSTEM_TIME).view(), "Z"});
  };
  request.now = to_system_seconds(now);
  // The live view starts on any clock: outside the range it says so, and
  // goes on once the clock is back inside.
  if (request.mode == schedule_mode::watch) return -1;
  if (request.mode == schedule_mode::at) {
    unix_seconds at = now;
    if (given.at != nullptr && !time_option(err, "at", given.at, now, at)) return 2;
    const system_seconds instant = to_system_seconds(at);
    if (instant < FIRST_VALID_SYSTEM_TIME || instant > LAST_VALID_SYSTEM_TIME) {
      return range_error(given.at != nullptr ? "the instant" : "now");
    }
    request.from = instant;
    request.until = system_seconds{instant.count + 1};
    return -1;
  }

  unix_seconds from = now;
  if (given.from != nullptr && !time_option(err, "from", given.from, now, from)) return 2;
  // Followed, a span runs to the end of the range unless it is given one.
  unix_seconds until = request.mode == schedule_mode::follow
                           ? to_unix_seconds(system_seconds{LAST_VALID_SYSTEM_TIME.count + 1})
                           : unix_seconds{from.count + int64_t{24} * 3600};
  if (given.until != nullptr && !time_option(err, "until", given.until, now, until)) return 2;
  if (given.hours != nullptr) {
    int64_t seconds = 0;
    if (!parse_hours(given.hours, seconds)) {
      return usage_error(
          err, {"invalid --hours ", quoted(given.hours), ": not a positive number of hours"});
    }
    until = unix_seconds{from.count + seconds};
  }

  if (until == from) return usage_error(err, {"the span is empty"});
  if (until < from) return usage_error(err, {"the span ends before it begins"});
  const system_seconds first = to_system_seconds(from);
  const system_seconds last = to_system_seconds(until);
  // --until is not included: the span may end one second past the range.
  if (first < FIRST_VALID_SYSTEM_TIME || last.count > LAST_VALID_SYSTEM_TIME.count + 1) {
    return range_error("the span");
  }
  request.from = first;
  request.until = last;
  return -1;
}

// An option getopt_long did not take: an abbreviation of more than one long
// option names them all, as GNU tools do, and an argument given to an option
// that takes none is said so; anything else is unrecognized.
int unknown_option(output_sink& err, std::string_view seen) {
  const std::string_view name = seen.substr(0, seen.find('='));
  int matches = 0;
  if (name.size() > 2 && name.starts_with("--")) {
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
      if (std::string_view(o->name).starts_with(name.substr(2))) ++matches;
    }
  }
  if (matches == 1 && name.size() < seen.size()) {
    // --follow=yes: the one option it names takes no argument.
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
      if (std::string_view(o->name).starts_with(name.substr(2)) && o->has_arg == no_argument) {
        return usage_error(err, {"option '--", o->name, "' doesn't allow an argument"});
      }
    }
  }
  if (matches < 2) return usage_error(err, {"unrecognized option ", quoted(seen)});
  std::string_view names[std::size(LONG_OPTIONS)];
  std::size_t count = 0;
  for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(name.substr(2))) names[count++] = o->name;
  }
  std::sort(names, names + count);
  put(err, "sidtrack-schedule: option ");
  put_quoted(err, name);
  put(err, " is ambiguous; possibilities:");
  for (std::size_t i = 0; i < count; ++i) {
    put(err, " '--");
    put(err, names[i]);
    put(err, "'");
  }
  put(err, "\nTry 'sidtrack-schedule --help' for more information.\n");
  return 2;
}

}  // namespace

int parse_schedule_options(int argc, char** argv, unix_seconds now, schedule_request& request,
                           output_sink& out, output_sink& err) {
  option_texts given;
  optind = 0;  // a full new scan: parse may be called more than once
  opterr = 0;  // our own messages, under our own name
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    // "+": no permuting, so that argv[previous] is what was just read; ":":
    // a missing argument is told apart from an unknown option.
    const int id = ::getopt_long(argc, argv, "+:hV", LONG_OPTIONS, nullptr);
    if (id == -1) break;
    const std::string_view seen = previous < argc ? argv[previous] : "";
    switch (id) {
      case REFERENCE:
        given.reference = optarg;
        break;
      case FROM:
        given.from = optarg;
        break;
      case UNTIL:
        given.until = optarg;
        break;
      case HOURS:
        given.hours = optarg;
        break;
      case FORMAT:
        given.format = optarg;
        break;
      case AT:
        given.at = optarg;
        break;
      case FOLLOW:
        given.follow = true;
        break;
      case WATCH:
        given.watch = true;
        break;
      case HELP_OPTION:
      case 'h':
        put(out, HELP);
        return 0;
      case VERSION_OPTION:
      case 'V':
        put(out, VERSION);
        return 0;
      case ':':
        return usage_error(
            err, {"option ", quoted(seen.substr(0, seen.find('='))), " requires an argument"});
      default:
        return unknown_option(err, seen);
    }
  }
  if (optind < argc) return usage_error(err, {"unexpected argument ", quoted(argv[optind])});
  return check(given, now, out.fd, request, err);
}

}  // namespace sidtrack
