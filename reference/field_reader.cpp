// The field reader: integer, decimal, comma and word fields over an input
// source, each deciding its extent by the grammar first and converting
// second, and leaving its destination untouched when nothing matches.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "reference/reference.hpp"

namespace sidtrack {
namespace {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_sign(int c) { return c == '+' || c == '-'; }

// The significant digits of a decimal number and its power of ten, gathered
// one character at a time in a fixed buffer: the value is
// 0.d1 d2 d3 ... * 10^exponent. Past the buffer only "was any later digit
// non-zero" is kept. Every midpoint between two adjacent floats has at most
// 112 significant digits, so 128 digits and a sticky 1 behind them round
// exactly as the whole text would.
class decimal_digits {
 public:
  void integer_digit(int c) {
    if (count_ == 0 && c == '0') return;  // leading zero
    add(c);
    shift(1);
  }
  void fraction_digit(int c) {
    if (count_ == 0 && c == '0') {  // a leading zero after the point
      shift(-1);
      return;
    }
    add(c);
  }
  void shift(int64_t by) {
    exponent_ = std::clamp<int64_t>(exponent_ + by, -EXPONENT_LIMIT, EXPONENT_LIMIT);
  }
  bool is_zero() const { return count_ == 0; }

  // The nearest float, by the C library's correctly rounded strtof.
  float to_float(bool negative) const {
    char text[MAX_DIGITS + 32];
    std::size_t n = 0;
    if (negative) text[n++] = '-';
    text[n++] = '.';
    for (std::size_t i = 0; i < count_; ++i) text[n++] = digits_[i];
    if (sticky_) text[n++] = '1';
    text[n++] = 'e';
    const auto [end, ec] = std::to_chars(text + n, text + sizeof text - 1, exponent_);
    *end = '\0';
    return std::strtof(text, nullptr);
  }

 private:
  static constexpr std::size_t MAX_DIGITS = 128;
  // Far beyond the float range either way, and far from int64_t overflow.
  static constexpr int64_t EXPONENT_LIMIT = 1'000'000'000;

  void add(int c) {
    if (count_ < MAX_DIGITS) {
      digits_[count_++] = static_cast<char>(c);
    } else if (c != '0') {
      sticky_ = true;
    }
  }

  char digits_[MAX_DIGITS];
  std::size_t count_ = 0;
  bool sticky_ = false;
  int64_t exponent_ = 0;
};

}  // namespace

void skip_white_space(input_source& in) {
  while (is_white_space(peek(in))) consume(in, 1);
}

bool read_integer_field(input_source& in, int32_t& value) {
  skip_white_space(in);
  const std::size_t sign = is_sign(peek(in)) ? 1 : 0;
  if (!is_digit(peek(in, sign))) return false;  // a lone sign is no number
  const bool negative = sign == 1 && peek(in) == '-';
  consume(in, sign);

  // Magnitudes stop growing just past 2^31, which is enough to saturate.
  constexpr int64_t CEILING = int64_t{1} << 32;
  int64_t magnitude = 0;  // [0, 2^32]
  while (is_digit(peek(in))) {
    magnitude = std::min(magnitude * 10 + (get(in) - '0'), CEILING);
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  value = static_cast<int32_t>(std::clamp<int64_t>(signed_value, INT32_MIN, INT32_MAX));
  return true;
}

bool read_decimal_field(input_source& in, float& value) {
  skip_white_space(in);
  // Decide that a number starts before consuming anything: a sign, then a
  // digit, or a point with a digit behind it.
  const std::size_t sign = is_sign(peek(in)) ? 1 : 0;
  const int first = peek(in, sign);
  if (!is_digit(first) && !(first == '.' && is_digit(peek(in, sign + 1)))) return false;
  const bool negative = sign == 1 && peek(in) == '-';
  consume(in, sign);

  decimal_digits number;
  while (is_digit(peek(in))) number.integer_digit(get(in));
  if (peek(in) == '.') {
    consume(in, 1);
    while (is_digit(peek(in))) number.fraction_digit(get(in));
  }
  if (peek(in) == 'e' || peek(in) == 'E') {
    const std::size_t exponent_sign = is_sign(peek(in, 1)) ? 1 : 0;
    if (is_digit(peek(in, 1 + exponent_sign))) {
      const bool exponent_negative = exponent_sign == 1 && peek(in, 1) == '-';
      consume(in, 1 + exponent_sign);
      int64_t exponent = 0;  // saturates far outside the float range
      while (is_digit(peek(in)))
        exponent = std::min<int64_t>(exponent * 10 + (get(in) - '0'), 1'000'000'000);
      number.shift(exponent_negative ? -exponent : exponent);
    }
  }

  float result = number.is_zero() ? 0.0f : number.to_float(negative);
  if (std::isinf(result)) {
    result = FLT_MAX;
  } else if (!std::isnormal(result)) {
    result = 0.0f;  // a subnormal, or a zero
  }
  value = std::copysign(result, negative ? -1.0f : 1.0f);
  return true;
}

bool read_comma(input_source& in) {
  if (peek(in) != ',') return false;
  consume(in, 1);
  return true;
}

bool read_word_field(input_source& in, std::span<char> word, std::size_t* length) {
  skip_white_space(in);
  if (peek(in) == END_OF_INPUT) return false;
  std::size_t n = 0, whole = 0;
  for (int c = peek(in); c != END_OF_INPUT && !is_white_space(c); c = peek(in)) {
    if (n + 1 < word.size()) word[n++] = static_cast<char>(c);
    ++whole;
    consume(in, 1);
  }
  word[n] = '\0';
  if (length != nullptr) *length = whole;
  return true;
}

}  // namespace sidtrack
