// Module lora_adapters: scalar formulas of low-rank adaptation. Products
// run strictly left to right; the two fused steps are single std::fma calls.
// A rank or a parameter total at or below 0, or a negative norm, is
// refused; a zero divisor otherwise answers non_finite_result through the
// codec.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::lora_adapters {

// Scalar LoRA update term, the product x0 * x1 * x2 * x3 taken strictly left to right (such as
// input * A * B * scaling for one path through the adapter).
// Returns: the product.
double lora_forward(double x0, double x1, double x2, double x3) { return ((x0 * x1) * x2) * x3; }

// Merged weight of a LoRA adapter, x0 + (x1 * x2) * x3: the base weight x0 plus the low-rank
// product x1 * x2 (B times A) times the scaling x3, the last multiply and the add fused.
// Returns: the merged weight.
double lora_merge_weight(double x0, double x1, double x2, double x3) { return rt::fma(x2 * x1, x3, x0); }

// QLoRA dequantise-and-add step, (x0 - x2) * x1 + x3: a quantised code x0 less its zero point x2,
// times the scale x1, plus x3 (such as the adapter's contribution), the multiply and add fused.
// Returns: the dequantised value plus x3.
double qlora_dequant_forward(double x0, double x1, double x2, double x3) { return rt::fma(x0 - x2, x1, x3); }

// Scalar gradient term for LoRA's A matrix, the product x0 * x1 * x2 * x3 strictly left to right
// (such as upstream gradient * B * input * scaling); the same product as
// `lora_adapters.lora_forward`.
// Returns: the product.
double lora_gradient_a(double x0, double x1, double x2, double x3) { return ((x0 * x1) * x2) * x3; }

// Scalar gradient term for LoRA's B matrix, the product x0 * x1 * x2 strictly left to right (such
// as upstream gradient * (A x) * scaling).
// Returns: the product.
double lora_gradient_b(double x0, double x1, double x2) { return (x0 * x1) * x2; }

// LoRA scaling factor alpha / rank, x0 / x1. A rank x1 at or below 0 is refused.
// Returns: the scaling applied to the adapter's update.
double adapter_scaling_factor(double x0, double x1) {
  if (!(x1 > 0)) fail("rank x1 must be positive, got " + num::format_float64(x1));
  return x0 / x1;
}

// Prefix-tuning key mix, (x2 * x1) / (x2 + x3) + x0: the original key x0 plus the prefix value x1
// weighted by the prefix share x2 / (x2 + x3). Unguarded: x2 + x3 = 0 gives a non-finite result,
// which is refused.
// Returns: the augmented key value.
double prefix_tuning_key_aug(double x0, double x1, double x2, double x3) { return (x2 * x1) / (x2 + x3) + x0; }

// Prompt-tuning embedding pick: x1 (the learned soft-prompt value) when the position x2 is below
// the prompt length x3 (strictly), else x0 (the token embedding).
// Returns: x1 or x0.
double prompt_tuning_embed(double x0, double x1, double x2, double x3) { return x2 < x3 ? x1 : x0; }

// DoRA magnitude scale, x2 / x0: the learned magnitude x2 over the weight column norm x0. x1 must
// be finite but is not used. A negative norm x0 is refused; a norm of 0 answers non_finite_result.
// Returns: the scale applied to the normalised direction.
double dora_magnitude_scale(double x0, [[maybe_unused]] double x1, double x2) {
  if (x0 < 0) fail("norm x0 must not be negative, got " + num::format_float64(x0));
  return x2 / x0;
}

// Parameter efficiency of an adapter, x0 / x1: its trainable parameters over the total (or base)
// parameters. A total at or below 0 is refused.
// Returns: the trainable fraction.
double adapter_param_efficiency(double x0, double x1) {
  if (!(x1 > 0)) fail("total parameters x1 must be positive, got " + num::format_float64(x1));
  return x0 / x1;
}

const Module& module() {
  static const Module m{"lora_adapters",
                        {
                            fn("lora_forward", &lora_forward),
                            fn("lora_merge_weight", &lora_merge_weight),
                            fn("qlora_dequant_forward", &qlora_dequant_forward),
                            fn("lora_gradient_a", &lora_gradient_a),
                            fn("lora_gradient_b", &lora_gradient_b),
                            fn("adapter_scaling_factor", &adapter_scaling_factor),
                            fn("prefix_tuning_key_aug", &prefix_tuning_key_aug),
                            fn("prompt_tuning_embed", &prompt_tuning_embed),
                            fn("dora_magnitude_scale", &dora_magnitude_scale),
                            fn("adapter_param_efficiency", &adapter_param_efficiency),
                        }};
  return m;
}

}  // namespace vorn::lib::lora_adapters
