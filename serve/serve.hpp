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
// Requests and answers.

// A request as the answers see it: the method and the target as sent, the
// target split at its first '?' (the path is matched as it is, with no
// decoding: no path we serve holds an escape).
struct http_request {
  std::string_view method;
  std::string_view path;
  std::string_view query;  // after the '?', or empty
  // What the names' check reads: the version as sent ("HTTP/1.1") and the
  // Host header's value, when one was sent.
  std::string_view version;
  bool host_given = false;
  std::string_view host;
  bool hosts_repeated = false;  // more than one Host header
};
http_request request_of(std::string_view method, std::string_view target);

// A name the server answers to in Host: a host name or address (an IPv6
// one in brackets) in lower case, and its port, or -1 for the port
// listened on.
struct served_name {
  std::string host;
  int port = -1;
};
// Every name the server answers to, and the port it listens on.
struct served_names {
  std::vector<served_name> names;
  int port = 0;
};
// localhost, 127.0.0.1 and [::1], the address listened on (`bound`, as
// address_text writes it) and the name --listen gave (or empty), then
// each --host-name.
served_names names_served(std::string_view bound, std::string_view listen_host,
                          const std::vector<served_name>& more);
// A quoted value in a reason, as the answers show a parameter or a Host:
// printable ASCII as it is, every other byte as \xHH, at most 64 of them.
std::string shown_value(std::string_view text);
// The text in lower case (ASCII letters only: a host name's case does
// not matter).
std::string lower_case(std::string_view text);

// A long answer made as it is sent, so that what a connection holds of it
// is a piece at a time however slowly the client reads: each call of
// `next` puts the next piece (some bytes) into `piece`, or says that all
// is written, or that the rest could not be (the client must not take
// what came for the whole).
enum class stream_step { piece, end, failed };
class answer_stream {
 public:
  virtual ~answer_stream() = default;
  virtual stream_step next(std::string& piece) = 0;
};

struct http_answer {
  int status = 200;
  std::string_view type = "text/plain; charset=utf-8";
  // The live figures must never be kept; the page's own files may be kept
  // if they are asked again each time (no-cache).
  bool live = true;
  bool allow = false;  // a 405: the answer names the methods served
  std::string body;
  // When set, the body is this stream's pieces (and `body` is empty).
  std::shared_ptr<answer_stream> stream;
};
// The whole body of an answer, a stream's pieces drained.
std::string whole_body(http_answer& a);
// The most records (rows × satellites) of a schedule that an answer lays
// out whole; a longer one is streamed.
inline constexpr int64_t MOST_RECORDS_LAID_OUT = 2048;

// The second before which a table change is shown as coming: the page's
// highlight and the "soon" of the JSON.
inline constexpr int64_t CHANGE_LEAD_SECONDS = 60;
// The longest span that /api/schedule and /picture.svg compute.
inline constexpr int64_t LONGEST_SPAN_SECONDS = int64_t{31} * 86400;
// The longest request line and the most header bytes a request may send.
inline constexpr std::size_t LONGEST_REQUEST_LINE = 8192;
inline constexpr std::size_t MOST_HEADER_BYTES = 8192;

// The answer to a request at the clock's reading `now`. GET and HEAD only
// (405 otherwise); unknown paths 404; a query the path does not take, or
// a TIME or span that cannot be computed, 400 with a one-line reason.
http_answer answer(const http_request& request, const station& st, unix_seconds now,
                   const kernel_clock& clock);

// The refusal of a request whose Host names another server (421: a page
// whose name was rebound to this address must not read the figures), or
// of an HTTP/1.1 request without Host (400); false when its Host is one of
// `served`, or it is HTTP/1.0 and sent none.
bool names_refusal(const http_request& request, const served_names& served, http_answer& refusal);
// The answer as the server gives it: the names' check, then answer().
http_answer answer_request(const http_request& request, const served_names& served,
                           const station& st, unix_seconds now, const kernel_clock& clock);

// ---------------------------------------------------------------------------
// Query strings (application/x-www-form-urlencoded, as browsers send them).

enum class query_status { ok, absent, malformed, repeated };
// The value of `name` in `query`, decoded (%XX and '+' for a blank):
// absent when no pair has that name, malformed for a bad escape in it or
// any pair, repeated when the name is given twice.
query_status query_value(std::string_view query, std::string_view name, std::string& value);
// The first name in `query` that is not one of `known` (decoded), or false
// when every one is known and every pair decodes.
bool unknown_parameter(std::string_view query, const std::vector<std::string_view>& known,
                       std::string& name);
// %XX and '+' decoded; false for a '%' not followed by two hex digits.
bool percent_decode(std::string_view text, std::string& decoded);

// ---------------------------------------------------------------------------
// The page and the figures, as the answers write them.

// The page's three files, built into the program.
std::string_view page_html();
std::string_view page_css();
std::string_view page_script();

// The instant's figures of every satellite as one JSON object.
void write_now_json(output_sink& out, const station& st, unix_seconds at,
                    const kernel_clock& clock);
// Prometheus' text format (0.0.4) of the same figures at `now`.
void write_metrics(output_sink& out, const station& st, unix_seconds now,
                   const kernel_clock& clock);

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
