// The number texts: a fast way for the values the rows print by the
// million, and std::to_chars for every other value (and as the reference
// that the tests hold the fast way to).
#include "text/fixed_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>

namespace sidtrack {
namespace {

// 5^0 to 5^15.
constexpr uint64_t POWERS_OF_FIVE[16] = {
    1ull,         5ull,          25ull,         125ull,        625ull,     3125ull,
    15625ull,     78125ull,      390625ull,     1953125ull,    9765625ull, 48828125ull,
    244140625ull, 1220703125ull, 6103515625ull, 30517578125ull};

constexpr uint64_t POWERS_OF_TEN_64[] = {1ull,
                                         10ull,
                                         100ull,
                                         1000ull,
                                         10000ull,
                                         100000ull,
                                         1000000ull,
                                         10000000ull,
                                         100000000ull,
                                         1000000000ull,
                                         10000000000ull,
                                         100000000000ull,
                                         1000000000000ull,
                                         10000000000000ull,
                                         100000000000000ull,
                                         1000000000000000ull,
                                         10000000000000000ull,
                                         100000000000000000ull,
                                         1000000000000000000ull,
                                         10000000000000000000ull};

// Eight digits of a value below 10^8, zeros in front, as eight bytes of
// text, the first digit in the lowest byte.
uint64_t eight_digits(uint32_t value) {
  const auto pair = [](uint32_t two) {
    char text[2];
    write_two_digits(text, static_cast<int32_t>(two));
    uint16_t bytes = 0;
    std::memcpy(&bytes, text, 2);
    return uint64_t{bytes};
  };
  return pair(value / 1000000) | pair(value / 10000 % 100) << 16 | pair(value / 100 % 100) << 32 |
         pair(value % 100) << 48;
}

// The decimal exponent of a float in [2^E, 2^(E+1)), E in [-7, 6]:
// `exponent`, or one more where its 24-bit significand is `next` or more
// (the least one whose float reaches the next power of ten: the power
// times 2^(23 - E), rounded up; 2^24, which no significand reaches, where
// no power of ten lies in the binade). An integer comparison, where the
// float's magnitude against a double would wait for its conversion.
struct decade {
  int exponent;
  uint32_t next;
};
constexpr uint32_t NONE = 0x1000000;
// clang-format off
constexpr decade DECADES[14] = {
    {-3, 10737419},  // [2^-7, 2^-6): 0.01 * 2^30 = 10737418.24
    {-2, NONE},      // [2^-6, 2^-5)
    {-2, NONE},      // [2^-5, 2^-4)
    {-2, 13421773},  // [2^-4, 2^-3): 0.1 * 2^27 = 13421772.8
    {-1, NONE},      // [2^-3, 2^-2)
    {-1, NONE},      // [2^-2, 2^-1)
    {-1, NONE},      // [2^-1, 1)
    {0, NONE},       // [1, 2)
    {0, NONE},       // [2, 4)
    {0, NONE},       // [4, 8)
    {0, 10485760},   // [8, 16): 10 * 2^20
    {1, NONE},       // [16, 32)
    {1, NONE},       // [32, 64)
    {1, 13107200},   // [64, 128): 100 * 2^17
};
// clang-format on

char* shortest_by_library(char* at, float value) {
  return std::to_chars(at, at + MOST_SHORTEST_BYTES, value).ptr;
}

}  // namespace

char* write_integer(char* at, int64_t value) {
  // The magnitude unsigned, so that the most negative value has one.
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *at++ = '-';
    magnitude = 0 - magnitude;
  }
  if (magnitude < 100) {  // a table's number, a field of a date
    if (magnitude < 10) {
      *at = static_cast<char>('0' + magnitude);
      return at + 1;
    }
    return write_two_digits(at, static_cast<int32_t>(magnitude));
  }
  if (magnitude < 10000) {  // a table's length, a year
    const auto high = static_cast<int32_t>(magnitude / 100);
    if (high < 10) {
      *at++ = static_cast<char>('0' + high);
    } else {
      at = write_two_digits(at, high);
    }
    return write_two_digits(at, static_cast<int32_t>(magnitude % 100));
  }
  // Its digits: about log10 from the bits it takes (1233 / 4096 is just
  // above log10(2)), one fewer where it is below that power of ten.
  const int bits = 64 - std::countl_zero(magnitude | 1);
  const int t = bits * 1233 >> 12;  // [0, 19]
  const int digits = t + 1 - ((magnitude | 1) < POWERS_OF_TEN_64[t] ? 1 : 0);
  char* const end = at + digits;
  char* p = end;
  while (magnitude > UINT32_MAX) {
    p -= 2;
    write_two_digits(p, static_cast<int32_t>(magnitude % 100));
    magnitude /= 100;
  }
  auto small = static_cast<uint32_t>(magnitude);  // the rest in 32 bits, which divide faster
  while (small >= 100) {
    p -= 2;
    write_two_digits(p, static_cast<int32_t>(small % 100));
    small /= 100;
  }
  if (small >= 10) {
    write_two_digits(p - 2, static_cast<int32_t>(small));
  } else {
    p[-1] = static_cast<char>('0' + small);
  }
  return end;
}

// The shortest decimal of a normal float of magnitude in [2^-7, 2^7), the
// inclinations' range: the fewest significant digits p whose decimal
// D * 10^-k (k = p - 1 - E, E the decimal exponent) lies within the float's
// rounding interval, the nearest such D where two do. It is found in whole
// numbers from nine digits, which tell every float apart, down: the value
// and the interval's bounds at nine digits are exact 64-bit multiples of a
// power of two, and a decimal of fewer digits lies within the interval
// exactly where the interval's bounds, cut to those digits, differ (the
// way Ryu removes digits). In this range the fixed notation is never
// longer than the scientific one, which to_chars picks only when shorter;
// every other value goes to to_chars.
char* write_shortest(char* at, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<int>(bits >> 23 & 0xFF);
  if (biased < 127 - 7 || biased >= 127 + 7) return shortest_by_library(at, value);
  const uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;  // [2^23, 2^24)
  const int binary_exponent = biased - 127;                // [-7, 6]
  const decade& of_binade = DECADES[binary_exponent + 7];
  const int e = of_binade.exponent + (mantissa >= of_binade.next ? 1 : 0);  // [-3, 2]

  // At nine digits a * 10^k, k = 8 - e, is m * 5^k * 2^(k + E - 23) (m the
  // float's 24-bit significand, E its binary exponent), so four times it,
  // and the interval's bounds (a quarter or a half of its unit from it),
  // are whole multiples of 2^(k + E - 23), and a decimal D of nine digits
  // is D << shift in that unit. m * 5^k is below 2^24 * 2^26: no product
  // here leaves 64 bits.
  const int k = 8 - e;                           // [6, 11]
  const uint64_t five = POWERS_OF_FIVE[k & 15];  // k is at most 11
  const int shift = 25 - k - binary_exponent;    // [12, 22]
  const uint64_t x = uint64_t{mantissa} * 4 * five;
  // A decimal on a bound reads back as this float when its mantissa is
  // even. The bounds are made such that a multiple q * U of any unit U is
  // inside exactly where low < q * U <= high, and so where
  // floor(low / U) < q <= floor(high / U).
  const bool bounds_read_back = mantissa % 2 == 0;
  const uint64_t low =
      (uint64_t{mantissa} * 4 - (mantissa == 0x800000 ? 1 : 2)) * five - (bounds_read_back ? 1 : 0);
  const uint64_t high = (uint64_t{mantissa} * 4 + 2) * five - (bounds_read_back ? 0 : 1);
  // The decimals of 9 - removed digits inside are those in (below, above],
  // and whole is a * 10^k's digits down to there: at nine digits each is
  // below 2^30, and they are cut in 32 bits, which divide faster. What is
  // left of a * 10^k below whole, rest, is in the unit of the last digit
  // kept, 10^removed << shift (below 10^8 << 22: within 64 bits).
  auto below = static_cast<uint32_t>(low >> shift), above = static_cast<uint32_t>(high >> shift);
  auto whole = static_cast<uint32_t>(x >> shift);
  // Most values take seven to nine digits: the first two digits are
  // removed or kept without a branch, whose way no history foretells.
  const bool one = above / 10 > below / 10;
  const bool two = one && above / 100 > below / 100;
  int removed = (one ? 1 : 0) + (two ? 1 : 0);  // [0, 8]: one digit at least
  const auto cut = [&](uint32_t v) { return two ? v / 100 : one ? v / 10 : v; };
  below = cut(below);
  above = cut(above);
  whole = cut(whole);
  if (two) {
    for (uint32_t shorter_below = below / 10, shorter_above = above / 10;
         removed < 8 && shorter_above > shorter_below;
         shorter_below = below / 10, shorter_above = above / 10) {
      below = shorter_below;
      above = shorter_above;
      whole /= 10;
      ++removed;
    }
  }
  const uint64_t unit = POWERS_OF_TEN_64[removed] << shift;
  const uint64_t rest = x - whole * unit;
  // The nearest of the two whole numbers around a * 10^k that lies
  // inside, the even one where both are as near (as to_chars resolves a
  // tie); a * 10^k itself is inside, and where it is whole it is D. The
  // choice is made in arithmetic, as it falls either way as often.
  const bool low_in = whole > below;
  const bool high_in = whole + 1 <= above;
  const bool nearer_above = unit - rest < rest;
  const bool tie = unit - rest == rest;
  const bool up = (rest != 0) & high_in & (!low_in | nearer_above | (tie & (whole % 2 != 0)));
  int64_t d = static_cast<int64_t>(whole) + (up ? 1 : 0);
  const int most = 9 - removed;  // D's digits
  // D * 10^exponent with no trailing zero in D, and its n digits: D of p
  // digits lies in [10^(p-1), 10^p], as a * 10^k does in [10^(p-1), 10^p).
  int exponent = -(most - 1 - e);
  int n = most + (static_cast<uint64_t>(d) == POWERS_OF_TEN_64[most] ? 1 : 0);
  while (d % 10 == 0) {
    d /= 10;
    ++exponent;
    --n;
  }
  // Fixed: the digits with zeros behind, a point among them, or "0."
  // and zeros in front; scientific: d[.ddd]e-XX.
  const int fixed = exponent >= 0 ? n + exponent : n + exponent > 0 ? n + 1 : 2 - exponent;
  const int scientific = n + (n > 1 ? 1 : 0) + 4;
  if (scientific < fixed) return shortest_by_library(at, value);
  if (bits >> 31 != 0) *at++ = '-';
  if (exponent >= 0) {
    at = write_integer(at, d);
    for (int i = 0; i < exponent; ++i) *at++ = '0';
    return at;
  }
  // Each part of the text is stored from D's digits in a block of fixed
  // size; the text, at most 14 bytes here, is 15 with the sign's place, so
  // no block runs past the room the text has. The digits are kept in
  // registers, where a block takes them at once (bytes just stored one
  // pair at a time would have to reach memory first): D's nine digits,
  // zeros in front where it has fewer, the first in the lowest byte, are
  // `first` and the eight of `last`, and those of D begin skip = 9 - n
  // digits in. The blocks are chosen without a branch on n, which varies
  // from row to row.
  static_assert(std::endian::native == std::endian::little, "the first digit is the lowest byte");
  const auto nine = static_cast<uint32_t>(d);  // below 10^9
  const uint64_t first = '0' + nine / 100000000;
  const uint64_t last = eight_digits(nine % 100000000);
  const int skip = 9 - n;  // [0, 8]
  if (n + exponent > 0) {
    // The whole part's [1, 3] digits, fewer than n as the exponent is
    // negative: so skip + integer_digits - 1 is in [0, 7], and a block of
    // the first eight of the nine digits holds the whole part.
    const int integer_digits = n + exponent;
    const auto first_four = static_cast<uint32_t>((first | last << 8) >> (8 * skip));
    std::memcpy(at, &first_four, 4);
    const uint64_t fraction = last >> (8 * (skip + integer_digits - 1));  // n - integer_digits
    std::memcpy(at + integer_digits + 1, &fraction, 8);
    at[integer_digits] = '.';
    return at + n + 1;
  }
  // "0.", then zeros ([0, 2] of them: the magnitude is at least 2^-7), then
  // the digits.
  const int zeros = -exponent - n;
  at[0] = '0';
  at[1] = '.';
  at[2] = '0';
  at[3] = '0';
  at += 2 + zeros;
  if (skip > 0) {
    const uint64_t digits = last >> (8 * (skip - 1));
    std::memcpy(at, &digits, 8);
  } else {
    const uint64_t digits = first | last << 8;
    std::memcpy(at, &digits, 8);
    at[8] = static_cast<char>(last >> 56);
  }
  return at + n;
}

// "%.2f" of the float widened to double. Below 2^20 the value times 100 is
// exact in a double (24 bits times the 5 bits of 25) and below 2^53, so its
// rounding to a whole number of hundredths, ties to even, is done exactly
// here; every other value goes to to_chars.
char* write_two_decimals(char* at, float value) {
  const double a = std::fabs(static_cast<double>(value));
  if (!(a < 1048576.0)) {
    return std::to_chars(at, at + MOST_TWO_DECIMALS_BYTES, static_cast<double>(value),
                         std::chars_format::fixed, 2)
        .ptr;
  }
  const double hundredths = a * 100.0;
  auto cents = static_cast<int64_t>(hundredths);                // its floor, as it is positive
  const double rest = hundredths - static_cast<double>(cents);  // exact
  if (rest > 0.5 || (rest == 0.5 && cents % 2 != 0)) ++cents;
  if (std::signbit(value)) *at++ = '-';  // "-0.00" too, as printf
  at = write_integer(at, cents / 100);
  *at++ = '.';
  return write_two_digits(at, static_cast<int32_t>(cents % 100));
}

fixed_text<24> integer_text(int64_t value) {
  fixed_text<24> t;
  t.size = static_cast<std::size_t>(write_integer(t.text, value) - t.text);
  return t;
}

fixed_text<48> shortest_text(float value) {
  fixed_text<48> t;
  t.size = static_cast<std::size_t>(write_shortest(t.text, value) - t.text);
  return t;
}

fixed_text<48> fixed_point_text(float value, int decimals) {
  static_assert(sizeof(fixed_text<48>::text) >= 1 + 39 + 3, "-FLT_MAX with two decimals");
  fixed_text<48> t;
  if (decimals == 2) {
    t.size = static_cast<std::size_t>(write_two_decimals(t.text, value) - t.text);
    return t;
  }
  const auto [end, ec] = std::to_chars(t.text, t.text + sizeof t.text, static_cast<double>(value),
                                       std::chars_format::fixed, decimals);
  t.size = ec == std::errc() ? static_cast<std::size_t>(end - t.text) : 0;
  return t;
}

}  // namespace sidtrack
