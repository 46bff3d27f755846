// integrate: rules on evenly spaced samples (trapezoid, Simpson, Romberg, a
// running trapezoid), the exact integral of a polynomial and a five-point
// Gauss-Legendre rule. Degenerate input gives 0 or an empty list; sums run in
// ascending index order.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::integrate {

using List = std::vector<double>;

// Integrates evenly spaced samples y (spacing dx) by the composite trapezoidal rule, dx * (y0/2 +
// y1 + ... + y(n-1)/2). Fewer than two samples answer 0.0.
// Returns: the approximate integral over the n - 1 intervals.
double trapezoid(const List& y, double dx) {
  const std::size_t n = y.size();
  if (n < 2) return 0.0;
  double s = (y[0] + y[n - 1]) * 0.5;
  for (std::size_t i = 1; i + 1 < n; ++i) s += y[i];
  return dx * s;
}

// Running trapezoidal integral of evenly spaced samples y (spacing dx): element k is the integral
// from the first sample to sample k + 1. Fewer than two samples answer an empty list.
// Returns: n - 1 partial integrals, in sample order.
List cumulative_trapezoid(const List& y, double dx) {
  List out;
  if (y.size() < 2) return out;
  out.reserve(y.size() - 1);
  const double h = dx * 0.5;
  double v = 0.0;
  for (std::size_t k = 0; k + 1 < y.size(); ++k) {
    v = rt::fma(h, y[k] + y[k + 1], v);
    out.push_back(v);
  }
  return out;
}

// Integrates evenly spaced samples y (spacing dx) by composite Simpson's 1/3 rule over the largest
// odd number of points; with an even count the last interval is added by the trapezoidal rule.
// Fewer than three samples fall back to `integrate.trapezoid` (two samples) or 0.0.
// Returns: the approximate integral over the n - 1 intervals.
double simpson(const List& y, double dx) {
  const std::size_t n = y.size();
  if (n < 3) return trapezoid(y, dx);
  const std::size_t m = n % 2 == 1 ? n : n - 1;
  double s = y[0] + y[m - 1];
  for (std::size_t i = 1; i + 1 < m; ++i) s = rt::fma(i % 2 == 1 ? 4.0 : 2.0, y[i], s);
  double result = (dx / 3.0) * s;
  if (n % 2 == 0) result = rt::fma(dx * 0.5, y[n - 2] + y[n - 1], result);
  return result;
}

// Romberg integration of evenly spaced samples y (spacing dx): trapezoid estimates with strides (n
// - 1) / 2, (n - 1) / 4, ... refined by Richardson extrapolation, up to max_levels levels (default
// 10) or until the stride reaches one sample. The strides must be whole, so n - 1 must be a power
// of two unless the level cap stops first; another count is refused. A cap below 2, or two samples,
// gives the single-interval trapezoid; fewer than two samples answer 0.0.
// Returns: the most extrapolated estimate of the integral.
//
// The levels tile the samples only when every stride is whole; any other sample count is refused
// rather than answered wrongly.
double romberg(const List& y, double dx, int64_t max_levels) {
  const std::size_t n = y.size();
  if (n < 2) return 0.0;
  const int64_t cap = max_levels;
  const uint64_t d = n - 1;
  int levels = 1;
  if (n > 2 && cap >= 2) {
    uint64_t reach = 2;
    while (reach < n && levels < cap) {
      reach *= 2;
      ++levels;
    }
  }
  for (int l = 1; l < levels; ++l)
    if (d % (uint64_t{1} << l) != 0) vorn::fail("romberg needs whole strides");
  const double ends = y[0] + y[n - 1];
  std::vector<double> prev(static_cast<std::size_t>(levels)), cur(static_cast<std::size_t>(levels));
  prev[0] = ((static_cast<double>(d) * 0.5) * dx) * ends;
  for (int l = 1; l < levels; ++l) {
    const uint64_t h = d >> l;
    double t = ends * 0.5;
    for (uint64_t i = h; i < d; i += h) t += y[i];
    cur[0] = (t * static_cast<double>(h)) * dx;
    double four = 1.0;
    for (int k = 1; k <= l; ++k) {
      four *= 4.0;
      const auto ku = static_cast<std::size_t>(k);
      cur[ku] = rt::fma(four, cur[ku - 1], -prev[ku - 1]) / (four - 1.0);
    }
    prev.swap(cur);
  }
  return prev[static_cast<std::size_t>(levels - 1)];
}

// Exact integral from a to b of the polynomial with coefficients in ascending powers (coeffs[i]
// multiplies x^i), from its antiderivative. b < a gives the negated integral; no coefficients
// answer 0.0.
// Returns: the definite integral.
double integrate_poly(const List& coeffs, double a, double b) {
  double sum = 0.0;
  double pa = a, pb = b;
  for (std::size_t i = 0; i < coeffs.size(); ++i) {
    if (i > 0) {
      pa *= a;
      pb *= b;
    }
    sum += ((pb - pa) * coeffs[i]) / static_cast<double>(i + 1);
  }
  return sum;
}

namespace {

constexpr double kNodes[5] = {-0.906179845938664, -0.538469310105683, 0.0, 0.538469310105683, 0.906179845938664};
constexpr double kWeights[5] = {0.236926885056189, 0.478628670499366, 0.568888888888889, 0.478628670499366,
                                0.236926885056189};

}  // namespace

// Five-point Gauss-Legendre quadrature over [a, b]. Exactly five samples are taken as the
// integrand's values at the five mapped nodes; any other count of two or more is evenly spaced
// samples over [a, b], read at the nodes by linear interpolation. Fewer than two samples leave no
// integrand to read and are refused; a = b with interpolated samples gives no number and is
// refused.
// Returns: the approximate integral, exact for polynomials up to degree 9 when the five node values
// are given.
double quad_gauss_legendre(const List& samples, double a, double b) {
  const std::size_t n = samples.size();
  const double half = (b - a) / 2.0;
  const double mid = (a + b) / 2.0;
  double acc = 0.0;
  if (n == 5) {
    for (int i = 0; i < 5; ++i) acc = rt::fma(kWeights[i], samples[static_cast<std::size_t>(i)], acc);
    return half * acc;
  }
  if (n < 2)
    fail("samples has " + std::to_string(n) + " values: the integrand needs 5 node values or at least 2 samples");
  const double last = static_cast<double>(n - 1);
  for (int i = 0; i < 5; ++i) {
    const double p = ((rt::fma(half, kNodes[i], mid) - a) / (b - a)) * last;
    // A position that is not a number (a = b, or an overflowing span) has no
    // sample to read: the integral is not a number either.
    if (!std::isfinite(p)) return std::nan("");
    std::size_t j = p <= 0 ? 0 : (p >= last ? n - 2 : static_cast<std::size_t>(p));
    if (j > n - 2) j = n - 2;
    const double f = p - static_cast<double>(j);
    const double v = (1.0 - f) * samples[j] + f * samples[j + 1];
    acc += kWeights[i] * v;
  }
  return half * acc;
}

const Module& module() {
  static const Module m{"integrate",
                        {
                            fn("trapezoid", &trapezoid),
                            fn("simpson", &simpson),
                            fn("romberg", &romberg, int64_t{10}),
                            fn("cumulative_trapezoid", &cumulative_trapezoid),
                            fn("integrate_poly", &integrate_poly),
                            fn("quad_gauss_legendre", &quad_gauss_legendre),
                        }};
  return m;
}

}  // namespace vorn::lib::integrate
