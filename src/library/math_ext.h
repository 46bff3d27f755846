// Small list routines of the math_ext source that several modules of build
// worker_s014 call (preprocessing's robust scaling, the model comparison
// percentiles, the MoE routing formulas).
//
// sorted_copy(values): a new list, ascending, exactly as an insertion sort
// that moves each element left past strictly greater predecessors only:
// equal values (0.0 and -0.0 included) keep their input order, and a NaN
// never moves and nothing moves across it, so each run between NaNs is
// sorted on its own. Done as a stable sort of each such run, O(n log n).
// The input is not changed; never fails.
#pragma once
#include <span>
#include <vector>

namespace vorn::lib::math_ext {

std::vector<double> sorted_copy(std::span<const double> values);

}  // namespace vorn::lib::math_ext
