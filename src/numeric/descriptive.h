// Descriptive statistics of a list of doubles: plain functions on values (no
// state, never raise, no allocation). Each names its summation: the mean adds
// in index order with plain addition, never fused; the spreads accumulate
// squared deviations in index order by fused multiply-adds.
#pragma once
#include <span>

namespace vorn::numeric {

// Arithmetic mean; 0.0 for an empty list; NaN and infinities propagate.
double mean(std::span<const double> values);

// The same sum and division without the empty-list guard: 0.0 / 0.0 (NaN)
// for an empty list.
double mean_unguarded(std::span<const double> values);

// Sum of (v - m)^2 over the list, accumulated in list order by fused
// multiply-adds.
double squared_deviations_fma(std::span<const double> values, double m);

// squared_deviations_fma from mean(), divided by count; 0.0 for an empty list.
double population_variance_fma(std::span<const double> values);

// Sum of squared deviations from mean(), accumulated in list order by fused
// multiply-adds, divided by count - 1; 0.0 for fewer than 2 values.
double sample_variance_fma(std::span<const double> values);

// The same with every square and sum rounded on its own (never fused): the
// statistical tests' variance.
double sample_variance_unfused(std::span<const double> values);

// Pearson r over the first m = min(|x|, |y|) pairs, with the means of the
// whole lists (mean()) and sxx, syy, sxy accumulated by fused multiply-adds
// in index order: sxy / sqrt(sxx syy). 0.0 when m < 2 or sxx syy is 0 (a
// list without spread).
double pearson_r_fma(std::span<const double> x, std::span<const double> y);

}  // namespace vorn::numeric
