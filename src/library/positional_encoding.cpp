// Module positional_encoding: position signals of attention models, one
// Float64 per call. exp and ln are the runtime's; sin and cos the C
// library's. Index-like arguments are truncated toward zero. A width, head
// count or scale base at or below 0, and fewer than two relative buckets, are
// refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::positional_encoding {

using argument_checks::require_positive;

namespace {

// Angle of element `index`'s pair at `position` for the frequency exponent.
double rope_angle(double position, double index, double base) {
  return position / rt::exp((std::trunc(index * 0.5) * 2) * rt::ln(base));
}

}  // namespace

// One element of the Transformer's sinusoidal position encoding: with j = 2 trunc(index / 2), the
// angle position / e^(9.21034037179497 j / width) (a base of about 10000), its sine for an even
// index and its cosine for an odd one. A width at or below 0 is refused.
// Returns: the encoding value, in [-1, 1].
double sinusoidal_pe(double position, double index, double width) {
  require_positive("width", width);
  const double j = 2 * std::trunc(index * 0.5);
  const double angle = position / rt::exp((j * 9.21034037179497) / width);
  return index - j < 0.5 ? std::sin(angle) : std::cos(angle);
}

// Cosine of the rotary-embedding (RoPE) angle for a position and element index: position / base^(2
// trunc(index / 2)), the model width not entering: base is the per-element base, so the usual
// frequencies 10000^(-2i / width) come from base = 10000^(1 / width). No guard on base.
// Returns: cos of the angle.
double rope_cos_component(double position, double index, double base) {
  return std::cos(rope_angle(position, index, base));
}

// Sine of the rotary-embedding (RoPE) angle position / base^(2 trunc(index / 2)), as
// `positional_encoding.rope_cos_component` forms it.
// Returns: sin of the angle.
double rope_sin_component(double position, double index, double base) {
  return std::sin(rope_angle(position, index, base));
}

// Cosine half of rotating one element: cosine * x. Adding `positional_encoding.rope_apply_sin`
// gives the rotated element.
// Returns: cosine * x.
double rope_apply_cos(double x, double cosine) { return cosine * x; }

// Sine half of rotating one element of a pair: -partner * sine for the first element of the pair
// (first above 0.5), partner * sine for the second. x must be finite but does not enter.
// Returns: the sine term of the rotated element.
double rope_apply_sin([[maybe_unused]] double x, double partner, double sine, double first) {
  return sine * (first > 0.5 ? -partner : partner);
}

// ALiBi slope of a head, 2^(-8 head / heads). A head count at or below 0 is refused.
// Returns: the slope.
double alibi_slope(double head, double heads) {
  require_positive("head count heads", heads);
  return rt::exp(((head * -8) / heads) * 0.6931471805599453);
}

// ALiBi attention bias -|query - key| * slope for query and key positions.
// Returns: the bias (at most 0 for a positive slope).
double alibi_bias(double query, double key, double slope) { return -std::fabs(query - key) * slope; }

// Initialisation bound sqrt(6 / width) of a learned position embedding (uniform in [-b, b]). A
// width at or below 0 is refused.
// Returns: the bound b.
double learned_pe_init(double width) {
  require_positive("width", width);
  return std::sqrt(6 / width);
}

// Bidirectional relative-position bucket in the T5 manner, not rounded: with half = trunc(buckets /
// 2) and exact = half / 2, a distance n = |relative| below exact is its own bucket, larger ones go
// logarithmically, min(half - 1, exact + ln(n / exact) / ln(max_distance / exact) * (half -
// exact)); a negative relative position adds half. Fewer than two buckets hold no bucket and are
// refused.
// Returns: the bucket, a Float64 that may be fractional.
double relative_pe_bucket(double relative, double buckets, double max_distance) {
  const double half = std::trunc(buckets * 0.5);
  if (!(half > 0)) fail("buckets must be at least 2, got " + num::format_float64(buckets));
  const double exact = half * 0.5;
  const double n = std::fabs(relative);
  double bucket;
  if (exact > n) {
    bucket = n;
  } else {
    const double ratio = rt::ln(n / exact) / rt::ln(max_distance / exact);
    bucket = rt::min(half - 1, rt::fma(ratio, half - exact, exact));
  }
  if (relative < 0) bucket += half;
  return bucket;
}

// xPos scale factor zeta^(position * multiplier / scale_base). A scale base at or below 0 is
// refused.
// Returns: the scale.
double xpos_scale(double position, double multiplier, double scale_base, double zeta) {
  require_positive("scale_base", scale_base);
  return rt::exp(((position * multiplier) / scale_base) * rt::ln(zeta));
}

const Module& module() {
  static const Module m{"positional_encoding", {
      fn("sinusoidal_pe", &sinusoidal_pe),
      fn("rope_cos_component", &rope_cos_component),
      fn("rope_sin_component", &rope_sin_component),
      fn("rope_apply_cos", &rope_apply_cos),
      fn("rope_apply_sin", &rope_apply_sin),
      fn("alibi_slope", &alibi_slope),
      fn("alibi_bias", &alibi_bias),
      fn("learned_pe_init", &learned_pe_init),
      fn("relative_pe_bucket", &relative_pe_bucket),
      fn("xpos_scale", &xpos_scale),
  }};
  return m;
}

}  // namespace vorn::lib::positional_encoding
