// Module observability: closed-form indicators of a model-serving fleet.
// A count, capacity or interval that a formula divides by and that is not
// above 0 is refused (but for a share capped at 1, which a zero capacity
// reaches); nothing else is clamped unless the formula says so.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::observability {

using argument_checks::over_positive;

// 99th-percentile latency under a normal model: mean + 2.326 * sd.
// Returns: the p99 estimate, in the units of mean and sd.
double p99_latency_estimate(double mean, double sd) { return mean + 2.326 * sd; }

// Memory pressure on a 0-1 scale: used / capacity (capped at 1) plus 0.2 per unit of the extra
// signal, capped at 1 again. A capacity of 0 with some memory used takes the capped share 1; a
// negative capacity, or one of 0 with none used, is refused.
// Returns: the score, at most 1.0.
double memory_pressure_score(double used, double capacity, double extra) {
  double share;
  if (capacity == 0) {
    if (!(used > 0)) fail("capacity must be positive, got 0.0 with used = " + num::format_float64(used));
    share = 1.0;
  } else {
    share = rt::min(1.0, over_positive("capacity", used, capacity));
  }
  return rt::min(1.0, share + 0.2 * extra);
}

// Exponential moving average of token throughput: alpha * (tokens / interval_ms * 1000) + (1 -
// alpha) * previous, so the new sample is in tokens per second. An interval that is not above 0 is
// refused.
// Returns: the updated average, in tokens per second.
double token_throughput_ema(double previous, double tokens, double interval_ms, double alpha) {
  if (interval_ms <= 0) fail("interval_ms must be positive, got " + num::format_float64(interval_ms));
  return alpha * (tokens / interval_ms * 1000) + (1 - alpha) * previous;
}

// Share of cache lookups that missed: misses / lookups. A lookup count that is not above 0 is
// refused.
// Returns: the miss rate as a fraction.
double cache_miss_rate(double lookups, double misses) { return over_positive("lookups", misses, lookups); }

// Queue wait at percentile p (a fraction) from a typical wait and a spread: wait + spread *
// (-1.2816 * ln(1 - p + 1e-10)). A p outside [0, 1) is refused.
// Returns: the wait at that percentile, in the units of wait.
double batch_queue_wait_percentile(double wait, double spread, double p) {
  if (!(p >= 0 && p < 1)) fail("percentile p must be in [0, 1), got " + num::format_float64(p));
  const double q = 1 - p + 1e-10;
  return wait + spread * (-1.2816 * rt::ln(q));
}

// Exponential moving average of GPU utilisation: alpha * sample + (1 - alpha) * previous, alpha the
// weight of the new sample.
// Returns: the updated average, in the units of the samples.
double gpu_utilization_rolling(double previous, double sample, double alpha) {
  return alpha * sample + (1 - alpha) * previous;
}

// Share of requests that succeeded: successes / total. A total that is not above 0 is refused.
// Returns: the success rate as a fraction.
double request_success_rate(double successes, double total) { return over_positive("total", successes, total); }

// Weighted drift alert score of three signals: 0.4 * a + 0.4 * b + 0.2 * c.
// Returns: the weighted score, in the signals' scale.
double model_drift_alert_score(double a, double b, double c) { return 0.4 * a + 0.4 * b + 0.2 * c; }

// Exponential moving average of the cost per token: alpha * (cost / tokens) + (1 - alpha) *
// previous. A token count that is not above 0 is refused.
// Returns: the updated average cost per token.
double cost_per_token_rolling(double previous, double cost, double tokens, double alpha) {
  return alpha * over_positive("tokens", cost, tokens) + (1 - alpha) * previous;
}

// Health score from weighted failure signals: 1 - (0.3 * h1 + 0.4 * h3 + 0.3 * h4), floored at 0.
// The second signal must be finite but carries no weight.
// Returns: the score, at least 0.0 (1.0 for all signals 0).
//
// The second signal is decoded (and must be finite) but carries no weight.
double health_check_score(double h1, [[maybe_unused]] double h2, double h3, double h4) {
  return rt::max(0.0, 1 - (0.3 * h1 + 0.4 * h3 + 0.3 * h4));
}

const Module& module() {
  static const Module m{"observability", {
      fn("p99_latency_estimate", &p99_latency_estimate),
      fn("memory_pressure_score", &memory_pressure_score),
      fn("token_throughput_ema", &token_throughput_ema),
      fn("cache_miss_rate", &cache_miss_rate),
      fn("batch_queue_wait_percentile", &batch_queue_wait_percentile),
      fn("gpu_utilization_rolling", &gpu_utilization_rolling),
      fn("request_success_rate", &request_success_rate),
      fn("model_drift_alert_score", &model_drift_alert_score),
      fn("cost_per_token_rolling", &cost_per_token_rolling),
      fn("health_check_score", &health_check_score),
  }};
  return m;
}

}  // namespace vorn::lib::observability
