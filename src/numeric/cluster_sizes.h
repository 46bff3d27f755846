// Members per cluster of a labelling.
//
// What callers rely on: k counts, entry c the number of labels equal to c;
// labels outside 0..k-1 are ignored; k <= 0 gives an empty list. A k whose
// count list could not be allocated or sent back fails the call (generic
// failure) before anything is allocated.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/guard.h"

namespace vorn::numeric {

inline std::vector<int64_t> cluster_sizes(std::span<const int64_t> labels, int64_t k) {
  std::vector<int64_t> sizes;
  if (k <= 0) return sizes;
  guard::check_allocation(static_cast<uint64_t>(k), sizeof(int64_t));
  guard::check_result_at_least(static_cast<uint64_t>(k), 2);
  sizes.assign(static_cast<std::size_t>(k), 0);
  for (int64_t c : labels)
    if (c >= 0 && c < k) ++sizes[static_cast<std::size_t>(c)];
  return sizes;
}

}  // namespace vorn::numeric
