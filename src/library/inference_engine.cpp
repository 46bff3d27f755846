// inference_engine: serving estimates for a language model. Times are in
// milliseconds. A failing guard answers 0.0 (dynamic_batching_priority: its
// base score); each step rounds once in the order written. ln is the
// runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::inference_engine {

using formula::quotient_if_positive;

double decode_time_per_token(double layers, double hidden, double bandwidth) {
  if (bandwidth <= 0) return 0.0;
  return (((((layers + layers) * hidden) * hidden) * 4.0) / bandwidth) * 1000.0;
}

double prefill_time_estimate(double layers, double tokens, double hidden, double compute_rate) {
  if (compute_rate <= 0) return 0.0;
  return ((((((layers + layers) * tokens) * hidden) * hidden) * 4.0) / compute_rate) * 1000.0;
}

double throughput_tokens_per_sec(double batch, double tokens, double latency_ms) {
  if (latency_ms <= 0) return 0.0;
  return (batch * tokens) / (latency_ms / 1000.0);
}

// A logarithmic tail curve, capped at five spreads for p >= 1 (so not
// monotone there).
double latency_percentile_estimate(double mean, double spread, double p) {
  if (p <= 0) return mean;
  if (p >= 1) return rt::fma(5.0, spread, mean);
  double z = -1.2816 * rt::ln(1.0 - p);
  return rt::fma(z, spread, mean);
}

double continuous_batching_capacity(double capacity, double per_sequence, double reserved) {
  double room = capacity - reserved;
  if (!(room > 0 && per_sequence > 0)) return 0.0;
  return room / per_sequence;
}

double dynamic_batching_priority(double base, double d1, double d2) {
  if (!(d1 > 0 && d2 > 0)) return base;
  return (base / d1) * (1.0 / d2);
}

double batch_padding_mask(double position, double length) { return position < length ? 1.0 : 0.0; }

double kv_cache_hit_ratio(double hits, double lookups) { return quotient_if_positive(hits, lookups, 0.0); }

double speculative_decode_accept_rate(double accepted, double proposed) {
  return quotient_if_positive(accepted, proposed, 0.0);
}

// The smaller bound; on a tie the second. The first argument is read but
// not used.
double quantized_inference_speedup([[maybe_unused]] double a1, double bound1, double bound2) {
  return bound1 < bound2 ? bound1 : bound2;
}

const Module& module() {
  static const Module m{"inference_engine",
                        {
                            fn("decode_time_per_token", &decode_time_per_token),
                            fn("prefill_time_estimate", &prefill_time_estimate),
                            fn("throughput_tokens_per_sec", &throughput_tokens_per_sec),
                            fn("latency_percentile_estimate", &latency_percentile_estimate),
                            fn("continuous_batching_capacity", &continuous_batching_capacity),
                            fn("dynamic_batching_priority", &dynamic_batching_priority),
                            fn("batch_padding_mask", &batch_padding_mask),
                            fn("kv_cache_hit_ratio", &kv_cache_hit_ratio),
                            fn("speculative_decode_accept_rate", &speculative_decode_accept_rate),
                            fn("quantized_inference_speedup", &quantized_inference_speedup),
                        }};
  return m;
}

}  // namespace vorn::lib::inference_engine
