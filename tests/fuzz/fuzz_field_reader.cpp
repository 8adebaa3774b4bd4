// The field readers on arbitrary bytes, in an order that the first bytes
// choose. Every read must end, consume only what its grammar allows and
// store only values that its contract names.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "console/console.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace sidtrack;
  constexpr std::size_t PROGRAM = 8;
  if (size < PROGRAM) return 0;

  input_source in;
  in.fd = fuzz::descriptor_holding(data + PROGRAM, size - PROGRAM);
  // Each step consumes at least one character or fails at the end, so the
  // text runs out within this many steps.
  const std::size_t limit = 2 * (size - PROGRAM) + 16;
  for (std::size_t step = 0; step < limit && peek(in) != END_OF_INPUT; ++step) {
    const int first = peek(in);
    bool took = false;
    switch (data[step % PROGRAM] % 4) {
      case 0: {
        int32_t value = 12345;
        took = read_integer_field(in, value);
        if (!took && value != 12345) std::abort();
        break;
      }
      case 1: {
        float value = 12345.0f;
        took = read_decimal_field(in, value);
        if (!took && value != 12345.0f) std::abort();
        if (took && !(value == 0.0f || (std::isnormal(value) && std::fabs(value) <= FLT_MAX))) {
          std::abort();
        }
        break;
      }
      case 2: {
        char word[20];
        std::memset(word, 'x', sizeof word);
        took = read_word_field(in, word);
        if (took && std::memchr(word, '\0', sizeof word) == nullptr) std::abort();
        if (took && !(peek(in) == END_OF_INPUT || is_white_space(peek(in)))) std::abort();
        break;
      }
      case 3:
        took = read_comma(in);
        if (took != (first == ',')) std::abort();
        break;
    }
    if (!took) get(in);  // no field here: move on by one character
  }
  if (peek(in) != END_OF_INPUT) std::abort();  // some read failed to make progress
  ::close(in.fd);
  return 0;
}
