// The introspective quicksort of the simulation engines and module stats,
// and the interpolated quantile built on it. The exact algorithm shows in
// replies when the list holds NaN or signed zeros:
//   - introsort sorts the first n values in place: median-of-three
//     partitions on an explicit stack (room for 128 entries at first) with a
//     depth budget of 2 introsort_ilog2(n), ranges of at most 17 values (or
//     with a spent budget) insertion-sorted; n <= 16 is insertion-sorted at
//     once;
//   - introsort_insertion moves a value left past strictly greater ones
//     only; nothing happens unless 0 <= lo < hi < size;
//   - introsort_partition needs 0 <= lo, lo + 2 <= hi < size and answers the
//     pivot's final index.
// A placed value or a move is one unit of work, and a partition one a value
// it covers: the sorts pay them as they run (a spent budget fails the call).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::numeric {

// floor(log2 n) by halving, 0 for n < 2.
int64_t introsort_ilog2(int64_t n);
void introsort_insertion(std::span<double> values, int64_t lo, int64_t hi);
int64_t introsort_partition(std::span<double> values, int64_t lo, int64_t hi);
void introsort(std::span<double> values, int64_t n);

// The finite values (x - x == 0) among the first min(n, size) values, in list
// order, then sorted by introsort; none for n <= 0.
std::vector<double> finite_prefix_sorted(std::span<const double> values, int64_t n);

// Linear interpolation between the order statistics of
// finite_prefix_sorted(values, n): q clamped to [0, 1] (a NaN q reads as 0),
// pos = q (m - 1), then quantile_lerp_gap (never fused); the value itself for
// one value, 0.0 for none. The two order statistics are selected, not
// sorted (n log n comparisons paid up front); the bits are the sorted
// list's.
double finite_prefix_quantile(std::span<const double> values, int64_t n, double q);

}  // namespace vorn::numeric
