// fused_kernels: the per-element bodies of fused transformer kernels, one
// scalar each. Steps round in the order written; std::fma only where the
// kernel fuses. Flags compare with 0.5. A divisor (d_k, row_sum, keep_prob)
// at or below 0 is refused.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::fused_kernels {

using argument_checks::require_positive;

// One element of a fused attention-score kernel: the scaled dot-product term q k / sqrt(d_k), plus
// bias when the use_bias flag is above 0.5. A d_k at or below 0 is refused.
// Returns: the attention logit.
double fused_attention_score(double q, double k, double d_k, double bias, double use_bias) {
  require_positive("d_k", d_k);
  double s = (q * k) / std::sqrt(d_k);
  return use_bias > 0.5 ? s + bias : s;
}

// One element of a fused masked softmax: e^(x - row_max) / row_sum, from the row's maximum and its
// sum of exponentials. A masked element (mask below 0.5) answers 0.0; a row_sum at or below 0 is
// refused.
// Returns: the softmax probability, or 0.0 when masked.
double fused_softmax_mask(double x, double row_max, double row_sum, double mask) {
  if (mask < 0.5) return 0.0;
  require_positive("row_sum", row_sum);
  return rt::exp(x - row_max) / row_sum;
}

// One element of layer normalisation from the row's statistics: (x - mean) * inv_std * gamma +
// beta, the last multiply-add fused.
// Returns: the normalised, scaled and shifted value.
double fused_layernorm_element(double x, double mean, double gamma, double inv_std, double beta) {
  return rt::fma((x - mean) * inv_std, gamma, beta);
}

// Epilogue of a fused matmul + bias + ReLU kernel: max(acc + bias, 0), +0 for a zero sum of either
// sign.
// Returns: the activated value.
double fused_matmul_bias_relu(double acc, double bias) {
  double s = bias + acc;
  return s > 0 ? s : 0.0;
}

// Epilogue of a fused matmul + bias + GELU kernel, the tanh approximation 0.5 v (1 +
// tanh(sqrt(2/pi) (v + 0.044715 v^3))) at v = acc + bias, with sqrt(2/pi) rounded to ten decimals;
// an overflowing exponential counts as tanh = 1.
// Returns: GELU(acc + bias).
//
// tanh(u) is (e - 1) / (e + 1), e = exp(2u).
double fused_matmul_bias_gelu(double acc, double bias) {
  double v = acc + bias;
  double u = rt::fma(v * (v * 0.044715), v, v) * 0.7978845608;
  double e = rt::exp(2 * u);
  double t = e == HUGE_VAL ? 1.0 : (e - 1) / (e + 1);
  return (v * 0.5) * (t + 1);
}

// Attention logit of one rotary-embedded pair: q and k are each rotated with their pair partners, q
// cos - q_pair sin and k cos - k_pair sin, then multiplied and scaled by 1 / sqrt(d_k). A d_k at or
// below 0 is refused.
// Returns: the rotated q times the rotated k over sqrt(d_k).
//
// Each rotated component rounds sin_theta * pair first, then fuses.
double fused_rope_attention(double q, double k, double cos_theta, double sin_theta, double q_pair, double k_pair,
                            double d_k) {
  require_positive("d_k", d_k);
  double qr = rt::fma(q, cos_theta, -(sin_theta * q_pair));
  double kr = rt::fma(k, cos_theta, -(sin_theta * k_pair));
  return (qr * kr) / std::sqrt(d_k);
}

// One element of a fused residual add + layer norm: ((x + residual) - mean) * inv_std * gamma +
// beta, from the statistics of the summed row.
// Returns: the normalised value.
double fused_add_norm(double x, double residual, double mean, double gamma, double inv_std, double beta) {
  return rt::fma(((residual + x) - mean) * inv_std, gamma, beta);
}

// Affine scale and shift of one element, scale * x + shift in one fused multiply-add.
// Returns: scale * x + shift.
double fused_scale_shift(double x, double scale, double shift) { return rt::fma(scale, x, shift); }

// One element of fused inverted dropout + residual add: residual + x / keep_prob when the keep flag
// is at least 0.5. A dropped element answers the residual alone; a kept one with a keep_prob at or
// below 0, or above 1, is refused.
// Returns: the output element.
double fused_dropout_residual(double residual, double x, double keep_prob, double keep) {
  if (keep < 0.5) return residual;
  require_positive("keep_prob", keep_prob);
  if (keep_prob > 1) fail("keep_prob must not be above 1, got " + num::format_float64(keep_prob));
  return residual + x / keep_prob;
}

// Memory traffic saved by fusing kernel_count kernels into one: the intermediate tensors that no
// longer round-trip, (kernel_count - 1) * intermediate_elements * bytes_per_element. One kernel or
// fewer answers 0.0. A negative kernel_count is refused.
// Returns: the bytes saved.
double kernel_fusion_savings(double kernel_count, double intermediate_elements, double bytes_per_element) {
  argument_checks::require_non_negative("kernel_count", kernel_count);
  if (kernel_count <= 1) return 0.0;
  return ((kernel_count - 1) * intermediate_elements) * bytes_per_element;
}

const Module& module() {
  static const Module m{"fused_kernels",
                        {
                            fn("fused_attention_score", &fused_attention_score),
                            fn("fused_softmax_mask", &fused_softmax_mask),
                            fn("fused_layernorm_element", &fused_layernorm_element),
                            fn("fused_matmul_bias_relu", &fused_matmul_bias_relu),
                            fn("fused_matmul_bias_gelu", &fused_matmul_bias_gelu),
                            fn("fused_rope_attention", &fused_rope_attention),
                            fn("fused_add_norm", &fused_add_norm),
                            fn("fused_scale_shift", &fused_scale_shift),
                            fn("fused_dropout_residual", &fused_dropout_residual),
                            fn("kernel_fusion_savings", &kernel_fusion_savings),
                        }};
  return m;
}

}  // namespace vorn::lib::fused_kernels
