/*
 * Takes a crossing record from text to fields and back: read from a descriptor, written to one,
 * turned into a satellite or a refusal, and shown as a block of three lines. Plain reads start
 * from a record of preset values, so that the fields behind the first mismatch show as untouched.
 * Output goes into a sink over an empty descriptor and has to be flushed before the descriptor's
 * content is compared.
 */
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.hpp"
#include "reference/satellite.hpp"
#include "test_support.hpp"
#include "typical_crossing.hpp"

namespace sidtrack {
namespace {

using testing::descriptor_content;
using testing::descriptor_holding;
using testing::empty_descriptor;
using testing::TYPICAL_CROSSING;

// A record whose every field differs from anything the files below hold.
crossing_data sentinel() {
  // A field added to the record needs a value here and a place in fields(), or a read that skips
  // it would go unnoticed.
  crossing_data r;
  r.crossing_month = r.crossing_day = r.crossing_year = r.crossing_hour = -9;
  r.crossing_minute = r.crossing_second = r.up_or_down = -9;
  r.max_inclin = -9.0f;
  std::strcpy(r.stored_sat_name_str, "OLD");
  return r;
}

// One string holds all nine fields, so a single comparison covers them and a failure prints them
// together. The float goes in as its bits, which keeps even a difference in the sign of a zero
// visible.
std::string fields(const crossing_data& r) {
  std::string s;
  for (int32_t v : {r.crossing_month, r.crossing_day, r.crossing_year, r.crossing_hour,
                    r.crossing_minute, r.crossing_second, r.up_or_down}) {
    s += std::to_string(v) + ",";
  }
  return s + std::to_string(std::bit_cast<uint32_t>(r.max_inclin)) + "," + r.stored_sat_name_str;
}

crossing_data read_from(std::string_view text, int* filled = nullptr) {
  crossing_data record = sentinel();
  input_source file;
  file.fd = descriptor_holding(text);
  const int n = read_crossing_data(file, record);
  if (filled != nullptr) *filled = n;
  ::close(file.fd);
  return record;
}

struct read_case {
  const char* name;
  const char* file;
  const char* fields;  // as fields() shows them; 1075838976 is 2.5f, 3239051264 is -9.0f
  int filled;          // what the reader says it filled
};

void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }

class ReadCrossingData : public ::testing::TestWithParam<read_case> {};

// A blank is skipped in front of a value but not in front of a comma. In "3 ,15,93" the 3 is
// stored, the blank stands where the comma must be, and the read ends with a count of 1 and the
// other eight fields as preset.
TEST_P(ReadCrossingData, FillsFieldsUpToTheFirstMismatch) {
  int filled = -1;
  EXPECT_EQ(fields(read_from(GetParam().file, &filled)), GetParam().fields);
  EXPECT_EQ(filled, GetParam().filled);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, ReadCrossingData, ::testing::Values(
    read_case{"typical", "3,15,93,14,7,30,1,2.500000,TESTSAT1",
              "3,15,93,14,7,30,1,1075838976,TESTSAT1", 9},
    read_case{"line end after the name", "3,15,93,14,7,30,1,2.500000,TESTSAT1\r\nmore\n",
              "3,15,93,14,7,30,1,1075838976,TESTSAT1", 9},
    read_case{"blank after every comma", "3, 15, 93, 14, 7, 30, 1, 2.500000, TESTSAT1",
              "3,15,93,14,7,30,1,1075838976,TESTSAT1", 9},
    read_case{"blank before a comma", "3 ,15,93,14,7,30,1,2.500000,TESTSAT1",
              "3,-9,-9,-9,-9,-9,-9,3239051264,OLD", 1},
    read_case{"short file", "3,15,93", "3,15,93,-9,-9,-9,-9,3239051264,OLD", 3},
    read_case{"empty file", "", "-9,-9,-9,-9,-9,-9,-9,3239051264,OLD", 0},
    read_case{"no name", "3,15,93,14,7,30,1,2.5,", "3,15,93,14,7,30,1,1075838976,OLD", 8},
    read_case{"bad decimal", "3,15,93,14,7,30,1,x,NAME", "3,15,93,14,7,30,1,3239051264,OLD", 7},
    read_case{"long name is cut", "1,2,3,4,5,6,0,2.5,ABCDEFGHIJKLMNOPQRSTUVWXYZ",
              "1,2,3,4,5,6,0,1075838976,ABCDEFGHIJKLMNOPQRS", 9},
    read_case{"saturation", "99999999999,-99999999999,0,0,0,0,0,1e99,S",
              "2147483647,-2147483648,0,0,0,0,0,2139095039,S", 9}));
// clang-format on

TEST(WriteCrossingData, OneLineWithoutLineEnd) {
  output_sink file;
  file.fd = empty_descriptor();
  write_crossing_data(file, TYPICAL_CROSSING);
  // The sink may still hold the text, so the flush comes before the comparison, and a failed one
  // ends the test here.
  ASSERT_TRUE(flush(file));
  EXPECT_EQ(descriptor_content(file.fd), "3,15,93,14,7,30,1,2.500000,TESTSAT1");
  ::close(file.fd);
}

TEST(WriteCrossingData, ReadsBackTheSameRecord) {
  // The values sit at the edges of what a file can carry: INT32_MIN is the lowest number the
  // reader stores, and 19 letters are the longest name it keeps whole.
  crossing_data r = TYPICAL_CROSSING;
  r.crossing_month = INT32_MIN;
  r.up_or_down = -1;
  r.max_inclin = 0.1f;  // written as 0.100000, read back as the nearest float
  std::strcpy(r.stored_sat_name_str, "ABCDEFGHIJKLMNOPQRS");
  output_sink file;
  file.fd = empty_descriptor();
  write_crossing_data(file, r);
  ASSERT_TRUE(flush(file));
  EXPECT_EQ(fields(read_from(descriptor_content(file.fd))), fields(r));
  ::close(file.fd);
}

// A reference read and checked: its satellite, or the words of its
// refusal and the errno of a file that could not be opened, each program's
// words for the same file.
TEST(ReadReference, SatelliteOrRefusal) {
  using namespace sidtrack::testing;
  // The names in the table are looked up from this directory's descriptor, so "." is the directory
  // itself and "missing" a name nothing creates.
  const temp_dir dir;
  write_file(dir.file("good"), "3,15,93,14,7,30,1,2.5,TESTSAT1");
  write_file(dir.file("cut"), "3,15,93");
  write_file(dir.file("month"), "13,15,93,14,7,30,1,2.5,TESTSAT1");
  write_file(dir.file("steep"), "3,15,93,14,7,30,1,12,TESTSAT1");
  // Nothing opens the FIFO for writing, so a plain blocking open for reading would wait forever;
  // its row needs regular_only to refuse it without waiting.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    file_opening how;
    const char* refusal;
    // An errno where the system refused, as for the missing file and the directory; the program's
    // own refusals, such as month 13, leave it 0.
    int error;
  } cases[] = {
      {"good", file_opening::any, "", 0},
      {"steep", file_opening::any, "", 0},  // only warned about
      {"missing", file_opening::any, "No such file or directory", ENOENT},
      {".", file_opening::any, "Is a directory", EISDIR},
      {"fifo", file_opening::regular_only, "is a FIFO, not a regular file", 0},
      {"cut", file_opening::any, "the record ends after the year", 0},
      {"month", file_opening::any, "month 13 is not a month; write 1 to 12", 0},
  };
  for (const auto& c : cases) {
    const reference_reading read = read_reference(dir.fd(), c.name, c.how);
    EXPECT_EQ(read.refusal.view(), c.refusal) << c.name;
    EXPECT_EQ(read.error, c.error) << c.name;
    EXPECT_EQ(read.read(), *c.refusal == '\0') << c.name;
    if (read.read()) {
      EXPECT_EQ(read.sat.name(), "TESTSAT1") << c.name;
    }
  }
  // Standard input, as "-" names it, reads the same way.
  input_source in;
  // Five of the nine fields are there, so the refusal names the fifth, the minute, as the last one
  // read.
  in.fd = descriptor_holding("3,15,93,14,7");
  EXPECT_EQ(read_reference(in).refusal.view(), "the record ends after the minute");
  ::close(in.fd);
}

std::string block(const crossing_data& r, block_layout layout) {
  output_sink out;
  out.fd = empty_descriptor();
  show_crossing_data(out, r, layout);
  flush(out);
  std::string text = descriptor_content(out.fd);
  ::close(out.fd);
  return text;
}

TEST(ShowCrossingData, LayoutAOfTheTypicalFile) {
  EXPECT_EQ(block(TYPICAL_CROSSING, block_layout::a),
            "SATELLITE NAME  : TESTSAT1\n"
            "MAX INCLINATION : 2.50\n"
            "ZERO CROSSING   : DESCENDING NODE 3/15/93  14:07:30  GMT\n");
}

TEST(ShowCrossingData, PaddingNodeAndInclination) {
  struct row {
    int32_t hour, minute, second, up_or_down;
    float max_inclin;
    const char* layout_a;  // the third line, and the second for the inclination
    const char* layout_b;
    const char* inclination;
  };
  // Layout a puts a 0 before a minute or second below 10, judged by value and not by width, so 9
  // gives 09 and -3 gives 0-3. Layout b writes the numbers bare, and neither pads the hour. An
  // up_or_down of 0 is ascending, while 1, 2 and -1 are all descending. The inclination -0.0007
  // rounds to zero but keeps its sign.
  const row rows[] = {
      {5, 0, 9, 0, 10.0f, "ASCENDING NODE 3/15/93  5:00:09  GMT",
       "ASCENDING NODE 3/15/93  5:0:9  GMT", "10.00"},
      {4, 5, 7, 1, 2.125f, "DESCENDING NODE 3/15/93  4:05:07  GMT",
       "DESCENDING NODE 3/15/93  4:5:7  GMT", "2.12"},  // an exact half goes to even
      {23, 10, 59, 2, -0.0007f, "DESCENDING NODE 3/15/93  23:10:59  GMT",
       "DESCENDING NODE 3/15/93  23:10:59  GMT", "-0.00"},
      {0, -3, -10, -1, 0.0f, "DESCENDING NODE 3/15/93  0:0-3:0-10  GMT",
       "DESCENDING NODE 3/15/93  0:-3:-10  GMT", "0.00"},
  };
  for (const row& r : rows) {
    crossing_data c = TYPICAL_CROSSING;
    c.crossing_hour = r.hour;
    c.crossing_minute = r.minute;
    c.crossing_second = r.second;
    c.up_or_down = r.up_or_down;
    c.max_inclin = r.max_inclin;
    // The layouts differ only in how they write the time, so the first two lines are built once
    // for both.
    const std::string head = std::string("SATELLITE NAME  : TESTSAT1\nMAX INCLINATION : ") +
                             r.inclination + "\nZERO CROSSING   : ";
    EXPECT_EQ(block(c, block_layout::a), head + r.layout_a + "\n");
    EXPECT_EQ(block(c, block_layout::b), head + r.layout_b + "\n");
  }
}

// Showing a record does not check it: month 0 and an empty name are printed as they stand, and a
// zero up_or_down makes the node ascending.
TEST(ShowCrossingData, UnfilledRecordShowsZeros) {
  EXPECT_EQ(block(crossing_data{}, block_layout::a),
            "SATELLITE NAME  : \n"
            "MAX INCLINATION : 0.00\n"
            "ZERO CROSSING   : ASCENDING NODE 0/0/0  0:00:00  GMT\n");
}

}  // namespace
}  // namespace sidtrack
