// Module transformer_attention: scalar formulas of transformer attention.
// Powers are P(x, y) = E(y ln x) with E the clamped exponential, so they
// saturate instead of overflowing; a negative base gives NaN. The softmax
// weight is the shared tensor_ops element.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/tensor_ops.h"

namespace vorn::lib::transformer_attention {

namespace {
double clamped_power(double x, double y) { return rt::exp_clamped_libm(y * std::log(x)); }
}  // namespace

double scaled_dot_product_attention(double score, double width) { return width > 0 ? score / std::sqrt(width) : 0; }

double attention_softmax_stable(double x, double max, double sum) {
  return tensor_ops::softmax_stable_element(x, max, sum);
}

double multi_head_split(double model_width, double heads) { return heads > 0 ? model_width / heads : 0; }

double causal_mask_value(double query, double key) { return query < key ? -1000000000.0 : 0; }

double attention_entropy(double p, [[maybe_unused]] double a2) { return p > 0 ? -p * std::log(p) : 0; }

double kv_cache_memory_bytes(double a1, double a2, double a3, double a4, double a5) {
  return a1 * 2 * a2 * a3 * a4 * a5 * 2;
}

double flash_attention_block_score(double score, double scale, double width) {
  const double denom = std::sqrt(width) * scale;
  return 0 >= denom ? 0 : score / denom;  // a NaN denominator passes
}

double rope_rotation_angle(double position, double pair, double width, double base) {
  if (!(width > 0)) return 0;
  return clamped_power(base, pair * -2 / width) * position;
}

double pow_approx(double x, double y) { return clamped_power(x, y); }

// Continuous log bucket, capped above at half the bucket count.
double relative_position_bias(double a, double b, double buckets, double max_distance) {
  const double r = a - b;
  if (r == 0) return 0;
  if (max_distance <= 1) return 0;
  const double half = buckets * 0.5;
  const double t = half * (std::log(std::fabs(r)) / std::log(max_distance));
  return half < t ? half : t;
}

double cross_attention_score(double a1, double a2, double width) {
  return width > 0 ? a2 * a1 / std::sqrt(width) : 0;
}

const Module& module() {
  static const Module m{"transformer_attention", {
      fn("scaled_dot_product_attention", &scaled_dot_product_attention),
      fn("attention_softmax_stable", &attention_softmax_stable),
      fn("multi_head_split", &multi_head_split),
      fn("causal_mask_value", &causal_mask_value),
      fn("attention_entropy", &attention_entropy),
      fn("kv_cache_memory_bytes", &kv_cache_memory_bytes),
      fn("flash_attention_block_score", &flash_attention_block_score),
      fn("rope_rotation_angle", &rope_rotation_angle),
      fn("pow_approx", &pow_approx),
      fn("relative_position_bias", &relative_position_bias),
      fn("cross_attention_score", &cross_attention_score),
  }};
  return m;
}

}  // namespace vorn::lib::transformer_attention
