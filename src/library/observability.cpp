// Module observability: closed-form indicators of a model-serving fleet.
// Guards answer a fixed value before a formula divides by a count that is not
// above 0; nothing else is clamped unless the formula says so.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::observability {

using formula::quotient_if_positive;

double p99_latency_estimate(double mean, double sd) { return mean + 2.326 * sd; }

double memory_pressure_score(double used, double capacity, double extra) {
  if (capacity <= 0) return 1.0;
  return rt::min(1.0, rt::min(1.0, used / capacity) + 0.2 * extra);
}

double token_throughput_ema(double previous, double tokens, double interval_ms, double alpha) {
  if (interval_ms <= 0) return previous;
  return alpha * (tokens / interval_ms * 1000) + (1 - alpha) * previous;
}

double cache_miss_rate(double lookups, double misses) { return quotient_if_positive(misses, lookups, 0.0); }

double batch_queue_wait_percentile(double wait, double spread, double p) {
  if (p <= 0) return 0.0;
  if (p >= 1) return wait + 4 * spread;
  const double q = 1 - p + 1e-10;
  return wait + spread * (-1.2816 * rt::ln(q));
}

double gpu_utilization_rolling(double previous, double sample, double alpha) {
  return alpha * sample + (1 - alpha) * previous;
}

double request_success_rate(double successes, double total) { return quotient_if_positive(successes, total, 1.0); }

double model_drift_alert_score(double a, double b, double c) { return 0.4 * a + 0.4 * b + 0.2 * c; }

double cost_per_token_rolling(double previous, double cost, double tokens, double alpha) {
  if (tokens <= 0) return previous;
  return alpha * (cost / tokens) + (1 - alpha) * previous;
}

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
