// The command line of sidtrack-serve, read whole before anything is
// served.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <getopt.h>
#include <netdb.h>
#include <netinet/in.h>

#include "serve/serve.hpp"
#include "text/version.hpp"

namespace sidtrack {
namespace {

// Reads the command line into a serve_options and tells the caller whether to go on: -1 to serve,
// 0 after --help or --version, 2 for a fault. parse_serve_options walks the words in order,
// storing options as they come and setting references aside. Counts go through the COUNT_OPTIONS
// table, the other options through a switch. check_serve_options runs last, since the listening
// address and the number of references can be judged only when the whole line is known. The first
// fault ends the reading.
constexpr std::string_view HELP =
    "Usage: sidtrack-serve [OPTION]... [REFERENCE]...\n"
    "Serve the control room's page, the figures of every satellite as JSON, the\n"
    "schedule and its picture, and Prometheus metrics, over HTTP.\n"
    "\n"
    "      --listen=HOST:PORT     the address to listen on (default: 127.0.0.1:8080);\n"
    "                               IPv6 as [ADDRESS]:PORT, or a name such as\n"
    "                               localhost:8080; port 0 lets the kernel choose\n"
    "      --host-name=NAME[:PORT]  a name the server answers to in Host, beside\n"
    "                               localhost, 127.0.0.1, [::1] and the address\n"
    "                               listened on (others get 421); repeatable\n"
    "      --idle-timeout=SECONDS close a connection idle for this long, 1 to 3600\n"
    "                               (default: 30)\n"
    "      --header-timeout=SECONDS close a connection whose request's headers\n"
    "                               have not all come this long after it opened\n"
    "                               (after an answer: this and the idle timeout),\n"
    "                               1 to 3600 (default: 10)\n"
    "      --connections-per-address=N  the most connections from one address,\n"
    "                               1 to 4000 (default: 64)\n"
    "      --threads=N            the threads that answer, 1 to 64 (default: 4)\n"
    "      --station=FILE         give each satellite's azimuth, elevation and range\n"
    "                               from the station of FILE (sidtrack-station(5))\n"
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
    " 2  for a usage error, or a reference or station file refused at the start.\n"
    "\n"
    "Full documentation: man sidtrack-serve\n";

constexpr std::string_view VERSION = SIDTRACK_VERSION_NOTICE("sidtrack-serve");

// Hands back the exit status for a usage error, so that a caller reports and leaves in one return.
// `what` ends in a blank where a value follows, as the value is added right after it in quotes.
int usage_error(output_sink& err, std::string_view what, std::string_view value = {}) {
  put(err, "sidtrack-serve: ");
  put(err, what);
  if (!value.empty()) put_quoted(err, value);
  put(err, "\nTry 'sidtrack-serve --help' for more information.\n");
  return 2;
}

// Takes decimal digits only, so a sign, a blank or an empty text is refused. `value` is written
// only on success.
bool parse_count(const char* text, int low, int high, int& value) {
  long v = 0;
  const char* p = text;
  if (*p == '\0') return false;
  for (; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so that a long run of digits is refused before it can overflow:
    // with a high of 64, "100" goes 1, 10, 100 and fails at the third digit.
    if (v > high) return false;
  }
  if (v < low) return false;
  value = static_cast<int>(v);
  return true;
}

// A name to answer to: a host name or an address as a Host header gives it
// (an IPv6 one in brackets), and a port or none.
bool parse_host_name(std::string_view text, served_name& name) {
  std::string_view host = text;
  int port = -1;
  const std::size_t bracket = text.rfind(']');
  const std::size_t colon = text.rfind(':');
  // A colon begins a port only when it comes after the closing bracket. In "[::1]" the last colon
  // is at 2 and the bracket at 4, so all of it is host; in "[::1]:81" the colon at 5 gives port
  // 81.
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string digits(text.substr(colon + 1));
    if (!parse_count(digits.c_str(), 0, 65535, port)) return false;
    host = text.substr(0, colon);
  }
  // 253 characters is the longest a DNS name can be when written out.
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[' && host.back() != ']') return false;
  for (const char c : host) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter && c != '-' && c != '.' && c != '[' && c != ']' && c != ':') return false;
  }
  // Kept in lower case because the comparison with a request's Host lowers only the request's
  // side.
  name.host = lower_case(host);
  name.port = port;
  return true;
}

// --listen's address: numeric as it is, or a name looked up once, here,
// so that the address listened on is fixed before anything is served.
bool resolve_listen(const std::string& text, listen_address& address, std::string& host) {
  // A numeric address leaves `host` as it came; only a name is stored there, and names_served then
  // adds it to the names answered to.
  if (parse_listen(text, address)) return true;
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  served_name checked;
  // Brackets or a further colon mean a numeric address that parse_listen has already refused, not
  // a name. parse_host_name is called for its verdict alone: "localhost:99999" fails here on its
  // port, before any lookup.
  if (host.find_first_of("[]:") != std::string::npos || !parse_host_name(text, checked)) {
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, or getaddrinfo may list each address once for every type.
  hints.ai_socktype = SOCK_STREAM;
  // The port is taken as a number, with no lookup of service names.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    return false;
  }
  // The first address of the name, IPv4 before IPv6 where it has both: the
  // one its clients are likeliest to reach first.
  const addrinfo* chosen = found;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      chosen = a;
      break;
    }
  }
  const std::string numeric =
      address_text(*reinterpret_cast<const sockaddr_storage*>(chosen->ai_addr));
  ::freeaddrinfo(found);
  return parse_listen(numeric, address);
}

// Starting at 256 keeps these codes clear of every character getopt_long can return, such as 'h',
// 'V' and '?'.
enum { LISTEN = 256, IDLE, THREADS, HOST_NAME, HEADER_TIMEOUT, PER_ADDRESS, STATION };

// The options that take a count: each one's range and the words of its
// fault, read by one loop.
struct count_option {
  int code;
  int low;
  int high;
  // The member of serve_options that the count goes to, which lets one piece of code store them
  // all.
  int serve_options::*value;
  std::string_view fault;
};
// A new count needs a row here and one in LONG_OPTIONS, but no case in the switch. The ranges
// stand again in the fault's words and in HELP, and have to be changed together.
constexpr count_option COUNT_OPTIONS[] = {
    {HEADER_TIMEOUT, 1, 3600, &serve_options::header_seconds,
     "invalid --header-timeout: use 1 to 3600 seconds, not "},
    {PER_ADDRESS, 1, 4000, &serve_options::per_address,
     "invalid --connections-per-address: use 1 to 4000, not "},
    {IDLE, 1, 3600, &serve_options::idle_seconds,
     "invalid --idle-timeout: use 1 to 3600 seconds, not "},
    {THREADS, 1, 64, &serve_options::threads, "invalid --threads: use 1 to 64, not "},
};

// What is checked once the whole line is read: the address listened on and
// the references. Returns -1 when all is well, else the status to exit with.
int check_serve_options(const std::vector<std::string_view>& files, serve_options& options,
                        output_sink& err) {
  // Done after the whole line is read, so when --listen is given twice only the last one is looked
  // up.
  if (!resolve_listen(options.listen, options.address, options.listen_host)) {
    return usage_error(err,
                       "invalid --listen: use A.B.C.D:PORT, [IPV6]:PORT or a name that is found, "
                       "such as localhost:8080 (port 0 to 65535), not ",
                       options.listen);
  }
  for (const std::string_view file : files) {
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
  if (options.references.empty()) options.references.emplace_back("sat.dat");
  return -1;
}

}  // namespace

// `options` is complete only when this returns -1: on any other status it may hold what was read
// before the stop. A repeated option overrides the one before, except --host-name, which adds a
// name each time.
int parse_serve_options(int argc, char** argv, serve_options& options, output_sink& out,
                        output_sink& err) {
  static const option LONG_OPTIONS[] = {
      {"listen", required_argument, nullptr, LISTEN},
      {"host-name", required_argument, nullptr, HOST_NAME},
      {"idle-timeout", required_argument, nullptr, IDLE},
      {"header-timeout", required_argument, nullptr, HEADER_TIMEOUT},
      {"connections-per-address", required_argument, nullptr, PER_ADDRESS},
      {"threads", required_argument, nullptr, THREADS},
      {"station", required_argument, nullptr, STATION},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<std::string_view> files;
  ::opterr = 0;
  ::optind = 0;  // GNU getopt: start afresh, also on a second call
  for (;;) {
    // The index of the word about to be read. It is 1 on the first pass, when optind is still the
    // 0 that resets getopt and argv[0] is the program's name.
    const int previous = ::optind == 0 ? 1 : ::optind;
    // "+": no permuting, so that argv[previous] is what was just read; a
    // reference is taken where it stands and the options after it read on,
    // as sidtrack-schedule reads its line. After "--" every word is a
    // reference.
    const int c = ::getopt_long(argc, argv, "+hV", LONG_OPTIONS, nullptr);
    if (c == -1) {
      if (::optind >= argc) break;
      // getopt_long returns -1 both for a reference and for "--", but steps over only the latter.
      // In "a.dat -- -b", a.dat leaves optind at 1 and is taken below; "--" then moves it from 2
      // to 3, and "-b" becomes a reference.
      if (previous < argc && std::string_view(argv[previous]) == "--" && ::optind == previous + 1) {
        while (::optind < argc) files.emplace_back(argv[::optind++]);
        break;
      }
      // getopt_long stays at a word that is no option, so optind is moved past it by hand; without
      // that the loop would meet the same word for ever.
      files.emplace_back(argv[::optind++]);
      continue;
    }
    // Looked up before the switch, which has no cases for these codes: one that got there would be
    // reported as unknown.
    if (const auto count = std::find_if(std::begin(COUNT_OPTIONS), std::end(COUNT_OPTIONS),
                                        [c](const count_option& o) { return o.code == c; });
        count != std::end(COUNT_OPTIONS)) {
      if (!parse_count(::optarg, count->low, count->high, options.*(count->value))) {
        return usage_error(err, count->fault, ::optarg);
      }
      continue;
    }
    switch (c) {
      case LISTEN:
        options.listen = ::optarg;
        break;
      case HOST_NAME: {
        served_name name;
        if (!parse_host_name(::optarg, name)) {
          return usage_error(err,
                             "invalid --host-name: use a host name or address with an optional "
                             ":PORT, not ",
                             ::optarg);
        }
        options.host_names.push_back(std::move(name));
        break;
      }
      case STATION:
        if (*::optarg == '\0') return usage_error(err, "--station needs a file name");
        options.station = ::optarg;
        break;
      // Help and version answer at once: a fault earlier on the line has already returned 2, and
      // one after them is not seen.
      case 'h':
        put(out, HELP);
        return 0;
      case 'V':
        put(out, VERSION);
        return 0;
      // opterr is 0, so getopt prints nothing itself, and an unknown option or a missing value is
      // reported here with the word it stood in.
      default:
        return usage_error(err, "unknown or incomplete option ",
                           previous < argc ? argv[previous] : "");
    }
  }
  return check_serve_options(files, options, err);
}

}  // namespace sidtrack
