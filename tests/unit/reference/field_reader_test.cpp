/*
 * Checks the readers that take one field at a time off an input source: integers, decimals, commas
 * and words. Each text goes behind a descriptor, a reader runs on it, and the source is mostly
 * drained afterwards, so that the characters left pending are checked along with the result. The
 * next reader goes on from that leftover, so one character too many taken here would spoil the
 * field after it.
 */
#include <bit>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "console/console.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using testing::descriptor_holding;

// A source over a fixed text, closed with the test.
struct text_source {
  explicit text_source(std::string_view text) { in.fd = descriptor_holding(text); }
  ~text_source() { ::close(in.fd); }
  // What a further read would see.
  std::string rest() {
    // Consumes what it returns, so it comes after the checks on the reader. The character is
    // compared with END_OF_INPUT first and narrowed to char only then.
    std::string s;
    for (int c = get(in); c != END_OF_INPUT; c = get(in)) s += static_cast<char>(c);
    return s;
  }
  input_source in;
};

struct integer_case {
  const char* text;
  std::optional<int32_t> value;  // nullopt: no number, field untouched
  const char* rest;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its text instead
// of dumping the bytes of the struct.
void PrintTo(const integer_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class IntegerField : public ::testing::TestWithParam<integer_case> {};

TEST_P(IntegerField, ValueAndWhatStaysPending) {
  const integer_case& c = GetParam();
  text_source source(c.text);
  // No row expects 777, so finding it afterwards means that the reader stored nothing. For "x1"
  // the read fails, value_or gives 777 and the variable must still hold it.
  int32_t value = 777;
  EXPECT_EQ(read_integer_field(source.in, value), c.value.has_value());
  EXPECT_EQ(value, c.value.value_or(777));
  // White space in front is consumed even where no number follows, so a text of three blanks
  // leaves nothing, while a sign without a digit right behind it is given back: "+ 5" stays whole.
  EXPECT_EQ(source.rest(), c.rest);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, IntegerField, ::testing::Values(
    integer_case{"42", 42, ""},
    integer_case{" \t\n\v\f\r-17,x", -17, ",x"},
    integer_case{"+007 8", 7, " 8"},
    integer_case{"", std::nullopt, ""},
    integer_case{"   ", std::nullopt, ""},
    integer_case{"x1", std::nullopt, "x1"},
    integer_case{"-x", std::nullopt, "-x"},       // a lone sign is no number
    integer_case{"+ 5", std::nullopt, "+ 5"},
    integer_case{"5.9", 5, ".9"},
    integer_case{"2147483647", INT32_MAX, ""},
    integer_case{"2147483648", INT32_MAX, ""},    // saturates, every digit consumed
    integer_case{"-2147483648", INT32_MIN, ""},
    integer_case{"-2147483649,", INT32_MIN, ","},
    integer_case{"99999999999999999999999999 1", INT32_MAX, " 1"}));
// clang-format on

struct decimal_case {
  const char* text;
  std::optional<float> value;
  const char* rest;
};

void PrintTo(const decimal_case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class DecimalField : public ::testing::TestWithParam<decimal_case> {};

TEST_P(DecimalField, ValueAndWhatStaysPending) {
  const decimal_case& c = GetParam();
  text_source source(c.text);
  float value = 777.0f;
  EXPECT_EQ(read_decimal_field(source.in, value), c.value.has_value());
  // Compared as bits because == takes -0.0f and 0.0f for equal: "-0" and "-1e-50" have to give a
  // zero with the sign bit set.
  EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.value.value_or(777.0f)))
      << value;
  EXPECT_EQ(source.rest(), c.rest);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Grammar, DecimalField, ::testing::Values(
    decimal_case{"2.500000", 2.5f, ""},
    decimal_case{"5", 5.0f, ""},
    decimal_case{"5.", 5.0f, ""},
    decimal_case{".5,", 0.5f, ","},
    decimal_case{"  -.25x", -0.25f, "x"},
    decimal_case{"+1e3", 1000.0f, ""},
    decimal_case{"1E-2 ", 0.01f, " "},
    decimal_case{"1e+2", 100.0f, ""},
    decimal_case{"5e", 5.0f, "e"},          // an "e" without digits stays pending
    decimal_case{"5e+", 5.0f, "e+"},
    decimal_case{"5e-x", 5.0f, "e-x"},
    decimal_case{"5.5.5", 5.5f, ".5"},
    decimal_case{".", std::nullopt, "."},
    decimal_case{"-.", std::nullopt, "-."},
    decimal_case{"-", std::nullopt, "-"},
    decimal_case{"e5", std::nullopt, "e5"},
    decimal_case{"inf", std::nullopt, "inf"},
    decimal_case{"nan", std::nullopt, "nan"},
    decimal_case{"0x1p3", 0.0f, "x1p3"},     // no hex: the 0 is the number
    decimal_case{"", std::nullopt, ""}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(Range, DecimalField, ::testing::Values(
    decimal_case{"-0", -0.0f, ""},
    decimal_case{"0.000", 0.0f, ""},
    decimal_case{"1e39", FLT_MAX, ""},
    decimal_case{"-1e39", -FLT_MAX, ""},
    decimal_case{"3.4028235e38", FLT_MAX, ""},
    decimal_case{"1e999999999999999999", FLT_MAX, ""},
    decimal_case{"1e-39", 0.0f, ""},          // would be subnormal
    decimal_case{"-1e-50", -0.0f, ""},
    decimal_case{"1.17549435e-38", FLT_MIN, ""},
    decimal_case{"1e-999999999999999999", 0.0f, ""},
    // Exactly halfway between 1 and the next float: ties go to even (1);
    // a single non-zero digit far behind the halfway point rounds up.
    decimal_case{"1.000000059604644775390625", 1.0f, ""},
    decimal_case{"1.00000005960464477539062500000000000000000000000000000000000000000000000000"
                 "00000000000000000000000000000000000000000000000000000000000000000000000000001",
                 0x1.000002p0f, ""}));
// clang-format on

// Texts far longer than any buffer still round as a whole.
TEST(DecimalField, LongTextsRoundAsAWhole) {
  // The first row's 25 stands behind 159 zeros, which makes it 25e-161, and e160 brings it back to
  // 2.5. In the third row the nines add less than 1 to 1e38, far less than the distance between
  // floats there.
  const struct {
    std::string text;
    float value;
  } rows[] = {
      {"0." + std::string(159, '0') + "25e160", 2.5f},
      {std::string(100000, '0') + "1.5", 1.5f},
      {"1" + std::string(38, '0') + "." + std::string(100000, '9'), 1e38f},
      {"-0." + std::string(44, '0') + "1" + std::string(100000, '7'), -0.0f},  // subnormal
  };
  for (const auto& row : rows) {
    text_source source(row.text + " rest");
    float value = 0.0f;
    ASSERT_TRUE(read_decimal_field(source.in, value));
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(row.value)) << value;
    EXPECT_EQ(source.rest(), " rest");
  }
}

TEST(CommaField, NoWhiteSpaceBeforeIt) {
  text_source tight(",5");
  EXPECT_TRUE(read_comma(tight.in));
  EXPECT_EQ(tight.rest(), "5");
  text_source loose(" ,5");
  // Numbers and words skip white space in front of them, a comma does not, and the refused blank
  // stays pending as well.
  EXPECT_FALSE(read_comma(loose.in));
  EXPECT_EQ(loose.rest(), " ,5");
}

TEST(WordField, TakesUpToWhiteSpaceAndCutsToTheBuffer) {
  text_source source("  TESTSAT1\r\nnext");
  // Twenty bytes hold 19 characters and the terminator, so the letters A to S just fit and a
  // longer word is cut to them.
  char word[20] = "old";
  EXPECT_TRUE(read_word_field(source.in, word));
  EXPECT_STREQ(word, "TESTSAT1");
  EXPECT_EQ(source.rest(), "\r\nnext");

  text_source nineteen("ABCDEFGHIJKLMNOPQRS");
  EXPECT_TRUE(read_word_field(nineteen.in, word));
  EXPECT_STREQ(word, "ABCDEFGHIJKLMNOPQRS");

  text_source longer("ABCDEFGHIJKLMNOPQRSTUVWXYZ 5");
  EXPECT_TRUE(read_word_field(longer.in, word));
  EXPECT_STREQ(word, "ABCDEFGHIJKLMNOPQRS");
  EXPECT_EQ(longer.rest(), " 5");  // the whole word was consumed

  text_source empty(" \n ");
  // White space alone is no word: the buffer keeps what the read before put there.
  EXPECT_FALSE(read_word_field(empty.in, word));
  EXPECT_STREQ(word, "ABCDEFGHIJKLMNOPQRS");
}

TEST(InputSource, EndOfInputIsSticky) {
  text_source source("a");
  EXPECT_EQ(get(source.in), 'a');
  EXPECT_EQ(get(source.in), END_OF_INPUT);
  // More text arriving behind the end (as on a terminal after Ctrl-D) is
  // never read.
  ASSERT_EQ(::pwrite(source.in.fd, "b", 1, 1), 1);
  // pwrite leaves the file position alone, so a fresh read from there would find the b; the source
  // has to remember that it met the end.
  EXPECT_EQ(peek(source.in), END_OF_INPUT);
  EXPECT_EQ(get(source.in), END_OF_INPUT);
}

}  // namespace
}  // namespace sidtrack
