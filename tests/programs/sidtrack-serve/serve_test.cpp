// sidtrack-serve without a socket: the query's decoding, the listen
// address, the answers' statuses, types and reasons, the span's bounds, the
// metrics' shape, and reading the references again.
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "reference/reference.hpp"
#include "schedule/schedule.hpp"
#include "serve/serve.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;

// 2026-12-24T12:00:00Z, inside the range.
constexpr unix_seconds NOON{1798113600};

// Builds a satellite through the real record reader instead of by hand, so the tests hold the
// values the server would read. A bad line is reported with EXPECT because ASSERT returns without
// a value and so cannot stand in a function that returns one.
satellite satellite_of(std::string_view line) {
  const int fd = descriptor_holding(line);
  input_source in;
  in.fd = fd;
  crossing_data c;
  EXPECT_EQ(read_crossing_data(in, c), CROSSING_FIELDS) << line;
  ::close(fd);
  return satellite::of(c);
}

// The order matters to the tests: TESTSAT1 is references[0] and OTHER is references[1], and the
// schedule is expected to list them in that order. The records differ in name, date and
// inclination, so an answer that mixes them up shows.
station two_satellites() {
  station st;
  st.references.push_back({"sat.dat", satellite_of("3,15,93,14,7,30,1,2.500000,TESTSAT1"), {}});
  st.references.push_back({"other.dat", satellite_of("6,1,24,0,0,0,0,1.250000,OTHER"), {}});
  return st;
}

// An escape needs exactly two hexadecimal digits, in either case, and one bad escape fails the
// whole text. The %00 case gives its length explicitly, because a view made from the bare literal
// would end at the NUL and compare as empty.
TEST(ServeQuery, PercentDecoding) {
  const struct {
    const char* text;
    bool ok;
    std::string_view decoded;
  } cases[] = {
      {"", true, ""},
      {"abc", true, "abc"},
      {"a+b", true, "a b"},
      {"%41%62", true, "Ab"},
      {"%2b%2B", true, "++"},
      {"2026-12-24T12%3A00Z", true, "2026-12-24T12:00Z"},
      {"%00", true, std::string_view("\0", 1)},
      {"%", false, ""},
      {"%4", false, ""},
      {"a%4", false, ""},
      {"%G1", false, ""},
      {"%1g", false, ""},
      {"%%41", false, ""},
  };
  for (const auto& c : cases) {
    // Starting from text that is not empty shows that a successful decode replaces what the string
    // held: for the empty input the result must be empty, not "untouched". After a failure the
    // string is not looked at.
    std::string decoded = "untouched";
    EXPECT_EQ(percent_decode(c.text, decoded), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(decoded, c.decoded) << c.text;
    }
  }
}

// A bad escape anywhere makes the query malformed, even under another name: "x=%zz&t=1" gives no
// value for t. Names match whole, so "tt" is not "t", and only the first "=" separates, so "t=a=b"
// yields "a=b". A name without "=" counts as present with an empty value.
TEST(ServeQuery, Values) {
  const struct {
    const char* query;
    const char* name;
    query_status status;
    const char* value;
  } cases[] = {
      {"", "t", query_status::absent, ""},
      {"t=now", "t", query_status::ok, "now"},
      {"a=1&t=%40100", "t", query_status::ok, "@100"},
      {"t", "t", query_status::ok, ""},
      {"t=", "t", query_status::ok, ""},
      {"&&t=1&&", "t", query_status::ok, "1"},
      {"tt=1", "t", query_status::absent, ""},
      {"%74=1", "t", query_status::ok, "1"},  // the name is decoded too
      {"t=1&t=2", "t", query_status::repeated, ""},
      {"t=%zz", "t", query_status::malformed, ""},
      {"x=%zz&t=1", "t", query_status::malformed, ""},
      {"t=a=b", "t", query_status::ok, "a=b"},
  };
  for (const auto& c : cases) {
    std::string value;
    EXPECT_EQ(query_value(c.query, c.name, value), c.status) << c.query;
    if (c.status == query_status::ok) {
      EXPECT_EQ(value, c.value) << c.query;
    }
  }
}

// Only the first question mark separates: "/api/at?t=a?b" keeps "a?b" as the value of t. After the
// split "/?" and "/" look alike, both with an empty query.
TEST(ServeQuery, TargetSplitAtTheFirstQuestionMark) {
  const struct {
    const char* target;
    const char* path;
    const char* query;
  } cases[] = {
      {"/", "/", ""},
      {"/api/at?t=now", "/api/at", "t=now"},
      {"/api/at?t=a?b", "/api/at", "t=a?b"},
      {"/?", "/", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const http_request r = request_of("GET", c.target);
    EXPECT_EQ(r.path, c.path) << c.target;
    EXPECT_EQ(r.query, c.query) << c.target;
  }
}

TEST(ServeListen, Addresses) {
  const struct {
    const char* text;
    bool ok;
    int family;
    int port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", true, AF_INET, 8080, true},
      {"127.1.2.3:0", true, AF_INET, 0, true},
      {"0.0.0.0:80", true, AF_INET, 80, false},
      {"192.168.1.10:65535", true, AF_INET, 65535, false},
      {"[::1]:8080", true, AF_INET6, 8080, true},
      {"[::]:8080", true, AF_INET6, 8080, false},
      {"[::ffff:127.0.0.1]:1", true, AF_INET6, 1, true},
      {"[::ffff:10.0.0.1]:1", true, AF_INET6, 1, false},
      {"[fe80::1]:443", true, AF_INET6, 443, false},
      {"127.0.0.1:65536", false, 0, 0, false},
      {"127.0.0.1:", false, 0, 0, false},
      {"127.0.0.1:+80", false, 0, 0, false},
      {"127.0.0.1:8o", false, 0, 0, false},
      {"127.0.0.1", false, 0, 0, false},
      {"localhost:8080", false, 0, 0, false},  // no name is looked up
      {"127.1:8080", false, 0, 0, false},
      {"::1:8080", false, 0, 0, false},  // IPv6 in brackets only
      {"[::1]8080", false, 0, 0, false},
      {"[127.0.0.1]:80", false, 0, 0, false},
      {":8080", false, 0, 0, false},
      {"", false, 0, 0, false},
  };
  for (const auto& c : cases) {
    listen_address a;
    EXPECT_EQ(parse_listen(c.text, a), c.ok) << c.text;
    // The other fields are compared only after a successful parse.
    if (!c.ok) continue;
    EXPECT_EQ(a.storage.ss_family, c.family) << c.text;
    EXPECT_EQ(a.loopback, c.loopback) << c.text;
    const std::string shown = address_text(a.storage);
    // The port follows the last colon, since an IPv6 address has colons of its own: "[::1]:8080"
    // must be cut before 8080 and not inside the brackets.
    EXPECT_EQ(shown.substr(shown.rfind(':') + 1), std::to_string(c.port)) << c.text;
    // The text shown names the address that was parsed.
    listen_address again;
    ASSERT_TRUE(parse_listen(shown, again)) << shown;
    // The comparison covers the a.length bytes of the socket address, padding included, so both
    // parses must leave the same bytes even in fields that the text does not show.
    EXPECT_EQ(std::memcmp(&again.storage, &a.storage, a.length), 0) << c.text;
  }
}

struct answer_case {
  const char* method;
  const char* target;
  int status;
  const char* type;  // the Content-Type's start
  const char* says;  // a part of the body (for a refusal, its reason)
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the case in its
// output; without it the struct would be printed as raw bytes, pointers among them.
void PrintTo(const answer_case& c, std::ostream* os) { *os << c.method << " " << c.target; }

class ServeAnswers : public ::testing::TestWithParam<answer_case> {};

// Runs once for each row of the two tables below. The instant and the clock state are passed in,
// so the answers do not depend on the machine's own time.
TEST_P(ServeAnswers, StatusTypeAndBody) {
  const answer_case& c = GetParam();
  const station st = two_satellites();
  const http_answer a = answer(request_of(c.method, c.target), st, NOON, {true, true, 1500});
  EXPECT_EQ(a.status, c.status) << a.body;
  EXPECT_TRUE(std::string_view(a.type).starts_with(c.type)) << a.type;
  EXPECT_NE(a.body.find(c.says), std::string::npos) << a.body;
  // The flag must be set for a 405 and for no other status, so both directions are checked at
  // once.
  EXPECT_EQ(a.allow, c.status == 405);
  if (a.status != 200) {
    // A refusal is one line.
    EXPECT_EQ(a.body.find('\n'), a.body.size() - 1) << a.body;
    EXPECT_TRUE(a.live);
  }
}

// Some rows fix the order of the checks: DELETE on an unknown path is 405, not 404, so the method
// is judged first. Methods are case-sensitive, and paths are compared undecoded, so "/%61pi/now"
// is not "/api/now". In CSV the satellite column appears when no satellite is chosen and is
// dropped when one is. Rows that repeat a target look for another part of the same body.
INSTANTIATE_TEST_SUITE_P(
    Table, ServeAnswers,
    ::testing::Values(
        answer_case{"GET", "/", 200, "text/html", "<script src=\"/page.js\""},
        answer_case{"HEAD", "/", 200, "text/html", "<!DOCTYPE html>"},
        answer_case{"GET", "/page.css", 200, "text/css", "color-scheme: dark"},
        answer_case{"GET", "/page.js", 200, "text/javascript", "/api/now"},
        answer_case{"GET", "/api/now", 200, "application/json", "\"name\":\"OTHER\""},
        answer_case{"GET", "/api/at?t=2026-12-24T12:00:00Z", 200, "application/json",
                    "\"at_gmt\":\"2026-12-24T12:00:00Z\""},
        answer_case{"GET", "/api/at?t=%402000000000", 200, "application/json",
                    "\"unix_time\":2000000000,"},
        answer_case{"GET", "/api/schedule?from=2026-12-24T12:00Z&until=2026-12-24T13:00Z", 200,
                    "application/jsonl", "\"satellite\":\"TESTSAT1\""},
        answer_case{"GET", "/api/schedule?satellite=OTHER&format=csv", 200, "text/csv",
                    "table,start_gmt,start_local,system_time,seconds,inclination\r\n"},
        answer_case{"GET", "/api/schedule?format=csv", 200, "text/csv",
                    "satellite,table,start_gmt,start_local,system_time,seconds,inclination\r\n"},
        answer_case{"GET", "/api/schedule?format=csv", 200, "text/csv", "\r\nOTHER,"},
        answer_case{"GET", "/api/schedule", 200, "application/jsonl",
                    "{\"satellites\":[{\"satellite\":\"TESTSAT1\""},
        answer_case{"GET", "/picture.svg", 200, "image/svg+xml", "<svg"},
        answer_case{"GET", "/picture.svg", 200, "image/svg+xml", "data-satellite=\"OTHER\""},
        answer_case{"GET", "/picture.svg?from=2026-12-01Z&until=2027-01-01Z", 200, "image/svg+xml",
                    "</svg>"},
        answer_case{"GET", "/metrics", 200, "text/plain; version=0.0.4", "sidtrack_track_table "},
        answer_case{"POST", "/api/now", 405, "text/plain", "GET and HEAD"},
        answer_case{"PUT", "/", 405, "text/plain", "GET and HEAD"},
        answer_case{"DELETE", "/nothing", 405, "text/plain", "GET and HEAD"},
        answer_case{"get", "/", 405, "text/plain", "GET and HEAD"},
        answer_case{"GET", "/nothing", 404, "text/plain", "no such page"},
        answer_case{"GET", "/api/now/", 404, "text/plain", "no such page"},
        answer_case{"GET", "/%61pi/now", 404, "text/plain", "no such page"},
        answer_case{"GET", "/../etc/passwd", 404, "text/plain", "no such page"},
        answer_case{"GET", "//api/now", 404, "text/plain", "no such page"},
        answer_case{"GET", "/api/now?t=now", 400, "text/plain", "this path takes none"},
        answer_case{"GET", "/api/at", 400, "text/plain", "t is missing"},
        answer_case{"GET", "/api/at?t=tomorrow", 400, "text/plain",
                    "invalid t 'tomorrow': not a TIME"},
        answer_case{"GET", "/api/at?t=2026-13-01", 400, "text/plain",
                    "invalid t '2026-13-01': month 13 is outside 1 to 12"},
        answer_case{"GET", "/api/at?t=2026-02-30", 400, "text/plain",
                    "day 30 is outside 1 to 28, the days of 2026-02"},
        answer_case{"GET", "/api/at?t=2026-12-31T23:59:60Z", 400, "text/plain",
                    "second 60 is outside 0 to 59 (system times count no leap second)"},
        answer_case{"GET", "/api/at?t=1991-12-31T23:59:59Z", 400, "text/plain",
                    "t leaves the range"},
        answer_case{"GET", "/api/at?t=2060-01-19T03:14:08Z", 400, "text/plain",
                    "t leaves the range"},
        answer_case{"GET", "/api/at?t=%1b%5b2J", 400, "text/plain", "'\\x1b[2J'"},
        answer_case{"GET", "/api/at?t=now&t=now", 400, "text/plain", "given twice"},
        answer_case{"GET", "/api/at?t=%zz", 400, "text/plain", "malformed query"},
        answer_case{"GET", "/api/schedule?from=2026-12-01Z&until=2027-01-01T00:00:01Z", 400,
                    "text/plain", "longer than 31 days"},
        answer_case{"GET", "/api/schedule?from=2026-12-24Z&until=2026-12-24Z", 400, "text/plain",
                    "the span is empty"},
        answer_case{"GET", "/api/schedule?from=2026-12-24Z&until=2026-12-23Z", 400, "text/plain",
                    "the span is empty"},
        answer_case{"GET", "/api/schedule?format=svg", 400, "text/plain",
                    "invalid format 'svg': use csv or json"},
        answer_case{"GET", "/api/schedule?satellite=NONE", 400, "text/plain",
                    "no satellite 'NONE' is served"},
        answer_case{"GET", "/api/schedule?hours=2", 400, "text/plain", "unknown parameter 'hours'"},
        answer_case{"GET", "/api/schedule?until=2060-01-19T03:14:09Z&from=2060-01-19T00:00Z", 400,
                    "text/plain", "until leaves the range"},
        answer_case{"GET", "/picture.svg?from=1991-01-01Z", 400, "text/plain",
                    "from leaves the range"}));

// The query's texts in a reason: a quote and a backslash shown by their
// code, as a control is, so that the quoted text ends only where its
// quote does; a bad escape refused on a path that takes no parameter as on
// one that does.
INSTANTIATE_TEST_SUITE_P(
    QueryTexts, ServeAnswers,
    ::testing::Values(
        answer_case{"GET", "/api/at?t=it's", 400, "text/plain", "invalid t 'it\\x27s': not a TIME"},
        answer_case{"GET", "/api/at?t=a%5Cb", 400, "text/plain", "invalid t 'a\\x5cb': not a TIME"},
        answer_case{"GET", "/api/schedule?satellite=%27%5C%27", 400, "text/plain",
                    "no satellite '\\x27\\x5c\\x27' is served"},
        answer_case{"GET", "/api/now?it's=1", 400, "text/plain",
                    "unknown parameter 'it\\x27s'; this path takes none"},
        answer_case{"GET", "/api/now?%zz", 400, "text/plain", "malformed query"},
        answer_case{"GET", "/metrics?%7", 400, "text/plain", "malformed query"},
        answer_case{"GET", "/api/now?&&", 200, "application/json", "\"name\":\"OTHER\""}));

// The span's bounds exactly: 31 days is served, a second more is not; the
// range's last second can be the span's end.
TEST(ServeSpan, Bounds) {
  const station st = two_satellites();
  // The end is exclusive, which is why 2060-01-19T03:14:08Z passes as until but not as from. The
  // limit is on elapsed seconds, not on dates: moving both ends of the 31 days on by one second is
  // still served. The first second of 1992 is the earliest start.
  const struct {
    const char* query;
    int status;
  } cases[] = {
      {"from=2026-12-01T00:00:00Z&until=2027-01-01T00:00:00Z", 200},
      {"from=2026-12-01T00:00:00Z&until=2027-01-01T00:00:01Z", 400},
      {"from=2026-12-01T00:00:01Z&until=2027-01-01T00:00:01Z", 200},
      {"from=2060-01-19T03:14:07Z&until=2060-01-19T03:14:08Z", 200},
      {"from=2060-01-19T03:14:07Z", 200},  // the default day cut at the range's end
      {"from=2060-01-19T03:14:08Z", 400},
      {"from=1992-01-01T00:00:00Z&until=1992-01-01T00:00:01Z", 200},
  };
  // The schedule and the picture must apply the same bounds, so both paths run through the same
  // cases. Each path already ends in the question mark, and the query is appended as it stands.
  for (const char* path : {"/api/schedule?", "/picture.svg?"}) {
    for (const auto& c : cases) {
      const std::string target = std::string(path) + c.query;
      const http_answer a = answer(request_of("GET", target), st, NOON, {});
      EXPECT_EQ(a.status, c.status) << target << ": " << a.body;
    }
  }
}

// A long span of several satellites is streamed, a piece at a time, and
// its pieces are write_schedule's bytes; a short one is laid out whole.
TEST(ServeSchedule, LongSpansStreamedAsWritten) {
  const station st = two_satellites();
  // The satellites must come from the same station in the same order, or the bytes wanted below
  // would differ from the answer's.
  const std::vector<satellite> sats = satellites_of(st);
  const struct {
    const char* query;
    schedule_format format;
    bool streamed;
  } cases[] = {
      {"from=2026-12-01T00:00Z&until=2027-01-01T00:00Z&format=json", schedule_format::json, true},
      {"from=2026-12-01T00:00Z&until=2027-01-01T00:00Z&format=csv", schedule_format::csv, true},
      {"from=2026-12-01T00:17:03Z&until=2026-12-26T00:00Z&format=csv", schedule_format::csv, true},
      {"from=2026-12-01T00:00Z&until=2026-12-02T00:00Z&format=json", schedule_format::json, false},
  };
  for (const auto& c : cases) {
    const std::string target = std::string("/api/schedule?") + c.query;
    http_answer a = answer(request_of("GET", target), st, NOON, {});
    ASSERT_EQ(a.status, 200) << target << ": " << a.body;
    // An answer carries its text either in the stream or in the body; when it is streamed the body
    // must stay empty.
    EXPECT_EQ(a.stream != nullptr, c.streamed) << target;
    if (c.streamed) {
      EXPECT_EQ(a.body, "") << target;
    }
    // The same request is built again here without the server's query code, so that the wanted
    // bytes come from write_schedule alone.
    schedule_request request;
    request.format = c.format;
    const std::string_view query = c.query;
    unix_seconds from;
    unix_seconds until;
    time_fault fault;
    // The 5 skips "from=". In "from=2026-12-01T00:00Z&until=..." the first "&" is at 22, so 22 - 5
    // = 17 characters are taken, which is the time. Each case must therefore start with from.
    ASSERT_EQ(parse_time(query.substr(5, query.find('&') - 5), NOON, from, fault), time_status::ok);
    // The 6 skips "until="; the time then ends at the next "&", which the format parameter
    // supplies in each case.
    const std::size_t u = query.find("until=") + 6;
    ASSERT_EQ(parse_time(query.substr(u, query.find('&', u) - u), NOON, until, fault),
              time_status::ok);
    // The query's times are Unix seconds, while the request takes system seconds, so all three
    // instants are converted before the schedule is written.
    request.from = to_system_seconds(from);
    request.until = to_system_seconds(until);
    request.now = to_system_seconds(NOON);
    memory_output want;
    write_schedule(want.sink(), request, sats);
    std::string bytes;
    ASSERT_TRUE(want.take(bytes));
    // whole_body is used for both kinds of answer, so the short schedule is compared byte for byte
    // in the same way as the streamed ones.
    EXPECT_EQ(whole_body(a), bytes) << target;
  }
}

// Every sample has its family's HELP and TYPE before it, a name as
// Prometheus names metrics, a label for a satellite's figure and a number.
TEST(ServeMetrics, PrometheusTextFormat) {
  station st = two_satellites();
  // Only OTHER, at index 1, is marked as refused. It keeps its satellite, so its other figures
  // must still be given.
  st.references[1].refused = "other.dat: month 13 is not a month; write 1 to 12";
  const http_answer a = answer(request_of("GET", "/metrics"), st, NOON, {true, false, 16000000});
  ASSERT_EQ(a.status, 200);
  const std::regex help(R"(# HELP (sidtrack_[a-z_]+) \S.*)");
  const std::regex type(R"(# TYPE (sidtrack_[a-z_]+) gauge)");
  // The raw string needs the delimiter "re" because the pattern itself holds a parenthesis
  // followed by a quote, which would end a plain R"(...)" early. The value admits neither NaN nor
  // an exponent, so this test passes a clock whose state is known.
  const std::regex sample(
      R"re((sidtrack_[a-z_]+)(\{satellite="(TESTSAT1|OTHER)"\})? (-?[0-9.]+))re");
  std::istringstream lines(a.body);
  std::string line;
  std::string helped;
  std::string typed;
  std::set<std::string> families;
  std::map<std::string, std::string> values;
  // The lines are read as a sequence: HELP sets the family, TYPE must name the same one, and each
  // sample must belong to the latest TYPE. A sample placed under another family's heading fails
  // even if its own line is well formed.
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, help)) {
      helped = m[1];
      // insert reports false for a name already in the set, so a family whose samples are split
      // under two headings is caught.
      EXPECT_TRUE(families.insert(helped).second) << "twice: " << line;
    } else if (std::regex_match(line, m, type)) {
      typed = m[1];
      EXPECT_EQ(typed, helped) << line;
    } else if (std::regex_match(line, m, sample)) {
      EXPECT_EQ(m[1], typed) << line;
      // The key is the name with its label, braces included, or the name alone, since an unmatched
      // group converts to an empty string. The value is group 4, because group 3 is the satellite
      // name inside the label.
      values[std::string(m[1]) + std::string(m[2])] = m[4];
    } else {
      ADD_FAILURE() << "not a line of the format: " << line;
    }
  }
  for (const std::string& f : families) {
    // A measured figure must end in its unit. The exceptions listed next are the table number and
    // the yes-or-no states, which have none.
    const bool unit = f.ends_with("_seconds") || f.ends_with("_degrees");
    const bool count = f == "sidtrack_track_table" || f.starts_with("sidtrack_clock_in") ||
                       f.ends_with("_synchronised") || f.ends_with("_refused");
    EXPECT_TRUE(unit || count) << f << " names no unit";
  }
  // The table and the seconds to the next one are the timing library's.
  const track_table table =
      track_table_covering(static_cast<int32_t>(to_system_seconds(NOON).count));
  // Indexing the map with a name that was not printed yields an empty string, so a missing metric
  // shows up as a failed comparison.
  EXPECT_EQ(values["sidtrack_track_table"], std::to_string(table.table));
  // The start is widened to 64 bits before the length is added, since the end of the last table
  // can lie past what 32 bits hold: system seconds count from 1992, and 2060-01-19T03:14:08Z is
  // already 2^31.
  EXPECT_EQ(values["sidtrack_next_track_table_seconds"],
            std::to_string(int64_t{table.start} + table.seconds - to_system_seconds(NOON).count));
  EXPECT_EQ(values["sidtrack_clock_synchronised"], "0");
  // The clock state holds microseconds and the metric gives seconds: 16000000 becomes 16.000000.
  EXPECT_EQ(values["sidtrack_clock_maximum_error_seconds"], "16.000000");
  EXPECT_EQ(values["sidtrack_reference_refused{satellite=\"OTHER\"}"], "1");
  EXPECT_EQ(values["sidtrack_reference_refused{satellite=\"TESTSAT1\"}"], "0");
  // The amplitude is printed without padding: the record says 1.250000 and the metric 1.25.
  EXPECT_EQ(values["sidtrack_inclination_amplitude_degrees{satellite=\"OTHER\"}"], "1.25");
}

// A name with a quote, a backslash and a line feed cannot break a line
// of the metrics.
TEST(ServeMetrics, LabelsEscaped) {
  station st;
  st.references.push_back({"odd.dat", satellite_of("3,15,93,14,7,30,1,2.5,A\"B\\C"), {}});
  const http_answer a = answer(request_of("GET", "/metrics"), st, NOON, {});
  // The name read is A"B\C. In the label the quote becomes \" and the backslash becomes \\, so the
  // label's closing quote is the only bare one after its opening.
  EXPECT_NE(a.body.find("{satellite=\"A\\\"B\\\\C\"}"), std::string::npos) << a.body;
  // Bytes that begin no UTF-8 sequence read as U+FFFD, as the JSON gives
  // them; a whole sequence, a control among them, is itself.
  st.references[0].sat =
      satellite_of("3,15,93,14,7,30,1,2.5,\xff\xc3Z\xe2\x82\xac\x1b\xed\xa0\x80");
  const http_answer b = answer(request_of("GET", "/metrics"), st, NOON, {});
  // Traced byte by byte: ff gives one U+FFFD, c3 gives one because Z cannot continue it, and Z
  // stays. The three bytes of the euro sign and the control 1b pass unchanged. ed a0 80 would
  // encode a surrogate, which UTF-8 forbids, and gives one U+FFFD for each of its three bytes.
  EXPECT_NE(b.body.find("{satellite=\"\uFFFD\uFFFDZ\u20AC\x1b\uFFFD\uFFFD\uFFFD\"}"),
            std::string::npos)
      << b.body;
}

// Outside the range the figures say so and carry no instant's values.
TEST(ServeNow, ClockOutsideTheRange) {
  const station st = two_satellites();
  // Unix time 0 is in 1970, before the range starts in 1992. The request itself is in order, so
  // the status stays 200 and only the figures are empty.
  const http_answer a = answer(request_of("GET", "/api/now"), st, unix_seconds{0}, {});
  ASSERT_EQ(a.status, 200);
  EXPECT_NE(a.body.find("\"in_range\":false"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("\"at\":null"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("\"coming\":[]"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("\"table\":null"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("\"doubt\":null"), std::string::npos) << a.body;
  const http_answer m = answer(request_of("GET", "/metrics"), st, unix_seconds{0}, {});
  EXPECT_NE(m.body.find("sidtrack_clock_in_range 0\n"), std::string::npos);
  // The trailing space makes the search match the HELP and TYPE lines as well as a sample, so the
  // whole family must be absent, not just its value.
  EXPECT_EQ(m.body.find("sidtrack_track_table "), std::string::npos);
}

// The kernel's clock state in the JSON and the metrics: a state the
// kernel refused (a sandbox's EPERM) is unknown, never "not synchronised".
TEST(ServeNow, ClockState) {
  const station st = two_satellites();
  // An unknown clock is null in the JSON but NaN in the metrics, whose format has no null. The
  // error is given in microseconds and shown in seconds with six decimals, so 1500 reads 0.001500.
  const struct {
    kernel_clock clock;
    const char* json;
    const char* synchronised;
    const char* error;
  } cases[] = {
      {{}, R"("clock":{"known":false,"synchronised":null,"max_error_seconds":null})", "NaN", "NaN"},
      {{true, false, 16000000},
       R"("clock":{"known":true,"synchronised":false,"max_error_seconds":16.000000})",
       "0",
       "16.000000"},
      {{true, true, 1500},
       R"("clock":{"known":true,"synchronised":true,"max_error_seconds":0.001500})",
       "1",
       "0.001500"},
  };
  for (const auto& c : cases) {
    const http_answer a = answer(request_of("GET", "/api/now"), st, NOON, c.clock);
    EXPECT_NE(a.body.find(c.json), std::string::npos) << c.json << "\n" << a.body;
    const http_answer m = answer(request_of("GET", "/metrics"), st, NOON, c.clock);
    // The line feed in front ties the match to the start of a line, so HELP and TYPE lines cannot
    // satisfy it; the one behind makes the value end there, so "0" does not match "0.5". A sample
    // is never the first line, as its HELP comes before it.
    EXPECT_NE(m.body.find(std::string("\nsidtrack_clock_synchronised ") + c.synchronised + "\n"),
              std::string::npos)
        << c.json << "\n"
        << m.body;
    EXPECT_NE(m.body.find(std::string("\nsidtrack_clock_maximum_error_seconds ") + c.error + "\n"),
              std::string::npos)
        << c.json << "\n"
        << m.body;
  }
}

// "soon" within the lead before a table change, and only then.
TEST(ServeNow, ChangeWithinTheLead) {
  const station st = two_satellites();
  const track_table table =
      track_table_covering(static_cast<int32_t>(to_system_seconds(NOON).count));
  // The first second of the next table, as Unix time, because answer takes its instant in that
  // scale.
  const int64_t end = to_unix_seconds(system_seconds{int64_t{table.start} + table.seconds}).count;
  // The lead is inclusive: exactly CHANGE_LEAD_SECONDS before the change is still soon, and one
  // second earlier is not. This holds while the table at NOON is longer than the lead plus that
  // second; otherwise the last instant would fall into the table before.
  const struct {
    int64_t before_end;
    bool soon;
  } cases[] = {{1, true}, {CHANGE_LEAD_SECONDS, true}, {CHANGE_LEAD_SECONDS + 1, false}};
  for (const auto& c : cases) {
    const http_answer a =
        answer(request_of("GET", "/api/now"), st, unix_seconds{end - c.before_end}, {});
    const std::string want = c.soon ? "\"soon\":true" : "\"soon\":false";
    EXPECT_NE(a.body.find(want), std::string::npos) << c.before_end << ": " << a.body;
  }
}

// Reading again: a file refused now keeps its old satellite and says why;
// fixed, it is taken and the reason goes.
TEST(ServeStation, ReloadKeepsTheOldReferenceWhenRefused) {
  temp_dir dir;
  write_file(dir.file("a.dat"), "3,15,93,14,7,30,1,2.500000,TESTSAT1\n");
  write_file(dir.file("b.dat"), "6,1,24,0,0,0,0,1.250000,OTHER\n");
  memory_output errors;
  output_sink& err = errors.sink();
  station first;
  ASSERT_TRUE(load_station({"a.dat", "b.dat"}, dir.fd(), first, err));

  // The steps build on each other, each starting from the station the last one left. A refusal
  // with a new reason counts as a change although the satellite served stays the same, and reading
  // the same good record twice does not.
  const struct {
    const char* b;
    bool changed;
    const char* reason;  // empty: taken
    const char* name;    // the satellite served for b
  } steps[] = {
      {"13,1,24,0,0,0,0,1.25,NEWNAME\n", true, "b.dat: month 13 is not a month", "OTHER"},
      {"6,1,24,0,0,0\n", true, "b.dat: the record ends after the", "OTHER"},
      {"6,1,24,0,0,0,0,1.25,TESTSAT1\n", true, "holds the satellite of a.dat", "OTHER"},
      {"6,1,24,0,0,0,0,1.25,NEWNAME\n", true, "", "NEWNAME"},
      {"6,1,24,0,0,0,0,1.25,NEWNAME\n", false, "", "NEWNAME"},
  };
  station now = first;
  for (const auto& s : steps) {
    write_file(dir.file("b.dat"), s.b);
    station next;
    // The result says only whether something changed; next must be filled either way, as the last
    // step shows, where false is returned and both references are still checked.
    EXPECT_EQ(reload_station(now, dir.fd(), next, err), s.changed) << s.b;
    // The size has to be certain before the two references are indexed, so a wrong one ends the
    // test here.
    ASSERT_EQ(next.references.size(), 2u);
    EXPECT_EQ(next.references[0].sat.name(), "TESTSAT1");
    EXPECT_EQ(next.references[1].sat.name(), s.name) << s.b;
    if (*s.reason == '\0') {
      // Taking a good file must also clear the reason left by the refusals before it.
      EXPECT_EQ(next.references[1].refused, "") << s.b;
    } else {
      EXPECT_NE(next.references[1].refused.find(s.reason), std::string::npos)
          << next.references[1].refused;
    }
    // Without this each step would be compared with the first station, and the last step would
    // then count as a change from OTHER.
    now = next;
  }
  std::string said;
  ASSERT_TRUE(errors.take(said));
  EXPECT_NE(said.find("sidtrack-serve: b.dat: month 13 is not a month"), std::string::npos) << said;
  EXPECT_NE(said.find("sidtrack-serve: b.dat: refused; still serving the reference read before"),
            std::string::npos);
  // The messages must carry the server's own name, even where the reading of a reference reports
  // the fault.
  EXPECT_EQ(said.find("sidtrack-schedule"), std::string::npos) << said;
}

TEST(ServeStation, StartRefusesTwoFilesOfOneSatellite) {
  temp_dir dir;
  write_file(dir.file("a.dat"), "3,15,93,14,7,30,1,2.500000,SAME\n");
  write_file(dir.file("b.dat"), "6,1,24,0,0,0,0,1.250000,SAME\n");
  memory_output errors;
  output_sink& err = errors.sink();
  station st;
  // One bad file makes the whole load fail. The calls share one error sink, so the messages of all
  // of them are looked for together at the end.
  EXPECT_FALSE(load_station({"a.dat", "b.dat"}, dir.fd(), st, err));
  EXPECT_FALSE(load_station({"a.dat", "missing.dat"}, dir.fd(), st, err));
  // Names apart in their bytes that every client reads as the same.
  write_file(dir.file("c.dat"), "6,1,24,0,0,0,0,1.250000,X\xfe\n");
  write_file(dir.file("d.dat"), "6,1,24,0,0,0,0,1.250000,X\xff\n");
  // The bytes fe and ff both read as U+FFFD, so both names show as X followed by that character.
  // a.dat stands between the two files, so comparing neighbours alone would miss the clash.
  EXPECT_FALSE(load_station({"c.dat", "a.dat", "d.dat"}, dir.fd(), st, err));
  std::string said;
  ASSERT_TRUE(errors.take(said));
  EXPECT_NE(said.find("a.dat and b.dat both hold the satellite 'SAME'"), std::string::npos) << said;
  EXPECT_NE(said.find("sidtrack-serve: c.dat and d.dat hold satellites whose names read the same, "
                      "'X\uFFFD', once bytes that are not UTF-8 read as U+FFFD"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("sidtrack-serve: missing.dat: No such file or directory"), std::string::npos)
      << said;
}

// The server reads the first 4 KiB of a reference and no more: a record
// that lies beyond is not found, as a file that goes on for ever is not
// read to its end.
TEST(ServeStation, ReadsTheStartOfAReferenceAlone) {
  temp_dir dir;
  const std::string record = "6,1,24,0,0,0,0,1.250000,FAR\n";
  // The record is 28 bytes long, so 4096 - 28 = 4068 line feeds put its last byte exactly at the
  // limit. Blank lines before a record are passed over, which makes them usable as padding.
  write_file(dir.file("near.dat"), std::string(4096 - record.size(), '\n') + record);
  // Here the padding alone fills the 4096 bytes, so the record starts at the first byte that is
  // not read.
  write_file(dir.file("far.dat"), std::string(4096, '\n') + record);
  memory_output errors;
  output_sink& err = errors.sink();
  station st;
  EXPECT_TRUE(load_station({"near.dat"}, dir.fd(), st, err));
  EXPECT_FALSE(load_station({"far.dat"}, dir.fd(), st, err));
  std::string said;
  ASSERT_TRUE(errors.take(said));
  // The whole text is compared, which also shows that loading near.dat reported nothing.
  EXPECT_EQ(said, "sidtrack-serve: far.dat: no reference record (it must begin with the month)\n");
}

}  // namespace
}  // namespace sidtrack
