// Module transformer_blocks: scalar formulas of one transformer block. The
// SiLU gate uses the clamped exponential, so a large gate of either sign
// stays finite.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::transformer_blocks {

double multi_head_split_head(double a1, [[maybe_unused]] double a2, double a3, double a4) {
  double q = a1 / std::sqrt(a3);
  if (a4 <= 0) q = 0;
  if (a3 <= 0) q = 0;
  return q;
}

double feedforward_layer1(double x, double w, double b) { return rt::fma(x, w, b); }
double feedforward_layer2(double x, double w, double b) { return rt::fma(x, w, b); }
double residual_connection(double a, double b) { return a + b; }
double pre_norm(double input, [[maybe_unused]] double a2, double sublayer) { return input + sublayer; }
double post_norm(double input, double sublayer, double gain, double shift) {
  return rt::fma(input + sublayer, gain, shift);
}
double causal_mask_logit(double logit, double query, double key) { return query < key ? -1000000000.0 : logit; }
double attention_head_output(double a, double b) { return a * b; }
double gated_feedforward(double up, double gate) { return gate / (rt::exp_clamped_libm(-gate) + 1) * up; }
double dropout_scale(double x, double keep) { return keep > 0 ? x / keep : 0; }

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
