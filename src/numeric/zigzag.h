// ZigZag coding of signed 64-bit values: 0, -1, 1, -2, ... map to 0, 1, 2,
// 3, ...; both directions are total over the 64-bit patterns.
#pragma once
#include <cstdint>

namespace vorn::numeric::zigzag {

inline int64_t encode(int64_t n) {
  return static_cast<int64_t>((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
}

inline int64_t decode(int64_t z) {
  const auto u = static_cast<uint64_t>(z);
  return static_cast<int64_t>((u >> 1) ^ (uint64_t{0} - (u & 1)));
}

}  // namespace vorn::numeric::zigzag
