// Sample statistics shared by the simulation engines, the result summary and
// the library module stats. Each works on the first n values of a
// caller-owned list; callers keep n (and lo..hi) within the list.
#pragma once
#include <cstdint>
#include <span>

namespace vorn::engines::sim {

// Sum in index order divided by n (NaN for n = 0).
double stats_mean(std::span<const double> values, int64_t n);
// Fused accumulation of squared deviations, divisor n - 1; 0 when n < 2.
double stats_sample_variance(std::span<const double> values, int64_t n, double mean);
// The index stats_percentile_sorted reads: floor(p (n - 1) / 100) limited to
// 0..n-1, and 0 when n <= 0.
int64_t stats_percentile_index(int64_t n, int64_t p);
// Element stats_percentile_index(n, p); 0.0 for an empty list.
double stats_percentile_sorted(std::span<const double> values, int64_t n, int64_t p);
// Mean of the values at or below t = stats_percentile_sorted(values, n, p)
// (the values equal to t included, so there is at least one): their sum by
// plain addition in index order, that is ascending on a sorted list, over
// their count. `sorted` says the caller has seen the first n values finite
// and non-decreasing: they are then a prefix, found by bisection, and the
// sum is the first part of stats_mean's, so it overflows only where the
// mean does. Otherwise all n are compared (a NaN is never at or below t).
// 0.0 when n <= 0 or the list is empty; NaN when t is NaN.
double stats_tail_mean_sorted(std::span<const double> values, int64_t n, int64_t p, bool sorted);
// How many of the first n values are below 0.0 (-0.0 and NaN are not).
int64_t stats_count_below_zero(std::span<const double> values, int64_t n);
// Lists shorter than this are sorted by numeric::introsort on the calling
// thread.
inline constexpr int64_t kParallelSortMin = 1000000;
// The output of numeric::introsort, bit for bit. When every value is finite
// and the zeros among them share one sign, equal values have equal bits and
// any correct sort gives that output: then the values are scattered on the
// pool into buckets cut at sampled splitters (several per physical core) and
// each bucket is radix-sorted in place on the pool. Otherwise introsort runs.
void stats_sort_parallel(std::span<double> values, int64_t n);

}  // namespace vorn::engines::sim
