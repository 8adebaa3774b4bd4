// The names the server answers to in Host: its own addresses and the
// names it was given, each with the port it listens on. A page from
// elsewhere whose name was rebound to this machine's address sends its
// own name, and gets 421 instead of the figures.
#include "serve/serve.hpp"

namespace sidtrack {
namespace {

// `text` as a port, or -1.
int port_of(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= 65535 ? value : -1;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

// A quoted value in a reason, as the answers show a parameter: printable
// ASCII as it is, every other byte as \xHH, at most 64 of them.
std::string shown_value(std::string_view text) {
  std::string s = "'";
  constexpr char HEX[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size() && i < 64; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
      s += static_cast<char>(c);
    } else {
      s += "\\x";
      s += HEX[c >> 4];
      s += HEX[c & 15];
    }
  }
  if (text.size() > 64) s += "...";
  return s + "'";
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

served_names names_served(std::string_view bound, std::string_view listen_host,
                          const std::vector<served_name>& more) {
  served_names served;
  const std::size_t colon = bound.rfind(':');
  served.port = colon == std::string_view::npos ? -1 : port_of(bound.substr(colon + 1));
  const auto add = [&](std::string_view host, int port) {
    const std::string lower = lower_case(host);
    for (const served_name& n : served.names) {
      if (n.host == lower && n.port == port) return;
    }
    served.names.push_back({lower, port});
  };
  add("localhost", -1);
  add("127.0.0.1", -1);
  add("[::1]", -1);
  if (colon != std::string_view::npos) add(bound.substr(0, colon), -1);
  if (!listen_host.empty()) add(listen_host, -1);
  for (const served_name& n : more) add(n.host, n.port);
  return served;
}

bool names_refusal(const http_request& request, const served_names& served, http_answer& refusal) {
  const auto refuse = [&](int status, std::string why) {
    refusal = http_answer{};
    refusal.status = status;
    refusal.body = std::move(why);
    refusal.body += '\n';
    return true;
  };
  if (request.hosts_repeated) return refuse(400, "a request names its server in one Host header");
  if (!request.host_given) {
    if (request.version == "HTTP/1.0") return false;
    return refuse(400, "an HTTP/1.1 request needs a Host header naming this server");
  }
  // host [":" port], an IPv6 address in brackets.
  std::string_view host = request.host;
  int port = 80;
  const std::size_t bracket = host.rfind(']');
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    port = port_of(host.substr(colon + 1));
    host = host.substr(0, colon);
  }
  // A name written with its root's dot is the same name.
  if (host.size() > 1 && host.back() == '.') host.remove_suffix(1);
  if (port >= 0 && !host.empty()) {
    for (const served_name& n : served.names) {
      if ((n.port < 0 ? served.port : n.port) == port && equal_ignoring_case(host, n.host)) {
        return false;
      }
    }
  }
  std::string list;
  for (std::size_t i = 0; i < served.names.size(); ++i) {
    const served_name& n = served.names[i];
    list += i == 0 ? "" : i + 1 == served.names.size() ? " or " : ", ";
    list += n.host + ":" + std::to_string(n.port < 0 ? served.port : n.port);
  }
  return refuse(421, "Host " + shown_value(request.host) +
                         " is not a name of this server; it "
                         "answers to " +
                         list);
}

http_answer answer_request(const http_request& request, const served_names& served,
                           const station& st, unix_seconds now, const kernel_clock& clock) {
  http_answer refusal;
  if (names_refusal(request, served, refusal)) return refusal;
  return answer(request, st, now, clock);
}

}  // namespace sidtrack
