/*
 * Gathers text in the sink's fixed buffer and writes it to the descriptor when put finds the
 * buffer full or flush is called. Numbers are formatted on the stack, then go through put. Once an
 * error is recorded, flush discards instead of writing.
 */
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <unistd.h>

#include "reference/reference.hpp"

namespace sidtrack {

bool flush(output_sink& out) {
  std::size_t done = 0;
  while (out.error == 0 && done < out.size) {
    const ssize_t n = ::write(out.fd, out.buffer + done, out.size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      out.error = n < 0 ? errno : EIO;  // a write of 0 bytes makes no progress
    }
  }
  // Emptied even after an error, dropping unsent bytes, so put still finds room and its loop ends.
  out.size = 0;
  return out.error == 0;
}

void put(output_sink& out, std::string_view text) {
  while (!text.empty()) {
    if (out.size == sizeof out.buffer) flush(out);
    const std::size_t n = std::min(text.size(), sizeof out.buffer - out.size);
    std::memcpy(out.buffer + out.size, text.data(), n);
    out.size += n;
    text.remove_prefix(n);
  }
}

void put_integer(output_sink& out, int32_t value) {
  char digits[12];  // "-2147483648"
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  put(out, {digits, end});
}

void put_fixed(output_sink& out, float value, int decimals) {
  // FLT_MAX takes 39 digits before the point.
  char text[64];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                       std::chars_format::fixed, decimals);
  // Sign, 39 digits and point leave room for 23 decimals of -FLT_MAX; text that does not fit is
  // skipped whole.
  if (ec == std::errc{}) put(out, {text, end});
}

}  // namespace sidtrack
