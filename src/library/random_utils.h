// The index draw that the sampling modules (random_utils, reservoir) share.
//
// index_draw_below(m), m >= 1: one uniform draw u from the process-wide
// random state (two words); the Float64 product u * m (m converted to
// Float64) truncated toward zero, and m - 1 where that reaches m. Spans up
// to 2^64 - 1 are drawn this way.
#pragma once
#include <cstdint>

namespace vorn::lib::random_utils {

uint64_t index_draw_below(uint64_t m);

}  // namespace vorn::lib::random_utils
