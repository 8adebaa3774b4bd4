// The input source: a fixed buffer behind a descriptor with a few
// characters of look-ahead, sticky end of input, and the tied output
// flushed before every read that can wait.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "text/text.hpp"

namespace sidtrack {
namespace {

// Reads more behind what is buffered; false at the end of input. Unconsumed
// characters move to the front first, so look-ahead always has room.
bool refill(input_source& in) {
  if (in.at_end) return false;
  if (in.begin > 0) {
    std::memmove(in.buffer, in.buffer + in.begin, in.end - in.begin);
    in.end -= in.begin;
    in.begin = 0;
  }
  if (in.tie != nullptr && !flush(*in.tie)) {
    in.at_end = true;
    return false;
  }
  for (;;) {
    const ssize_t n = ::read(in.fd, in.buffer + in.end, sizeof in.buffer - in.end);
    if (n > 0) {
      in.end += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor left non-blocking by whoever started us: wait for input
      // as a blocking read would.
      wait_until_ready(in.fd, POLLIN);
      continue;
    }
    in.at_end = true;  // end of input, or an error that we treat as one
    return false;
  }
}

}  // namespace

int peek(input_source& in, std::size_t ahead) {
  while (in.end - in.begin <= ahead) {
    if (!refill(in)) return END_OF_INPUT;
  }
  return in.buffer[in.begin + ahead];
}

int get(input_source& in) {
  const int c = peek(in);
  if (c != END_OF_INPUT) ++in.begin;
  return c;
}

void consume(input_source& in, std::size_t count) {
  in.begin += std::min(count, in.end - in.begin);
}

void drop_buffered(input_source& in) { in.begin = in.end; }

}  // namespace sidtrack
