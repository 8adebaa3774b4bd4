// sidtrack-serve's answers: a request as they see it, the names served,
// the answer to a request (a pure function of the request, the station and
// the clock's reading), the query strings, the page and the figures as the
// answers write them. Part of serve/serve.hpp.
#ifndef SIDTRACK_SERVE_ANSWERS_HPP
#define SIDTRACK_SERVE_ANSWERS_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "live/live.hpp"
#include "text/text.hpp"

namespace sidtrack {

struct station;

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

}  // namespace sidtrack

#endif  // SIDTRACK_SERVE_ANSWERS_HPP
