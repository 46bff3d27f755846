// Module stats: descriptive statistics over the first n values of a list,
// and the sorts the simulation engines use, exposed as they are
// (engines/simulation/stats.h, numeric/introsort.h).
//
// A count that reaches past the end of the list (or, for pctile, an index
// past it) fails the call instead of reading outside the list; the sorting
// functions take any count or range. The sorts count their steps against one
// work budget, so an order built to defeat the median-of-three pivot fails
// the call instead of holding the worker. A list that will be answered as a
// changed argument must be finite to be encoded at all, so the sorts refuse
// it before sorting.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "engines/simulation/stats.h"
#include "numeric/introsort.h"
#include "numeric/quantile.h"

namespace vorn::lib::stats {

namespace sim = engines::sim;
using Values = std::vector<double>;

namespace {

void require_prefix(const Values& values, int64_t n) {
  if (n > static_cast<int64_t>(values.size())) {
    fail("n = " + std::to_string(n) + " is beyond the list: values holds " + std::to_string(values.size()));
  }
}

// A count of the values a function reads or sorts: never below 0.
void require_count(int64_t n) {
  if (n < 0) fail("n must not be negative, got " + std::to_string(n));
}

// The quantiles read the finite values among the first n (all of them for
// n above the length): with none there is no order statistic.
void require_finite_value(const Values& values, int64_t n) {
  const std::size_t m = n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), values.size());
  for (std::size_t i = 0; i < m; ++i)
    if (std::isfinite(values[i])) return;
  fail("the first n values must hold a finite value");
}

// A sample variance divides by n - 1: one value or none has none.
void require_two(int64_t n) {
  if (n < 2) fail("n must be at least 2 for a sample variance, got " + std::to_string(n));
}

// The changed list comes back in the reply: it must encode, and a list no
// reply could hold at "0.0," a value is refused before any work.
void require_answerable(const Values& values) {
  for (double v : values)
    if (!num::finite(v)) fail("a changed list cannot hold a non-finite value");
  guard::check_result_at_least(values.size(), 4);
}

// The reply's exact least size, after a result of at least result_bytes:
// {"result":<result>,"mutated_args":{"0":<values>}}. The sorts hold it once
// they have run, so that one spending the call's budget answers as before.
void check_changed_reply(const Values& values, uint64_t result_bytes) {
  // The text after {"result": up to the reply's closing brace.
  constexpr uint64_t kAround = sizeof(",\"mutated_args\":{\"0\":}") - 1;
  guard::check_result_text(
      guard::saturating_sum(result_bytes + kAround, guard::least_list_text(values.size(), guard::kLeastFloatText)));
}

constexpr uint64_t kNullText = 4;

}  // namespace

// Arithmetic mean of the first n values, summed in list order. n above len(values) is refused with the generic failure,
// and so is n below 1 (the mean of no values has no value).
// Returns: the mean.
double compute_mean(const Values& values, int64_t n) {
  require_prefix(values, n);
  if (n < 1) fail("n must be at least 1 for a mean, got " + std::to_string(n));
  return sim::stats_mean(values, n);
}

// Sample variance (divisor n - 1) of the first n values about the mean the caller passes (not recomputed, so a wrong
// mean gives a larger value: [1, 2, 3] about 0 gives 7). n above len(values) or below 2 is refused with the generic
// failure.
// Returns: sum (x - mean)^2 / (n - 1).
double compute_variance(const Values& values, int64_t n, double mean) {
  require_prefix(values, n);
  require_two(n);
  return sim::stats_sample_variance(values, n, mean);
}

// Sample standard deviation (divisor n - 1) of the first n values about the mean the caller passes: the square root of
// `stats.compute_variance`. n above len(values) or below 2 is refused with the generic failure.
// Returns: the standard deviation.
double compute_std(const Values& values, int64_t n, double mean) { return std::sqrt(compute_variance(values, n, mean)); }

// Sample standard deviation (divisor n - 1) of the first n values about their own mean. n above len(values) or below 2
// is refused with the generic failure.
// Returns: the standard deviation.
double compute_std_from_values(const Values& values, int64_t n) {
  require_prefix(values, n);
  require_two(n);
  return std::sqrt(sim::stats_sample_variance(values, n, sim::stats_mean(values, n)));
}

// Nearest-rank percentile of a list the caller has already sorted ascending: the element at index floor(p (n - 1) /
// 100), limited to 0..n-1, with p an integer percent; the list is not sorted here, so an unsorted list gives that
// position's element. An empty list, n below 1 (no element to pick) and n above len(values) are refused with the
// generic failure.
// Returns: the element.
double pctile(const Values& values, int64_t n, int64_t p) {
  if (values.empty()) fail("values must not be empty");
  if (n < 1) fail("n must be at least 1 for a percentile, got " + std::to_string(n));
  require_prefix(values, n);
  if (sim::stats_percentile_index(n, p) >= static_cast<int64_t>(values.size())) fail("percentile index beyond the list");
  return sim::stats_percentile_sorted(values, n, p);
}

// How many of the first n values are strictly below zero (-0.0 is not). n above len(values) or below 0 is refused with
// the generic failure.
// Returns: the count.
int64_t count_below_zero(const Values& values, int64_t n) {
  require_prefix(values, n);
  require_count(n);
  return sim::stats_count_below_zero(values, n);
}

// Insertion sort, in place, of values[lo..hi] (both 0-based, inclusive), moving a value left past strictly greater ones
// only; nothing happens unless 0 <= lo < hi < len(values). A spent work budget fails the call.
// Returns: nothing (null); the sorted list comes back as changed argument 0.
void ins_sort(Values& values, int64_t lo, int64_t hi) {
  require_answerable(values);
  numeric::introsort_insertion(values, lo, hi);
  check_changed_reply(values, kNullText);
}

// floor(log2 n) by halving, the depth-budget base of the introsort. n below 1 has no logarithm and is refused with the
// generic failure.
// Returns: floor(log2 n); 0 for n = 1.
int64_t ilog2(int64_t n) {
  if (n < 1) fail("n must be positive for a logarithm, got " + std::to_string(n));
  return numeric::introsort_ilog2(n);
}

// One median-of-three quicksort partition, in place, of values[lo..hi] (0-based, inclusive), as the introsort uses it.
// Returns: the pivot's final index, or -1 (list unchanged) unless 0 <= lo, lo + 2 <= hi < len(values); the partitioned
// list comes back as changed argument 0.
int64_t part3(Values& values, int64_t lo, int64_t hi) {
  require_answerable(values);
  check_changed_reply(values, guard::kLeastIntText);
  const int64_t len = static_cast<int64_t>(values.size());
  if (lo < 0 || hi >= len || hi <= lo || hi - lo < 2) return -1;
  return numeric::introsort_partition(values, lo, hi);
}

// Introspective quicksort, in place, of the first n values ascending (median-of-three partitions, insertion sort for
// ranges of at most 17, depth budget 2 floor(log2 n)); the rest of the list is left as it is, and n of 0 or 1 or n
// above len(values) sorts nothing; a negative n is refused with the generic failure. An order built to defeat the
// pivot choice fails the call through the work budget instead of holding the worker.
// Returns: nothing (null); the list comes back as changed argument 0.
void fast_sort(Values& values, int64_t n) {
  require_count(n);
  require_answerable(values);
  if (n >= 2 && n <= static_cast<int64_t>(values.size())) numeric::introsort(values, n);
  check_changed_reply(values, kNullText);
}

// Quantile at level q of the first n values by linear interpolation between order statistics (NumPy's default, type 7:
// position q (m - 1) in the sorted values). n above len(values) reads the whole list. A q outside [0, 1], and a prefix
// without a finite value, are refused.
// Returns: the quantile; the value itself for one value.
double quantile(const Values& values, int64_t n, double q) {
  if (!(q >= 0 && q <= 1)) fail("q must lie in [0, 1], got " + num::format_float64(q));
  require_finite_value(values, n);
  return numeric::finite_prefix_quantile(values, n, q);
}

// Percentile p (an integer percent) of the first n values: `stats.quantile` at p / 100, by linear interpolation
// (NumPy's default). A p outside 0..100, and a prefix without a finite value, are refused.
// Returns: the percentile.
double percentile(const Values& values, int64_t n, int64_t p) {
  if (p < 0 || p > 100) fail("p must lie in 0..100, got " + std::to_string(p));
  return quantile(values, n, static_cast<double>(p) / 100.0);
}

// Median of the first n values: `stats.quantile` at 0.5, the mean of the two middle values for an even count. n above
// len(values) reads the whole list; a prefix without a finite value is refused.
// Returns: the median.
double median(const Values& values, int64_t n) { return quantile(values, n, 0.5); }

namespace {

// The first min(n, len(values)) values sorted ascending, in a new list (the argument is not changed). A negative n is
// refused with the generic failure.
// Returns: the sorted list; empty for n = 0.
Values sort_values_reply(const Values& values, int64_t n) {
  require_count(n);
  Values s = numeric::finite_prefix_sorted(values, n);
  guard::check_result_floats(s.size());
  return s;
}

}  // namespace

const Module& module() {
  static const Module m{"stats",
                        {
                            fn("compute_mean", &compute_mean),
                            fn("compute_variance", &compute_variance),
                            fn("compute_std", &compute_std),
                            fn("compute_std_from_values", &compute_std_from_values),
                            fn("pctile", &pctile),
                            fn("count_below_zero", &count_below_zero),
                            fn("ins_sort", &ins_sort),
                            fn("ilog2", &ilog2),
                            fn("part3", &part3),
                            fn("fast_sort", &fast_sort),
                            fn("sort_values", &sort_values_reply),
                            fn("quantile", &quantile),
                            fn("percentile", &percentile),
                            fn("median", &median),
                        }};
  return m;
}

}  // namespace vorn::lib::stats
