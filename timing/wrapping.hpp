// Two's-complement arithmetic modulo 2^32 on int32_t, without undefined
// behaviour: each helper computes in uint32_t, where overflow is defined, and
// converts back once (C++20 defines that conversion as modulo 2^32).
#ifndef SIDTRACK_TIMING_WRAPPING_HPP
#define SIDTRACK_TIMING_WRAPPING_HPP

#include <cstdint>

namespace sidtrack {

constexpr int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t wrapping_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The low 32 bits of the full product.
constexpr int32_t wrapping_mul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

static_assert(wrapping_add(INT32_MAX, 1) == INT32_MIN);
static_assert(wrapping_sub(INT32_MIN, 1) == INT32_MAX);
static_assert(wrapping_mul(65536, 65536) == 0);
static_assert(wrapping_mul(-1, INT32_MIN) == INT32_MIN);

}  // namespace sidtrack

#endif  // SIDTRACK_TIMING_WRAPPING_HPP
