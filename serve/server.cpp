// The answers on libmicrohttpd. Its threads (a pool, each with its own
// epoll over its share of the connections) call `on_request`, which takes
// the station in force (a shared pointer copied under a mutex) and
// computes the answer from it alone; the main thread waits on the signals
// and inotify on the live loop (live/live.hpp), as the schedule's live
// modes wait, reads the references again into a new station and puts it
// in the old one's place under the same mutex. A request holds the station
// it took until its answer is made, so a reload never changes what a
// request is reading.
//
// A request is answered on the handler's second call, once its headers
// and (empty) body are in, so that libmicrohttpd keeps the connection
// alive and answers pipelined requests in order. An answer is made once
// a second for its target and shared by every request of that second.
// Every connection's request must have sent all its headers within
// --header-timeout of the connection's start, or of the idle time allowed
// after its previous answer, whatever it trickles: a thread of its own
// cuts those that have not.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_set>

#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "live/real_system.hpp"
#include "serve/serve.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The most connections at once, when the descriptors allow it; beyond
// them the kernel's backlog waits.
constexpr unsigned MOST_CONNECTIONS = 4000;
// What libmicrohttpd may keep of one connection's request: room for the
// request line and headers we take and a margin, so that it answers 414
// or 431 itself to anything far beyond.
constexpr std::size_t CONNECTION_MEMORY = std::size_t{32} * 1024;

class served_station {
 public:
  explicit served_station(station first)
      : now_(std::make_shared<const station>(std::move(first))) {}
  std::shared_ptr<const station> get() const {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void set(station next) {
    auto made = std::make_shared<const station>(std::move(next));
    std::lock_guard lock(mutex_);
    now_ = std::move(made);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const station> now_;
};

// ---------------------------------------------------------------------------
// The deadline of a request's headers.

int64_t monotonic_nanoseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// A connection as the deadlines see it: its socket and the instant by
// which its request's headers must be in (0: none is awaited).
struct watched_connection {
  int fd = -1;
  std::atomic<int64_t> deadline{0};
};

// A request's headers are due within `header` seconds of the connection's
// opening; after an answer, within the idle time allowed and `header`
// more, so that a kept connection is closed for being idle by the idle
// timeout and for trickling by this.
class header_deadlines {
 public:
  header_deadlines(int header, int idle)
      : span_(int64_t{header} * 1000000000), kept_span_(span_ + int64_t{idle} * 1000000000) {
    thread_ = std::thread([this] { run(); });
  }
  ~header_deadlines() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  header_deadlines(const header_deadlines&) = delete;
  header_deadlines& operator=(const header_deadlines&) = delete;

  void started(watched_connection* c) {
    c->deadline.store(monotonic_nanoseconds() + span_, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    open_.insert(c);
  }
  // Called before libmicrohttpd closes the socket: once this returns, the
  // socket is never cut, so a descriptor used again is never touched.
  void closed(watched_connection* c) {
    std::lock_guard lock(mutex_);
    open_.erase(c);
  }
  // An answer was sent: the next request's headers are awaited.
  void answered(watched_connection* c) const {
    c->deadline.store(monotonic_nanoseconds() + kept_span_, std::memory_order_relaxed);
  }
  static void disarm(watched_connection* c) { c->deadline.store(0, std::memory_order_relaxed); }

 private:
  // Wakes at the earliest deadline armed (a deadline armed later is never
  // earlier than one span from now), cuts each connection past its own:
  // a shutdown, which libmicrohttpd sees as the client's end.
  void run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const int64_t now = monotonic_nanoseconds();
      int64_t next = now + span_;
      for (watched_connection* c : open_) {
        const int64_t d = c->deadline.load(std::memory_order_relaxed);
        if (d == 0) continue;
        if (d <= now) {
          ::shutdown(c->fd, SHUT_RDWR);
          disarm(c);
        } else if (d < next) {
          next = d;
        }
      }
      wake_.wait_for(lock, std::chrono::nanoseconds(next - now));
    }
  }

  const int64_t span_;
  const int64_t kept_span_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<watched_connection*> open_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------
// Answers laid out once and handed to libmicrohttpd without a copy.

void free_body(void* body) { delete static_cast<std::string*>(body); }

// A streamed answer as libmicrohttpd reads it: a piece at a time, the
// next made once the client has taken the last.
struct streamed_body {
  std::shared_ptr<answer_stream> stream;
  std::string piece;
  std::size_t at = 0;
};

ssize_t read_stream(void* cls, uint64_t, char* into, std::size_t most) {
  auto* s = static_cast<streamed_body*>(cls);
  while (s->at == s->piece.size()) {
    s->at = 0;
    s->piece.clear();
    switch (s->stream->next(s->piece)) {
      case stream_step::piece:
        break;
      case stream_step::end:
        return MHD_CONTENT_READER_END_OF_STREAM;
      case stream_step::failed:
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
  }
  const std::size_t n = std::min(most, s->piece.size() - s->at);
  s->piece.copy(into, n, s->at);
  s->at += n;
  return static_cast<ssize_t>(n);
}

void free_stream(void* cls) { delete static_cast<streamed_body*>(cls); }

MHD_Response* response_of(http_answer& a) {
  MHD_Response* response = nullptr;
  if (a.stream != nullptr) {
    auto* s = new streamed_body{std::move(a.stream), {}, 0};
    response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, std::size_t{65536}, &read_stream,
                                                 s, &free_stream);
    if (response == nullptr) {
      delete s;
      return nullptr;
    }
  } else {
    auto* body = new std::string(std::move(a.body));
    response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                      &free_body, body);
    if (response == nullptr) {
      delete body;
      return nullptr;
    }
  }
  const std::string type(a.type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL,
                          a.live ? "no-store" : "no-cache");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Content-Security-Policy",
                          std::string(CONTENT_SECURITY_POLICY).c_str());
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  if (a.allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  return response;
}

MHD_Result send(MHD_Connection* connection, http_answer& a, bool head = false) {
  const int status = a.status;
  const bool streamed = a.stream != nullptr;
  MHD_Response* response = response_of(a);
  if (response == nullptr) return MHD_NO;
  // A request refused for its size ends its connection: what follows it
  // is not read. So does a HEAD of a streamed answer: libmicrohttpd
  // (0.9.75) sends the chunks' last line after its headers, which a client
  // would read as the start of the next answer.
  if (status == 413 || status == 414 || status == 431 || (head && streamed)) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  }
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued;
}

// An answer is a function of its target, the station and the second (the
// clock's state read once a second): the first request of a second makes
// it, and every other one of that second queues the same. The targets
// that depend on nothing else (the page's files, /api/now, /metrics, the
// day's picture) have places of their own; any other target's short
// answer takes the place its text falls on, in place of the one there.
constexpr std::string_view SHARED_TARGETS[] = {"/",        "/page.css", "/page.js",
                                               "/api/now", "/metrics",  "/picture.svg"};
constexpr std::size_t OTHER_PLACES = 64;
// The longest answer kept in one of those places: 4 MiB in all.
constexpr std::size_t LONGEST_KEPT = 65536;

struct shared_answer {
  std::mutex mutex;
  std::string target;
  int64_t second = INT64_MIN;
  std::shared_ptr<const station> made_from;
  unsigned status = 0;
  MHD_Response* response = nullptr;
};

struct server_state {
  served_station* served;
  served_names names;
  header_deadlines* deadlines;
  shared_answer shared[std::size(SHARED_TARGETS) + OTHER_PLACES];
  ~server_state() {
    for (shared_answer& s : shared) {
      if (s.response != nullptr) MHD_destroy_response(s.response);
    }
  }
};

// The place of a target's answer.
shared_answer& place_of(server_state& server, std::string_view target) {
  for (std::size_t i = 0; i < std::size(SHARED_TARGETS); ++i) {
    if (target == SHARED_TARGETS[i]) return server.shared[i];
  }
  const std::size_t hash = std::hash<std::string_view>{}(target);
  return server.shared[std::size(SHARED_TARGETS) + hash % OTHER_PLACES];
}

// ---------------------------------------------------------------------------
// libmicrohttpd's calls.

// The request as libmicrohttpd passed it: the target as the client sent
// it, kept by the URI callback before libmicrohttpd decodes it (the
// answers parse it themselves), and whether the handler was called.
struct request_state {
  std::string target;
  bool begun = false;
};

// Whether a Content-Length is of a body we pass over on a GET or a HEAD:
// at most 8 KiB.
bool short_body(std::string_view length) {
  if (length.empty() || length.size() > 5) return false;
  unsigned value = 0;
  for (const char c : length) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 8192;
}

void* keep_target(void*, const char* uri, MHD_Connection*) {
  auto* r = new request_state;
  r->target = uri;
  return r;
}

void request_ended(void* cls, MHD_Connection* connection, void** kept, MHD_RequestTerminationCode) {
  delete static_cast<request_state*>(*kept);
  *kept = nullptr;
  // The next request's headers are awaited from now on.
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info != nullptr && info->socket_context != nullptr) {
    static_cast<server_state*>(cls)->deadlines->answered(
        static_cast<watched_connection*>(info->socket_context));
  }
}

void connection_changed(void* cls, MHD_Connection* connection, void** socket_context,
                        MHD_ConnectionNotificationCode code) {
  header_deadlines& deadlines = *static_cast<server_state*>(cls)->deadlines;
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info == nullptr) return;
    auto* c = new watched_connection;
    c->fd = info->connect_fd;
    deadlines.started(c);
    *socket_context = c;
  } else if (*socket_context != nullptr) {
    auto* c = static_cast<watched_connection*>(*socket_context);
    deadlines.closed(c);
    delete c;
    *socket_context = nullptr;
  }
}

MHD_Result count_header(void* total, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<std::size_t*>(total) +=
      std::strlen(key) + 4 + (value != nullptr ? std::strlen(value) : 0);
  return MHD_YES;
}

MHD_Result count_host(void* count, MHD_ValueKind, const char* key, const char*) {
  if (strcasecmp(key, "Host") == 0) ++*static_cast<int*>(count);
  return MHD_YES;
}

int host_count(MHD_Connection* connection) {
  int count = 0;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, &count_host, &count);
  return count;
}

// Whether the target kept is the whole of what the client sent between
// the request line's blanks: libmicrohttpd hands it on as a C string, so
// a NUL in it would cut it. The handler's URL and version point into the
// request line as received, the target's first byte and the version's.
bool target_whole(const request_state& r, const char* url, const char* version) {
  const auto from = reinterpret_cast<std::uintptr_t>(url);
  const auto to = reinterpret_cast<std::uintptr_t>(version);
  return to > from && to - from - 1 == r.target.size();
}

// The connection's deadline for its request's headers disarmed: they are in.
void disarm_deadline(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  if (info != nullptr && info->socket_context != nullptr) {
    header_deadlines::disarm(static_cast<watched_connection*>(info->socket_context));
  }
}

// Whether the request's body is one not passed over: chunked (of no stated
// length), or longer than short_body takes.
bool body_refused(MHD_Connection* connection) {
  const char* length =
      MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
  const bool chunked = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                   MHD_HTTP_HEADER_TRANSFER_ENCODING) != nullptr;
  return chunked || (length != nullptr && !short_body(length));
}

// The refusal (414, 431) of a request line or of headers longer than
// taken; false when both fit.
bool size_refusal(MHD_Connection* connection, const char* method, const request_state& r,
                  http_answer& a) {
  std::size_t header_bytes = 0;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, count_header, &header_bytes);
  const std::size_t line = std::strlen(method) + 1 + r.target.size() + 1 + 8;
  if (line > LONGEST_REQUEST_LINE) {
    a.status = 414;
    a.body = "the request line is longer than 8 KiB\n";
    return true;
  }
  if (header_bytes > MOST_HEADER_BYTES) {
    a.status = 431;
    a.body = "the request's headers are longer than 8 KiB\n";
    return true;
  }
  return false;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                      const char* version, const char*, std::size_t* upload_size, void** kept) {
  server_state& server = *static_cast<server_state*>(cls);
  auto* r = static_cast<request_state*>(*kept);
  http_answer a;
  if (r == nullptr) {
    a.status = 500;
    a.body = "the request was lost\n";
    return send(connection, a);
  }
  const bool reads = std::strcmp(method, "GET") == 0 || std::strcmp(method, "HEAD") == 0;
  if (!r->begun) {
    r->begun = true;
    disarm_deadline(connection);
    // GET and HEAD are answered on a later call, once the request is
    // all in; any other method at once, its body unread and the
    // connection closed after the answer, and so is a body longer than
    // we pass over, or of no stated length.
    if (reads && body_refused(connection)) {
      a.status = 413;
      a.body =
          "a body of more than 8 KiB, or of no stated length, was sent; GET and HEAD "
          "take none\n";
      return send(connection, a);
    }
    if (reads) return MHD_YES;
  }
  // A body sent with GET or HEAD means nothing: one of a stated length
  // up to a limit is passed over, and the request answered once it is all
  // in; its headers said how long it is.
  if (*upload_size != 0) {
    *upload_size = 0;
    return MHD_YES;
  }
  if (size_refusal(connection, method, *r, a)) return send(connection, a);
  // A NUL in the target is shown to the answers, which refuse it.
  if (!target_whole(*r, url, version)) r->target += '\0';

  http_request request = request_of(method, r->target);
  request.version = version;
  const char* host = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
  request.host_given = host != nullptr;
  if (host != nullptr) request.host = host;
  request.hosts_repeated = host_count(connection) > 1;
  if (names_refusal(request, server.names, a)) return send(connection, a);

  timespec clock{};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  const unix_seconds now{clock.tv_sec};
  std::shared_ptr<const station> st = server.served->get();
  if (!reads) {
    a = answer(request, *st, now, read_kernel_clock());
    return send(connection, a);
  }
  shared_answer& shared = place_of(server, r->target);
  std::lock_guard lock(shared.mutex);
  if (shared.response == nullptr || shared.second != now.count || shared.made_from != st ||
      shared.target != r->target) {
    a = answer(request, *st, now, read_kernel_clock());
    if (a.stream != nullptr || a.body.size() > LONGEST_KEPT) {
      return send(connection, a, std::strcmp(method, "HEAD") == 0);
    }
    const auto status = static_cast<unsigned>(a.status);
    MHD_Response* response = response_of(a);
    if (response == nullptr) return MHD_NO;
    if (shared.response != nullptr) MHD_destroy_response(shared.response);
    shared.response = response;
    shared.status = status;
    shared.second = now.count;
    shared.made_from = st;
    shared.target = r->target;
  }
  return MHD_queue_response(connection, shared.status, shared.response);
}

// More descriptors than the default 1,024, as far as the hard limit goes
// (each connection is one), and the most connections that leaves room
// for: the process's own descriptors (the streams, the listening socket,
// the loop's signalfd and timers, inotify, each thread's epoll and its
// wake-up pipe) kept
// apart, so that a full server still accepts and closes cleanly.
unsigned connection_limit(int threads) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  const rlim_t kept = 64 + rlim_t{3} * static_cast<rlim_t>(threads);
  if (limit.rlim_cur == RLIM_INFINITY) return MOST_CONNECTIONS;
  if (limit.rlim_cur <= kept + 1) return 1;
  return static_cast<unsigned>(std::min<rlim_t>(MOST_CONNECTIONS, limit.rlim_cur - kept));
}

int listening_socket(const listen_address& address, output_sink& err, const std::string& shown) {
  const int family = address.storage.ss_family;
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    put(err, "sidtrack-serve: cannot make a socket: ");
    put(err, std::strerror(errno));
    put(err, "\n");
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // [::] means IPv6 alone; 0.0.0.0 is given for IPv4.
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
      ::listen(fd, 1024) != 0) {
    const int error = errno;
    ::close(fd);
    put(err, "sidtrack-serve: cannot listen on ");
    put(err, shown);
    put(err, ": ");
    put(err, std::strerror(error));
    put(err, "\n");
    return -1;
  }
  return fd;
}

void say(output_sink& err, std::string_view line) {
  put(err, "sidtrack-serve: ");
  put(err, line);
  put(err, "\n");
  flush(err);
}

// The main thread's turns on the live loop: SIGINT or SIGTERM ends the
// serving; SIGHUP, or a change that the watches see, reads the references
// again.
class reloader {
 public:
  reloader(served_station& served, reference_watch& watch, output_sink& err)
      : served_(served), watch_(watch), err_(err) {}

  bool turn(const live_turn& turn, live_wait& next) {
    if (turn.signals.has(SIGINT) || turn.signals.has(SIGTERM)) return false;
    bool reload = turn.signals.has(SIGHUP);
    if (turn.readable) reload = watch_.changed() || reload;
    if (reload) {
      watch_.watch(*served_.get());
      station read;
      if (reload_station(*served_.get(), AT_FDCWD, read, err_)) {
        served_.set(std::move(read));
        say(err_, "references read again");
      } else {
        flush(err_);
      }
    }
    // The watches' descriptor is made anew with them.
    next.readable = watch_.fd();
    return true;
  }
  static int status() { return 0; }
  int failed() {
    say(err_, std::string("cannot wait for signals: ") + std::strerror(errno));
    return 1;
  }

 private:
  served_station& served_;
  reference_watch& watch_;
  output_sink& err_;
};

}  // namespace

int run_server(const serve_options& options, station initial, output_sink& err) {
  const unsigned most_connections = connection_limit(options.threads);
  const int listen_fd = listening_socket(options.address, err, options.listen);
  if (listen_fd < 0) return 1;
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);

  // The signals are taken by the main thread's loop alone: blocked before
  // the server's threads start, so that they inherit the mask.
  kernel_mask taken;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) taken.add(signal);
  real_live_loop loop(taken);
  (void)::signal(SIGPIPE, SIG_IGN);

  served_station served(std::move(initial));
  const std::string where = address_text(bound);
  header_deadlines deadlines(options.header_seconds, options.idle_seconds);
  server_state server{
      &served, names_served(where, options.listen_host, options.host_names), &deadlines, {}};
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &on_request, &server, MHD_OPTION_LISTEN_SOCKET, listen_fd,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(options.threads),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options.idle_seconds),
      MHD_OPTION_CONNECTION_LIMIT, most_connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      std::min(static_cast<unsigned>(options.per_address), most_connections),
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY, MHD_OPTION_URI_LOG_CALLBACK,
      &keep_target, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &request_ended, &server,
      MHD_OPTION_NOTIFY_CONNECTION, &connection_changed, &server, MHD_OPTION_END);
  if (daemon == nullptr || !loop.ready()) {
    say(err, "cannot start the server");
    // Its threads use what this frame holds: joined before it goes.
    if (daemon != nullptr) MHD_stop_daemon(daemon);
    ::close(listen_fd);
    return 1;
  }
  reference_watch watch;
  watch.watch(*served.get());

  say(err, "serving http://" + where + "/");
  if (most_connections < MOST_CONNECTIONS) {
    say(err, "at most " + std::to_string(most_connections) +
                 " connections at once: the descriptors this process may open allow no more");
  }
  if (!options.address.loopback) {
    say(err, where +
                 " is not a loopback address: the page and the figures are reachable from "
                 "the network");
  }

  reloader front(served, watch, err);
  const int status = run_live(loop, front);
  // Every connection, kept alive or half sent, is closed here, and the
  // threads are joined.
  MHD_stop_daemon(daemon);
  ::close(listen_fd);
  return status;
}

int serve_main(int argc, char** argv) {
  output_sink out;
  out.fd = STDOUT_FILENO;
  output_sink err;
  err.fd = STDERR_FILENO;
  ::tzset();
  serve_options options;
  int status = parse_serve_options(argc, argv, options, out, err);
  if (status < 0) {
    station first;
    std::shared_ptr<ground_station> ground;
    if (!options.station.empty()) {
      ground = std::make_shared<ground_station>();
      if (!load_ground_station(options.station, AT_FDCWD, *ground, err)) status = 2;
      first.ground = ground;
      first.ground_file = options.station;
    }
    if (status == 2 || !load_station(options.references, AT_FDCWD, first, err)) {
      status = 2;
    } else {
      flush(err);
      status = run_server(options, std::move(first), err);
    }
  }
  if (!flush(out) && status == 0) status = 1;
  flush(err);
  return status;
}

}  // namespace sidtrack
