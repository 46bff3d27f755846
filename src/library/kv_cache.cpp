// Module kv_cache: closed-form estimates about the key/value cache of
// transformer decoding. Memory comes out in the unit of the caller's
// per-element size. Whole numbers are formed in double (truncation toward
// zero, clamping before any conversion), so no magnitude is out of range.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::kv_cache {

using argument_checks::require_positive;

// KV-cache memory of one layer: 2 * f1 * f2 * f3 * f4 * f5, the product of five size factors (such
// as batch, sequence length, KV heads, head width and bytes per element) doubled for keys and
// values. No guards.
// Returns: the memory of one layer, in the unit of the per-element size (bytes for bytes per
// element).
double kv_cache_memory_per_layer(double f1, double f2, double f3, double f4, double f5) {
  return ((((f1 + f1) * f2) * f3) * f4) * f5;
}

// Total KV-cache memory, per_layer * layers.
// Returns: the memory of all layers, in per_layer's unit.
double kv_cache_total_memory(double per_layer, double layers) { return per_layer * layers; }

// Fraction of the KV cache in use, used / capacity capped at 1. A capacity at or below 0 is
// refused.
// Returns: the utilization, at most 1.
double kv_cache_utilization(double used, double capacity) {
  require_positive("capacity", capacity);
  return rt::min(1.0, used / capacity);
}

// Number of fixed-size blocks paged attention needs for tokens tokens, ceil(tokens / block_size)
// for whole non-negative counts (formed as trunc((tokens + block_size - 1) / block_size)). A block
// size at or below 0 is refused.
// Returns: the block count, as a whole Float64.
double paged_attention_block_count(double tokens, double block_size) {
  require_positive("block_size", block_size);
  return std::trunc(((tokens + block_size) - 1) / block_size);
}

// Bytes served from a prefix cache: 2 * f1 * f2 * f3 * f4 * f5 for the reused prefix, the same
// product as `kv_cache.kv_cache_memory_per_layer` (for example with the shared prefix length as one
// factor).
// Returns: the reused cache size, in the unit of the per-element size.
double prefix_cache_hit_bytes(double f1, double f2, double f3, double f4, double f5) {
  return kv_cache_memory_per_layer(f1, f2, f3, f4, f5);
}

// Least-recently-used eviction score of a cache entry, now - last_access (larger evicts first).
// Returns: the entry's age, in the time unit of its arguments.
double kv_eviction_score_lru(double last_access, double now) { return now - last_access; }

// Heavy-hitter (H2O) eviction score of a cached token, value * weight, such as accumulated
// attention times a recency weight (smaller evicts first).
// Returns: the importance score.
double kv_eviction_score_h2o(double value, double weight) { return value * weight; }

// Cache length after appending one decoded token, length + 1.
// Returns: the new cache length, in tokens.
double incremental_decode_kv_append(double length) { return length + 1; }

// Length of the prefix three cached sequences can share in a radix cache, the smallest of the three
// lengths (no content is compared).
// Returns: min(length_a, length_b, length_c), in tokens.
double radix_cache_shared_prefix_len(double length_a, double length_b, double length_c) {
  return rt::min(rt::min(length_a, length_b), length_c);
}

// Round-trip error of storing a value as a signed 8-bit code: q = trunc(value / scale + zero_point
// + 0.5) clamped to [-128, 127], and the error |value - (q - zero_point) * scale|. A scale at or
// below 0 is refused.
// Returns: the absolute quantization error, in the value's unit.
//
// The half is added before truncation toward zero, and the difference keeps the exact product.
double kv_quantization_error(double value, double scale, double zero_point) {
  require_positive("scale", scale);
  const double x = ((value / scale) + zero_point) + 0.5;
  double q;
  if (x >= 127)
    q = 127;
  else if (x <= -128)
    q = -128;
  else
    q = std::trunc(x);
  return std::fabs(rt::fma(-(q - zero_point), scale, value));
}

const Module& module() {
  static const Module m{"kv_cache", {
      fn("kv_cache_memory_per_layer", &kv_cache_memory_per_layer),
      fn("kv_cache_total_memory", &kv_cache_total_memory),
      fn("kv_cache_utilization", &kv_cache_utilization),
      fn("paged_attention_block_count", &paged_attention_block_count),
      fn("prefix_cache_hit_bytes", &prefix_cache_hit_bytes),
      fn("kv_eviction_score_lru", &kv_eviction_score_lru),
      fn("kv_eviction_score_h2o", &kv_eviction_score_h2o),
      fn("incremental_decode_kv_append", &incremental_decode_kv_append),
      fn("radix_cache_shared_prefix_len", &radix_cache_shared_prefix_len),
      fn("kv_quantization_error", &kv_quantization_error),
  }};
  return m;
}

}  // namespace vorn::lib::kv_cache
