// The reference file reader on arbitrary bytes. Whatever it reads, writing
// the record and reading it back must give the same integers and name, and
// a second round trip must write the very same text.
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace sidtrack;

crossing_data read_from(const uint8_t* data, std::size_t size) {
  crossing_data record;
  input_source file;
  file.fd = fuzz::descriptor_holding(data, size);
  read_crossing_data(file, record);
  ::close(file.fd);
  return record;
}

std::string written(const crossing_data& record) {
  memory_output file;
  write_crossing_data(file.sink(), record);
  std::string text;
  if (!file.take(text)) std::abort();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const crossing_data first = read_from(data, size);
  if (first.stored_sat_name_str[sizeof first.stored_sat_name_str - 1] != '\0') std::abort();

  const std::string text = written(first);
  const crossing_data second =
      read_from(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (first.crossing_month != second.crossing_month || first.crossing_day != second.crossing_day ||
      first.crossing_year != second.crossing_year || first.crossing_hour != second.crossing_hour ||
      first.crossing_minute != second.crossing_minute ||
      first.crossing_second != second.crossing_second || first.up_or_down != second.up_or_down ||
      std::strcmp(first.stored_sat_name_str, second.stored_sat_name_str) != 0) {
    std::abort();
  }
  if (written(second) != text) std::abort();
  return 0;
}
