// sidtrack-serve's answers on arbitrary requests: the input's first line
// is the method, the second the target as a client sends it (path and
// query, never decoded by anything before the answers), the rest the Host
// header's value, if there is a rest. Whatever it holds,
// the answer is one of the statuses the server gives, a refusal is one
// line of printable ASCII (nothing a request says comes back raw), and a
// span's answer stays within what 31 days of rows can be. The query's
// decoding is also checked on its own: a decoded text is never longer than
// its escape.
#include <cstdlib>
#include <string>
#include <string_view>

#include "../support/typical_crossing.hpp"
#include "serve/serve.hpp"

namespace {

sidtrack::station fixed_station() {
  sidtrack::station st;
  sidtrack::crossing_data c = sidtrack::testing::TYPICAL_CROSSING;
  st.references.push_back({"sat.dat", sidtrack::satellite::of(c), {}});
  c.up_or_down = 0;
  std::string_view("OTHER\"\\\n").copy(c.stored_sat_name_str, 8);
  st.references.push_back({"other.dat", sidtrack::satellite::of(c), "refused once"});
  return st;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace sidtrack;
  static const station st = fixed_station();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  const std::string_view method = line == std::string_view::npos ? "GET" : input.substr(0, line);
  std::string_view target = line == std::string_view::npos ? input : input.substr(line + 1);
  const std::size_t second = target.find('\n');
  http_request request = request_of(method, target.substr(0, second));
  request.version = "HTTP/1.1";
  if (second != std::string_view::npos) {
    request.host_given = true;
    request.host = target.substr(second + 1);
    target = target.substr(0, second);
  }
  static const served_names names = names_served("127.0.0.1:8080", "station", {{"proxy", 443}});

  constexpr unix_seconds NOW{1798113600};  // 2026-12-24T12:00:00Z
  http_answer a = second == std::string_view::npos
                      ? answer(request, st, NOW, {true, true, 1000})
                      : answer_request(request, names, st, NOW, {true, true, 1000});
  if (a.stream != nullptr) a.body = whole_body(a);
  switch (a.status) {
    case 200:
      // 31 days of JSON rows are some 250 KB.
      if (a.body.size() > 1000000) std::abort();
      break;
    case 400:
    case 404:
    case 405:
    case 421:
      if (a.body.empty() || a.body.back() != '\n') std::abort();
      for (std::size_t i = 0; i + 1 < a.body.size(); ++i) {
        const auto c = static_cast<unsigned char>(a.body[i]);
        if (c < 0x20 || c >= 0x7f) std::abort();
      }
      if ((a.status == 405) != a.allow) std::abort();
      break;
    default:
      std::abort();
  }

  std::string decoded;
  if (percent_decode(target, decoded) && decoded.size() > target.size()) std::abort();
  std::string value;
  const query_status s = query_value(request_of(method, target).query, "t", value);
  if (s == query_status::ok && value.size() > target.size()) std::abort();
  return 0;
}
