// Module quantization_stack: calibration formulas of a model-quantisation
// toolchain, Float64 in and out. exp and ln are the runtime's (core/rtmath.h),
// whose exp clamps its argument to [-709.436139303, 709.437]; the bfloat16
// emulation divides by a ten-decimal ln 2, so its results sit about k * 6e-11
// (relative) off the exact bfloat16 grid, as documented.
#include <cmath>
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::quantization_stack {

namespace {

constexpr double kLn2TenDecimals = 0.6931471805;

// magnitude / (2^(bits - 1) - 1), refusing a divisor that is not positive.
double calibration_scale(double magnitude, double bits) {
  const double d = rt::pow(2.0, bits - 1) - 1;
  if (d <= 0) fail("bits must be above 1, got " + num::format_float64(bits));
  return magnitude / d;
}

}  // namespace

// Emulates rounding x to bfloat16 precision: x is split as v * 2^k with k = floor(log2 |x|), v is
// rounded to the nearest multiple of 1/128 (ties upward, 8 significant bits) and scaled back; there
// is no range clamp, subnormal or overflow handling. Because the power of two comes from the
// runtime's exp and ln with a ten-decimal ln 2, results sit about k * 6e-11 (relative) off the
// exact bfloat16 value. x = 0 answers 0.0.
// Returns: x rounded to about 8 significant bits, as a Float64.
double bf16_to_fp32_round(double x) {
  if (x == 0) return 0.0;
  const double k = std::floor(rt::ln(std::fabs(x)) / kLn2TenDecimals);
  const double p = rt::exp(k * kLn2TenDecimals);
  const double v = x / p;
  const double m = std::floor(rt::fma(v, 128, 0.5));
  return p * (m * 0.0078125);
}

// Tests whether x lies outside the finite range of IEEE half precision, that is |x| > 65504 (the
// largest fp16 value, which itself passes).
// Returns: 1.0 when |x| > 65504 (would overflow fp16), else 0.0.
double fp16_overflow_check(double x) { return std::fabs(x) > 65504 ? 1.0 : 0.0; }

// The symmetric quantisation scale from an absolute maximum: magnitude / (2^(bits - 1) - 1), e.g.
// magnitude / 127 for 8 bits. A divisor that is not positive (bits <= 1) is refused.
// Returns: the scale (real value per integer step), in the units of magnitude.
double absmax_calibration_scale(double magnitude, double bits) { return calibration_scale(magnitude, bits); }

// The symmetric quantisation scale from a percentile clipping value: magnitude / (2^(bits - 1) -
// 1), the same formula as `quantization_stack.absmax_calibration_scale` but fed a percentile of
// |activations| instead of the maximum. A divisor that is not positive (bits <= 1) is refused.
// Returns: the scale (real value per integer step), in the units of magnitude.
double percentile_calibration_scale(double magnitude, double bits) { return calibration_scale(magnitude, bits); }

// The SmoothQuant per-channel migration scale s = (act_max + 1e-8)^alpha / (weight_max + 1e-8)^(1 -
// alpha), powers taken as exp(alpha * ln) with the runtime's exp and ln. A negative weight_max is
// refused (0 takes the 1e-8 as the formula does); an act_max with act_max + 1e-8 <= 0 has no real
// logarithm and fails with non_finite_result.
// Returns: the scale s by which activations are divided (and weights multiplied).
double smooth_quant_scale(double act_max, double weight_max, double alpha) {
  if (weight_max < 0) fail("weight_max must not be negative, got " + num::format_float64(weight_max));
  const double ap = act_max + 1e-8;
  const double wp = weight_max + 1e-8;
  if (ap <= 0) return std::numeric_limits<double>::quiet_NaN();
  return rt::exp(alpha * rt::ln(ap)) / rt::exp((1 - alpha) * rt::ln(wp));
}

// One running update of a diagonal GPTQ Hessian entry: h + 2 x^2 / n, adding the contribution of
// input value x averaged over n samples. An n at or below 0 is refused.
// Returns: the updated Hessian diagonal entry.
double gptq_hessian_update(double h, double x, double n) {
  if (n <= 0) fail("sample count n must be positive, got " + num::format_float64(n));
  return h + (x * (x + x)) / n;
}

// The AWQ per-channel scale sqrt(activation / weight) from an activation magnitude and a weight
// magnitude. A weight at or below 0 is refused; a negative activation (with positive weight) has no
// square root and fails with non_finite_result.
// Returns: the scale sqrt(activation / weight).
double awq_activation_scale(double activation, double weight) {
  if (weight <= 0) fail("weight must be positive, got " + num::format_float64(weight));
  return std::sqrt(activation / weight);
}

// The effective scale of bitsandbytes-style double quantisation: the product of the first-level
// scale s1 and the second-level scale s2 that quantises it.
// Returns: s1 * s2.
double bnb_double_quant_scale(double s1, double s2) { return s1 * s2; }

// The symmetric int8 scale of a KV-cache block from its absolute maximum m: m / 127. An all-zero
// block (m = 0) takes the unit scale 1.0; a negative maximum is refused.
// Returns: the scale m / 127 (real value per int8 step), or 1.0.
double kv_cache_int8_scale(double m) {
  if (m < 0) fail("absolute maximum m must not be negative, got " + num::format_float64(m));
  if (m <= 0) return 1.0;
  return m / 127;
}

// The straight-through estimator of quantisation-aware training: the incoming gradient g passes
// where x lies in the clipping range [lo, hi] (both ends included) and is zeroed outside it.
// Returns: g when lo <= x <= hi, else 0.0.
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
