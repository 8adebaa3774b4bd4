// sidtrack-serve: the control room's page, its figures as JSON, the
// schedule's rows and picture, and Prometheus metrics, over HTTP on a
// local address. It only reads: every answer is what the references and
// the clock say.
//
// The answers are pure: a parsed request, the station (the references as
// last read) and the clock's reading in, an answer out, so that a test or
// a fuzzer drives them without a socket. The figures come from engine/ and
// the writers of sidtrack-schedule; server.cpp puts the answers on
// libmicrohttpd. The station (station.hpp), the answers (answers.hpp), the
// query strings (query.hpp) and the page and figures (figures.hpp) have
// headers of their own; this one holds the command line and the run.
#ifndef SIDTRACK_SERVE_SERVE_HPP
#define SIDTRACK_SERVE_SERVE_HPP

#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "serve/answers.hpp"
#include "serve/figures.hpp"
#include "serve/query.hpp"
#include "serve/station.hpp"
#include "text/text.hpp"

namespace sidtrack {

// An address to listen on: IPv4 "A.B.C.D:PORT" or IPv6 "[ADDRESS]:PORT",
// numeric only (a name is looked up before, by the options), PORT 0 to 65535 (0: the kernel
// chooses).
struct listen_address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool loopback = false;  // 127.0.0.0/8, ::1 or ::ffff:127.0.0.0/104
};
bool parse_listen(std::string_view text, listen_address& address);
// "A.B.C.D:PORT" or "[ADDRESS]:PORT" of a socket address.
std::string address_text(const sockaddr_storage& storage);

struct serve_options {
  std::string listen = "127.0.0.1:8080";
  listen_address address;
  std::string listen_host;              // the name --listen gave, or empty for an address
  std::vector<served_name> host_names;  // --host-name
  std::vector<std::string> references;  // default: sat.dat
  std::string station;                  // --station's file, or empty
  int idle_seconds = 30;                // an idle connection is closed after this
  int header_seconds = 10;              // a request's headers must all come within this
  int per_address = 64;                 // the most connections from one address
  int threads = 4;
};

// Reads the command line. Returns -1 when the run should go on, or the
// exit status: 0 after --help or --version (on `out`), 2 after a usage
// error (one line on `err` and a hint to --help).
int parse_serve_options(int argc, char** argv, serve_options& options, output_sink& out,
                        output_sink& err);

// Serves until SIGINT or SIGTERM; SIGHUP and a change of a reference file
// read the references again. Returns 0, or 1 when the address cannot be
// listened on or the server cannot start (a line on `err`).
int run_server(const serve_options& options, station initial, output_sink& err);

// The program on the process's streams. Exit status 0, 1 (cannot serve), 2
// (usage, or a reference refused at the start).
int serve_main(int argc, char** argv);

}  // namespace sidtrack

#endif  // SIDTRACK_SERVE_SERVE_HPP
