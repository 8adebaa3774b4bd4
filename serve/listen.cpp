// The address to listen on as numbers: a name that --listen gives is
// looked up by the command line's reading, once, and comes here as the
// address it found.
#include <charconv>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "serve/serve.hpp"

namespace sidtrack {
namespace {

// Turns the text of a listening address into a socket address and back again. parse_listen cuts
// the port off, has parse_port check it, and lets inet_pton read the rest as IPv6 when it stands
// in brackets and as IPv4 otherwise. It looks up no names: a host name simply fails, which
// resolve_listen takes as its cue to do the lookup. address_text writes the same form that
// parse_listen reads, so an address found by name can go through both.
bool parse_port(std::string_view text, uint16_t& port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool parse_listen(std::string_view text, listen_address& address) {
  // The last colon, since an IPv6 address has its own: "[::1]:8080" gives "[::1]" and "8080".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  uint16_t port = 0;
  if (!parse_port(text.substr(colon + 1), port)) return false;
  std::string_view host = text.substr(0, colon);
  listen_address parsed;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    const std::string inner(host.substr(1, host.size() - 2));
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(port);
    if (::inet_pton(AF_INET6, inner.c_str(), &six.sin6_addr) != 1) return false;
    const in6_addr& a = six.sin6_addr;
    parsed.loopback =
        IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    std::memcpy(&parsed.storage, &six, sizeof six);
    parsed.length = sizeof six;
  } else {
    // inet_pton takes only the dotted quad of four decimal numbers.
    const std::string inner(host);
    sockaddr_in four{};
    four.sin_family = AF_INET;
    four.sin_port = htons(port);
    if (::inet_pton(AF_INET, inner.c_str(), &four.sin_addr) != 1) return false;
    parsed.loopback = (ntohl(four.sin_addr.s_addr) >> 24) == 127;
    std::memcpy(&parsed.storage, &four, sizeof four);
    parsed.length = sizeof four;
  }
  // Written only on success, so a failed call leaves the caller's address as it was.
  address = parsed;
  return true;
}

std::string address_text(const sockaddr_storage& storage) {
  char host[INET6_ADDRSTRLEN] = {};
  uint16_t port = 0;
  std::string text;
  if (storage.ss_family == AF_INET6) {
    sockaddr_in6 six;
    // Copies the length of the family's own structure, not the whole storage: resolve_listen
    // passes an address from getaddrinfo, which need be no longer than that.
    std::memcpy(&six, &storage, sizeof six);
    ::inet_ntop(AF_INET6, &six.sin6_addr, host, sizeof host);
    port = ntohs(six.sin6_port);
    text = std::string("[") + host + "]";
  } else {
    sockaddr_in four;
    std::memcpy(&four, &storage, sizeof four);
    ::inet_ntop(AF_INET, &four.sin_addr, host, sizeof host);
    port = ntohs(four.sin_port);
    text = host;
  }
  return text + ":" + std::to_string(port);
}

}  // namespace sidtrack
