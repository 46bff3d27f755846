// The one size guard for anything whose size comes from a request: a single
// allocation above 1 GiB, or a result whose encoding could not fit the 64 MB
// reply frame, is refused before anything is allocated.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/error.h"

namespace vorn::guard {

constexpr uint64_t kMaxAllocationBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxReplyBytes = 64ull * 1024 * 1024;

// Thrown once a reply being written has passed the frame: size is the
// length it had reached. The request's router answers result_too_large.
struct ReplyTooLarge {
  uint64_t size;
};

// count * elem_size without overflow, or UINT64_MAX.
constexpr uint64_t saturating_product(uint64_t a, uint64_t b) {
  if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
  return a * b;
}
// a + b without overflow, or UINT64_MAX.
constexpr uint64_t saturating_sum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// True when count elements of elem_size bytes may be allocated at once.
constexpr bool allocation_ok(uint64_t count, uint64_t elem_size) {
  return saturating_product(count, elem_size) <= kMaxAllocationBytes;
}

// Throws (the library family answers its generic failure) when not allowed.
inline void check_allocation(uint64_t count, uint64_t elem_size) {
  if (!allocation_ok(count, elem_size)) refuse_budget("allocation of " + std::to_string(count) + " elements refused");
}

// A result of count values whose text takes at least min_bytes_each bytes
// could not fit one reply frame.
inline void check_result(uint64_t count, uint64_t min_bytes_each) {
  if (saturating_product(count, min_bytes_each) > kMaxReplyBytes)
    refuse_budget("result of " + std::to_string(count) + " values cannot fit a reply");
}

// Fuzz targets call this once at start: from then on the process runs the
// same paths with far smaller work bounds (work_budget below, the engines'
// run counts, the first reservation for a frame), so that no input takes
// seconds under the sanitizers. Nothing else ever turns it on.
namespace detail {
inline std::atomic<bool> fuzzing_limits{false};
}
inline void set_fuzzing_limits() { detail::fuzzing_limits.store(true, std::memory_order_relaxed); }
inline bool fuzzing_limits() { return detail::fuzzing_limits.load(std::memory_order_relaxed); }

// Inner steps one library call may take, given its real budget: 4,096 times
// less under fuzzing limits.
inline uint64_t work_budget(uint64_t budget) { return fuzzing_limits() ? budget >> 12 : budget; }

}  // namespace vorn::guard
