// The answers on libmicrohttpd. Its threads (a pool, each with its own
// epoll over its share of the connections) call `on_request`, which takes
// the station in force (a shared pointer copied under a mutex) and
// computes the answer from it alone; the main thread waits on the signals
// and inotify with one poll, reads the references again into a new
// station and puts it in the old one's place under the same mutex. A
// request holds the station it took until its answer is made, so a reload
// never changes what a request is reading.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "serve/serve.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The most connections at once; beyond them the kernel's backlog waits.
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

// The target as the client sent it, kept by the URI callback before
// libmicrohttpd decodes it: the answers parse it themselves.
void* keep_target(void*, const char* uri, MHD_Connection*) { return new std::string(uri); }

void forget_target(void*, MHD_Connection*, void** kept, MHD_RequestTerminationCode) {
  delete static_cast<std::string*>(*kept);
  *kept = nullptr;
}

MHD_Result count_header(void* total, MHD_ValueKind, const char* key, const char* value) {
  *static_cast<std::size_t*>(total) +=
      std::strlen(key) + 4 + (value != nullptr ? std::strlen(value) : 0);
  return MHD_YES;
}

MHD_Result send(MHD_Connection* connection, const http_answer& a) {
  MHD_Response* response = MHD_create_response_from_buffer(
      a.body.size(), const_cast<char*>(a.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  const std::string type(a.type);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.c_str());
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL,
                          a.live ? "no-store" : "no-cache");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Content-Security-Policy",
                          std::string(CONTENT_SECURITY_POLICY).c_str());
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  if (a.allow) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  const MHD_Result queued =
      MHD_queue_response(connection, static_cast<unsigned>(a.status), response);
  MHD_destroy_response(response);
  return queued;
}

MHD_Result on_request(void* served, MHD_Connection* connection, const char*, const char* method,
                      const char*, const char*, std::size_t* upload_size, void** kept) {
  const std::string* target = static_cast<const std::string*>(*kept);
  // A body is not read: every answer comes on the first call, and the
  // connection is closed after it where a body follows.
  *upload_size = 0;
  http_answer a;
  if (target == nullptr) {
    a.status = 500;
    a.body = "the request was lost\n";
    return send(connection, a);
  }
  std::size_t header_bytes = 0;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, count_header, &header_bytes);
  const std::size_t line = std::strlen(method) + 1 + target->size() + 1 + 8;
  if (line > LONGEST_REQUEST_LINE) {
    a.status = 414;
    a.body = "the request line is longer than 8 KiB\n";
  } else if (header_bytes > MOST_HEADER_BYTES) {
    a.status = 431;
    a.body = "the request's headers are longer than 8 KiB\n";
  } else {
    timespec clock{};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const std::shared_ptr<const station> st = static_cast<served_station*>(served)->get();
    a = answer(request_of(method, *target), *st, unix_seconds{clock.tv_sec}, read_kernel_clock());
  }
  return send(connection, a);
}

// More descriptors than the default 1,024, as far as the hard limit goes:
// each connection is one.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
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

}  // namespace

int run_server(const serve_options& options, station initial, output_sink& err) {
  raise_descriptor_limit();
  const int listen_fd = listening_socket(options.address, err, options.listen);
  if (listen_fd < 0) return 1;
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_length);

  // The signals are taken by the main thread alone: blocked before the
  // server's threads start, so that they inherit the mask.
  sigset_t taken;
  sigemptyset(&taken);
  sigaddset(&taken, SIGINT);
  sigaddset(&taken, SIGTERM);
  sigaddset(&taken, SIGHUP);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &taken, &before);
  (void)::signal(SIGPIPE, SIG_IGN);
  const int signal_fd = ::signalfd(-1, &taken, SFD_CLOEXEC);

  served_station served(std::move(initial));
  const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
  MHD_Daemon* daemon = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &on_request, &served, MHD_OPTION_LISTEN_SOCKET, listen_fd,
      MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(options.threads),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options.idle_seconds),
      MHD_OPTION_CONNECTION_LIMIT, MOST_CONNECTIONS, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      CONNECTION_MEMORY, MHD_OPTION_URI_LOG_CALLBACK, &keep_target, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, &forget_target, nullptr, MHD_OPTION_END);
  if (daemon == nullptr || signal_fd < 0) {
    say(err, "cannot start the server");
    ::close(listen_fd);
    return 1;
  }
  reference_watch watch;
  watch.watch(*served.get());

  const std::string where = address_text(bound);
  say(err, "serving http://" + where + "/");
  if (!options.address.loopback) {
    say(err, where +
                 " is not a loopback address: the page and the figures are reachable from "
                 "the network");
  }

  int status = 0;
  for (bool serving = true; serving;) {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    if (::poll(fds, watch.fd() >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      say(err, std::string("cannot wait for signals: ") + std::strerror(errno));
      status = 1;
      break;
    }
    bool reload = false;
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      while (::read(signal_fd, &info, sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGHUP) {
          reload = true;
        } else {
          serving = false;
        }
        pollfd more = {signal_fd, POLLIN, 0};
        if (::poll(&more, 1, 0) <= 0) break;
      }
    }
    if (watch.fd() >= 0 && (fds[1].revents & POLLIN) != 0) reload = watch.changed() || reload;
    if (serving && reload) {
      watch.watch(*served.get());
      station next;
      if (reload_station(*served.get(), AT_FDCWD, next, err)) {
        served.set(std::move(next));
        say(err, "references read again");
      } else {
        flush(err);
      }
    }
  }
  // Every connection, kept alive or half sent, is closed here, and the
  // threads are joined.
  MHD_stop_daemon(daemon);
  ::close(listen_fd);
  ::close(signal_fd);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
    if (!load_station(options.references, AT_FDCWD, first, err)) {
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
