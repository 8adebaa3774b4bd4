// sidtrack-schedule's command line on arbitrary bytes: the input, split at
// line ends, is the argument list. Whatever it holds, parsing ends with a
// status, and a request that it accepts is a valid span in a known format.
// Each argument is also read as a TIME and as hours on its own. An accepted
// request is rendered in every format (its first hours, for a crossing
// whose maximum inclination is any finite float the input's first bytes
// spell), and no output may hold a byte that no format writes.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "schedule/schedule.hpp"

namespace {

int null_fd = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);  // local times with daylight saving
  ::tzset();
  null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments = {"sidtrack-schedule"};
  for (std::size_t begin = 0; begin <= input.size() && arguments.size() < 16;) {
    const std::size_t end = std::min(input.find('\n', begin), input.size());
    arguments.emplace_back(input.substr(begin, end - begin));
    begin = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);

  using namespace sidtrack;
  constexpr unix_seconds NOW{1797984000};  // 2026-12-23T00:00:00Z
  output_sink out, err;
  out.fd = err.fd = null_fd;
  schedule_request request;
  const int status = parse_schedule_options(static_cast<int>(arguments.size()), argv.data(), NOW,
                                            request, out, err);
  if (status != -1 && status != 0 && status != 2) std::abort();
  if (status == -1 && !(FIRST_VALID_SYSTEM_TIME <= request.from && request.from < request.until &&
                        request.until.count <= LAST_VALID_SYSTEM_TIME.count + 1)) {
    std::abort();
  }
  flush(out);
  flush(err);

  if (status == -1) {
    crossing_data crossing;
    crossing.crossing_month = crossing.crossing_day = 1;
    crossing.up_or_down = size % 2 == 0 ? 0 : 1;
    uint32_t bits = 0x40200000;  // 2.5
    std::memcpy(&bits, data, std::min<std::size_t>(size, sizeof bits));
    std::memcpy(&crossing.max_inclin, &bits, sizeof bits);
    if (!std::isfinite(crossing.max_inclin)) crossing.max_inclin = 2.5f;
    request.until = std::min(request.until, system_seconds{request.from.count + 6 * 3600});
    for (schedule_format format : {schedule_format::text, schedule_format::csv,
                                   schedule_format::json, schedule_format::svg}) {
      request.format = format;
      memory_output rendered;
      const satellite sat = satellite::of(crossing);
      write_schedule(rendered.sink(), request, {&sat, 1});
      std::string text;
      if (!rendered.take(text) || text.find('\0') != std::string::npos) std::abort();
    }
  }

  for (std::size_t i = 1; i < arguments.size(); ++i) {
    unix_seconds t;
    time_fault fault;
    const time_status status = parse_time(arguments[i], NOW, t, fault);
    // Every refusal has its words, whole in their room.
    if (status != time_status::ok) {
      const time_fault_text words = time_fault_words(status, fault);
      if (words.size == 0 || words.size == sizeof words.text) std::abort();
    }
    int64_t seconds = -1;
    if (parse_hours(arguments[i], seconds) && (seconds < 0 || seconds > (int64_t{1} << 32))) {
      std::abort();
    }
  }
  return 0;
}
