// Small routines shared by the optimisation modules: the arithmetic mean, the
// sample variance and the Pearson correlation.
// The Graph value with edge insertion and topological order live in
// library/graph/core.h, the list heaps in library/heap_core.h.
//
// What every routine here guarantees: a plain function on values (no state,
// never raises), no allocation, and the mean adds in index order with plain
// addition, never fused.
#pragma once
#include <span>

namespace vorn::lib::optimization {

// 0.0 for an empty list; NaN and infinities propagate.
double math_ext_mean(std::span<const double> values);

// Sum of squared deviations from math_ext_mean, accumulated in list order by
// fused multiply-adds, divided by count - 1; 0.0 for fewer than 2 values.
double math_ext_sample_variance(std::span<const double> values);

// Pearson r over the first m = min(|x|, |y|) pairs, with the means of the
// whole lists (math_ext_mean) and sxx, syy, sxy accumulated by fused
// multiply-adds in index order: sxy / sqrt(sxx syy). 0.0 when m < 2 or
// sxx syy is 0 (a list without spread).
double math_ext_correlation(std::span<const double> x, std::span<const double> y);

}  // namespace vorn::lib::optimization
