// Module quantization: scalar arithmetic of int8, uint8 and int4
// quantisation. A scale of 0 or below is never divided by: each function that
// would divide refuses it (the dequantise steps multiply whatever they get).
// Rounded codes are whole Float64 values; a code that rounds to zero is +0.0.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::quantization {

namespace {

// Adds 0.5 (v >= 0, -0.0 included) or -0.5 in one plain addition, then drops
// the fraction through an integer. Callers keep |v| well inside Int range.
double round_half_away(double v) {
  return static_cast<double>(static_cast<int64_t>(v >= 0 ? v + 0.5 : v - 0.5));
}

// v >= 0.
double round_half_up(double v) { return static_cast<double>(static_cast<int64_t>(v + 0.5)); }

// Refuses a scale that is not above 0.
void require_scale(double s) {
  if (!(s > 0)) fail("scale s must be positive, got " + num::format_float64(s));
}

}  // namespace

// Symmetric int8 quantisation: x / s clamped to [-127, 127] and rounded half away from zero. A
// scale at or below 0 is refused.
// Returns: the code, a whole Float64 in [-127, 127].
double quantize_symmetric(double x, double s) {
  require_scale(s);
  const double v = x / s;
  if (v > 127) return 127.0;
  if (v < -127) return -127.0;
  return round_half_away(v);
}

// Symmetric dequantisation q * s.
// Returns: the reconstructed value.
double dequantize_symmetric(double q, double s) { return q * s; }

// Asymmetric uint8 quantisation: x / s + z clamped to [0, 255] and rounded half up. A scale at or
// below 0 is refused.
// Returns: the code, a whole Float64 in [0, 255].
double quantize_asymmetric(double x, double s, double z) {
  require_scale(s);
  const double t = (x / s) + z;
  if (t < 0) return 0.0;
  if (t > 255) return 255.0;
  return round_half_up(t);
}

// Asymmetric dequantisation (q - z) * s.
// Returns: the reconstructed value.
double dequantize_asymmetric(double q, double s, double z) { return (q - z) * s; }

// Round-trip error of symmetric int8 quantisation, |x - q s| with q from
// `quantization.quantize_symmetric` (clipping included). A scale at or below 0 is refused.
// Returns: the absolute error.
double quantization_error(double x, double s) {
  const double c = quantize_symmetric(x, s);
  return std::fabs(rt::fma(-c, s, x));
}

// Symmetric quantisation scale for values up to magnitude with a signed code of the given bit
// width: magnitude / (2^bits / 2 - 1) (127 levels for 8 bits). A width at or below 0, or one
// leaving no positive level (1 bit), is refused.
// Returns: the scale.
double scale_from_range(double magnitude, double bits) {
  const double d = bits > 0 ? rt::pow(2.0, bits) * 0.5 - 1 : 0.0;
  if (d <= 0) fail("bits must leave a positive level (above 1), got " + num::format_float64(bits));
  return magnitude / d;
}

// Zero point of asymmetric uint8 quantisation for a range starting at lo: -lo / s rounded half up
// and clamped to [0, 255]. A scale at or below 0 is refused; hi must be finite but takes no part.
// Returns: the zero point, a whole Float64 in [0, 255].
//
// hi is decoded (and must be finite) but takes no part.
double zero_point_from_range(double lo, [[maybe_unused]] double hi, double s) {
  require_scale(s);
  const double w = (-lo) / s;
  if (w < 0) return 0.0;
  if (w > 255) return 255.0;
  return round_half_up(w);
}

// Clamps x to the int8 range [-128, 127] without rounding.
// Returns: the clamped value.
double clamp_to_int8(double x) {
  if (x > 127) return 127.0;
  if (x < -128) return -128.0;
  return x;
}

// Scale of x relative to the largest finite half-precision value, x / 65504.
// Returns: x / 65504.
double fp16_to_fp32_scale(double x) { return x / 65504; }

// Round-trip error of signed int4 quantisation: x / s clamped to [-8, 7] and rounded half away from
// zero, then |x - s q|. A scale at or below 0 is refused.
// Returns: the absolute error.
double int4_pack_error(double x, double s) {
  require_scale(s);
  double v = x / s;
  if (v > 7) v = 7;
  if (v < -8) v = -8;
  const double c = round_half_away(v);
  return std::fabs(rt::fma(-s, c, x));
}

const Module& module() {
  static const Module m{"quantization", {
      fn("quantize_symmetric", &quantize_symmetric),
      fn("dequantize_symmetric", &dequantize_symmetric),
      fn("quantize_asymmetric", &quantize_asymmetric),
      fn("dequantize_asymmetric", &dequantize_asymmetric),
      fn("quantization_error", &quantization_error),
      fn("scale_from_range", &scale_from_range),
      fn("zero_point_from_range", &zero_point_from_range),
      fn("clamp_to_int8", &clamp_to_int8),
      fn("fp16_to_fp32_scale", &fp16_to_fp32_scale),
      fn("int4_pack_error", &int4_pack_error),
  }};
  return m;
}

}  // namespace vorn::lib::quantization
