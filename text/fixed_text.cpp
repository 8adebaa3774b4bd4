// The number texts: a fast way for the values the rows print by the
// million, and std::to_chars for every other value (and as the reference
// that the tests hold the fast way to).
#include "text/fixed_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace sidtrack {
namespace {

// 10^0 to 10^12.
constexpr uint64_t POWERS_OF_TEN_64[] = {
    1ull,           10ull,           100ull,          1000ull,      10000ull,
    100000ull,      1000000ull,      10000000ull,     100000000ull, 1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull};

// Eight digits of a value below 10^8, zeros in front, as eight bytes of
// their values 0-9, the first digit in the lowest byte (ZERO_BYTES added
// make them text): its two halves of four digits in lanes of 32 bits, cut
// to pairs in lanes of 16, then to digits in bytes, each by a product with
// a reciprocal that is the quotient over that lane's values (v * 10486 >>
// 20 is v / 100 below 10^4, v * 103 >> 10 is v / 10 below 100) and leaves
// it in its lane.
uint64_t digit_bytes(uint32_t value) {
  static_assert(std::endian::native == std::endian::little, "the first digit is the lowest byte");
  const uint32_t high = value / 10000;
  const uint64_t fours = high | uint64_t{value - high * 10000} << 32;
  const uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007F;
  const uint64_t pairs = hundreds | (fours - hundreds * 100) << 16;
  const uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000F;
  return tens | (pairs - tens * 10) << 8;
}
constexpr uint64_t ZERO_BYTES = 0x3030303030303030;

// For the binade [2^E, 2^(E+1)), E in [-7, 6]: the fewest fraction digits
// f whose unit 10^-f is no more than the float's unit 2^(E-23), 5^f, and
// the shift 25 - f - E that makes four times the float times 10^f, and its
// interval's bounds, whole numbers.
struct fraction_scale {
  uint64_t five;
  int shift;
  int fraction_digits;
};
constexpr std::array<fraction_scale, 14> FRACTION_SCALES = [] {
  std::array<fraction_scale, 14> scales{};
  for (int binary_exponent = -7; binary_exponent <= 6; ++binary_exponent) {
    int f = 0;
    uint64_t five = 1;
    while (POWERS_OF_TEN_64[f] < uint64_t{1} << (23 - binary_exponent)) {
      ++f;
      five *= 5;
    }
    scales[binary_exponent + 7] = {five, 25 - f - binary_exponent, f};
  }
  return scales;
}();
static_assert(FRACTION_SCALES[0].fraction_digits == 10 && FRACTION_SCALES[0].shift == 22);
static_assert(FRACTION_SCALES[13].fraction_digits == 6 && FRACTION_SCALES[13].shift == 13);

// The texts of the whole parts of the shortest floats, [0, 128], each
// with the point behind it, and their lengths without it.
struct whole_part_text {
  char text[4];
  uint32_t size;
};
constexpr std::array<whole_part_text, 129> WHOLE_PARTS = [] {
  std::array<whole_part_text, 129> parts{};
  for (uint32_t v = 0; v < parts.size(); ++v) {
    whole_part_text& p = parts[v];
    if (v >= 100) p.text[p.size++] = static_cast<char>('0' + v / 100);
    if (v >= 10) p.text[p.size++] = static_cast<char>('0' + v / 10 % 10);
    p.text[p.size++] = static_cast<char>('0' + v % 10);
    p.text[p.size] = '.';
  }
  return parts;
}();

char* shortest_by_library(char* at, float value) {
  return std::to_chars(at, at + MOST_SHORTEST_BYTES, value).ptr;
}

}  // namespace

char* write_wider_integer(char* at, int64_t value) {
  // The magnitude unsigned, so that the most negative value has one.
  uint64_t magnitude = static_cast<uint64_t>(value);
  if (value < 0) {
    *at++ = '-';
    magnitude = 0 - magnitude;
  }
  // Blocks of eight digits from the right, and before them the rest, [1, 8]
  // digits, without its zeros in front: 19 digits at most, in two blocks
  // and three.
  uint64_t blocks[2];
  int count = 0;
  while (magnitude >= 100000000) {
    blocks[count++] = digit_bytes(static_cast<uint32_t>(magnitude % 100000000)) + ZERO_BYTES;
    magnitude /= 100000000;
  }
  const uint64_t first = digit_bytes(static_cast<uint32_t>(magnitude));
  const int zeros = std::countr_zero(first | uint64_t{1} << 56) / 8;  // one digit kept
  const uint64_t shown = (first + ZERO_BYTES) >> (8 * zeros);
  std::memcpy(at, &shown, 8);
  at += 8 - zeros;
  while (count > 0) {
    std::memcpy(at, &blocks[--count], 8);
    at += 8;
  }
  return at;
}

// The shortest decimal of a float of magnitude in [2^-7, 2^7), the
// inclinations' range: the fewest digits whose decimal lies within the
// float's rounding interval, the nearest such where two do, as to_chars
// writes it. It is found in whole numbers: the float and its interval's
// bounds, with the fewest fraction digits f whose unit 10^-f is no more
// than the float's unit (so that the interval, from one to ten of those
// units wide, holds at least one of them; below a power of two, where it
// is narrower, the float is itself one), are exact 64-bit multiples of a
// power of two; a decimal of one digit fewer lies within the interval
// exactly where the interval's bounds, cut to it, differ (the way Ryu
// removes digits). In this range the fixed notation is never longer than
// the scientific one ("0.008" against "8e-03" at the least), which to_chars
// takes only when shorter; every other value goes to to_chars.
char* write_shortest(char* at, float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const auto binade = static_cast<uint32_t>((bits >> 23 & 0xFF) - (127 - 7));  // [0, 14) in range
  if (binade >= 14) return shortest_by_library(at, value);
  const uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;  // [2^23, 2^24)
  const fraction_scale& scale = FRACTION_SCALES[binade];
  // The sign, stored over the text's first byte where there is none.
  *at = '-';
  at += bits >> 31;

  // The float times 10^f is m * 5^f * 2^(f + E - 23) (m its 24-bit
  // significand, E its binary exponent), so four times it, and the
  // interval's bounds (a quarter or a half of its unit from it), are whole
  // multiples of 2^-shift, shift = 25 - f - E in [13, 22], and a decimal D
  // of f fraction digits is D << shift in that unit. m * 4 * 5^f is below
  // 2^26 * 5^10, 2^50: no product here leaves 64 bits.
  const uint64_t x = uint64_t{mantissa} * 4 * scale.five;
  // A decimal on a bound reads back as this float when its mantissa is
  // even. The bounds are made such that a multiple q * U of any unit U is
  // inside exactly where low < q * U <= high, and so where
  // floor(low / U) < q <= floor(high / U). Below a power of two the
  // interval is half as wide.
  const uint32_t odd = mantissa % 2;  // the bounds read back where it is even
  const uint64_t low = x - scale.five * (mantissa == 0x800000 ? 1 : 2) - (1 - odd);
  const uint64_t high = x + scale.five * 2 - odd;
  // The decimals inside, in units of the last digit kept, are those in
  // (below, above], and whole is the float's digits down to there: each is
  // below 128 * 10^6 or 2^-6 * 10^10, and cut in 32 bits, which divide
  // faster. A digit more is removed while the bounds cut to it still
  // differ (where they do, so do those cut less): the interval is under
  // ten units wide, so a digit is removed often, and two seldom.
  auto below = static_cast<uint32_t>(low >> scale.shift);
  auto above = static_cast<uint32_t>(high >> scale.shift);
  auto whole = static_cast<uint32_t>(x >> scale.shift);
  int removed = 0;
  while (above / 10 > below / 10) {
    below /= 10;
    above /= 10;
    whole /= 10;
    ++removed;
  }
  // The nearest of the two whole numbers around the float that lies
  // inside, the even one where both are as near (as to_chars resolves a
  // tie); one of them is (the interval holds a whole number, and the
  // float), and where the float is whole it is the float. The choice is
  // made in arithmetic, as it falls either way as often. D is never a
  // multiple of ten: one digit fewer would be inside.
  const uint64_t unit = POWERS_OF_TEN_64[removed] << scale.shift;  // below 10^9 << 22
  const uint64_t rest = x - whole * unit;
  const bool nearer_above = rest * 2 + whole % 2 > unit;  // on a tie, when whole is odd
  const bool up = (whole + 1 <= above) & ((whole <= below) | nearer_above);
  const uint32_t d = whole + (up ? 1 : 0);
  // D * 10^-digits, digits = f - removed in [-2, 10], as ten fraction
  // digits: its whole part, [0, 128], and those digits, written as the
  // whole part's text and point from a table, the first two fraction
  // digits and the last eight.
  const int digits = scale.fraction_digits - removed;
  const uint64_t ten_digits = uint64_t{d} * POWERS_OF_TEN_64[10 - digits];  // below 1.29 * 10^12
  const auto top = static_cast<uint32_t>(ten_digits / 100000000);           // [0, 12800]
  const uint64_t tail =
      digit_bytes(static_cast<uint32_t>(ten_digits - uint64_t{top} * 100000000)) + ZERO_BYTES;
  const uint32_t integer = top / 100;
  const whole_part_text& whole_part = WHOLE_PARTS[integer];
  // The point and the fraction's digits are not counted where it has
  // none. At most 15 bytes are written: the sign, the whole part's three
  // digits and point, and ten digits.
  std::memcpy(at, whole_part.text, 4);
  at += whole_part.size;
  write_two_digits(at + 1, static_cast<int32_t>(top - integer * 100));
  std::memcpy(at + 3, &tail, 8);
  return at + (digits > 0 ? digits + 1 : 0);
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

namespace {

// The magnitude mantissa * 2^-(shift + DECIMALS) (mantissa below 2^53,
// shift >= 0) with DECIMALS decimals, at most 15 + 5 bytes written below
// 10^15: mantissa * 5^DECIMALS, below 2^63, shifted right by `shift` and
// rounded to the nearest, a tie to the even one, is the value times
// 10^DECIMALS. The whole part is written as write_integer writes it, its
// length foretold from figure to figure, and the decimals in pairs; the
// constant divisors are products.
template <int DECIMALS>
char* write_scaled(char* at, uint64_t mantissa, int32_t shift) {
  constexpr uint64_t SCALE = POWERS_OF_TEN_64[DECIMALS];
  constexpr uint64_t FIVE = SCALE >> DECIMALS;  // 5^DECIMALS
  const uint64_t product = mantissa * FIVE;     // < 2^63
  uint64_t scaled = 0;
  if (shift == 0) {
    scaled = product;
  } else if (shift < 64) {
    scaled = product >> shift;
    const uint64_t rest = product & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    // Up or not in arithmetic: it falls either way as often.
    scaled += static_cast<uint64_t>((rest > half) | ((rest == half) & ((scaled & 1) != 0)));
  }  // else below a half of the last place: zero
  at = write_integer(at, static_cast<int64_t>(scaled / SCALE));
  if (DECIMALS == 0) return at;
  *at++ = '.';
  const auto part = static_cast<int32_t>(scaled % SCALE);  // [0, 10^DECIMALS)
  if constexpr (DECIMALS == 1) {
    *at = static_cast<char>('0' + part);
    return at + 1;
  } else if constexpr (DECIMALS == 2) {
    return write_two_digits(at, part);
  } else if constexpr (DECIMALS == 3) {
    *at = static_cast<char>('0' + part / 100);
    return write_two_digits(at + 1, part % 100);
  } else {
    return write_two_digits(write_two_digits(at, part / 100), part % 100);
  }
}

}  // namespace

char* write_fixed_double(char* at, double value, int decimals) {
  static_assert(std::numeric_limits<double>::is_iec559 &&
                std::numeric_limits<double>::digits == 53);
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const auto field = static_cast<int32_t>((bits >> 52) & 0x7ff);  // [0, 2047]
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // value = mantissa * 2^exponent, mantissa below 2^53.
  const uint64_t mantissa = field == 0 ? fraction : fraction | (uint64_t{1} << 52);
  const int32_t exponent = (field == 0 ? 1 : field) - 1075;  // [-1074, 972]
  // value * 10^decimals = mantissa * 5^decimals * 2^(exponent + decimals),
  // and mantissa * 5^decimals is below 2^53 * 625 < 2^63. A shift below
  // zero is of a normal value of 2^49 or more.
  const int32_t shift = -exponent - decimals;
  if (decimals < 0 || decimals > 4 || field == 0x7ff || shift < 0) {
    const auto [end, ec] =
        std::to_chars(at, at + MOST_FIXED_DOUBLE_BYTES, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? end : at;
  }
  if (negative) *at++ = '-';
  switch (decimals) {
    case 0:
      return write_scaled<0>(at, mantissa, shift);
    case 1:
      return write_scaled<1>(at, mantissa, shift);
    case 2:
      return write_scaled<2>(at, mantissa, shift);
    case 3:
      return write_scaled<3>(at, mantissa, shift);
    default:
      return write_scaled<4>(at, mantissa, shift);
  }
}

fixed_text<48> fixed_decimals(double value, int decimals) {
  char text[MOST_FIXED_DOUBLE_BYTES];
  fixed_text<48> t;
  t.append({text, static_cast<std::size_t>(write_fixed_double(text, value, decimals) - text)});
  return t;
}

}  // namespace sidtrack
