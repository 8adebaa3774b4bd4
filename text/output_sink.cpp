// The output sink: a fixed buffer in front of a descriptor that remembers
// its first failed write, and the printers that write into it ("%ld",
// "%.Nf", names safe on a terminal, text quoted for diagnostics).
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "text/fixed_text.hpp"
#include "text/text.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {

void wait_until_ready(int fd, short events) {
  pollfd p{fd, events, 0};
  // An error or hang-up ends the wait too: the next read or write reports it.
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

bool flush(output_sink& out) {
  if (out.drain != nullptr) {
    if (out.error == 0 && out.size > 0 && !out.drain(out.drain_context, out.buffer, out.size)) {
      out.error = ENOMEM;
    }
    out.size = 0;
    return out.error == 0;
  }
  std::size_t done = 0;
  while (out.error == 0 && done < out.size) {
    const ssize_t n = ::write(out.fd, out.buffer + done, out.size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_until_ready(out.fd, POLLOUT);  // a non-blocking descriptor that is full
    } else {
      out.error = n < 0 ? errno : EIO;  // a write of 0 bytes makes no progress
    }
  }
  out.size = 0;
  return out.error == 0;
}

void put_beyond(output_sink& out, std::string_view text) {
  while (!text.empty()) {
    if (out.size == sizeof out.buffer) flush(out);
    const std::size_t n = std::min(text.size(), sizeof out.buffer - out.size);
    std::memcpy(out.buffer + out.size, text.data(), n);
    out.size += n;
    text.remove_prefix(n);
  }
}

void put_name(output_sink& out, std::string_view name) { put_name_piece(out, name, true); }

std::size_t put_name_piece(output_sink& out, std::string_view piece, bool last) {
  if (!out.terminal) {
    put(out, piece);
    return piece.size();
  }
  // Keep back a sequence that the next piece may complete: a lead byte in
  // the last three bytes with fewer bytes behind it than it announces.
  std::size_t keep = 0;
  if (!last) {
    for (std::size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
      const auto c = static_cast<unsigned char>(piece[piece.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > back) keep = back;
      break;
    }
  }
  const std::string_view whole = piece.substr(0, piece.size() - keep);
  for_each_code_point(whole, [&](std::string_view bytes, int32_t code_point) {
    put(out, is_control(code_point) ? std::string_view("?") : bytes);
  });
  return whole.size();
}

void put_integer(output_sink& out, int32_t value) { put(out, integer_text(value).view()); }

void put_fixed(output_sink& out, float value, int decimals) {
  put(out, fixed_point_text(value, decimals).view());
}

namespace {

// Whether the code point shows as itself, outside quotes or inside them.
constexpr bool shows_bare(int32_t code_point) {
  return code_point > ' ' && !is_control(code_point) && code_point != '\'' && code_point != '\\' &&
         code_point != '"';
}

}  // namespace

void put_json_string(output_sink& out, std::string_view bytes) {
  put(out, "\"");
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    if (code_point < 0) {
      put(out, "\\ufffd");
    } else if (code_point == '"' || code_point == '\\') {
      put(out, "\\");
      put(out, piece);
    } else if (code_point < 0x20) {
      constexpr char HEX[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', HEX[code_point >> 4], HEX[code_point & 15]};
      put(out, {escape, sizeof escape});
    } else {
      put(out, piece);
    }
  });
  put(out, "\"");
}

void put_quoted(output_sink& out, std::string_view text) {
  put(out, "'");
  for_each_code_point(text, [&](std::string_view piece, int32_t code_point) {
    if (code_point == '\'' || code_point == '\\') {
      put(out, "\\");
      put(out, piece);
      return;
    }
    if (!is_control(code_point)) {
      put(out, piece);
      return;
    }
    if (code_point >= '\a' && code_point <= '\r') {  // \a \b \t \n \v \f \r
      const char escape[2] = {'\\', "abtnvfr"[code_point - '\a']};
      put(out, {escape, 2});
      return;
    }
    for (char c : piece) {
      const auto byte = static_cast<unsigned char>(c);
      const char escape[4] = {'\\', static_cast<char>('0' + (byte >> 6)),
                              static_cast<char>('0' + (byte >> 3 & 7)),
                              static_cast<char>('0' + (byte & 7))};
      put(out, {escape, 4});
    }
  });
  put(out, "'");
}

void put_quoted_if_needed(output_sink& out, std::string_view text) {
  bool bare = !text.empty();
  for_each_code_point(
      text, [&](std::string_view, int32_t code_point) { bare = bare && shows_bare(code_point); });
  if (bare) {
    put(out, text);
  } else {
    put_quoted(out, text);
  }
}

}  // namespace sidtrack
