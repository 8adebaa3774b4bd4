// sidtrack's command line: the dialogue takes no arguments; --help (-h)
// and --version (-V) answer and end, anything else is a usage error.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <string_view>

#include "console/console.hpp"
#include "text/version.hpp"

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
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "\n"
    "Exit status: 0 when the results rest on complete data that means what it\n"
    "says and every file operation asked for was done; 1 when the input ended\n"
    "at a question, standard output could not be written, or the results came\n"
    "with a warning on standard error that fails the run; 2 for a usage error.\n"
    "\n"
    "Full documentation: man sidtrack. The track tables of a whole span:\n"
    "sidtrack-schedule(1).\n";

constexpr std::string_view VERSION = SIDTRACK_VERSION_NOTICE("sidtrack");

// Returns the exit status 2, so that a caller can report and leave in one statement. The flush
// result is ignored because the run has already failed.
int usage_error(output_sink& err, std::string_view what, std::string_view text,
                std::string_view after = "") {
  put(err, "sidtrack: ");
  put(err, what);
  put_quoted(err, text);
  put(err, after);
  put(err, "\nTry 'sidtrack --help' for more information.\n");
  flush(err);
  return 2;
}

}  // namespace

int sidtrack_main(int argc, char** argv) {
  // Relative file names of the session resolve against the current folder through AT_FDCWD.
  if (argc <= 1) return run_session(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, AT_FDCWD);

  output_sink out;
  out.fd = STDOUT_FILENO;
  output_sink err;
  err.fd = STDERR_FILENO;
  // Numbering starts at 1 because 0 in answer means that no option has been seen.
  enum { HELP_OPTION = 1, VERSION_OPTION };
  static constexpr option LONG_OPTIONS[] = {
      {"help", no_argument, nullptr, HELP_OPTION},
      {"version", no_argument, nullptr, VERSION_OPTION},
      {nullptr, 0, nullptr, 0},
  };
  // Zero makes glibc's getopt start afresh, so an earlier scan in the same process leaves no state
  // behind.
  optind = 0;
  opterr = 0;  // our own messages, with the option quoted
  // The first option decides, as in sidtrack-schedule: --help or --version
  // answers (whatever follows it among the options), anything else refuses
  // the run. An argument that is not an option always refuses it.
  int answer = 0;
  for (;;) {
    // Remembers which argument is about to be scanned, since getopt_long may move optind past it
    // before an error is reported. On the first pass optind is still 0, and scanning starts at
    // argv[1].
    const int previous = optind == 0 ? 1 : optind;
    // The leading + stops the scan at the first argument that is not an option, instead of
    // reordering argv.
    const int id = ::getopt_long(argc, argv, "+:hV", LONG_OPTIONS, nullptr);
    if (id == -1) break;
    // Scanning goes on only to bring optind to the first non-option: "--help --bad" still prints
    // the help, but "--help file" is refused below.
    if (answer != 0) continue;
    if (id == 'h' || id == HELP_OPTION) {
      answer = HELP_OPTION;
    } else if (id == 'V' || id == VERSION_OPTION) {
      answer = VERSION_OPTION;
    } else if (optopt == HELP_OPTION || optopt == VERSION_OPTION) {
      // For a known long option given a value, getopt_long leaves that option's number in optopt.
      // The text is cut at the equals sign, so "--help=now" is reported as "--help".
      const std::string_view seen = argv[previous];
      return usage_error(err, "option ", seen.substr(0, seen.find('=')),
                         " doesn't allow an argument");
    } else {
      // The whole argument is quoted, so a bad letter in a cluster such as "-xh" shows the
      // cluster.
      return usage_error(err, "unrecognized option ", argv[previous]);
    }
  }
  if (optind < argc) return usage_error(err, "unexpected argument ", argv[optind]);
  if (answer == 0) return run_session(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, AT_FDCWD);  // --
  put(out, answer == HELP_OPTION ? HELP : VERSION);
  // Output is buffered, so a failed write may show only here; it turns the status from 0 to 1.
  if (flush(out)) return 0;
  put(err, "sidtrack: write error\n");
  flush(err);
  return 1;
}

}  // namespace sidtrack
