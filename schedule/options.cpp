// The command line of sidtrack-schedule: getopt_long into one set of texts,
// then every text checked and the span settled as a whole. --format and
// the formats' lines in --help are read from the format table.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "formats/formats.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/schedule.hpp"
#include "text/version.hpp"

namespace sidtrack {
namespace {

// A text put together in room for N bytes, at compile time or in a run.
// What does not fit is dropped, and fills it: a text of fewer than N bytes
// is whole.
template <std::size_t N>
struct built_text {
  char text[N]{};
  std::size_t size = 0;
  constexpr void add(std::string_view more) {
    for (const char c : more) {
      if (size < N) text[size++] = c;
    }
  }
  constexpr bool whole() const { return size < N; }
  constexpr std::string_view view() const { return {text, size}; }
};

// The names of the formats that `keep` keeps, in the table's order, as a
// sentence lists them ("text, csv, json or svg"), each with its words in
// --help where `with_help` asks for them.
template <typename Keep>
constexpr built_text<256> format_names(Keep keep, bool with_help = false) {
  built_text<256> names;
  std::size_t count = 0;
  for (const format_entry& f : FORMATS) count += keep(f) ? 1 : 0;
  std::size_t listed = 0;
  for (const format_entry& f : FORMATS) {
    if (!keep(f)) continue;
    if (listed > 0) names.add(listed + 1 == count ? " or " : ", ");
    names.add(f.name);
    if (with_help && !f.help.empty()) {
      names.add(" ");
      names.add(f.help);
    }
    ++listed;
  }
  return names;
}

constexpr auto EVERY_FORMAT = format_names([](const format_entry&) { return true; });
static_assert(EVERY_FORMAT.whole(), "room for the names of every format, and so of any of them");

constexpr std::string_view HELP_BEFORE_FORMATS =
    "Usage: sidtrack-schedule [OPTION]... [FILE]...\n"
    "Print the track tables that begin in a span of time, as sidtrack reports them,\n"
    "for the satellite of each reference FILE (default: sat.dat; - reads standard\n"
    "input).\n"
    "\n"
    "      --at=TIME         print what sidtrack reports for one instant, with the\n"
    "                          table in force then and the seconds left in it\n"
    "      --follow          write each row as its table begins (default span: to\n"
    "                          the end of the range, until interrupted)\n"
    "      --watch           show a live view of the table in force on the terminal\n"
    "                          (q ends it)\n"
    "      --lead=SECONDS    with --follow, write each row SECONDS before its table\n"
    "                          begins (0 to 1794, default 0); with --watch,\n"
    "                          highlight the countdown and ring the bell once that\n"
    "                          near (default 60)\n"
    "      --no-bell         with --watch, ring no bell\n"
    "      --exec=COMMAND    with --follow, run /bin/sh -c COMMAND at each row, once\n"
    "                          a satellite, the row's values in SIDTRACK_* variables\n"
    "                          of its environment, its output to standard error\n"
    "      --append=FILE     with --follow, add the rows to FILE, continuing after\n"
    "                          its last row (the heading only into an empty FILE)\n"
    "      --fsync           with --append, sync FILE after each table's rows\n"
    "      --station=FILE    add each satellite's azimuth, elevation and range from\n"
    "                          the station of FILE (see sidtrack-station(5)); with\n"
    "                          --format=track, a program track of one satellite\n"
    "      --step=SECONDS    with --format=track, a line every SECONDS (1 to 1795,\n"
    "                          default 60); with --rotator, a position as often\n"
    "      --rotator=HOST:PORT  with --follow and --station, drive the rotctld at\n"
    "                          HOST:PORT to each position (P AZ EL) from the start\n"
    "      --min-elevation=DEGREES  with --rotator, send no position below\n"
    "                          DEGREES (default 0)\n"
    "      --reference=FILE  a reference file, as a FILE operand (may be repeated)\n"
    "      --from=TIME       the span's start (default: now)\n"
    "      --until=TIME      the span's end, not included\n"
    "      --hours=N         the span's length in hours, a positive decimal\n"
    "                          (default: 24)\n"
    "      --format=FORMAT   ";
constexpr std::string_view HELP_AFTER_FORMATS =
    "\n"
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
    " 1  if standard output or the --append file cannot be written, or a command\n"
    "    of --exec failed,\n"
    " 2  for a usage error, a reference file that cannot be read whole or holds a\n"
    "    date, time or node that no crossing has, or a station file refused.\n"
    "\n"
    "Full documentation: man sidtrack-schedule\n";

// --help, with the formats and their words from the table filled into the
// description column as the lines around them are: up to 80 columns, each
// line after the first indented as far as the descriptions that continue.
constexpr built_text<4096> help_text() {
  constexpr std::size_t width = 80;
  constexpr std::string_view indent = "                          ";
  built_text<4096> help;
  help.add(HELP_BEFORE_FORMATS);
  std::size_t column = HELP_BEFORE_FORMATS.size() - HELP_BEFORE_FORMATS.rfind('\n') - 1;
  bool line_begun = false;
  constexpr auto words = format_names([](const format_entry&) { return true; }, true);
  static_assert(words.whole());
  for (std::string_view rest = words.view(); !rest.empty();) {
    const std::size_t blank = rest.find(' ');
    const std::string_view word = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (line_begun && column + 1 + word.size() > width) {
      help.add("\n");
      help.add(indent);
      column = indent.size();
      line_begun = false;
    }
    if (line_begun) {
      help.add(" ");
      ++column;
    }
    help.add(word);
    column += word.size();
    line_begun = true;
  }
  help.add(HELP_AFTER_FORMATS);
  return help;
}

constexpr auto HELP_TEXT = help_text();
static_assert(HELP_TEXT.whole());
constexpr std::string_view HELP = HELP_TEXT.view();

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
  LEAD,
  NO_BELL,
  EXEC,
  APPEND,
  FSYNC,
  STATION,
  STEP,
  ROTATOR,
  MIN_ELEVATION,
  HELP_OPTION,
  VERSION_OPTION
};

constexpr option LONG_OPTIONS[] = {
    {"at", required_argument, nullptr, AT},
    {"follow", no_argument, nullptr, FOLLOW},
    {"watch", no_argument, nullptr, WATCH},
    {"lead", required_argument, nullptr, LEAD},
    {"no-bell", no_argument, nullptr, NO_BELL},
    {"exec", required_argument, nullptr, EXEC},
    {"append", required_argument, nullptr, APPEND},
    {"fsync", no_argument, nullptr, FSYNC},
    {"reference", required_argument, nullptr, REFERENCE},
    {"from", required_argument, nullptr, FROM},
    {"until", required_argument, nullptr, UNTIL},
    {"hours", required_argument, nullptr, HOURS},
    {"format", required_argument, nullptr, FORMAT},
    {"station", required_argument, nullptr, STATION},
    {"step", required_argument, nullptr, STEP},
    {"rotator", required_argument, nullptr, ROTATOR},
    {"min-elevation", required_argument, nullptr, MIN_ELEVATION},
    {"help", no_argument, nullptr, HELP_OPTION},
    {"version", no_argument, nullptr, VERSION_OPTION},
    {nullptr, 0, nullptr, 0},
};

// The option texts as given; nullptr for an option not given.
struct option_texts {
  // The references, operands and --reference alike, in the order given;
  // the count goes on past the room, for the message.
  const char* references[MOST_SATELLITES] = {};
  std::size_t reference_count = 0;
  void add_reference(const char* file) {
    if (reference_count < MOST_SATELLITES) references[reference_count] = file;
    ++reference_count;
  }
  const char* from = nullptr;
  const char* until = nullptr;
  const char* hours = nullptr;
  const char* format = nullptr;
  const char* at = nullptr;
  const char* lead = nullptr;
  const char* exec = nullptr;
  const char* append = nullptr;
  const char* station = nullptr;
  const char* step = nullptr;
  const char* rotator = nullptr;
  const char* min_elevation = nullptr;
  bool follow = false;
  bool watch = false;
  bool no_bell = false;
  bool fsync = false;
};

int usage_error(output_sink& err, std::initializer_list<message_piece> pieces) {
  complain(err, pieces);
  put(err, "Try 'sidtrack-schedule --help' for more information.\n");
  return 2;
}

// A TIME option into Unix seconds; false after its message.
bool time_option(output_sink& err, std::string_view name, const char* text, unix_seconds now,
                 unix_seconds& instant) {
  time_fault fault;
  const time_status status = parse_time(text, now, instant, fault);
  if (status == time_status::ok) return true;
  usage_error(
      err, {"invalid --", name, " ", quoted(text), ": ", time_fault_words(status, fault).view()});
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
                                   {"--watch", given.watch},
                                   {"--lead", given.lead != nullptr},
                                   {"--no-bell", given.no_bell},
                                   {"--exec", given.exec != nullptr},
                                   {"--append", given.append != nullptr},
                                   {"--fsync", given.fsync}};
  const conflict with_view[] = {
      {"--from", given.from != nullptr},     {"--until", given.until != nullptr},
      {"--hours", given.hours != nullptr},   {"--follow", given.follow},
      {"--format", given.format != nullptr}, {"--exec", given.exec != nullptr},
      {"--append", given.append != nullptr}, {"--fsync", given.fsync}};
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
  // The options of a follow (and --lead, of a view too) without one.
  if (given.no_bell) return usage_error(err, {"--no-bell goes with --watch"});
  const conflict of_follow[] = {{"--lead", given.lead != nullptr},
                                {"--exec", given.exec != nullptr},
                                {"--append", given.append != nullptr},
                                {"--fsync", given.fsync}};
  for (const conflict& c : of_follow) {
    if (!c.given || given.follow) continue;
    return usage_error(err,
                       {c.name, " goes with --follow", c.name == "--lead" ? " or --watch" : ""});
  }
  if (given.fsync && given.append == nullptr) {
    return usage_error(err, {"--fsync goes with --append"});
  }
  return -1;
}

// --lead's and --step's seconds: digits only, from `least` to `most` (at
// most 9999).
bool parse_seconds(std::string_view text, int32_t least, int32_t most, int32_t& value) {
  if (text.empty() || text.size() > 4) return false;
  int32_t seconds = 0;  // [0, 9999]
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
  }
  if (seconds < least || seconds > most) return false;
  value = seconds;
  return true;
}

// The options that shape a follow or a view besides its span: --lead,
// --exec, --append, --fsync and --no-bell, once check_modes has taken them.
int check_follow_options(const option_texts& given, schedule_request& request, output_sink& err) {
  if (request.mode == schedule_mode::watch) request.lead = WATCH_DEFAULT_LEAD;
  request.bell = !given.no_bell;
  if (given.lead != nullptr && !parse_seconds(given.lead, 0, MOST_LEAD_SECONDS, request.lead)) {
    return usage_error(
        err, {"invalid --lead ", quoted(given.lead), ": not a whole number of seconds from 0 to ",
              integer_text(MOST_LEAD_SECONDS).view()});
  }
  if (given.exec != nullptr) {
    if (*given.exec == '\0') return usage_error(err, {"--exec needs a command"});
    request.exec = given.exec;
  }
  if (given.append != nullptr) {
    if (*given.append == '\0') return usage_error(err, {"--append needs a file name"});
    if (format_of(request.format).follow_only || request.format == schedule_format::track) {
      return usage_error(err, {"--append needs a format of rows: text, csv or json"});
    }
    request.append = given.append;
    request.fsync = given.fsync;
  }
  return -1;
}

// --min-elevation's degrees: a plain decimal, signed, from -90 to 90.
bool parse_elevation(std::string_view text, double& degrees) {
  double value = 0.0;
  if (text.size() > 32 || !read_plain_decimal(text, value)) return false;
  if (!(value >= -90.0 && value <= 90.0)) return false;
  degrees = value;
  return true;
}

// --station, --step, --rotator and --min-elevation, once the mode and the
// format are known: a program track and a rotator are for one satellite
// and need a station, --step goes with either, --min-elevation with a
// rotator.
int check_pointing_options(const option_texts& given, schedule_request& request, output_sink& err) {
  const bool track = request.format == schedule_format::track;
  if (given.station != nullptr) {
    if (*given.station == '\0') return usage_error(err, {"--station needs a file name"});
    if (request.format == schedule_format::svg) {
      return usage_error(err, {"--format svg draws no pointing; --station goes with text, csv, "
                               "json or track"});
    }
    // A log is continued from the rows it holds, which are rows without a
    // station's figures.
    if (given.append != nullptr) {
      return usage_error(err, {"--append cannot be given with --station"});
    }
    request.station = given.station;
  }
  const std::size_t satellites = given.reference_count == 0 ? 1 : given.reference_count;
  if (track && given.station == nullptr) {
    return usage_error(err, {"--format track needs --station, the station it points from"});
  }
  if (track && satellites > 1) {
    return usage_error(err, {"--format track is a table for one satellite; give one reference"});
  }
  if (given.rotator != nullptr) {
    if (!given.follow) return usage_error(err, {"--rotator goes with --follow"});
    if (given.station == nullptr) {
      return usage_error(err, {"--rotator needs --station, the station it points from"});
    }
    if (satellites > 1) {
      return usage_error(err, {"--rotator points at one satellite; give one reference"});
    }
    const std::string_view text = given.rotator;
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) {
      return usage_error(err, {"invalid --rotator ", quoted(text), ": not HOST:PORT"});
    }
    request.rotator = given.rotator;
  }
  if (given.step != nullptr) {
    if (!track && given.rotator == nullptr) {
      return usage_error(err, {"--step goes with --format track or --rotator"});
    }
    if (!parse_seconds(given.step, 1, MOST_STEP_SECONDS, request.step)) {
      return usage_error(err, {"invalid --step ", quoted(given.step),
                               ": not a whole number of seconds from 1 to 1795"});
    }
  }
  if (given.min_elevation != nullptr) {
    if (given.rotator == nullptr) return usage_error(err, {"--min-elevation goes with --rotator"});
    if (!parse_elevation(given.min_elevation, request.min_elevation)) {
      return usage_error(err, {"invalid --min-elevation ", quoted(given.min_elevation),
                               ": not a number of degrees from -90 to 90"});
    }
  }
  return -1;
}

// The references and --format, once the mode is known.
int check_references_and_format(const option_texts& given, schedule_request& request,
                                output_sink& err) {
  if (given.reference_count > MOST_SATELLITES) {
    return usage_error(err, {"at most ", integer_text(int32_t{MOST_SATELLITES}).view(),
                             " references can be followed at once"});
  }
  bool standard_input = false;
  for (std::size_t i = 0; i < given.reference_count; ++i) {
    const std::string_view file = given.references[i];
    if (file.empty()) return usage_error(err, {"--reference needs a file name"});
    if (file == "-" && std::exchange(standard_input, true)) {
      return usage_error(err, {"standard input ('-') can be read as one reference only"});
    }
    request.references[i] = given.references[i];
  }
  if (given.reference_count > 0) {
    request.reference = given.references[0];
    request.reference_count = given.reference_count;
  }
  if (given.format == nullptr) return -1;
  const format_entry* format = format_named(given.format);
  if (format == nullptr) {
    return usage_error(err,
                       {"invalid --format ", quoted(given.format), ": use ", EVERY_FORMAT.view()});
  }
  if (format->follow_only && request.mode != schedule_mode::follow) {
    return usage_error(
        err, {"--format ", format->name, " writes nothing; it goes with --follow, for --exec"});
  }
  if (request.mode == schedule_mode::at && format->instant == nullptr) {
    const auto at_an_instant = [](const format_entry& f) { return f.instant != nullptr; };
    return usage_error(err, {"--at prints no ", format->prints, ": use --format ",
                             format_names(at_an_instant).view()});
  }
  if (request.mode == schedule_mode::follow && !format->streams) {
    const auto streams = [](const format_entry& f) { return f.streams; };
    return usage_error(err, {"--follow prints no ", format->prints, ": use --format ",
                             format_names(streams).view()});
  }
  request.format = format->id;
  return -1;
}

int range_error(output_sink& err, std::string_view what) {
  return usage_error(err, {what, " ", OUTSIDE_RANGE_WORDS});
}

// --at's instant, or the clock's.
int check_instant(const option_texts& given, unix_seconds now, schedule_request& request,
                  output_sink& err) {
  unix_seconds at = now;
  if (given.at != nullptr && !time_option(err, "at", given.at, now, at)) return 2;
  if (!in_valid_range(at)) return range_error(err, given.at != nullptr ? "the instant" : "now");
  request.from = to_system_seconds(at);
  request.until = system_seconds{request.from.count + 1};
  request.at_now = given.at != nullptr && std::string_view(given.at) == "now";
  return -1;
}

// The span of --from, --until and --hours.
int check_span_options(const option_texts& given, unix_seconds now, schedule_request& request,
                       output_sink& err) {
  unix_seconds from = now;
  if (given.from != nullptr && !time_option(err, "from", given.from, now, from)) return 2;
  // Followed, a span runs to the end of the range unless it is given one.
  unix_seconds until = request.mode == schedule_mode::follow
                           ? to_unix_seconds(END_OF_VALID_RANGE)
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
  const system_seconds first = to_system_seconds(from);
  const system_seconds last = to_system_seconds(until);
  const span_check span = check_span(first, last);
  if (span.empty) return usage_error(err, {"the span is empty"});
  if (span.reversed) return usage_error(err, {"the span ends before it begins"});
  if (!span.fine()) return range_error(err, "the span");
  request.from = first;
  request.until = last;
  return -1;
}

int check(const option_texts& given, unix_seconds now, int output_fd, schedule_request& request,
          output_sink& err) {
  if (const int status = check_modes(given, output_fd, request, err); status >= 0) return status;
  if (given.until != nullptr && given.hours != nullptr) {
    return usage_error(err, {"--until and --hours cannot be given together"});
  }
  if (const int status = check_references_and_format(given, request, err); status >= 0) {
    return status;
  }
  if (const int status = check_follow_options(given, request, err); status >= 0) return status;
  if (const int status = check_pointing_options(given, request, err); status >= 0) return status;
  request.now = to_system_seconds(now);
  // The live view starts on any clock: outside the range it says so, and
  // goes on once the clock is back inside. It shows no span; the one it
  // gets is the clock's second, brought into the range.
  if (request.mode == schedule_mode::watch) {
    request.from =
        std::clamp(to_system_seconds(now), FIRST_VALID_SYSTEM_TIME, LAST_VALID_SYSTEM_TIME);
    request.until = system_seconds{request.from.count + 1};
    return -1;
  }
  if (request.mode == schedule_mode::at) return check_instant(given, now, request, err);
  return check_span_options(given, now, request, err);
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

// An option that only gives a text or a flag, taken into `given`; false
// for any other.
bool take_option(int id, option_texts& given) {
  switch (id) {
    case REFERENCE:
      given.add_reference(optarg);
      return true;
    case FROM:
      given.from = optarg;
      return true;
    case UNTIL:
      given.until = optarg;
      return true;
    case HOURS:
      given.hours = optarg;
      return true;
    case FORMAT:
      given.format = optarg;
      return true;
    case AT:
      given.at = optarg;
      return true;
    case FOLLOW:
      given.follow = true;
      return true;
    case WATCH:
      given.watch = true;
      return true;
    case LEAD:
      given.lead = optarg;
      return true;
    case NO_BELL:
      given.no_bell = true;
      return true;
    case EXEC:
      given.exec = optarg;
      return true;
    case APPEND:
      given.append = optarg;
      return true;
    case FSYNC:
      given.fsync = true;
      return true;
    case STATION:
      given.station = optarg;
      return true;
    case STEP:
      given.step = optarg;
      return true;
    case ROTATOR:
      given.rotator = optarg;
      return true;
    case MIN_ELEVATION:
      given.min_elevation = optarg;
      return true;
    default:
      return false;
  }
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
    if (id == -1) {
      // An operand stops the scan ("+"): it is a reference, and options
      // may follow it. After "--" every word is a reference.
      if (optind >= argc) break;
      if (previous < argc && std::string_view(argv[previous]) == "--" && optind == previous + 1) {
        while (optind < argc) given.add_reference(argv[optind++]);
        break;
      }
      given.add_reference(argv[optind++]);
      continue;
    }
    const std::string_view seen = previous < argc ? argv[previous] : "";
    if (take_option(id, given)) continue;
    switch (id) {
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
  return check(given, now, out.fd, request, err);
}

}  // namespace sidtrack
