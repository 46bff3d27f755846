// Module lora_adapters: scalar formulas of low-rank adaptation. Products
// run strictly left to right; the two fused steps are single std::fma calls.
// Guarded divisions test the divisor with > 0; the one unguarded quotient
// (prefix_tuning_key_aug) answers non_finite_result through the codec.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::lora_adapters {

double lora_forward(double x0, double x1, double x2, double x3) { return ((x0 * x1) * x2) * x3; }

double lora_merge_weight(double x0, double x1, double x2, double x3) { return rt::fma(x2 * x1, x3, x0); }

double qlora_dequant_forward(double x0, double x1, double x2, double x3) { return rt::fma(x0 - x2, x1, x3); }

double lora_gradient_a(double x0, double x1, double x2, double x3) { return ((x0 * x1) * x2) * x3; }

double lora_gradient_b(double x0, double x1, double x2) { return (x0 * x1) * x2; }

double adapter_scaling_factor(double x0, double x1) { return x1 > 0 ? x0 / x1 : x0; }

double prefix_tuning_key_aug(double x0, double x1, double x2, double x3) { return (x2 * x1) / (x2 + x3) + x0; }

double prompt_tuning_embed(double x0, double x1, double x2, double x3) { return x2 < x3 ? x1 : x0; }

// x1 is decoded (and must be finite) but takes no part.
double dora_magnitude_scale(double x0, [[maybe_unused]] double x1, double x2) { return x0 > 0 ? x2 / x0 : x2; }

double adapter_param_efficiency(double x0, double x1) { return x1 > 0 ? x0 / x1 : 1.0; }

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
