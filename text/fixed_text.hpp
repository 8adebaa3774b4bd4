// A text in a fixed buffer, for a figure or a message piece, and the
// number texts that both programs print: no allocation, and no text longer
// than its buffer (what does not fit is dropped).
#ifndef SIDTRACK_TEXT_FIXED_TEXT_HPP
#define SIDTRACK_TEXT_FIXED_TEXT_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sidtrack {

template <std::size_t N>
struct fixed_text {
  char text[N];
  std::size_t size = 0;

  std::string_view view() const { return {text, size}; }
  // Appends as much of `piece` as there is room for.
  void append(std::string_view piece) {
    const std::size_t n = piece.size() < N - size ? piece.size() : N - size;
    std::memcpy(text + size, piece.data(), n);
    size += n;
  }
  void append(char c) {
    if (size < N) text[size++] = c;
  }
};

// A whole number in decimal, as "%ld" prints it.
fixed_text<24> integer_text(int64_t value);
// The shortest decimal that reads back as the same float ("2.5", "1e+39"),
// as std::to_chars writes it.
fixed_text<48> shortest_text(float value);
// "%.<decimals>f" of the float widened to double, exactly rounding: for
// every float with two decimals (FLT_MAX takes 42 characters).
fixed_text<48> fixed_point_text(float value, int decimals);
// "%.2f", as sidtrack prints the inclination.
inline fixed_text<48> two_decimals(float value) { return fixed_point_text(value, 2); }

// "%.<decimals>f" of a double, as std::to_chars writes it (exact decimal
// rounding, ties to even, the sign of a value that rounds to zero kept):
// for decimals 0 to 4 by whole-number arithmetic below 2^49, the
// coordinates of a picture and the figures of a pointing; by to_chars
// beyond, for other decimals and for infinities and NaN. A value below
// 10^15 takes at most 1 + 15 + 5 bytes.
inline constexpr std::size_t MOST_FIXED_DOUBLE_BYTES = 1 + 309 + 5;  // -DBL_MAX with 4 decimals
char* write_fixed_double(char* at, double value, int decimals);
// The same as a text, as much of it as fits (all of it below 10^40).
fixed_text<48> fixed_decimals(double value, int decimals);

// A plain decimal read as a double: an optional sign, digits with at most
// one point among them, and at least one digit ("-12.5", "+3", ".5", "7.");
// no exponent, blank or other byte. False, with `value` as it was, for
// any other text.
bool read_plain_decimal(std::string_view text, double& value);

// The same texts written straight into a buffer with room for them, for
// the rows that stream by the million; each returns the end of what it
// wrote, and may have written anywhere within its most bytes from `at`.
inline constexpr std::size_t MOST_INTEGER_BYTES = 20;   // "-9223372036854775808"
inline constexpr std::size_t MOST_SHORTEST_BYTES = 15;  // "-1.1754944e-38"
inline constexpr std::size_t MOST_TWO_DECIMALS_BYTES = 43;
inline char* write_integer(char* at, int64_t value);
char* write_shortest(char* at, float value);
char* write_two_decimals(char* at, float value);
// `value` in [0, 99] as two digits.
inline char* write_two_digits(char* at, int32_t value) {
  static constexpr char PAIRS[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(at, PAIRS + std::ptrdiff_t{2} * value, 2);
  return at + 2;
}

// Any whole number as write_integer writes it: the way for those it does
// not write inline.
char* write_wider_integer(char* at, int64_t value);

// The rows' whole numbers, a table's number and its length, are below
// 10^4, and inline; their lengths change seldom from row to row, so the
// branches on them are foretold.
inline char* write_integer(char* at, int64_t value) {
  if (value < 0 || value >= 10000) return write_wider_integer(at, value);
  const auto v = static_cast<uint32_t>(value);
  if (v < 10) {
    *at = static_cast<char>('0' + v);
    return at + 1;
  }
  if (v < 100) return write_two_digits(at, static_cast<int32_t>(v));
  const uint32_t high = v / 100;  // [1, 99]
  if (high < 10) {
    *at++ = static_cast<char>('0' + high);
  } else {
    at = write_two_digits(at, static_cast<int32_t>(high));
  }
  return write_two_digits(at, static_cast<int32_t>(v - high * 100));
}

}  // namespace sidtrack

#endif  // SIDTRACK_TEXT_FIXED_TEXT_HPP
