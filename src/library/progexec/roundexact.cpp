// Module progexec.roundexact: exact half-even rounding to 1/scale steps.
#include "library/progexec/roundexact.h"

#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::progexec::roundexact {

namespace {

// Parity of r truncated to a 64-bit integer; a magnitude of 2^63 or more
// (where every double is a multiple of 2) counts as even.
bool is_odd(double r) {
  if (!(std::fabs(r) < 9223372036854775808.0)) return false;
  const auto k = static_cast<int64_t>(r);
  return (static_cast<uint64_t>(k) & 1u) != 0;
}

}  // namespace

// Rounds x to the nearest multiple of 1 / scale, ties to even, deciding each tie on the exact value
// of the stored double (the exact product x * scale, not its rounding: 0.125 at scale 100 ties and
// goes to 0.12, but 2.675, stored just below, goes to 2.67). Zero comes back unchanged and any
// other result keeps the sign of x (-0.0 for a small negative x); a negative scale acts as its
// magnitude and a zero scale gives NaN, refused with non_finite_result.
// Returns: the rounded value.
double round_half_even_scaled(double x, double scale) {
  if (x == 0) return x;
  const double a = std::fabs(x);
  const double p = a * scale;
  const double e = rt::fma(a, scale, -p);
  const double r = std::nearbyint(p);
  const double lo = r - 1;
  const double hi = r + 1;
  const double d = p - r;
  const double bb = d - p;
  const double derr = (-r - bb) + (p - (d - bb));
  const double t = e + derr;
  const double f = d + t;
  const double bb2 = f - d;
  const double g = (t - bb2) + (d - (f - bb2));
  double n = r;
  if (f > 0.5) {
    n = hi;
  } else if (f < -0.5) {
    n = lo;
  } else if (f == 0.5) {
    if (g > 0)
      n = hi;
    else if (g < 0)
      n = r;
    else
      n = is_odd(r) ? hi : r;
  } else if (f == -0.5) {
    if (g < 0)
      n = lo;
    else if (g > 0)
      n = r;
    else
      n = is_odd(r) ? lo : r;
  }
  const double q = n / scale;
  return x < 0 ? -q : q;
}

const Module& module() {
  static const Module m{"progexec.roundexact", {fn("round_half_even_scaled", &round_half_even_scaled)}};
  return m;
}

}  // namespace vorn::lib::progexec::roundexact
