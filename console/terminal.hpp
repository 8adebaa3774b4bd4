// Terminal-only operations. Internal to the console library.
#ifndef SIDTRACK_CONSOLE_TERMINAL_HPP
#define SIDTRACK_CONSOLE_TERMINAL_HPP

#include "console/console.hpp"

namespace sidtrack {

bool is_terminal(int fd);
// Empties the screen and puts the cursor in its top-left corner (ANSI).
void clear_screen(output_sink& out);
// Drops every character received and not yet consumed.
void drop_type_ahead(input_source& in);

}  // namespace sidtrack

#endif  // SIDTRACK_CONSOLE_TERMINAL_HPP
