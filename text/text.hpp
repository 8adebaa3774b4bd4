// General text I/O for both programs: a fixed buffer in front of a file
// descriptor (with the printers that keep names and command-line text safe
// on a terminal and in a diagnostic) and a fixed buffer behind one (with the
// look-ahead the field reader needs). Nothing here knows of satellites.
//
// Nothing here allocates but memory_output, whose text grows as it needs:
// every buffer is a fixed array inside a record that its caller keeps.
#ifndef SIDTRACK_TEXT_TEXT_HPP
#define SIDTRACK_TEXT_TEXT_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sidtrack {

// ---------------------------------------------------------------------------
// Output: a fixed buffer in front of a file descriptor. The first failed
// write is remembered (error holds its errno) and everything after it is
// dropped, so a caller checks once, at flush. The buffer is written out
// when full: 64 KiB at a time, as many bytes as a pipe holds.
//
// With a drain, the buffer goes to it instead of a descriptor: the same
// bytes laid out in memory (the drain returns false for a failure, taken
// as ENOMEM).
struct output_sink {
  int fd = -1;
  int error = 0;
  bool (*drain)(void* context, const char* bytes, std::size_t size) = nullptr;
  void* drain_context = nullptr;
  bool terminal = false;  // a terminal: put_name shows controls as '?'
  std::size_t size = 0;
  char buffer[65536];
};

// Appends `text`, writing out the buffer each time it is full (only then).
void put_beyond(output_sink& out, std::string_view text);
inline void put(output_sink& out, std::string_view text) {
  if (text.size() <= sizeof out.buffer - out.size) {
    if (!text.empty()) std::memcpy(out.buffer + out.size, text.data(), text.size());
    out.size += text.size();
    return;
  }
  put_beyond(out, text);
}
// Room for `bytes` more in the buffer as it is, without writing it out:
// where to write them, then `wrote` with their end. Null where there is
// not that much room; the caller then puts its text as usual.
inline char* room(output_sink& out, std::size_t bytes) {
  return bytes <= sizeof out.buffer - out.size ? out.buffer + out.size : nullptr;
}
inline void wrote(output_sink& out, const char* end) {
  out.size = static_cast<std::size_t>(end - out.buffer);
}
void put_integer(output_sink& out, int32_t value);  // "%ld"
// A satellite or file name from a file or typed input. To a terminal, every
// byte that would act as a terminal control (C0, DEL, C1 in its 8-bit or
// UTF-8 form) or is not valid UTF-8 shows as '?', as ls shows names; to a
// pipe or a file every byte goes out as it is.
void put_name(output_sink& out, std::string_view name);
// The same for a name that arrives in pieces: puts all of `piece` but a UTF-8
// sequence cut short at its end, and returns how many bytes it put; the
// caller passes the rest in front of the next piece (or alone at the end,
// with `last` set).
std::size_t put_name_piece(output_sink& out, std::string_view piece, bool last);
// Command-line text or a file name in a diagnostic, as GNU tools quote it:
// in single quotes, with a quote or backslash escaped, the usual controls
// as \n, \t and so on, and every other byte that would act on a terminal
// (controls, DEL, C1 codes) or is not valid UTF-8 as a three-digit octal
// escape (ESC is \033). put_quoted always quotes; put_name_quoted_if_needed
// prints a name bare when every byte is printable and none is a blank, a
// quote or a backslash, as ls and rm show file names.
void put_quoted(output_sink& out, std::string_view text);
// A JSON string of any bytes: quotes, backslashes and control characters
// escaped, valid UTF-8 kept, and every byte that is not part of valid UTF-8
// replaced by U+FFFD, so that any parser takes it.
void put_json_string(output_sink& out, std::string_view bytes);
void put_quoted_if_needed(output_sink& out, std::string_view text);
// "%.<decimals>f" of the value widened to double: exact decimal rounding,
// ties to even, and "-0.00" for a negative value that rounds to zero.
void put_fixed(output_sink& out, float value, int decimals);
// Writes out what is buffered; false once any write of this sink has failed.
// A full non-blocking descriptor is waited for, not taken as a failure.
bool flush(output_sink& out);

// A sink that lays out in memory: its buffer drained into a string each
// time it fills, for text made whole before it goes anywhere (an answer of
// the server, a message of the Python module). A text that cannot grow
// fails the sink (ENOMEM), as a failed write does.
class memory_output {
 public:
  memory_output();
  memory_output(const memory_output&) = delete;
  memory_output& operator=(const memory_output&) = delete;
  output_sink& sink() { return out_; }
  // Everything written, moved out (the sink starts again empty); false
  // when a write failed.
  bool take(std::string& text);
  // How many bytes have been written so far.
  std::size_t size() const { return text_.size() + out_.size; }

 private:
  std::string text_;
  output_sink out_;
};

// Waits until the descriptor is ready for `events` (POLLIN or POLLOUT), or
// has an error or a hang-up to report.
void wait_until_ready(int fd, short events);

// ---------------------------------------------------------------------------
// Input: a fixed buffer behind a file descriptor, with the few characters of
// look-ahead that the field grammar needs. End of input (or a read error) is
// sticky: once seen, the descriptor is never read again.
//
// When tie is set, that output is flushed before every read that can wait,
// and input counts as ended if the flush fails: there is no point in waiting
// for answers to questions that nobody can see.
struct input_source {
  int fd = -1;
  output_sink* tie = nullptr;
  bool at_end = false;
  std::size_t begin = 0;  // [begin, end) is buffered and not yet consumed
  std::size_t end = 0;
  unsigned char buffer[4096];
};

inline constexpr int END_OF_INPUT = -1;

// The character `ahead` places after the next one (0 is the next one), or
// END_OF_INPUT. ahead must be below 4.
int peek(input_source& in, std::size_t ahead = 0);
// Takes the next character, or returns END_OF_INPUT.
int get(input_source& in);
// Passes over characters already seen with peek.
void consume(input_source& in, std::size_t count);
// Forgets what is buffered and not yet consumed.
void drop_buffered(input_source& in);

}  // namespace sidtrack

#endif  // SIDTRACK_TEXT_TEXT_HPP
