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
#include "core/guard.h"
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

// The slope of each interval.
Vec derivative_forward(const Vec& y, double h) {
  if (y.size() < 2) return {};
  Vec d = result_of(y.size() - 1);
  for (std::size_t i = 0; i + 1 < y.size(); ++i) d[i] = (y[i + 1] - y[i]) / h;
  return d;
}

// The same slopes, read as belonging to the right end of each interval.
Vec derivative_backward(const Vec& y, double h) { return derivative_forward(y, h); }

// Central differences inside, one-sided at both ends.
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

Vec second_derivative(const Vec& y, double h) {
  const std::size_t n = y.size();
  if (n < 3) return {};
  const double hh = h * h;
  Vec d = result_of(n - 2);
  for (std::size_t i = 1; i + 1 < n; ++i) d[i - 1] = (rt::fma(y[i], -2.0, y[i + 1]) + y[i - 1]) / hh;
  return d;
}

// Second-order accurate inside a non-uniform grid, first-order at the ends;
// only x[0..n-1] are read.
Vec gradient(const Vec& y, const Vec& x) {
  const std::size_t n = y.size();
  if (n == 0) return {};
  if (n == 1) return {0.0};
  if (x.size() < n) return {};
  auto finite_or_zero = [](double v) { return std::isfinite(v) ? v : 0.0; };
  auto end_slope = [&](std::size_t a, std::size_t b) {
    const double dx = x[b] - x[a];
    return dx == 0 ? 0.0 : finite_or_zero((y[b] - y[a]) / dx);
  };
  Vec g = result_of(n);
  g[0] = end_slope(0, 1);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double span = x[i + 1] - x[i - 1];
    if (span == 0) {
      g[i] = 0.0;
      continue;
    }
    const double hs = x[i] - x[i - 1], hd = x[i + 1] - x[i];
    const double hs2 = hs * hs, hd2 = hd * hd;
    const double t = (hd2 - hs2) * y[i];
    const double u = rt::fma(hs2, y[i + 1], t);
    const double numerator = rt::fma(-hd2, y[i - 1], u);
    g[i] = finite_or_zero(numerator / ((hs * hd) * span));
  }
  g[n - 1] = end_slope(n - 2, n - 1);
  return g;
}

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
