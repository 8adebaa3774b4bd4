// The command line of sidtrack-serve, read whole before anything is
// served.
#include <string>

#include <getopt.h>

#include "serve/serve.hpp"
#include "text/version.hpp"

namespace sidtrack {
namespace {

// The bounds told here, 1 to 3600 seconds and 1 to 64 threads, and the default sat.dat are written
// again in parse_serve_options, the bounds also in its error messages; a change must reach all of
// these places.
constexpr std::string_view HELP =
    "Usage: sidtrack-serve [OPTION]... [REFERENCE]...\n"
    "Serve the control room's page, the figures of every satellite as JSON, the\n"
    "schedule and its picture, and Prometheus metrics, over HTTP.\n"
    "\n"
    "      --listen=ADDRESS:PORT  the address to listen on (default: 127.0.0.1:8080);\n"
    "                               IPv6 as [ADDRESS]:PORT; port 0 lets the kernel\n"
    "                               choose\n"
    "      --idle-timeout=SECONDS close a connection idle for this long, 1 to 3600\n"
    "                               (default: 30)\n"
    "      --threads=N            the threads that answer, 1 to 64 (default: 4)\n"
    "  -h, --help                 display this help and exit\n"
    "  -V, --version              output version information and exit\n"
    "\n"
    "Each REFERENCE is a reference file as sidtrack-schedule reads it (default:\n"
    "sat.dat). SIGHUP, or a change of a reference file, reads them again; a\n"
    "reference refused then keeps the one read before. SIGINT and SIGTERM end it.\n"
    "\n"
    "Exit status:\n"
    " 0  when ended by SIGINT or SIGTERM, or after --help or --version,\n"
    " 1  if the address cannot be listened on,\n"
    " 2  for a usage error, or a reference file refused at the start.\n"
    "\n"
    "Full documentation: man sidtrack-serve\n";

constexpr std::string_view VERSION = SIDTRACK_VERSION_NOTICE("sidtrack-serve");

// Returns the exit status of a usage error, so that a caller can report and leave in one
// statement. The value is quoted directly after the message, which therefore ends in a space when
// a value follows; an empty value adds nothing.
int usage_error(output_sink& err, std::string_view what, std::string_view value = {}) {
  put(err, "sidtrack-serve: ");
  put(err, what);
  if (!value.empty()) put_quoted(err, value);
  put(err, "\nTry 'sidtrack-serve --help' for more information.\n");
  return 2;
}

// Digits only, with both bounds included. The upper bound is checked after each digit, so a long
// number ends the loop before it can overflow: with a bound of 64, 999999 is refused at its second
// digit. The value is left as it was on failure.
bool parse_count(const char* text, int low, int high, int& value) {
  long v = 0;
  const char* p = text;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > high) return false;
  }
  if (v < low) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

// Returns -1 when the server is to run, otherwise the exit status: 0 after help or version, 2 for
// a usage error. Options are stored as they are read, so after an error some of them may already
// be changed.
int parse_serve_options(int argc, char** argv, serve_options& options, output_sink& out,
                        output_sink& err) {
  // Numbers from 256 up lie beyond every character, so an option with only a long name cannot be
  // taken for a short one or for getopt's '?'.
  enum { LISTEN = 256, IDLE, THREADS };
  static const option LONG_OPTIONS[] = {
      {"listen", required_argument, nullptr, LISTEN},
      {"idle-timeout", required_argument, nullptr, IDLE},
      {"threads", required_argument, nullptr, THREADS},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  ::opterr = 0;
  ::optind = 0;  // GNU getopt: start afresh, also on a second call
  for (;;) {
    // The leading + ends the options at the first operand: in "sat.dat --threads=2" the second
    // word is taken as a reference, not as an option.
    const int c = ::getopt_long(argc, argv, "+hV", LONG_OPTIONS, nullptr);
    if (c == -1) break;
    switch (c) {
      case LISTEN:
        // Only kept here and parsed after the loop. So the last --listen counts, a default goes
        // through the same check, and --help is answered even after an address that cannot be
        // read.
        options.listen = ::optarg;
        break;
      case IDLE:
        if (!parse_count(::optarg, 1, 3600, options.idle_seconds)) {
          return usage_error(err, "invalid --idle-timeout: use 1 to 3600 seconds, not ", ::optarg);
        }
        break;
      case THREADS:
        if (!parse_count(::optarg, 1, 64, options.threads)) {
          return usage_error(err, "invalid --threads: use 1 to 64, not ", ::optarg);
        }
        break;
      // Help and version end the reading at once: a mistake further on is not reported, one before
      // them already was.
      case 'h':
        put(out, HELP);
        return 0;
      case 'V':
        put(out, VERSION);
        return 0;
      default: {
        const char* given = argv[::optind - 1];
        if (::optopt != 0 && ::optopt < 256) {
          return usage_error(err, "unknown or incomplete option ", given);
        }
        return usage_error(err, "unknown or incomplete option ", given);
      }
    }
  }
  if (!parse_listen(options.listen, options.address)) {
    return usage_error(err,
                       "invalid --listen: use A.B.C.D:PORT or [IPV6]:PORT (numeric, port 0 to "
                       "65535), not ",
                       options.listen);
  }
  for (int i = ::optind; i < argc; ++i) {
    const std::string_view file = argv[i];
    if (file.empty()) return usage_error(err, "a reference needs a file name");
    if (file == "-") {
      return usage_error(err, "a reference is read again on a change: give a file, not ", file);
    }
    options.references.emplace_back(file);
  }
  if (options.references.size() > MOST_SATELLITES) {
    // As many as sidtrack-schedule follows at once.
    return usage_error(
        err, "at most " + std::to_string(MOST_SATELLITES) + " references can be served at once");
  }
  // With this default at least one reference is there whenever -1 is returned, which the JSON of
  // the figures needs.
  if (options.references.empty()) options.references.emplace_back("sat.dat");
  return -1;
}

}  // namespace sidtrack
