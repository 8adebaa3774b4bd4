// Prompted integer entry, shared by the crossing entry and the check time.
// Internal to the console library.
#ifndef SIDTRACK_CONSOLE_PROMPTS_HPP
#define SIDTRACK_CONSOLE_PROMPTS_HPP

#include <cstdint>
#include <span>
#include <string_view>

#include "console/console.hpp"
#include "text/fixed_text.hpp"

namespace sidtrack {

template <typename Record>
struct integer_prompt {
  std::string_view prompt;
  int32_t Record::*field;
};

// The crossing's integer prompts, in the order they are asked (the name
// comes before them, the maximum inclination after).
inline constexpr integer_prompt<crossing_data> CROSSING_PROMPTS[] = {
    {"Month      : ", &crossing_data::crossing_month},
    {"Day        : ", &crossing_data::crossing_day},
    {"Year       : ", &crossing_data::crossing_year},
    {"Hour       : ", &crossing_data::crossing_hour},
    {"Minute     : ", &crossing_data::crossing_minute},
    {"Second     : ", &crossing_data::crossing_second},
    {"Ascending(0)/Descending(1) ?? : ", &crossing_data::up_or_down},
};
inline constexpr std::string_view INCLINATION_PROMPT = "Max Inclination (0.0 - 10.0)  : ";

// The check time's prompts: the offset first, then the local time.
inline constexpr integer_prompt<check_time_data> GMT_OFFSET_PROMPT[] = {
    {"LOCAL GMT OFFSET (-11 to +12): ", &check_time_data::gmt_offset},
};
inline constexpr integer_prompt<calendar_fields> CHECK_TIME_PROMPTS[] = {
    {"Month  : ", &calendar_fields::month},  {"Day    : ", &calendar_fields::day},
    {"Year   : ", &calendar_fields::year},   {"Hour   : ", &calendar_fields::hour},
    {"Minute : ", &calendar_fields::minute}, {"Second : ", &calendar_fields::second},
};

// A short text for a warning, in a fixed buffer.
using quoted_text = fixed_text<128>;

// A prompt as the warnings name it: without its trailing blanks and colon.
std::string_view prompt_label(std::string_view prompt);
// Bytes as a warning shows them: at most 40 (then "..."), terminal controls
// and bytes that are not UTF-8 as '?'; quote() puts them in double quotes.
quoted_text printable(std::string_view bytes);
quoted_text quote(std::string_view bytes);

// A file name as a warning shows it: bare where every byte is printable and
// none is a blank, a quote or a backslash, else quoted as GNU tools quote
// it, controls as escapes ('a\033[2J.dat').
struct name_text {
  output_sink text;  // never flushed: a name is at most 39 bytes, 156 escaped
  std::string_view view() const { return {text.buffer, text.size}; }
};
name_text quoted_name(std::string_view name);

// The warning for a reference file whose record was not read whole (none
// for a whole one). The start file's unread fields are zeros; a loaded
// file's keep their earlier values.
void report_incomplete_record(run_report& report, std::string_view name, int fields,
                              bool start_file);
// The word that a failed number read stopped at, quoted, as far as it is
// buffered.
quoted_text pending_word(const input_source& in);

// The warning for a prompt that got no value: a non-number, or the end of
// input. `context` comes before the prompt's name ("" or "crossing data, "),
// `used` is what the results use instead.
void report_no_value(console_io& io, std::string_view context, std::string_view prompt,
                     std::string_view used);
// Prints each prompt and reads one integer field into its field. Nothing
// typed is dropped and no value is range-checked here; a read that meets no
// number leaves its field as it was, and is reported. Returns the prompts
// that got a number, bit i for prompts[i].
template <typename Record>
unsigned ask_integers(console_io& io, Record& record,
                      std::span<const integer_prompt<Record>> prompts, std::string_view context) {
  unsigned filled = 0;
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    put(io.out, prompts[i].prompt);
    int32_t& field = record.*prompts[i].field;
    if (read_integer_field(io.in, field)) {
      filled |= 1u << i;
    } else {
      report_no_value(io, context, prompts[i].prompt, integer_text(field).view());
    }
  }
  return filled;
}

// After the results: one warning, failing the run, for each value that the
// results rest on and that no date, time, node or offset can mean (a year
// outside 0 to 99, a month outside 1 to 12, a day outside its month, an
// hour, minute or second outside the clock, a node other than 0 and 1, an
// offset outside -14 to +12, a maximum inclination below 0 or not finite),
// saying what it was counted as; a maximum inclination above 10 is warned
// about without failing. The crossing's values come from the file
// report.crossing_source, or from the prompts when that is empty; only the
// fields in report.crossing_filled are looked at. `check_filled` holds the
// check-time prompts that got a number.
void report_unmeant_values(run_report& report, const crossing_data& crossing,
                           const check_time_data& check, unsigned check_filled);

}  // namespace sidtrack

#endif  // SIDTRACK_CONSOLE_PROMPTS_HPP
