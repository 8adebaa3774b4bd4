// The command line of sidtrack-schedule: getopt_long into one set of texts,
// then every text checked and the span settled as a whole.
#include <getopt.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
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

enum option_id { REFERENCE = 1, FROM, UNTIL, HOURS, FORMAT, HELP_OPTION, VERSION_OPTION };

constexpr option LONG_OPTIONS[] = {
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

int check(const option_texts& given, unix_seconds now, schedule_request& request,
          output_sink& err) {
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
  }

  unix_seconds from = now;
  if (given.from != nullptr && !time_option(err, "from", given.from, now, from)) return 2;
  unix_seconds until{from.count + int64_t{24} * 3600};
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
    const auto bound = [](system_seconds t) {
      return format_time(gmt_from_system_time(t.count), 'T');
    };
    return usage_error(err, {"the span leaves the range that system times count exactly, ",
                             bound(FIRST_VALID_SYSTEM_TIME).view(), "Z to ",
                             bound(LAST_VALID_SYSTEM_TIME).view(), "Z"});
  }
  request.from = first;
  request.until = last;
  request.now = to_system_seconds(now);
  return -1;
}

// An option getopt_long did not take: an abbreviation of more than one long
// option names them all, as GNU tools do; anything else is unrecognized.
int unknown_option(output_sink& err, std::string_view seen) {
  const std::string_view name = seen.substr(0, seen.find('='));
  int matches = 0;
  if (name.size() > 2 && name.starts_with("--")) {
    for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
      if (std::string_view(o->name).starts_with(name.substr(2))) ++matches;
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
  return check(given, now, request, err);
}

}  // namespace sidtrack
