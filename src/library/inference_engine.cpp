// inference_engine: serving estimates for a language model. Times are in
// milliseconds. A negative rate, bandwidth, latency or size is refused, as is
// a share of a total at or below 0; a zero divisor answers non_finite_result.
// Each step rounds once in the order written. ln is the runtime's.
#include <cmath>
#include <limits>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::inference_engine {

using argument_checks::over_positive;
using argument_checks::require_non_negative;

// Memory-bound time to decode one token: the weights of layers layers of width hidden (2 * layers *
// hidden^2 * 4 bytes) read once at bandwidth bytes per second, converted to milliseconds. A
// negative bandwidth is refused; a bandwidth of 0 answers non_finite_result.
// Returns: the time per token in milliseconds.
double decode_time_per_token(double layers, double hidden, double bandwidth) {
  require_non_negative("bandwidth", bandwidth);
  return (((((layers + layers) * hidden) * hidden) * 4.0) / bandwidth) * 1000.0;
}

// Compute-bound prefill time: 2 * layers * tokens * hidden^2 * 4 operations at compute_rate
// operations per second, converted to milliseconds. A negative compute_rate is refused; a rate of
// 0 answers non_finite_result.
// Returns: the prefill time in milliseconds.
double prefill_time_estimate(double layers, double tokens, double hidden, double compute_rate) {
  require_non_negative("compute_rate", compute_rate);
  return ((((((layers + layers) * tokens) * hidden) * hidden) * 4.0) / compute_rate) * 1000.0;
}

// Serving throughput: batch * tokens tokens produced in latency_ms milliseconds, as tokens per
// second. A negative latency is refused; a latency of 0 answers non_finite_result.
// Returns: the throughput in tokens per second.
double throughput_tokens_per_sec(double batch, double tokens, double latency_ms) {
  require_non_negative("latency_ms", latency_ms);
  return (batch * tokens) / (latency_ms / 1000.0);
}

// Tail latency at percentile p (a fraction) from a logarithmic tail curve: mean + spread * (-1.2816
// ln(1 - p)). A p of 0 answers the mean; the curve has no finite value at p = 1, which answers
// non_finite_result; a p outside [0, 1] is no percentile and is refused.
// Returns: the estimated latency at that percentile, in the mean's unit (milliseconds).
double latency_percentile_estimate(double mean, double spread, double p) {
  if (!(p >= 0 && p <= 1)) fail("p is not a fraction in [0, 1]");
  if (p == 0) return mean;
  if (p == 1) return std::numeric_limits<double>::infinity();
  double z = -1.2816 * rt::ln(1.0 - p);
  return rt::fma(z, spread, mean);
}

// How many sequences fit in a continuous batch: (capacity - reserved) / per_sequence, fractional,
// all in one memory unit. A room at or below 0 fits nothing (0.0); a negative per_sequence is
// refused, and a per_sequence of 0 with room left answers non_finite_result.
// Returns: the number of sequences that fit (not rounded).
double continuous_batching_capacity(double capacity, double per_sequence, double reserved) {
  require_non_negative("per_sequence", per_sequence);
  double room = capacity - reserved;
  if (!(room > 0)) return 0.0;
  return room / per_sequence;
}

// Priority of a request in dynamic batching: the base score divided by two factors, (base / d1) *
// (1 / d2) (such as waiting time and size). A negative d1 or d2 is refused; a factor of 0 answers
// non_finite_result.
// Returns: the adjusted priority score.
double dynamic_batching_priority(double base, double d1, double d2) {
  require_non_negative("d1", d1);
  require_non_negative("d2", d2);
  return (base / d1) * (1.0 / d2);
}

// Padding mask value of one position in a padded batch: 1.0 when position < length (a real token),
// else 0.0 (padding).
// Returns: 1.0 for a real token, 0.0 for a padded position.
double batch_padding_mask(double position, double length) { return position < length ? 1.0 : 0.0; }

// KV-cache hit ratio, hits / lookups. A lookups count at or below 0 is refused.
// Returns: the hit ratio as a fraction.
double kv_cache_hit_ratio(double hits, double lookups) { return over_positive("lookups", hits, lookups); }

// Acceptance rate of speculative decoding, accepted draft tokens / proposed draft tokens. A
// proposed count at or below 0 is refused.
// Returns: the acceptance rate as a fraction.
double speculative_decode_accept_rate(double accepted, double proposed) {
  return over_positive("proposed", accepted, proposed);
}

// Speedup of a quantized model as the smaller of two bounds (such as the compute-bound and
// memory-bound speedups); on a tie it answers bound2. The first argument must be present and finite
// but is not used.
// Returns: the smaller of bound1 and bound2.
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
