#include "console/console.hpp"
#include "console/prompts.hpp"
#include "console/terminal.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view SEPARATOR = "----------------------------\n";
constexpr std::string_view YES_NO = "YyNn";
constexpr std::string_view NEW_FILE = "FfNn";

constexpr bool is_yes(int ch) { return ch == 'Y' || ch == 'y'; }
constexpr bool is_new(int ch) { return ch == 'N' || ch == 'n'; }

// A file name in a 40-byte buffer holds at most 39 characters.
using file_name = char[40];

void put_character(output_sink& out, int c) {
  const char ch = static_cast<char>(c);
  put(out, {&ch, 1});
}

// Reads a file name into name. A word longer than 39 characters, or one
// holding a NUL byte, names no file we may open: it is consumed whole,
// refused with "Can't open file " and the whole word, and false is returned.
// A name is never cut.
bool read_file_name(console_io& io, file_name& name) {
  skip_white_space(io.in);
  std::size_t n = 0;
  bool holds_nul = false;
  for (int c = peek(io.in); c != END_OF_INPUT && !is_white_space(c) && n + 1 < sizeof name;
       c = peek(io.in)) {
    holds_nul = holds_nul || c == '\0';
    name[n++] = static_cast<char>(c);
    consume(io.in, 1);
  }
  name[n] = '\0';
  const int next = peek(io.in);
  if (!holds_nul && (next == END_OF_INPUT || is_white_space(next))) return true;

  put(io.out, "Can't open file ");
  put(io.out, {name, n});
  for (int c = next; c != END_OF_INPUT && !is_white_space(c); c = peek(io.in)) {
    put_character(io.out, c);  // streamed: a name of any length is quoted whole
    consume(io.in, 1);
  }
  put(io.out, "\n");
  return false;
}

void refuse(console_io& io, const char* message, const file_name& name) {
  put(io.out, message);
  put(io.out, name);
  put(io.out, "\n");
}

void store(console_io& io, const crossing_data& record) {
  put(io.out, "Enter a filename : ");
  file_name name;
  if (!read_file_name(io, name)) return;
  switch (store_crossing_data(io.folder_fd, name, record)) {
    case store_result::stored:
      break;
    case store_result::cant_open:
      refuse(io, "Can't open file ", name);
      break;
    case store_result::cant_write:
      refuse(io, "Can't write file ", name);
      break;
  }
}

void load(console_io& io, crossing_data& record) {
  put(io.out, "Enter a filename : ");
  file_name name;
  if (!read_file_name(io, name)) return;

  if (load_crossing_data(io.folder_fd, name, record).error != 0) {
    refuse(io, "Can't open file ", name);
    return;
  }
  show_crossing_data(io.out, record, block_layout::b);
}

}  // namespace

int read_answer(console_io& io, std::string_view accepted) {
  if (io.input_is_terminal) drop_type_ahead(io.in);
  for (;;) {
    const int ch = get(io.in);
    if (ch == END_OF_INPUT) return END_OF_INPUT;
    if (accepted.find(static_cast<char>(ch)) != std::string_view::npos) return ch;
  }
}

void enter_crossing_data(console_io& io, crossing_data& record) {
  static constexpr integer_prompt<crossing_data> PROMPTS[] = {
      {"Month      : ", &crossing_data::crossing_month},
      {"Day        : ", &crossing_data::crossing_day},
      {"Year       : ", &crossing_data::crossing_year},
      {"Hour       : ", &crossing_data::crossing_hour},
      {"Minute     : ", &crossing_data::crossing_minute},
      {"Second     : ", &crossing_data::crossing_second},
      {"Ascending(0)/Descending(1) ?? : ", &crossing_data::up_or_down},
  };

  put(io.out, "Sat Name   : ");
  read_word_field(io.in, record.stored_sat_name_str);
  ask_integers<crossing_data>(io, record, PROMPTS);
  put(io.out, "Max Inclination (0.0 - 10.0)  : ");
  read_decimal_field(io.in, record.max_inclin);
}

bool reference_dialogue(console_io& io, crossing_data& record) {
  put(io.out, SEPARATOR);
  put(io.out, "WANT TO USE THIS ZERO CROSSING DATA ? (Y/N) ");
  int ch = read_answer(io, YES_NO);
  if (ch == END_OF_INPUT) return false;
  if (is_yes(ch)) return true;

  put(io.out, "ENTER NEW CROSSING DATA(N) OR USE DATA FROM A FILE(F) ?");
  ch = read_answer(io, NEW_FILE);
  if (ch == END_OF_INPUT) return false;
  put(io.out, SEPARATOR);
  if (!is_new(ch)) {
    load(io, record);
    return true;
  }

  // Whatever becomes of the store question, the typed data stays in use.
  enter_crossing_data(io, record);
  put(io.out, "STORE DATA IN ANOTHER FILE (Y/N) ?");
  ch = read_answer(io, YES_NO);
  if (ch == END_OF_INPUT) return false;
  if (is_yes(ch)) store(io, record);
  return true;
}

}  // namespace sidtrack
