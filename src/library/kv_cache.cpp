// Module kv_cache: closed-form estimates about the key/value cache of
// transformer decoding. Memory comes out in the unit of the caller's
// per-element size. Whole numbers are formed in double (truncation toward
// zero, clamping before any conversion), so no magnitude is out of range.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::kv_cache {

// Keys and values: twice the product, left to right.
double kv_cache_memory_per_layer(double f1, double f2, double f3, double f4, double f5) {
  return ((((f1 + f1) * f2) * f3) * f4) * f5;
}

double kv_cache_total_memory(double per_layer, double layers) { return per_layer * layers; }

double kv_cache_utilization(double used, double capacity) {
  if (capacity <= 0) return 0.0;
  return rt::min(1.0, used / capacity);
}

// The ceiling of tokens / block_size for whole, non-negative counts.
double paged_attention_block_count(double tokens, double block_size) {
  if (block_size <= 0) return tokens;
  return std::trunc(((tokens + block_size) - 1) / block_size);
}

double prefix_cache_hit_bytes(double f1, double f2, double f3, double f4, double f5) {
  return kv_cache_memory_per_layer(f1, f2, f3, f4, f5);
}

double kv_eviction_score_lru(double last_access, double now) { return now - last_access; }

double kv_eviction_score_h2o(double value, double weight) { return value * weight; }

double incremental_decode_kv_append(double length) { return length + 1; }

double radix_cache_shared_prefix_len(double length_a, double length_b, double length_c) {
  return rt::min(rt::min(length_a, length_b), length_c);
}

// |value - dequantised value| of the signed 8-bit code; the half is added
// before truncation toward zero, and the difference keeps the exact product.
double kv_quantization_error(double value, double scale, double zero_point) {
  if (scale <= 0) return 0.0;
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
