// The number texts against std::to_chars, which they must match byte for
// byte: chosen values on the edges of the fast ways (the range's ends, the
// powers of two whose rounding interval is lopsided, decimals on a bound,
// ties), a sweep over floats spread across every binade, and the whole
// numbers of every length. The sweep of every float of the fast ways'
// ranges, and of the whole numbers, is number_text_sweep.cpp.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/fixed_text.hpp"
#include "text/text.hpp"

namespace sidtrack {
namespace {

float from_bits(uint32_t bits) {
  float f = 0;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::string library_shortest(float value) {
  char text[64];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}
std::string library_two_decimals(float value) {
  char text[64];
  return {text, std::to_chars(text, text + sizeof text, static_cast<double>(value),
                              std::chars_format::fixed, 2)
                    .ptr};
}
std::string shortest(float value) {
  char text[MOST_SHORTEST_BYTES];
  return {text, write_shortest(text, value)};
}
std::string two(float value) {
  char text[MOST_TWO_DECIMALS_BYTES];
  return {text, write_two_decimals(text, value)};
}

struct float_case {
  float value;
  const char* what;
};
void PrintTo(const float_case& c, std::ostream* os) {
  *os << c.what << " (" << std::hexfloat << c.value << ")";
}

class NumberText : public ::testing::TestWithParam<float_case> {};

TEST_P(NumberText, AsToChars) {
  for (const float v : {GetParam().value, -GetParam().value}) {
    EXPECT_EQ(shortest(v), library_shortest(v));
    EXPECT_EQ(two(v), library_two_decimals(v));
    EXPECT_EQ(std::string(shortest_text(v).view()), library_shortest(v));
    EXPECT_EQ(std::string(two_decimals(v).view()), library_two_decimals(v));
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Edges, NumberText, ::testing::Values(
    float_case{0.0f, "zero"},
    float_case{std::numeric_limits<float>::denorm_min(), "the least subnormal"},
    float_case{std::numeric_limits<float>::min(), "the least normal"},
    float_case{std::numeric_limits<float>::max(), "the greatest"},
    float_case{std::numeric_limits<float>::infinity(), "infinity"},
    float_case{std::numeric_limits<float>::quiet_NaN(), "NaN"},
    float_case{0x1p-7f, "the fast range's first value"},
    float_case{std::nextafter(0x1p-7f, 0.0f), "just below it"},
    float_case{0x1p7f, "the first value past it"},
    float_case{std::nextafter(0x1p7f, 0.0f), "its last value"},
    float_case{0x1p-3f, "a power of two: the interval below is half as wide"},
    float_case{0x1p0f, "one"},
    float_case{0x1p3f, "eight"},
    float_case{0x1p6f, "sixty-four"},
    float_case{0.1f, "a tenth"},
    float_case{0.01f, "a hundredth"},
    float_case{9.9999995f, "rounds up to ten"},
    float_case{99.99999f, "rounds up to a hundred"},
    float_case{100.0f, "a hundred: fixed, not 1e+02"},
    float_case{120.0f, "tens"},
    float_case{0.0078125f, "2^-7 exactly"},
    float_case{2.5f, "an inclination"},
    float_case{-4.482037f, "a row's inclination"},
    float_case{-0.18724723f, "a row's inclination of eight digits"},
    float_case{0.125f, "two decimals: a tie, to even (0.12)"},
    float_case{0.375f, "two decimals: a tie, to even (0.38)"},
    float_case{2.675f, "two decimals: just below a tie"},
    float_case{0.005f, "two decimals: near half a hundredth"},
    float_case{1048575.9f, "two decimals: the last of the fast way"},
    float_case{1048576.0f, "two decimals: the first past it"},
    float_case{1e-39f, "a subnormal"}));
// clang-format on

// Every 4099th float of all 2^32 (an odd step, so that every binade and
// every low mantissa pattern comes round), against to_chars.
TEST(NumberTextSpread, EveryBinade) {
  int differences = 0;
  for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 4099) {
    const float v = from_bits(static_cast<uint32_t>(bits));
    if (shortest(v) != library_shortest(v) || two(v) != library_two_decimals(v)) {
      ADD_FAILURE() << std::hexfloat << v << ": " << shortest(v) << " / " << two(v) << " against "
                    << library_shortest(v) << " / " << library_two_decimals(v);
      if (++differences == 10) break;
    }
  }
}

// Every length of digits and the powers of ten on both sides, as to_chars
// writes them.
// A picture's coordinates with 0 to 2 decimals and a pointing's figures
// with 3 and 4, as to_chars writes them: ties of every kind (k/32 and k/2
// are exact), values that round to zero with their sign, the edges of the
// whole-number way at 2^49 and 2^53, subnormals,
// infinities and NaN, and a spread of a million doubles over the sizes a
// coordinate has and beyond.
TEST(FixedDoubleText, AsToChars) {
  const auto library = [](double value, int decimals) {
    char text[MOST_FIXED_DOUBLE_BYTES];
    return std::string(
        text,
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr);
  };
  const auto ours = [](double value, int decimals) {
    char text[MOST_FIXED_DOUBLE_BYTES];
    return std::string(text, write_fixed_double(text, value, decimals));
  };
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1.5,
                                2.5,
                                -2.5,
                                0.125,
                                0.375,
                                -0.625,
                                0.05,
                                0.005,
                                0.015,
                                0.045,
                                1e-300,
                                -1e-300,
                                4.9e-324,
                                -0.004,
                                -0.0049999,
                                0.994999,
                                0.995,
                                9.995,
                                99.995,
                                1000.0,
                                9007199254740991.0,
                                9007199254740992.0,
                                -9007199254740993.0,
                                1e300,
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (int k = -16384; k <= 16384; ++k) values.push_back(k / 32.0);
  for (const double edge : {562949953421312.0, 1125899906842624.0}) {  // 2^49, 2^50
    for (const double v : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, 1e300)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  uint64_t state = 0x9e3779b97f4a7c15u;
  for (int i = 0; i < 1000000; ++i) {
    state += 0x9e3779b97f4a7c15u;  // splitmix64
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    z ^= z >> 31;
    // A magnitude from 2^-20 to 2^56 and a sign.
    const double unit = static_cast<double>(z >> 11) / 9007199254740992.0;
    const double magnitude = std::ldexp(1.0 + unit, static_cast<int>(z % 77) - 20);
    values.push_back((z & 1024) != 0 ? -magnitude : magnitude);
  }
  for (const double v : values) {
    for (int decimals = 0; decimals <= 4; ++decimals) {
      ASSERT_EQ(ours(v, decimals), library(v, decimals)) << std::hexfloat << v << " " << decimals;
    }
  }
}

TEST(IntegerText, EveryLengthAsToChars) {
  for (int64_t ten = 1, digits = 1; digits <= 18; ten *= 10, ++digits) {
    for (const int64_t v : {ten - 1, ten, ten + 1, 2 * ten, 9 * ten + (ten - 1), 10 * ten - 1}) {
      for (const int64_t w : {v, -v}) {
        char expected[32];
        const std::string library(expected, std::to_chars(expected, expected + 32, w).ptr);
        EXPECT_EQ(std::string(integer_text(w).view()), library);
        char text[MOST_INTEGER_BYTES];
        EXPECT_EQ(std::string(text, write_integer(text, w)), library);
      }
    }
  }
  for (const int64_t v : {INT64_MIN, INT64_MAX, int64_t{INT32_MIN}, int64_t{INT32_MAX},
                          int64_t{UINT32_MAX}, int64_t{UINT32_MAX} + 1}) {
    EXPECT_EQ(std::string(integer_text(v).view()), std::to_string(v));
  }
}

// Every value the inline way writes, those around it and the first lengths
// of the wider way, both signs, each into a buffer of its most bytes (so
// that the sanitizers see a block stored past it).
TEST(IntegerText, EverySmallValueAsToChars) {
  int differences = 0;
  for (int64_t v = -100000; v <= 100000; ++v) {
    char text[MOST_INTEGER_BYTES];
    const std::string got(text, write_integer(text, v));
    char expected[32];
    const std::string library(expected, std::to_chars(expected, expected + 32, v).ptr);
    if (got != library) {
      ADD_FAILURE() << v << ": " << got << " against " << library;
      if (++differences == 10) break;
    }
  }
}

// The numbers laid out in memory, as the server and the module lay out an
// answer: past one buffer's worth the text comes back whole and in order,
// and a sink taken from starts again empty.
TEST(MemoryOutput, TextPastOneBufferComesBackWhole) {
  memory_output out;
  std::string want;
  for (int32_t i = 0; want.size() <= 3 * sizeof out.sink().buffer; ++i) {
    put_integer(out.sink(), i);
    put(out.sink(), ",");
    want += std::to_string(i) + ",";
  }
  EXPECT_EQ(out.size(), want.size());
  std::string got;
  ASSERT_TRUE(out.take(got));
  EXPECT_EQ(got, want);
  put_fixed(out.sink(), 2.5f, 2);
  ASSERT_TRUE(out.take(got));
  EXPECT_EQ(got, "2.50");
}

// A plain decimal as the station file and --min-elevation take it: a sign,
// digits and one point, nothing else, and a refused text leaves the value
// as it was.
TEST(PlainDecimal, ReadsOnlySignDigitsAndOnePoint) {
  struct read_case {
    const char* text;
    double value;
  };
  for (const read_case c : {read_case{"-12.5", -12.5},
                            {"+3", 3.0},
                            {".5", 0.5},
                            {"7.", 7.0},
                            {"0", 0.0},
                            {"360", 360.0},
                            {"-0.000001", -0.000001}}) {
    double value = 99.0;
    EXPECT_TRUE(read_plain_decimal(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  double minus_zero = 99.0;
  ASSERT_TRUE(read_plain_decimal("-0", minus_zero));
  EXPECT_TRUE(std::signbit(minus_zero));
  for (const char* text : {"", "+", "-", ".", "-.", "1.2.3", "1e5", " 1", "1 ", "+-1", "--1", "inf",
                           "nan", "0x1", "1,5", "12a"}) {
    double value = 99.0;
    EXPECT_FALSE(read_plain_decimal(text, value)) << '"' << text << '"';
    EXPECT_EQ(value, 99.0) << text;
  }
  double value = 99.0;
  EXPECT_FALSE(read_plain_decimal(std::string_view("1\0", 2), value));
  EXPECT_EQ(value, 99.0);
}

}  // namespace
}  // namespace sidtrack
