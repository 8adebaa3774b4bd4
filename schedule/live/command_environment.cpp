// The environment of the commands of --exec, made once a follow and set
// in place for each row.
#include "schedule/live/command_environment.hpp"

#include <cstring>

#include <unistd.h>

#include "formats/pieces.hpp"

namespace sidtrack {

// The pointers lead into this object's own texts_, so it has to stay where it was built; the
// inherited entries are borrowed, not copied.
command_environment::command_environment() {
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!is_ours(*e)) pointers_.push_back(*e);
  }
  for (std::size_t i = 0; i < VARIABLES; ++i) pointers_.push_back(texts_[i]);
  pointers_.push_back(nullptr);
}

// Returns the same array on each call, its texts overwritten by the next; the indexes follow the
// order of COMMAND_VARIABLES.
char* const* command_environment::of(const satellite& sat, const schedule_row& row, int32_t lead) {
  const system_seconds start{row.table.start};
  output_sink local;
  put_local(local, start, 'T', "");
  set(0, sat.record.stored_sat_name_str);
  set(1, integer_text(row.table.table).view());
  set(2, gmt_text(start, 'T').view(), "Z");
  set(3, {local.buffer, local.size});
  set(4, integer_text(row.table.start).view());
  set(5, integer_text(row.table.seconds).view());
  set(6, shortest_text(row.inclination).view());
  set(7, integer_text(lead).view());
  return pointers_.data();
}

bool command_environment::is_ours(const char* entry) {
  for (const char* name : COMMAND_VARIABLES) {
    const std::size_t n = std::strlen(name);
    // The match guarantees n bytes, so entry[n] is readable; the '=' keeps a longer name such as
    // SIDTRACK_TABLES.
    if (std::strncmp(entry, name, n) == 0 && entry[n] == '=') return true;
  }
  return false;
}

void command_environment::set(std::size_t i, std::string_view value, std::string_view more) {
  char* text = texts_[i];
  std::size_t size = 0;
  for (std::string_view piece :
       {std::string_view(COMMAND_VARIABLES[i]), std::string_view("="), value, more}) {
    for (const char c : piece) {
      // Leaves a byte for the terminator: at most 63 are kept, the rest dropped.
      // SIDTRACK_START_SYSTEM_TIME= takes 27, leaving 36 for its value.
      if (size + 1 < sizeof texts_[i]) text[size++] = c;
    }
  }
  text[size] = '\0';
}

}  // namespace sidtrack
