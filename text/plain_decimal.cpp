// A plain decimal read as a double. A file of its own: std::from_chars of a
// double brings the C++ runtime's exception support into a static program,
// and with it an allocation at the start, which sidtrack, which reads no
// decimal this way, does not make.
#include <charconv>
#include <string_view>
#include <system_error>

#include "text/fixed_text.hpp"

namespace sidtrack {

bool read_plain_decimal(std::string_view text, double& value) {
  const std::size_t sign = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  std::size_t digits = 0;
  bool point = false;
  for (std::size_t i = sign; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // from_chars takes a minus and no plus.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  double read = 0.0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), read);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = read;
  return true;
}

}  // namespace sidtrack
