// Module quantization_stack: calibration formulas of a model-quantisation
// toolchain, Float64 in and out. exp and ln are the runtime's (core/rtmath.h),
// whose exp clamps its argument to [-709.436139303, 709.437]; the bfloat16
// emulation divides by a ten-decimal ln 2, so its results sit about k * 6e-11
// (relative) off the exact bfloat16 grid, as documented.
#include <cmath>
#include <limits>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::quantization_stack {

namespace {

constexpr double kLn2TenDecimals = 0.6931471805;

// magnitude / (2^(bits - 1) - 1), or 1.0 when that divisor is not positive.
double calibration_scale(double magnitude, double bits) {
  const double d = rt::pow(2.0, bits - 1) - 1;
  if (d <= 0) return 1.0;
  return magnitude / d;
}

}  // namespace

double bf16_to_fp32_round(double x) {
  if (x == 0) return 0.0;
  const double k = std::floor(rt::ln(std::fabs(x)) / kLn2TenDecimals);
  const double p = rt::exp(k * kLn2TenDecimals);
  const double v = x / p;
  const double m = std::floor(rt::fma(v, 128, 0.5));
  return p * (m * 0.0078125);
}

double fp16_overflow_check(double x) { return std::fabs(x) > 65504 ? 1.0 : 0.0; }

double absmax_calibration_scale(double magnitude, double bits) { return calibration_scale(magnitude, bits); }

double percentile_calibration_scale(double magnitude, double bits) { return calibration_scale(magnitude, bits); }

// An activation maximum with act_max + 1e-8 <= 0 has no real logarithm: NaN, so
// the call answers non_finite_result.
double smooth_quant_scale(double act_max, double weight_max, double alpha) {
  if (weight_max <= 0) return 1.0;
  const double ap = act_max + 1e-8;
  const double wp = weight_max + 1e-8;
  if (ap <= 0) return std::numeric_limits<double>::quiet_NaN();
  return rt::exp(alpha * rt::ln(ap)) / rt::exp((1 - alpha) * rt::ln(wp));
}

double gptq_hessian_update(double h, double x, double n) {
  if (n <= 0) return h;
  return h + (x * (x + x)) / n;
}

double awq_activation_scale(double activation, double weight) {
  if (weight <= 0) return 1.0;
  return std::sqrt(activation / weight);
}

double bnb_double_quant_scale(double s1, double s2) { return s1 * s2; }

double kv_cache_int8_scale(double m) {
  if (m <= 0) return 1.0;
  return m / 127;
}

double quant_aware_straight_through(double g, double x, double lo, double hi) {
  return lo <= x && x <= hi ? g : 0.0;
}

const Module& module() {
  static const Module m{"quantization_stack", {
      fn("bf16_to_fp32_round", &bf16_to_fp32_round),
      fn("fp16_overflow_check", &fp16_overflow_check),
      fn("absmax_calibration_scale", &absmax_calibration_scale),
      fn("percentile_calibration_scale", &percentile_calibration_scale),
      fn("smooth_quant_scale", &smooth_quant_scale),
      fn("gptq_hessian_update", &gptq_hessian_update),
      fn("awq_activation_scale", &awq_activation_scale),
      fn("bnb_double_quant_scale", &bnb_double_quant_scale),
      fn("kv_cache_int8_scale", &kv_cache_int8_scale),
      fn("quant_aware_straight_through", &quant_aware_straight_through),
  }};
  return m;
}

}  // namespace vorn::lib::quantization_stack
