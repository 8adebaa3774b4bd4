// The rotctld link of a follow: a socket that never blocks, moved along by
// the follow's turns.
#include "schedule/live/rotator.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "formats/formats.hpp"
#include "formats/pointing_formats.hpp"
#include "schedule/diagnostics.hpp"

namespace sidtrack {

// Splits and checks HOST:PORT, then keeps the addresses it resolves to. Every early return leaves
// address_count_ at 0, which is how resolved() tells the caller that the link cannot be used.
rotator_link::rotator_link(const schedule_request& request, std::span<const satellite> sats,
                           station_plan& plan, output_sink& err)
    : text_(request.rotator),
      sats_(sats),
      plan_(plan),
      err_(err),
      step_(request.step),
      min_elevation_(request.min_elevation) {
  // HOST:PORT, the host in brackets where it is an IPv6 address.
  std::string_view text = text_;
  // The last colon splits the text, since an IPv6 host has colons of its own: [::1]:4533 gives the
  // host [::1], whose brackets come off below, and the port 4533.
  const std::size_t colon = text.rfind(':');
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  // Zeroed and longer than what is copied in (a host under 256 bytes, a port of at most 5), so
  // both stay null-terminated for getaddrinfo.
  char host_text[256] = {};
  char port_text[8] = {};
  // Five digits at most keep port_number from overflowing: 99999 still fits and is turned down by
  // the range check.
  bool port_ok = !port.empty() && port.size() <= 5;
  int32_t port_number = 0;
  for (const char c : port) {
    port_ok = port_ok && c >= '0' && c <= '9';
    if (port_ok) port_number = port_number * 10 + (c - '0');
  }
  if (!port_ok || port_number < 1 || port_number > 65535 || host.empty() ||
      host.size() >= sizeof host_text) {
    complain(err_, {"--rotator ", quoted(text), ": not HOST:PORT (a port from 1 to 65535)"});
    return;
  }
  std::memcpy(host_text, host.data(), host.size());
  std::memcpy(port_text, port.data(), port.size());
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host_text, port_text, &hints, &found);
  if (status != 0) {
    complain(err_, {"--rotator ", quoted(text), ": ",
                    status == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(status)});
    return;
  }
  // The addresses are copied because the list is freed below; those past the array's four are left
  // out.
  for (const addrinfo* a = found; a != nullptr && address_count_ < std::size(addresses_);
       a = a->ai_next) {
    if (a->ai_addrlen > sizeof addresses_[0]) continue;
    std::memcpy(&addresses_[address_count_], a->ai_addr, a->ai_addrlen);
    address_sizes_[address_count_++] = a->ai_addrlen;
  }
  ::freeaddrinfo(found);
  if (address_count_ == 0) complain(err_, {"--rotator ", quoted(text), ": no address to reach"});
}

rotator_link::~rotator_link() { close_socket(); }

int64_t rotator_link::monotonic_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Drops the half-read answer too, so that its bytes are not joined to the first answer of the next
// connection.
void rotator_link::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  line_size_ = 0;
  state_ = state::idle;
}

// Schedules the next try by next_at_, which turn() acts on. Without `drop` the connection and its
// state stay as they are, so the next try is another position on the same socket; with it, a new
// connection from the first address.
void rotator_link::fail(std::initializer_list<std::string_view> words, system_seconds now,
                        bool drop) {
  if (drop) close_socket();
  const auto wait = integer_text(back_off_);
  output_sink line;  // no descriptor: one line
  put(line, "rotator ");
  put_quoted_if_needed(line, text_);
  put(line, ": ");
  for (const std::string_view w : words) put(line, w);
  complain(err_, {std::string_view(line.buffer, line.size), "; trying again in ", wait.view(),
                  back_off_ == 1 ? " second" : " seconds"});
  flush(err_);
  // The wait just announced is used before it is doubled: failures in a row wait 1, 2, 4, 8, 16,
  // 32, then 60 seconds.
  next_at_ = now.count + back_off_;
  back_off_ = std::min(back_off_ * 2, MOST_BACK_OFF_SECONDS);
  failing_ = true;
  if (drop) trying_ = 0;
}

// Tries the address at trying_, and on an immediate refusal calls itself for the next one, so it
// goes no deeper than the number of addresses.
void rotator_link::start_connecting(system_seconds now) {
  const auto* address = reinterpret_cast<const sockaddr*>(&addresses_[trying_]);
  fd_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) {
    fail({"cannot make a socket: ", std::strerror(errno)}, now, true);
    return;
  }
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd_, address, address_sizes_[trying_]) == 0) {
    connected(now);
    return;
  }
  if (errno != EINPROGRESS) {
    // Saved first, as closing the socket may change errno.
    const int error = errno;
    if (trying_ + 1 < address_count_) {  // the host's next address
      close_socket();
      ++trying_;
      start_connecting(now);
      return;
    }
    fail({"cannot connect: ", std::strerror(error)}, now, true);
    return;
  }
  state_ = state::connecting;
  deadline_ns_ = monotonic_ns() + int64_t{ANSWER_SECONDS} * 1'000'000'000;
}

// Leaves failing_ and back_off_ alone: only an RPRT 0 clears them, so a controller that accepts
// connections but never answers is still tried less and less often.
void rotator_link::connected(system_seconds now) {
  state_ = state::connected;
  if (failing_) {
    output_sink line;  // no descriptor: one line
    put(line, "rotator ");
    put_quoted_if_needed(line, text_);
    complain(err_, {std::string_view(line.buffer, line.size), ": connected"});
    flush(err_);
  }
  send_position(now);
}

void rotator_link::send_position(system_seconds now) {
  // Set before the elevation is looked at, so that a position held back is also looked at again a
  // step later; a failed send replaces it with the back-off.
  next_at_ = now.count + step_;
  const pointing p = plan_.at(sats_, 0, now);
  if (p.elevation < min_elevation_) {
    if (!below_said_) {
      complain(err_,
               {"rotator ", file_name(text_), ": ", file_name(sats_[0].name()), " is below ",
                fixed_decimals(min_elevation_, 4).view(), " degrees of elevation at ",
                gmt_text(now, ' ').view(), " GMT (elevation ",
                fixed_decimals(p.elevation, 4).view(), "); no position is sent until it rises"});
      flush(err_);
      below_said_ = true;
    }
    return;
  }
  below_said_ = false;
  char* at = sent_;
  *at++ = 'P';
  *at++ = ' ';
  at = write_fixed_double(at, p.azimuth, 4);
  *at++ = ' ';
  at = write_fixed_double(at, p.elevation, 4);
  *at++ = '\n';
  sent_size_ = static_cast<std::size_t>(at - sent_);
  // A few bytes into an empty socket buffer: taken whole, or the link is
  // broken.
  const ssize_t n = ::send(fd_, sent_, sent_size_, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n != static_cast<ssize_t>(sent_size_)) {
    fail({"the connection was lost: ", n < 0 ? std::strerror(errno) : "a short write"}, now, true);
    return;
  }
  state_ = state::answering;
  deadline_ns_ = monotonic_ns() + int64_t{ANSWER_SECONDS} * 1'000'000'000;
}

// Takes one line without its line end. The state goes back to connected before a refusal is
// reported, so that the next position can go out on this connection.
void rotator_link::answer(std::string_view line, system_seconds now) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (state_ != state::answering) return;  // nothing asked: not ours to judge
  if (line == "RPRT 0") {
    state_ = state::connected;
    back_off_ = 1;
    failing_ = false;
    return;
  }
  state_ = state::connected;
  // The command without its line feed, for the message.
  const std::string_view command(sent_, sent_size_ - 1);
  if (line.starts_with("RPRT ")) {
    fail({"'", command, "' refused (", line, ")"}, now, false);
    return;
  }
  // Not the protocol's answer: said as it is, its controls shown safely.
  output_sink shown;  // no descriptor: one line
  put_quoted(shown, line);
  fail({"'", command, "' answered ", {shown.buffer, shown.size}, ", not RPRT 0"}, now, true);
}

void rotator_link::read_answers(const live_turn& turn, system_seconds now) {
  for (const char c : turn.keys) {
    if (fd_ < 0) return;
    if (c == '\n') {
      answer({line_, line_size_}, now);
      line_size_ = 0;
      continue;
    }
    // A line may fill the buffer exactly: 128 bytes and then a line feed pass, a 129th byte fails.
    if (line_size_ == sizeof line_) {
      fail({"an answer longer than ", integer_text(int32_t{sizeof line_}).view(), " bytes"}, now,
           true);
      return;
    }
    line_[line_size_++] = c;
  }
  // Looked at after the bytes, so that an answer that came just before the end still counts.
  if (turn.keys_gone && fd_ >= 0) fail({"the connection was lost"}, now, true);
}

void rotator_link::turn(const live_turn& turn, system_seconds now, live_wait& next) {
  if (!resolved()) return;
  if (fd_ >= 0 && (state_ == state::connected || state_ == state::answering)) {
    read_answers(turn, now);
  }
  if (state_ == state::connecting) {
    pollfd p{fd_, POLLOUT, 0};
    // A socket being connected becomes ready on success and on failure alike; SO_ERROR tells
    // which.
    if (::poll(&p, 1, 0) == 1) {
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error == 0) {
        connected(now);
      } else if (trying_ + 1 < address_count_) {
        close_socket();
        ++trying_;
        start_connecting(now);
      } else {
        fail({"cannot connect: ", std::strerror(error)}, now, true);
      }
    } else if (monotonic_ns() >= deadline_ns_) {
      fail({"no connection in ", integer_text(ANSWER_SECONDS).view(), " seconds"}, now, true);
    }
  }
  if (state_ == state::answering && monotonic_ns() >= deadline_ns_) {
    fail({"no answer in ", integer_text(ANSWER_SECONDS).view(), " seconds"}, now, true);
  }
  // Nothing is sent while an answer is awaited. With a step of 3 seconds and an answer after 4,
  // the next position goes out in the turn that reads the answer.
  if (now.count >= next_at_) {
    if (state_ == state::idle) {
      start_connecting(now);
    } else if (state_ == state::connected) {
      send_position(now);
    }
  }

  // What to wait for: the socket's answers or its making, the time left
  // for either, and the next instant to act at.
  if (fd_ >= 0 && state_ != state::connecting) next.keys = fd_;
  if (state_ == state::connecting) next.room = fd_;
  if (state_ == state::connecting || state_ == state::answering) {
    // At least 1, because 0 in next.after stands for no wait set; an expired deadline thus wakes
    // the loop at once.
    const int64_t left = std::max<int64_t>(deadline_ns_ - monotonic_ns(), 1);
    next.after = next.after > 0 ? std::min<long>(next.after, left) : static_cast<long>(left);
  }
  // Left out while connecting or answering: next_at_ may have passed by then, and the deadline
  // above already bounds the wait.
  if (state_ == state::idle || state_ == state::connected) {
    const auto at = static_cast<time_t>(to_unix_seconds(system_seconds{next_at_}).count);
    next.until = next.until > 0 ? std::min(next.until, at) : at;
  }
}

}  // namespace sidtrack
