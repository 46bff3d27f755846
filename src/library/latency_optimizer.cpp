// Module latency_optimizer: closed-form estimates for tuning the latency of
// language-model serving. Units are the caller's; no constants are applied.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::latency_optimizer {

using formula::quotient_if_positive;

double early_exit_confidence(double reference, double value, double scale) { return (value - reference) * scale; }

// Capped at 1 from above only.
double adaptive_depth_score(double factor, double numerator, double denominator) {
  if (denominator <= 0) return 1.0;
  return rt::min(1.0, (numerator / denominator) * factor);
}

// A phase whose rate is not positive adds nothing.
double prefill_decode_split_latency(double prefill_tokens, double decode_tokens, double prefill_rate,
                                    double decode_rate) {
  return quotient_if_positive(prefill_tokens, prefill_rate, 0.0) + quotient_if_positive(decode_tokens, decode_rate, 0.0);
}

double async_speculation_gain(double baseline, double cost, double count) { return rt::fma(-cost, count, baseline); }

// A growing backlog adds its growth rate to the drain time; the divisor is
// not guarded there, so a zero outflow surfaces as a non-finite result.
double token_streaming_headroom(double amount, double inflow, double outflow) {
  const double d = inflow - outflow;
  if (d > 0) return amount / outflow + d;
  return quotient_if_positive(amount, outflow, 1e9);
}

double layer_skip_quality_cost(double sensitivity, double skipped_layers, double total_layers) {
  if (total_layers <= 0) return 0.0;
  const double r = skipped_layers / total_layers;
  return r * (r * sensitivity);
}

double partial_forward_savings(double full_cost, double partial_cost, double threshold, double level) {
  if (level < threshold) return 0.0;
  return full_cost - partial_cost;
}

// The share of the budget left after the cost, in [0, 1].
double kv_prefetch_overlap(double budget, double cost) {
  if (budget <= 0) return 0.0;
  const double d = budget - cost;
  if (d <= 0) return 0.0;
  return rt::min(1.0, d / budget);
}

double attention_skip_score(double reference, double value, double scale) { return (value - reference) * scale; }

double output_caching_hit_benefit(double hit_rate, double miss_cost, double hit_cost) {
  return (miss_cost - hit_cost) * hit_rate;
}

const Module& module() {
  static const Module m{"latency_optimizer", {
      fn("early_exit_confidence", &early_exit_confidence),
      fn("adaptive_depth_score", &adaptive_depth_score),
      fn("prefill_decode_split_latency", &prefill_decode_split_latency),
      fn("async_speculation_gain", &async_speculation_gain),
      fn("token_streaming_headroom", &token_streaming_headroom),
      fn("layer_skip_quality_cost", &layer_skip_quality_cost),
      fn("partial_forward_savings", &partial_forward_savings),
      fn("kv_prefetch_overlap", &kv_prefetch_overlap),
      fn("attention_skip_score", &attention_skip_score),
      fn("output_caching_hit_benefit", &output_caching_hit_benefit),
  }};
  return m;
}

}  // namespace vorn::lib::latency_optimizer
