// sidtrack-serve: the control room's page, its figures as JSON, the
// schedule's rows and picture, and Prometheus metrics, over HTTP on a
// local address. It only reads: every answer is what the references and
// the clock say.
//
// The answers are pure: a parsed request, the station (the references as
// last read) and the clock's reading in, an answer out, so that a test or
// a fuzzer drives them without a socket. The figures come from engine/ and
// the writers of sidtrack-schedule; server.cpp puts the answers on
// libmicrohttpd.
#ifndef SIDTRACK_SERVE_SERVE_HPP
#define SIDTRACK_SERVE_SERVE_HPP

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "engine/engine.hpp"
#include "engine/pointing.hpp"
#include "live/live.hpp"
#include "reference/satellite.hpp"
#include "reference/station.hpp"
#include "serve/answers.hpp"  // requests, answers, query strings, the page and the figures
#include "text/text.hpp"

namespace sidtrack {

// ---------------------------------------------------------------------------
// The references as the server holds them.

struct served_reference {
  std::string file;     // as given on the command line
  satellite sat;        // the last one accepted
  std::string refused;  // why the last reading was refused (the old one kept), or empty
};

// What every answer is computed from. A request takes one whole and keeps
// it to its end; a reload makes a new one, so none is changed while read.
struct station {
  std::vector<served_reference> references;  // at least one, in the order given
  // The ground station of --station, read once at the start, that places
  // every satellite served; or none.
  std::shared_ptr<const ground_station> ground;
  std::string ground_file;  // its file, as given
};

// Reads --station's file; false after the line on `err` that refuses it.
bool load_ground_station(const std::string& file, int folder_fd, ground_station& loaded,
                         output_sink& err);
// Where the station points at a satellite at an instant in the range: its
// slot in the ground station, which places every satellite served.
pointing pointing_of(const station& st, const satellite& sat, system_seconds at);

// The station's satellites in its order, as the schedule's writers take
// them.
std::vector<satellite> satellites_of(const station& st);

// A satellite's name as every client reads it: its bytes, each byte that
// begins no UTF-8 sequence as U+FFFD, as the JSON writes it. The metrics
// label a satellite so, and `satellite=` takes it.
std::string name_as_shown(std::string_view bytes);

// Reads every file into a station as sidtrack-schedule reads its
// references, but each opened without waiting and taken only when it is a
// regular file (file_opening::regular_only): false after the line on
// `err` that refuses the first one refused (unreadable, not a regular
// file, incomplete, a field no crossing has) or two files of one
// satellite's name, or of two names that read the same (name_as_shown).
// Warnings go to `err` too.
bool load_station(const std::vector<std::string>& files, int folder_fd, station& loaded,
                  output_sink& err);
// Reads the station's files again into `next`: each one refused now keeps
// its satellite from `old` (as does one whose satellite the ground station
// does not place), with the reason in `refused` and a line on `err`. Returns whether anything
// changed (a satellite or a reason).
bool reload_station(const station& old, int folder_fd, station& next, output_sink& err);

// The folders that lead to the references, watched (inotify) for a change
// of a name the server reads: a reference written and closed, renamed into
// place (as editors and tools save), linked, removed, its mode changed; a
// folder on the way replaced, moved or removed, seen in the folder above
// it. The watches are made anew at every reading, before the files are
// read, so that a folder put in the place of one watched before is
// watched, and no change falls between a reading and the watches.
class reference_watch {
 public:
  reference_watch() = default;
  ~reference_watch();
  reference_watch(const reference_watch&) = delete;
  reference_watch& operator=(const reference_watch&) = delete;
  // The descriptor to wait on, or -1 without inotify (SIGHUP reads again).
  int fd() const { return fd_; }
  // Watches made anew for the station's files.
  void watch(const station& st);
  // Reads every event waiting: whether one asks for a reading.
  bool changed();

 private:
  struct watched_folder {
    int wd = -1;
    std::vector<std::string> names;  // the names in it that lead to a reference
  };
  int fd_ = -1;
  std::vector<watched_folder> folders_;
};

// ---------------------------------------------------------------------------
// The command line and the run.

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
