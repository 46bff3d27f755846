// Module transformer_attention: scalar formulas of transformer attention.
// Powers are exp(y ln x) with the C library's exp and log, unclamped: a power
// that overflows is a non-finite result, one that underflows is 0. The softmax
// weight is the shared tensor_ops element. A width, head count or divisor at
// or below 0 has no answer and is refused.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/argument_checks.h"
#include "library/tensor_ops.h"

namespace vorn::lib::transformer_attention {

using argument_checks::require_positive;

namespace {
// exp(y ln x) for a positive x.
double exp_log_power(double x, double y) { return std::exp(y * std::log(x)); }

// The real power x^y: exp(y ln x) for a positive base; a negative base takes
// a whole exponent with its sign; 0^y is 1, 0 or +inf.
double real_power(double x, double y) {
  if (x > 0) return exp_log_power(x, y);
  if (x == 0) return argument_checks::power_of_zero(y);
  argument_checks::require_real_power(x, y);
  const double m = exp_log_power(-x, y);
  return std::fmod(y, 2.0) != 0 ? -m : m;
}
}  // namespace

// Scaled dot-product attention logit: score / sqrt(width), the raw query-key dot product over the
// square root of the key width. A width at or below 0 is refused.
// Returns: the scaled logit.
double scaled_dot_product_attention(double score, double width) {
  require_positive("width", width);
  return score / std::sqrt(width);
}

// One weight of a numerically stable softmax: exp(x - max) / sum, given the row's maximum logit and
// its sum of exp(v - max); neither is checked against the other. A sum at or below 0 (no row has
// one: exp(0) alone is 1) is refused.
// Returns: the softmax weight of x.
double attention_softmax_stable(double x, double max, double sum) {
  require_positive("sum", sum);
  return tensor_ops::softmax_stable_element(x, max, sum);
}

// Per-head width when the model width is split across heads: model_width / heads (not rounded). A
// negative model width and a head count at or below 0 are refused.
// Returns: the head width.
double multi_head_split(double model_width, double heads) {
  argument_checks::require_non_negative("model_width", model_width);
  require_positive("heads", heads);
  return model_width / heads;
}

// Additive causal mask entry for a query and key position: keys after the query are blocked. The
// block is the finite -1e9 that a softmax turns into a zero weight (an infinity would not travel
// in JSON).
// Returns: -1e9 when query < key (masked), else 0.0.
double causal_mask_value(double query, double key) { return query < key ? -1000000000.0 : 0; }

// One term of the entropy of an attention distribution: -p ln p for a weight p; summing over a
// row's weights gives its entropy in nats. A p of 0 gives the term's limit 0.0; a negative p, or
// one above 1 (no weight of a distribution), is refused. The second argument is read and not used.
// Returns: -p ln p.
double attention_entropy(double p, [[maybe_unused]] double a2) {
  argument_checks::require_non_negative("p", p);
  if (p > 1) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  return p > 0 ? -p * std::log(p) : 0;
}

// Memory of a key-value cache: the product of the five sizes (e.g. layers, KV heads, head width,
// sequence length, batch) times 2 for keys and values times 2 bytes per 16-bit value.
// Returns: the cache size, in bytes (fractional inputs are not rounded).
double kv_cache_memory_bytes(double a1, double a2, double a3, double a4, double a5) {
  return a1 * 2 * a2 * a3 * a4 * a5 * 2;
}

// Scaled score inside a flash-attention block: score / (sqrt(width) * scale), with an extra scale
// factor on the usual sqrt(d) divisor. A width or scale at or below 0 is refused.
// Returns: the scaled score.
double flash_attention_block_score(double score, double scale, double width) {
  require_positive("width", width);
  require_positive("scale", scale);
  const double denom = std::sqrt(width) * scale;
  return score / denom;
}

// Rotary position embedding (RoPE) angle: position * base^(-2 pair / width), for the dimension pair
// index, head width and frequency base (10000 typically), the power as
// `transformer_attention.pow_approx` takes it: one that overflows is a non-finite result, one that
// underflows gives 0.0, and a negative base needs a whole exponent. A width at or below 0 is
// refused.
// Returns: the rotation angle, in radians.
double rope_rotation_angle(double position, double pair, double width, double base) {
  require_positive("width", width);
  return real_power(base, pair * -2 / width) * position;
}

// Power x^y computed as exp(y ln x) with the C library's exp and log. A negative base takes a
// whole-number exponent with its sign, -exp(y ln |x|) for an odd one, and a zero base answers 0.0
// for a positive exponent and 1.0 for 0. A power that overflows, and 0 to a negative power
// (infinite), answer non_finite_result; a negative base to a fractional power has no real value and
// is refused; a power that underflows is 0.0.
// Returns: x^y.
double pow_approx(double x, double y) { return real_power(x, y); }

// Continuous log bucket of a relative position (T5-style): with r = a - b, half = buckets / 2, the
// value half * ln|r| / ln(max_distance), capped above at half; equal positions (r = 0) are bucket
// 0.0. A max_distance at or below 1 (no positive logarithm to divide by) is refused.
// Returns: the bucket value (fractional).
double relative_position_bias(double a, double b, double buckets, double max_distance) {
  const double r = a - b;
  if (r == 0) return 0;
  if (max_distance <= 1) fail("max_distance must be above 1, got " + num::format_float64(max_distance));
  const double half = buckets * 0.5;
  const double t = half * (std::log(std::fabs(r)) / std::log(max_distance));
  return half < t ? half : t;
}

// Scaled cross-attention score of one query-key product: a1 * a2 / sqrt(width), the two factors of
// the dot product over the square root of the head width. A width at or below 0 is refused.
// Returns: the scaled score.
double cross_attention_score(double a1, double a2, double width) {
  require_positive("width", width);
  return a2 * a1 / std::sqrt(width);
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
