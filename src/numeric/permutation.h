// is_permutation(order, n): true exactly when order has n entries and holds
// each of 0..n-1 once; linear, one byte of mask per position; a negative n
// is false.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

inline bool is_permutation(std::span<const int64_t> order, int64_t n) {
  if (n < 0 || order.size() != static_cast<uint64_t>(n)) return false;
  std::vector<unsigned char> seen(order.size(), 0);
  for (int64_t v : order) {
    if (v < 0 || v >= n) return false;
    auto& s = seen[static_cast<std::size_t>(v)];
    if (s) return false;
    s = 1;
  }
  return true;
}

}  // namespace vorn::numeric
