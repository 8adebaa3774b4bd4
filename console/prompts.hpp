// Prompted integer entry, shared by the crossing entry and the check time.
// Internal to the console library.
#ifndef SIDTRACK_CONSOLE_PROMPTS_HPP
#define SIDTRACK_CONSOLE_PROMPTS_HPP

#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.hpp"

namespace sidtrack {

template <typename Record>
struct integer_prompt {
  std::string_view prompt;
  int32_t Record::*field;
  bool is_year = false;  // a value outside 0 to 99 is worth a warning
};

// A short text for a warning, in a fixed buffer.
struct quoted_text {
  char text[128];
  std::size_t size = 0;
  std::string_view view() const { return {text, size}; }
};

// A prompt as the warnings name it: without its trailing blanks and colon.
std::string_view prompt_label(std::string_view prompt);
// Bytes as a warning shows them: at most 40 (then "..."), terminal controls
// and bytes that are not UTF-8 as '?'; quote() puts them in double quotes.
quoted_text printable(std::string_view bytes);
quoted_text quote(std::string_view bytes);

// The warning for a reference file whose record was not read whole (none
// for a whole one). The start file's unread fields are zeros; a loaded
// file's keep their earlier values.
void report_incomplete_record(run_report& report, std::string_view name, int fields,
                              bool start_file);
// The word that a failed number read stopped at, quoted, as far as it is
// buffered.
quoted_text pending_word(const input_source& in);
quoted_text integer_text(int64_t value);

// The warning for a prompt that got no value: a non-number, or the end of
// input. `context` comes before the prompt's name ("" or "crossing data, "),
// `used` is what the results use instead.
void report_no_value(console_io& io, std::string_view context, std::string_view prompt,
                     std::string_view used);
// The warning for a typed year outside 0 to 99; it does not fail the run.
void report_year(console_io& io, std::string_view context, int32_t year);

// Prints each prompt and reads one integer field into its field. Nothing
// typed is dropped and no value is range-checked; a read that meets no
// number leaves its field as it was, and is reported.
template <typename Record>
void ask_integers(console_io& io, Record& record, std::span<const integer_prompt<Record>> prompts,
                  std::string_view context) {
  for (const integer_prompt<Record>& p : prompts) {
    put(io.out, p.prompt);
    int32_t& field = record.*p.field;
    if (!read_integer_field(io.in, field)) {
      report_no_value(io, context, p.prompt, integer_text(field).view());
    } else if (p.is_year) {
      report_year(io, context, field);
    }
  }
}

}  // namespace sidtrack

#endif  // SIDTRACK_CONSOLE_PROMPTS_HPP
