// What happens only on a terminal: clearing the screen and dropping
// type-ahead. On a pipe or a file the program does the same minus these.
#include <termios.h>
#include <unistd.h>

#include "console/console.hpp"
#include "console/terminal.hpp"

namespace sidtrack {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void clear_screen(output_sink& out) { put(out, "\x1b[H\x1b[2J"); }

void drop_type_ahead(input_source& in) {
  drop_buffered(in);
  ::tcflush(in.fd, TCIFLUSH);  // what the terminal holds and we have not read
}

}  // namespace sidtrack
