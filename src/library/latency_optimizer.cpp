// Module latency_optimizer: closed-form estimates for tuning the latency of
// language-model serving. Units are the caller's; no constants are applied.
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::latency_optimizer {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

// Early-exit confidence of an intermediate layer, (value - reference) * scale: how far a confidence
// value stands above its reference, scaled. Not clamped.
// Returns: the signed score; positive means above the reference.
double early_exit_confidence(double reference, double value, double scale) { return (value - reference) * scale; }

// Share of the model depth to run, (numerator / denominator) * factor, capped at 1 from above only.
// A denominator at or below 0 is refused.
// Returns: the depth fraction, at most 1.
double adaptive_depth_score(double factor, double numerator, double denominator) {
  require_positive("denominator", denominator);
  return rt::min(1.0, (numerator / denominator) * factor);
}

// Latency of a request served in two phases: prefill_tokens / prefill_rate + decode_tokens /
// decode_rate, rates in tokens per time unit. A negative rate is refused; a rate of 0 never
// finishes its phase (non_finite_result).
// Returns: the total time, in the rates' time unit.
double prefill_decode_split_latency(double prefill_tokens, double decode_tokens, double prefill_rate,
                                    double decode_rate) {
  require_non_negative("prefill_rate", prefill_rate);
  require_non_negative("decode_rate", decode_rate);
  return prefill_tokens / prefill_rate + decode_tokens / decode_rate;
}

// Net gain of asynchronous speculation, baseline - cost * count: the baseline saving less the cost
// of count speculative attempts. A negative count is refused.
// Returns: the net gain, in the unit of baseline and cost.
double async_speculation_gain(double baseline, double cost, double count) {
  require_non_negative("count", count);
  return rt::fma(-cost, count, baseline);
}

// Time to drain a token backlog: amount / outflow when the backlog is not growing (inflow at or
// below outflow); an outflow at or below 0 there never drains it, no finite time, and answers
// non_finite_result. When it grows, amount / outflow plus the growth rate inflow - outflow
// (unguarded: a zero outflow then gives a non-finite result, which is refused).
// Returns: the drain time, in the rates' time unit.
double token_streaming_headroom(double amount, double inflow, double outflow) {
  const double d = inflow - outflow;
  if (d > 0) return amount / outflow + d;
  return outflow > 0 ? amount / outflow : std::numeric_limits<double>::infinity();
}

// Quality cost of skipping layers, sensitivity * r^2 with r = skipped_layers / total_layers, a cost
// that grows quadratically with the skipped share. A total at or below 0 is refused.
// Returns: the estimated quality loss, in sensitivity's unit.
double layer_skip_quality_cost(double sensitivity, double skipped_layers, double total_layers) {
  require_positive("total_layers", total_layers);
  const double r = skipped_layers / total_layers;
  return r * (r * sensitivity);
}

// Savings of a partial forward pass, full_cost - partial_cost, granted only when level reaches
// threshold; below the threshold it answers 0.0.
// Returns: the saved cost, in the costs' unit.
double partial_forward_savings(double full_cost, double partial_cost, double threshold, double level) {
  if (level < threshold) return 0.0;
  return full_cost - partial_cost;
}

// Share of a time budget left after a KV prefetch costing cost, (budget - cost) / budget, in [0,
// 1]. A cost that uses the whole budget leaves 0.0; a budget at or below 0 is refused.
// Returns: the free share of the budget, in [0, 1].
double kv_prefetch_overlap(double budget, double cost) {
  require_positive("budget", budget);
  const double d = budget - cost;
  if (d <= 0) return 0.0;
  return rt::min(1.0, d / budget);
}

// Score for skipping an attention block, (value - reference) * scale, the same formula as
// `latency_optimizer.early_exit_confidence`. Not clamped.
// Returns: the signed score; positive favours skipping.
double attention_skip_score(double reference, double value, double scale) { return (value - reference) * scale; }

// Expected saving of an output cache per request, (miss_cost - hit_cost) * hit_rate.
// Returns: the expected saving, in the costs' unit.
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
