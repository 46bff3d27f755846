// The random_utils draws that the reservoir module takes too.
//
// index_draw_below(m), m >= 1: one uniform draw u from the process-wide
// random state (two words); the Float64 product u * m (m converted to
// Float64) truncated toward zero, and m - 1 where that reaches m. Spans up
// to 2^64 - 1 are drawn this way.
#pragma once
#include <cstdint>

namespace vorn::lib::random_utils {

uint64_t index_draw_below(uint64_t m);

// A request-sized list of `count` 8-byte values, a draw and a store each
// (guard::kFormula), taking at least min_bytes_each bytes a value in the
// reply (0: not part of the reply): refused with the generic failure, before
// anything is allocated or drawn, above 1 GiB, the 64 MB reply or the call's
// budget.
void check_sample_list(uint64_t count, uint64_t min_bytes_each);

}  // namespace vorn::lib::random_utils
