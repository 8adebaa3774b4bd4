// Names from files and typed input as text: UTF-8 decoding that never
// fails, and which code points would act on a terminal.
#ifndef SIDTRACK_TEXT_TEXT_SAFETY_HPP
#define SIDTRACK_TEXT_TEXT_SAFETY_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sidtrack {

// Calls visit(piece, code_point) for each UTF-8 sequence of the bytes in
// turn: piece holds its bytes and code_point its value, or -1 for a byte
// that begins no valid sequence (a stray continuation byte, an overlong
// form, a surrogate, a value beyond U+10FFFF, a sequence cut short), which
// is then a piece of its own.
template <typename Visit>
void for_each_code_point(std::string_view bytes, Visit visit) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    int32_t value = 0;
    int32_t least = 0;  // the smallest value that needs this many bytes
    if (lead < 0x80) {
      length = 1;
      value = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07, least = 0x10000;
    }
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (byte(k) & 0xC0) == 0x80;
      value = (value << 6) | (byte(k) & 0x3F);
    }
    valid = valid && value >= least && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    if (!valid) length = 1;
    visit(bytes.substr(i, length), valid ? value : -1);
    i += length;
  }
}

// C0 controls, DEL and C1 controls act on a terminal; so may any byte that
// is not valid UTF-8 (-1).
constexpr bool is_control(int32_t code_point) {
  return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F);
}

}  // namespace sidtrack

#endif  // SIDTRACK_TEXT_TEXT_SAFETY_HPP
