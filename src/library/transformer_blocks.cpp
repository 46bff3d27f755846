// Module transformer_blocks: scalar formulas of one transformer block. The
// SiLU gate uses the clamped exponential, so a large gate of either sign
// stays finite.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::transformer_blocks {

// Per-head score scaling: a1 / sqrt(a3), a query-key score over the square root of the head width
// a3; a2 is read and not used, and a4 (the head count) must be positive.
// An a3 or a4 of zero or below is refused.
// Returns: the scaled score.
double multi_head_split_head(double a1, [[maybe_unused]] double a2, double a3, double a4) {
  if (!(a4 > 0)) fail("head count a4 must be positive, got " + num::format_float64(a4));
  if (!(a3 > 0)) fail("head width a3 must be positive, got " + num::format_float64(a3));
  return a1 / std::sqrt(a3);
}

// First feed-forward projection of one unit: x * w + b (fused multiply-add), before the activation.
// Returns: the pre-activation value.
double feedforward_layer1(double x, double w, double b) { return rt::fma(x, w, b); }
// Second feed-forward projection of one unit: x * w + b (fused multiply-add), back to the model
// width.
// Returns: the projected value.
double feedforward_layer2(double x, double w, double b) { return rt::fma(x, w, b); }
// Residual (skip) connection: a + b, the input plus the sublayer output.
// Returns: the sum.
double residual_connection(double a, double b) { return a + b; }
// Pre-norm residual step: input + sublayer, the sublayer's output (already computed on the
// normalised input) added to the residual stream; the second argument is read and not used.
// Returns: the sum input + sublayer.
double pre_norm(double input, [[maybe_unused]] double a2, double sublayer) { return input + sublayer; }
// Post-norm residual step with the normalisation reduced to its affine part: (input + sublayer) *
// gain + shift (fused multiply-add); no mean or variance is computed.
// Returns: the output value.
double post_norm(double input, double sublayer, double gain, double shift) {
  return rt::fma(input + sublayer, gain, shift);
}
// Applies a causal mask to one attention logit: keys after the query position are blocked, with
// the finite -1e9 that a softmax turns into a zero weight (an infinity would not travel in JSON).
// Returns: -1e9 when query < key, else the logit unchanged.
double causal_mask_logit(double logit, double query, double key) { return query < key ? -1000000000.0 : logit; }
// One term of an attention head's output: a * b, an attention weight times a value component.
// Returns: the product.
double attention_head_output(double a, double b) { return a * b; }
// SwiGLU-style gated unit: up * SiLU(gate), with SiLU(g) = g / (1 + exp(-g)) and the exponential
// clamped so a large gate of either sign stays finite.
// Returns: the gated activation.
double gated_feedforward(double up, double gate) { return gate / (rt::exp_clamped_libm(-gate) + 1) * up; }
// Inverted-dropout scaling of a kept activation: x / keep, with keep the keep probability.
// A keep probability of 0 drops everything: 0.0; a negative one is refused.
// Returns: the scaled activation.
double dropout_scale(double x, double keep) {
  if (keep < 0) fail("keep probability must not be negative, got " + num::format_float64(keep));
  return keep > 0 ? x / keep : 0;
}

const Module& module() {
  static const Module m{"transformer_blocks", {
      fn("multi_head_split_head", &multi_head_split_head),
      fn("feedforward_layer1", &feedforward_layer1),
      fn("feedforward_layer2", &feedforward_layer2),
      fn("residual_connection", &residual_connection),
      fn("pre_norm", &pre_norm),
      fn("post_norm", &post_norm),
      fn("causal_mask_logit", &causal_mask_logit),
      fn("attention_head_output", &attention_head_output),
      fn("gated_feedforward", &gated_feedforward),
      fn("dropout_scale", &dropout_scale),
  }};
  return m;
}

}  // namespace vorn::lib::transformer_blocks
