// The number texts: a fast way for the values the rows print by the
// million, and std::to_chars for every other value (and as the reference
// that the tests hold the fast way to).
#include "text/fixed_text.hpp"

#include <bit>
#include <charconv>
#include <cmath>

namespace sidtrack {
namespace {

// 10^0 to 10^15, each exact in a double.
constexpr double POWERS_OF_TEN[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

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

// Exactly ten digits of a value below 10^10, zeros in front: the first two
// of value / 10^8, the other eight in pairs, every division by a constant.
void write_ten_digits(char* at, uint64_t value) {
  const auto low = static_cast<uint32_t>(value % 100000000);
  write_two_digits(at, static_cast<int32_t>(value / 100000000));
  write_two_digits(at + 2, static_cast<int32_t>(low / 1000000));
  write_two_digits(at + 4, static_cast<int32_t>(low / 10000 % 100));
  write_two_digits(at + 6, static_cast<int32_t>(low / 100 % 100));
  write_two_digits(at + 8, static_cast<int32_t>(low % 100));
}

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
// rounding interval, the nearest such D where two do. Every product below is
// exact in a double: the float has 24 significant bits and its interval's
// bounds 26, 5^11 (the odd part of 10^11) has 26, and 53 hold both. Where p
// digits have such a decimal so have p + 1 (ten times it), and 9 digits tell
// every float apart, so p is found by stepping from 7. In this range the fixed
// notation is never longer than the scientific one, which to_chars picks
// only when shorter; every other value goes to to_chars.
char* write_shortest(char* at, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const auto biased = static_cast<int>(bits >> 23 & 0xFF);
  if (biased < 127 - 7 || biased >= 127 + 7) return shortest_by_library(at, value);
  const uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;  // [2^23, 2^24)
  const int binary_exponent = biased - 127;                // [-7, 6]
  const double a = std::fabs(static_cast<double>(value));
  // The float's unit in the last place, 2^(biased - 150), as a double.
  double ulp = 0;
  const uint64_t ulp_bits = static_cast<uint64_t>(biased - 150 + 1023) << 52;
  std::memcpy(&ulp, &ulp_bits, sizeof ulp);
  // A decimal on a bound reads back as this float when its mantissa is even.
  const bool bounds_read_back = mantissa % 2 == 0;
  const double lo = a - (mantissa == 0x800000 ? ulp / 4 : ulp / 2);
  const double hi = a + ulp / 2;
  const int e = a >= 100 ? 2 : a >= 10 ? 1 : a >= 1 ? 0 : a >= 0.1 ? -1 : a >= 0.01 ? -2 : -3;
  const auto inside = [&](double v) {
    return bounds_read_back ? lo <= v && v <= hi : lo < v && v < hi;
  };

  // The D of p digits, if there is one: the nearest of the two whole
  // numbers around a * 10^k that lies inside, the even one where both are
  // as near (as to_chars resolves a tie). D is below 10^10.
  const auto digits_of = [&](int p, int64_t& d) {
    const int k = p - 1 - e;  // [-2, 11]
    bool low_in = false, high_in = false;
    if (k >= 0) {
      // In whole numbers: a * 10^k is m * 5^k * 2^(k + E - 23) (m the
      // float's 24-bit significand, E its binary exponent), so four times
      // it, and the interval's bounds, are whole multiples of
      // 2^(k + E - 23) (the bounds are a quarter or a half of its unit
      // from it), and a decimal D of p digits is D << shift in that unit.
      // m * 5^k is below 2^24 * 2^26: no product here leaves 64 bits.
      const uint64_t five = POWERS_OF_FIVE[k & 15];  // k is at most 11
      const int shift = 25 - k - binary_exponent;    // [8, 32]
      const uint64_t x = uint64_t{mantissa} * 4 * five;
      const uint64_t l = (uint64_t{mantissa} * 4 - (mantissa == 0x800000 ? 1 : 2)) * five;
      const uint64_t h = (uint64_t{mantissa} * 4 + 2) * five;
      const uint64_t unit = uint64_t{1} << shift;
      const uint64_t whole = x >> shift;
      const uint64_t rest = x & (unit - 1);
      if (rest == 0) {
        d = static_cast<int64_t>(whole);
        return true;
      }
      low_in = bounds_read_back ? l <= whole << shift : l < whole << shift;
      high_in = bounds_read_back ? (whole + 1) << shift <= h : (whole + 1) << shift < h;
      if (!low_in && !high_in) return false;
      const auto lower = static_cast<int64_t>(whole);
      d = !high_in             ? lower
          : !low_in            ? lower + 1
          : rest < unit - rest ? lower
          : unit - rest < rest ? lower + 1
          : lower % 2 == 0     ? lower
                               : lower + 1;
      return true;
    } else {
      // Tens or hundreds: a / 10^-k is not exact, but its floor is, as a
      // is a multiple of 2^-20 here and so far from any multiple of 10^-k.
      const double t = POWERS_OF_TEN[-k & 15];
      const auto below = static_cast<double>(static_cast<int64_t>(a / t));
      low_in = inside(below * t);
      high_in = inside((below + 1) * t);
      const double x_below = a - below * t;
      const double x_above = (below + 1) * t - a;
      if (!low_in && !high_in) return false;
      const auto lower = static_cast<int64_t>(below);
      d = !high_in            ? lower
          : !low_in           ? lower + 1
          : x_below < x_above ? lower
          : x_above < x_below ? lower + 1
          : lower % 2 == 0    ? lower
                              : lower + 1;
      return true;
    }
  };
  // Most values of the range take 7 to 9 digits: 7 is tried first, then
  // fewer one by one while they serve, or more while they do not.
  int most = 7;
  int64_t d = 0;
  if (digits_of(most, d)) {
    for (int64_t fewer = 0; most > 1 && digits_of(most - 1, fewer); --most) d = fewer;
  } else {
    while (!digits_of(++most, d)) {
    }
  }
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
  // no block runs past the room the text has. The digits of a D of up to 8
  // digits are kept in a register, where a block takes them at once (bytes
  // just stored one pair at a time would have to reach memory first).
  static_assert(std::endian::native == std::endian::little, "the first digit is the lowest byte");
  char ten[10 + 9] = {};
  const char* digits = ten;
  uint64_t eight = 0;  // the digits, the first in the lowest byte
  if (n <= 8) {
    eight = eight_digits(static_cast<uint32_t>(d)) >> (8 * (8 - n));
  } else {
    write_ten_digits(ten, static_cast<uint64_t>(d));
    digits = ten + 10 - n;
  }
  if (n + exponent > 0) {
    const int whole = n + exponent;  // [1, 3]: the magnitude is below 128
    if (n <= 8) {
      const auto first_four = static_cast<uint32_t>(eight);
      std::memcpy(at, &first_four, 4);
      const uint64_t fraction = eight >> (8 * whole);  // n - whole digits
      std::memcpy(at + whole + 1, &fraction, 8);
    } else {
      std::memcpy(at, digits, 4);
      std::memcpy(at + whole + 1, digits + whole, 8);  // the fraction: 9 - whole digits
    }
    at[whole] = '.';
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
  if (n <= 8) {
    std::memcpy(at, &eight, 8);
  } else {
    std::memcpy(at, digits, 9);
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
