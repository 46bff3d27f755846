// Module differentiate: derivative estimates by finite differences from
// samples on a uniform grid of step h, on a non-uniform grid (gradient), and
// the derivative of a polynomial's coefficients (lowest power first).
//
// A zero step makes computed elements infinite or NaN, and the list encoder
// then refuses the result; gradient instead answers 0.0 for every zero
// spacing and every non-finite value.
#include <cmath>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::differentiate {

using Vec = std::vector<double>;

namespace {

// A result of n values, refused when their list could not fit a reply.
Vec result_of(std::size_t n) {
  guard::check_result_floats(n);
  return Vec(n);
}

}  // namespace

// Forward differences (y[i+1] - y[i]) / h of samples on a uniform grid of step h. Fewer than two
// samples answer an empty list; h = 0 gives non-finite values and fails the call.
// Returns: n - 1 slopes, one per interval, in order (the slope at each interval's left end).
Vec derivative_forward(const Vec& y, double h) {
  if (y.size() < 2) return {};
  Vec d = result_of(y.size() - 1);
  for (std::size_t i = 0; i + 1 < y.size(); ++i) d[i] = (y[i + 1] - y[i]) / h;
  return d;
}

// Backward differences (y[i] - y[i-1]) / h of samples on a uniform grid of step h: the same values
// as `differentiate.derivative_forward`, read as belonging to each interval's right end. Fewer than
// two samples answer an empty list; h = 0 fails the call.
// Returns: n - 1 slopes for the points 1 .. n - 1, in order.
Vec derivative_backward(const Vec& y, double h) { return derivative_forward(y, h); }

// Central differences (y[i+1] - y[i-1]) / (2h) at interior points and one-sided differences at both
// ends, samples on a uniform grid of step h. An empty list answers an empty list and a single
// sample [0.0]; h = 0 fails the call.
// Returns: one derivative per sample, in order.
Vec derivative_central(const Vec& y, double h) {
  const std::size_t n = y.size();
  if (n == 0) return {};
  if (n == 1) return {0.0};
  Vec d = result_of(n);
  d[0] = (y[1] - y[0]) / h;
  const double h2 = h + h;
  for (std::size_t i = 1; i + 1 < n; ++i) d[i] = (y[i + 1] - y[i - 1]) / h2;
  d[n - 1] = (y[n - 1] - y[n - 2]) / h;
  return d;
}

// Second differences (y[i+1] - 2 y[i] + y[i-1]) / h^2 at the interior points of a uniform grid of
// step h. Fewer than three samples answer an empty list; h = 0 fails the call.
// Returns: n - 2 values for the points 1 .. n - 2, in order.
Vec second_derivative(const Vec& y, double h) {
  const std::size_t n = y.size();
  if (n < 3) return {};
  const double hh = h * h;
  Vec d = result_of(n - 2);
  for (std::size_t i = 1; i + 1 < n; ++i) d[i - 1] = (rt::fma(y[i], -2.0, y[i + 1]) + y[i - 1]) / hh;
  return d;
}

// Derivative of samples y on a non-uniform grid x (only the first len(y) x values are read):
// second-order accurate three-point differences inside, one-sided at the ends. An empty y answers
// an empty list and a single sample [0.0]; an x shorter than y, or a zero spacing between
// neighbouring x values or across a point (no slope there), is refused, and a quotient that
// overflows fails the call as non-finite.
// Returns: one derivative per sample, in order.
Vec gradient(const Vec& y, const Vec& x) {
  const std::size_t n = y.size();
  if (n == 0) return {};
  if (n == 1) return {0.0};
  if (x.size() < n) fail("x must hold at least as many values as y");
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (x[i + 1] - x[i] == 0) fail("neighbouring x values must differ, got two of " + num::format_float64(x[i]));
  auto end_slope = [&](std::size_t a, std::size_t b) { return (y[b] - y[a]) / (x[b] - x[a]); };
  Vec g = result_of(n);
  g[0] = end_slope(0, 1);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double span = x[i + 1] - x[i - 1];
    if (span == 0) fail("x values on both sides of a point must differ, got two of " + num::format_float64(x[i - 1]));
    const double hs = x[i] - x[i - 1], hd = x[i + 1] - x[i];
    const double hs2 = hs * hs, hd2 = hd * hd;
    const double t = (hd2 - hs2) * y[i];
    const double u = rt::fma(hs2, y[i + 1], t);
    const double numerator = rt::fma(-hd2, y[i - 1], u);
    g[i] = numerator / ((hs * hd) * span);
  }
  g[n - 1] = end_slope(n - 2, n - 1);
  return g;
}

// Coefficients of a polynomial's derivative, lowest power first: (i + 1) * c[i + 1]. A constant (or
// empty) polynomial answers an empty list.
// Returns: the n - 1 derivative coefficients, lowest power first.
Vec poly_derivative_coeffs(const Vec& c) {
  if (c.size() < 2) return {};
  Vec d = result_of(c.size() - 1);
  for (std::size_t i = 0; i + 1 < c.size(); ++i) d[i] = static_cast<double>(i + 1) * c[i + 1];
  return d;
}

const Module& module() {
  static const Module m{"differentiate",
                        {
                            fn("derivative_forward", &derivative_forward),
                            fn("derivative_backward", &derivative_backward),
                            fn("derivative_central", &derivative_central),
                            fn("second_derivative", &second_derivative),
                            fn("gradient", &gradient),
                            fn("poly_derivative_coeffs", &poly_derivative_coeffs),
                        }};
  return m;
}

}  // namespace vorn::lib::differentiate
