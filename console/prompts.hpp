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
};

// Prints each prompt and reads one integer field into its field. Nothing
// typed is dropped and no value is range-checked; a read that meets no
// number leaves its field as it was.
template <typename Record>
void ask_integers(console_io& io, Record& record, std::span<const integer_prompt<Record>> prompts) {
  for (const integer_prompt<Record>& p : prompts) {
    put(io.out, p.prompt);
    read_integer_field(io.in, record.*p.field);
  }
}

}  // namespace sidtrack

#endif  // SIDTRACK_CONSOLE_PROMPTS_HPP
