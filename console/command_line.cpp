// sidtrack's command line: the dialogue takes no arguments; --help and
// --version answer and end, anything else is a usage error.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <string_view>

#include "console/console.hpp"
#include "reference/version.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view HELP =
    "Usage: sidtrack [OPTION]\n"
    "Follow a geosynchronous satellite on a slightly inclined orbit: from a\n"
    "reference zero crossing and a local check time, print both as system times\n"
    "(seconds since 1992-01-01 00:00:00 GMT), the check time in GMT, its MV4T\n"
    "sidereal time, the track table that covers it and the instantaneous\n"
    "inclination.\n"
    "\n"
    "The reference is read from sat.dat in the current folder and shown; the\n"
    "dialogue on standard input keeps it, takes a new one (and may store it)\n"
    "or loads another reference file, then asks for the check time.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the results rest on complete data that means what it\n"
    "says and every file operation asked for was done; 1 when the input ended\n"
    "at a question, standard output could not be written, or the results came\n"
    "with a warning on standard error that fails the run; 2 for a usage error.\n"
    "\n"
    "Full documentation: man sidtrack. The track tables of a whole span:\n"
    "sidtrack-schedule(1).\n";

constexpr std::string_view VERSION = SIDTRACK_VERSION_NOTICE("sidtrack");

int usage_error(output_sink& err, std::string_view what, std::string_view text) {
  put(err, "sidtrack: ");
  put(err, what);
  put_quoted(err, text);
  put(err, "\nTry 'sidtrack --help' for more information.\n");
  flush(err);
  return 2;
}

}  // namespace

int sidtrack_main(int argc, char** argv) {
  if (argc <= 1) return run_session(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, AT_FDCWD);

  output_sink out;
  out.fd = STDOUT_FILENO;
  output_sink err;
  err.fd = STDERR_FILENO;
  enum { HELP_OPTION = 1, VERSION_OPTION };
  static constexpr option LONG_OPTIONS[] = {
      {"help", no_argument, nullptr, HELP_OPTION},
      {"version", no_argument, nullptr, VERSION_OPTION},
      {nullptr, 0, nullptr, 0},
  };
  optind = 0;
  opterr = 0;  // our own messages, with the option quoted
  const int id = ::getopt_long(argc, argv, "+:", LONG_OPTIONS, nullptr);
  const std::string_view seen = argv[1];
  if (id == HELP_OPTION || id == VERSION_OPTION) {
    if (optind < argc) return usage_error(err, "unexpected argument ", argv[optind]);
    put(out, id == HELP_OPTION ? HELP : VERSION);
    if (flush(out)) return 0;
    put(err, "sidtrack: write error\n");
    flush(err);
    return 1;
  }
  if (id == -1) return usage_error(err, "unexpected argument ", seen);
  return usage_error(err, "unrecognized option ", seen);
}

}  // namespace sidtrack
