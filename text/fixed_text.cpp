// The number texts.
#include "text/fixed_text.hpp"

#include <charconv>

namespace sidtrack {

fixed_text<24> integer_text(int64_t value) {
  fixed_text<24> t;
  const auto [end, ec] = std::to_chars(t.text, t.text + sizeof t.text, value);
  t.size = static_cast<std::size_t>(end - t.text);
  return t;
}

fixed_text<48> shortest_text(float value) {
  fixed_text<48> t;
  const auto [end, ec] = std::to_chars(t.text, t.text + sizeof t.text, value);
  t.size = ec == std::errc() ? static_cast<std::size_t>(end - t.text) : 0;
  return t;
}

fixed_text<48> fixed_point_text(float value, int decimals) {
  static_assert(sizeof(fixed_text<48>::text) >= 1 + 39 + 3, "-FLT_MAX with two decimals");
  fixed_text<48> t;
  const auto [end, ec] = std::to_chars(t.text, t.text + sizeof t.text, static_cast<double>(value),
                                       std::chars_format::fixed, decimals);
  t.size = ec == std::errc() ? static_cast<std::size_t>(end - t.text) : 0;
  return t;
}

}  // namespace sidtrack
