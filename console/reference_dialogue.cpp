// The reference dialogue: the keep question, typing a new crossing and
// storing it under a typed file name, loading a reference file by name, and
// the one-letter answers they all read.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "console/console.hpp"
#include "console/prompts.hpp"
#include "terminal/terminal.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view SEPARATOR = "----------------------------\n";
constexpr std::string_view YES_NO = "YyNn";
constexpr std::string_view NEW_FILE = "FfNn";

constexpr bool is_yes(int ch) { return ch == 'Y' || ch == 'y'; }
constexpr bool is_new(int ch) { return ch == 'N' || ch == 'n'; }

// A file name in a 40-byte buffer holds at most 39 characters.
using file_name = char[40];

enum class name_status { ok, too_long, holds_nul };

// Reads a file name into name. A word longer than 39 characters, or one
// holding a NUL byte, names no file we may open: it is consumed whole and
// refused with "Can't open file " and the whole word. A name is never cut.
name_status read_file_name(console_io& io, file_name& name) {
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
  const bool complete = next == END_OF_INPUT || is_white_space(next);
  if (!holds_nul && complete) return name_status::ok;

  // Streamed in pieces: a name of any length is quoted whole.
  put(io.out, "Can't open file ");
  char piece[64];
  std::size_t held = put_name_piece(io.out, {name, n}, false);
  held = n - held;
  std::memcpy(piece, name + n - held, held);
  for (int c = next; c != END_OF_INPUT && !is_white_space(c); c = peek(io.in)) {
    holds_nul = holds_nul || c == '\0';
    piece[held++] = static_cast<char>(c);
    consume(io.in, 1);
    if (held == sizeof piece) {
      const std::size_t done = put_name_piece(io.out, {piece, held}, false);
      std::memmove(piece, piece + done, held - done);
      held -= done;
    }
  }
  put_name_piece(io.out, {piece, held}, true);
  put(io.out, "\n");
  return holds_nul ? name_status::holds_nul : name_status::too_long;
}

// The file name asked for and read into `name`; false, after the warning
// for a name refused before any file was tried (it ends with `outcome`).
bool ask_file_name(console_io& io, file_name& name, std::string_view outcome) {
  put(io.out, "Enter a filename : ");
  const name_status status = read_file_name(io, name);
  if (status == name_status::ok) return true;
  add_warning(io.report,
              {status == name_status::too_long ? "the file name is longer than 39 characters; "
                                               : "the file name holds a NUL byte; ",
               outcome},
              true);
  return false;
}

void refuse(console_io& io, const char* message, const file_name& name) {
  put(io.out, message);
  put_name(io.out, name);
  put(io.out, "\n");
}

constexpr std::string_view NOT_STORED = "nothing was stored";
constexpr std::string_view START_DATA_KEPT = "the results use the reference shown at the start";

// Said at once, not after the results: the run is about to wait.
struct lock_wait {
  int error_fd;
  const char* name;
};

void say_lock_busy(void* context) {
  const auto& wait = *static_cast<const lock_wait*>(context);
  output_sink error;
  error.fd = wait.error_fd;
  put(error, "sidtrack: waiting for ");
  put(error, quoted_name(wait.name).view());
  put(error, ", which another program has locked\n");
  flush(error);
}
void store(console_io& io, const crossing_data& record) {
  file_name name;
  if (!ask_file_name(io, name, NOT_STORED)) return;
  // The run's own output takes the record at its current place, as if
  // printed, and the file behind it is never replaced; its own input is
  // never written.
  const int streams[] = {io.in.fd, io.out.fd, io.error_fd};
  store_result result = store_result::cant_open;
  switch (own_stream(io.folder_fd, name, streams)) {
    case 0:
      break;
    case 1:
      write_crossing_data(io.out, record);  // a failure shows at the end of the run
      result = store_result::stored;
      break;
    case 2: {
      output_sink error;
      error.fd = io.error_fd;
      write_crossing_data(error, record);
      result = flush(error) ? store_result::stored : store_result::cant_write;
      break;
    }
    default: {
      flush(io.out);  // opening a FIFO waits for a reader: show where the run waits
      lock_wait wait{io.error_fd, name};
      result = store_crossing_data(io.folder_fd, name, record, {say_lock_busy, &wait});
    }
  }
  switch (result) {
    case store_result::stored:
      break;
    case store_result::cant_open:
      refuse(io, "Can't open file ", name);
      if (*name == '\0') {
        add_warning(io.report, {"the input ended before a file name; ", NOT_STORED}, true);
      } else {
        add_warning(io.report,
                    {quoted_name(name).view(), ": cannot be opened for writing; ", NOT_STORED},
                    true);
      }
      break;
    case store_result::cant_write:
      refuse(io, "Can't write file ", name);
      add_warning(io.report, {quoted_name(name).view(), ": cannot be written; ", NOT_STORED}, true);
      break;
    case store_result::too_large:
      static_assert(IN_PLACE_LIMIT == std::size_t{64} * 1024);
      refuse(io, "Can't write file ", name);
      add_warning(
          io.report,
          {quoted_name(name).view(),
           ": holds more than 64 KiB and would have to be rewritten in place; ", NOT_STORED},
          true);
      break;
  }
}

void load(console_io& io, crossing_data& record) {
  file_name name;
  if (!ask_file_name(io, name, START_DATA_KEPT)) return;

  // Reading the run's own output back would wait for itself on a pipe.
  const int outputs[] = {io.out.fd, io.error_fd};
  const int own = own_stream(io.folder_fd, name, outputs);
  if (own >= 0) {
    refuse(io, "Can't open file ", name);
    add_warning(
        io.report,
        {quoted_name(name).view(),
         own == 0 ? ": is the run's own standard output; " : ": is the run's own standard error; ",
         START_DATA_KEPT},
        true);
    return;
  }

  flush(io.out);  // opening a FIFO waits for a writer: show where the run waits
  const load_outcome loaded = load_crossing_data(io.folder_fd, name, record);
  if (loaded.error != 0) {
    refuse(io, "Can't open file ", name);
    if (*name == '\0') {
      add_warning(io.report, {"the input ended before a file name; ", START_DATA_KEPT}, true);
    } else {
      add_warning(io.report,
                  {quoted_name(name).view(), ": cannot be opened (", std::strerror(loaded.error),
                   "); ", START_DATA_KEPT},
                  true);
    }
    return;
  }
  io.report.start_reference_in_use = false;
  std::memcpy(io.report.crossing_source, name, sizeof name);
  io.report.crossing_filled = (1u << loaded.fields) - 1;
  report_incomplete_record(io.report, quoted_name(name).view(), loaded.fields, false);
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
  constexpr std::string_view CONTEXT = "crossing data, ";
  // From here on the record is the typed one, field by field.
  io.report.start_reference_in_use = false;
  io.report.crossing_source[0] = '\0';

  constexpr std::string_view NAME_PROMPT = "Sat Name   : ";
  put(io.out, NAME_PROMPT);
  unsigned filled = 0;
  constexpr int NAME = CROSSING_FIELDS - 1, INCLINATION = CROSSING_FIELDS - 2;
  // The name is read into a longer buffer, so that a name that is cut can
  // be shown as it was typed.
  char typed[64] = {};
  std::size_t length = 0;
  if (read_word_field(io.in, typed, &length)) {
    filled |= 1u << NAME;
    constexpr std::size_t KEPT = sizeof record.stored_sat_name_str - 1;
    static_assert(KEPT == 19, "the warning names the length");
    std::memcpy(record.stored_sat_name_str, typed, KEPT);
    record.stored_sat_name_str[std::min(length, KEPT)] = '\0';
    if (length > KEPT) {
      // (A warning shows at most 40 bytes of a text, then "...".)
      add_warning(
          io.report,
          {"the name ", quote({typed, std::min(length, sizeof typed - 1)}).view(),
           " is kept as its first 19 characters, ", quote(record.stored_sat_name_str).view()},
          false);
    }
  } else {
    report_no_value(io, CONTEXT, NAME_PROMPT, quote(record.stored_sat_name_str).view());
  }
  filled |= ask_integers<crossing_data>(io, record, CROSSING_PROMPTS, CONTEXT);
  put(io.out, INCLINATION_PROMPT);
  if (read_decimal_field(io.in, record.max_inclin)) {
    filled |= 1u << INCLINATION;
  } else {
    report_no_value(io, CONTEXT, INCLINATION_PROMPT, shortest_text(record.max_inclin).view());
  }
  io.report.crossing_filled = filled;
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
