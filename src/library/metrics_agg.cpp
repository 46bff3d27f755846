// Module metrics_agg: counters, gauges and histograms that the caller holds.
// The module keeps nothing between calls: an update answers the changed
// record (or gauge) as mutated argument "0" and the caller keeps that copy.
//
// Histogram bounds are taken exactly as given (unsorted, repeated, empty);
// an observation falls in the first bound, in list order, that it does not
// exceed. Percentiles take the truncated nearest rank, clamped to 1..n, over
// a stable ascending sort of a copy.
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "numeric/sort.h"

namespace vorn::lib::metrics_agg {

struct MetricsCounter {
  std::string name;
  double value = 0.0;
};
VORN_RECORD(MetricsCounter, name, value)

struct Histogram {
  std::string name;
  std::vector<double> observations;
  std::vector<double> bounds;
};
VORN_RECORD(Histogram, name, observations, bounds)

namespace {

// The least text of a record answered back: its name whole in its quotes,
// values at "0.0".
uint64_t counter_text(const std::string& name) {
  return guard::least_record_text(14, 2, guard::saturating_sum(name.size(), 2 + guard::kLeastFloatText));
}
uint64_t histogram_text(const std::string& name, uint64_t observations, uint64_t bounds) {
  return guard::least_record_text(
      9, 3,
      guard::saturating_sum(guard::saturating_sum(name.size(), 2),
                            guard::saturating_sum(guard::least_list_text(observations, guard::kLeastFloatText),
                                                  guard::least_list_text(bounds, guard::kLeastFloatText))));
}
// A record changed in place comes back after a null result:
// null,"mutated_args":{"0":<record>}.
uint64_t changed_argument_text(uint64_t record) { return guard::saturating_sum(record, 4 + 16 + 5 + 1); }

// Stable ascending copy; comparisons are IEEE ordered, so a NaN cannot upset
// the sort.
std::vector<double> sorted_copy(const std::vector<double>& values) {
  guard::check_allocation(values.size(), sizeof(double));
  return numeric::mergesort(values);
}

// Element at the truncated rank of p percent, the rank clamped to 1..n in
// double before any conversion (n >= 1).
double at_percentile(const std::vector<double>& sorted, double p) {
  const double n = static_cast<double>(sorted.size());
  const double x = std::trunc((p / 100.0) * n);
  std::size_t rank;
  if (!(x >= 1.0))
    rank = 1;
  else if (x >= n)
    rank = sorted.size();
  else
    rank = static_cast<std::size_t>(x);
  return sorted[rank - 1];
}

// A mean or percentile of no values has none.
void require_observations(const Histogram& histogram) {
  if (histogram.observations.empty()) fail("the histogram has no observations");
}

}  // namespace

// Creates a counter record for the caller to keep (the module stores nothing), starting at 0.0. A
// name too long for one reply is refused.
// Returns: a MetricsCounter record: name, as given; value, 0.0.
MetricsCounter counter_create(std::string name) {
  guard::check_result_text(counter_text(name));
  return MetricsCounter{std::move(name), 0.0};
}

// Adds amount (default 1.0) to a counter's value; the counter is changed in place and comes back to
// the caller as mutated argument 0, the caller keeping that copy. Any amount, negative too, is
// added.
// Returns: null; the updated MetricsCounter record is in the reply's mutated_args under "0".
void counter_inc(MetricsCounter& counter, double amount) {
  guard::check_result_text(changed_argument_text(counter_text(counter.name)));
  counter.value = counter.value + amount;
}

// Reads the current value of a counter record.
// Returns: the counter's value.
double counter_value(const MetricsCounter& counter) { return counter.value; }

// Sets a gauge to value: the gauge argument is changed in place (mutated argument 0) and the value
// is also answered.
// Returns: the new gauge value; the reply's mutated_args "0" holds it too.
double gauge_set(double& gauge, double value) {
  gauge = value;
  return value;
}

// Creates a histogram record with the given bucket upper bounds, taken exactly as given (not
// sorted, repeats and an empty list allowed), and no observations. A record too long for one reply
// is refused.
// Returns: a Histogram record: name; observations, empty; bounds, as given.
Histogram histogram_create(std::string name, std::vector<double> bounds) {
  guard::check_result_text(histogram_text(name, 0, bounds.size()));
  return Histogram{std::move(name), {}, std::move(bounds)};
}

// Appends one observation to a histogram record, changed in place (mutated argument 0) for the
// caller to keep.
// Returns: null; the updated Histogram record is in the reply's mutated_args under "0".
void histogram_observe(Histogram& histogram, double value) {
  guard::check_result_text(
      changed_argument_text(histogram_text(histogram.name, histogram.observations.size() + 1, histogram.bounds.size())));
  histogram.observations.push_back(value);
}

// Counts a histogram's observations per bucket: each falls in the first bound, in list order, that
// it does not exceed (value <= bound), or in an overflow bucket past the last bound (a NaN lands
// there too).
// Returns: len(bounds) + 1 counts, one per bound in list order, then the overflow count.
std::vector<int64_t> histogram_bucket_counts(const Histogram& histogram) {
  const std::vector<double>& bounds = histogram.bounds;
  const std::size_t m = bounds.size();
  guard::check_result_ints(m + 1);
  std::vector<int64_t> counts(m + 1, 0);
  for (double v : histogram.observations) {
    std::size_t j = 0;
    while (j < m && !(v <= bounds[j])) ++j;
    guard::charge(j + 1);  // the comparisons made
    ++counts[j];
  }
  return counts;
}

// Mean of a histogram's observations, summed in order. A histogram without observations is
// refused.
// Returns: the arithmetic mean.
double histogram_mean(const Histogram& histogram) {
  require_observations(histogram);
  const std::vector<double>& obs = histogram.observations;
  double sum = 0.0;
  for (double v : obs) sum = sum + v;
  return sum / static_cast<double>(obs.size());
}

// Percentile p (0-100) of a histogram's observations by the truncated nearest rank, trunc(p / 100 *
// n) clamped to 1..n, over the sorted observations (no interpolation). A histogram without
// observations, or a p outside [0, 100] (no percentile, as NumPy's percentile refuses), is refused.
// Returns: the observation at that rank.
double histogram_percentile(const Histogram& histogram, double p) {
  require_observations(histogram);
  if (!(p >= 0.0 && p <= 100.0)) fail("p = " + num::format_float64(p) + " is outside [0, 100]");
  return at_percentile(sorted_copy(histogram.observations), p);
}

// Average rate of change of a counter sampled at a fixed interval, (last - first) / (interval * (n
// - 1)). Fewer than two samples are refused; an interval of 0 leaves no finite rate
// (non_finite_result).
// Returns: the change per unit of the interval's time.
double rate(const std::vector<double>& samples, double interval) {
  const std::size_t n = samples.size();
  if (n < 2) fail("rate needs at least two samples, got " + std::to_string(n));
  const double denominator = interval * static_cast<double>(n - 1);
  return (samples[n - 1] - samples[0]) / denominator;
}

// Throughput, count / elapsed. A negative count is refused; an elapsed time of 0 leaves no finite
// throughput (non_finite_result).
// Returns: the events per unit of elapsed time.
double compute_throughput(int64_t count, double elapsed) {
  argument_checks::require_count("count", count);
  return static_cast<double>(count) / elapsed;
}

// Summary of a list of latencies: minimum, maximum, mean, and the 50th, 95th and 99th percentiles
// by the truncated nearest rank (as `metrics_agg.histogram_percentile`). An empty list is refused.
// Returns: [min, max, mean, p50, p95, p99], in the latencies' unit.
std::vector<double> latency_stats(const std::vector<double>& latencies) {
  if (latencies.empty()) fail("latencies must not be empty");
  const std::vector<double> sorted = sorted_copy(latencies);
  double sum = 0.0;
  for (double v : sorted) sum = sum + v;
  const double mean = sum / static_cast<double>(sorted.size());
  return {sorted.front(), sorted.back(), mean, at_percentile(sorted, 50.0), at_percentile(sorted, 95.0),
          at_percentile(sorted, 99.0)};
}

const Module& module() {
  static const Module m{"metrics_agg", {
      fn("counter_create", &counter_create),
      fn("counter_inc", &counter_inc, 1.0),
      fn("counter_value", &counter_value),
      fn("gauge_set", &gauge_set),
      fn("histogram_create", &histogram_create),
      fn("histogram_observe", &histogram_observe),
      fn("histogram_bucket_counts", &histogram_bucket_counts),
      fn("histogram_mean", &histogram_mean),
      fn("histogram_percentile", &histogram_percentile),
      fn("rate", &rate),
      fn("compute_throughput", &compute_throughput),
      fn("latency_stats", &latency_stats),
  }};
  return m;
}

}  // namespace vorn::lib::metrics_agg
