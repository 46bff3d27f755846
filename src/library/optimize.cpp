// Module optimize: one-dimensional methods on polynomial objectives given as
// ascending coefficient lists (evaluation, derivative, golden-section and
// Brent minimisation, bisection and Newton roots, fixed-step descent) and a
// least-squares line.
//
// The methods never raise on their own: odd brackets (taken in either
// order), tolerances and limits are answered with an OptResult; the line fit
// refuses data that fix no line. Every polynomial evaluation pays for its
// coefficients as it is made, so a loop that converges pays for the passes
// it ran whatever its limit, and one whose tolerance cannot be met ends in
// the generic failure once the call's budget is spent.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::optimize {

using List = std::vector<double>;

struct OptResult {
  double x = 0;
  double value = 0;
  int64_t iterations = 0;
  bool converged = false;
};
VORN_RECORD(OptResult, x, value, iterations, converged)

struct LinRegResult {
  double slope = 0;
  double intercept = 0;
  double r_squared = 0;
};
VORN_RECORD(LinRegResult, slope, intercept, r_squared)

// Value of a polynomial at x by Horner's rule, the coefficients in ascending powers (c[0] + c[1] x
// + c[2] x^2 + ...). An empty list answers 0.0.
// Returns: p(x).
double eval_poly(const List& c, double x) {
  if (c.empty()) return 0.0;
  double acc = c.back();
  for (std::size_t i = c.size() - 1; i >= 1; --i) acc = rt::fma(x, acc, c[i - 1]);
  return acc;
}

// Value of the derivative of a polynomial at x, the coefficients in ascending powers (c[1] + 2 c[2]
// x + ...). Fewer than two coefficients answer 0.0.
// Returns: p'(x).
double eval_poly_deriv(const List& c, double x) {
  const std::size_t n = c.size();
  if (n < 2) return 0.0;
  double acc = static_cast<double>(n - 1) * c[n - 1];
  for (std::size_t i = n - 2; i >= 1; --i) acc = rt::fma(acc, x, static_cast<double>(i) * c[i]);
  return acc;
}

namespace {

constexpr double kGolden = 0.3819660112501051;  // (3 - sqrt 5) / 2
constexpr int64_t kDescentCap = 100000;

// The objective with its evaluations charged as they are made.
struct Poly {
  const List& c;
  double operator()(double x) {
    guard::charge(c.size() + 1, guard::kFewOps);
    return eval_poly(c, x);
  }
  double slope(double x) {
    guard::charge(c.size() + 1, guard::kFewOps);
    return eval_poly_deriv(c, x);
  }
};

}  // namespace

// Golden-section search for a minimum of a polynomial (ascending coefficients) on the interval
// between a and b (given in either order): the bracket shrinks by the golden ratio until its width
// is at most tol (1e-8 by default) or limit (1000) steps have run; a limit below 1 runs none. Each
// evaluation counts against the call's budget.
// Returns: an OptResult: x (the midpoint of the final bracket), value (p(x)), iterations (steps
// run) and converged (true when the final width is at most tol).
OptResult minimize_scalar_golden(const List& c, double a, double b, double tol, int64_t limit) {
  if (b < a) std::swap(a, b);
  Poly p{c};
  const double r = kGolden;
  double w = b - a;
  const double s = r * w;
  double x1 = a + s, x2 = b - s;
  double f1 = p(x1), f2 = p(x2);
  int64_t k = 0;
  if (limit >= 1 && w > tol) {
    for (;;) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = rt::fma(b - a, r, a);
        f1 = p(x1);
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = rt::fma(-(b - a), r, b);
        f2 = p(x2);
      }
      ++k;
      w = b - a;
      if (k >= limit || !(w > tol)) break;
    }
  }
  const double x = (a + b) * 0.5;
  return {x, p(x), k, w <= tol};
}

// Brent's method (golden-section steps with parabolic interpolation) for a minimum of a polynomial
// (ascending coefficients) on the interval between a and b (given in either order), to a relative
// tolerance tol (1e-8 by default, plus 1e-10 absolute), at most limit (200) iterations; a limit of 0
// or less answers the first probe lo + 0.382 (hi - lo) unconverged. Each evaluation counts against
// the call's budget.
// Returns: an OptResult: x (the best point), value (p(x)), iterations and converged (false when the
// limit ran out).
OptResult minimize_brent(const List& c, double a, double b, double tol, int64_t limit) {
  if (b < a) std::swap(a, b);
  Poly p{c};
  constexpr double C = kGolden;
  constexpr double eps = 1e-10;
  double x = rt::fma(b - a, C, a);
  double w = x, v = x;
  double fx = p(x);
  double fw = fx, fv = fx;
  double d = 0, e = 0;
  int64_t k = 0;
  if (limit <= 0) return {x, fx, 0, false};
  for (;;) {
    const double m = (a + b) * 0.5;
    const double tol1 = rt::fma(std::fabs(x), tol, eps);
    const double tol2 = 2 * tol1;
    if (std::fabs(x - m) <= tol2 - (b - a) * 0.5) return {x, fx, k, true};
    const double eg = x < m ? b - x : a - x;
    const double dg = C * eg;
    bool parabolic = false;
    if (std::fabs(e) > tol1) {
      const double rr = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double ph = (x - v) * q - (x - w) * rr;
      q = 2 * (q - rr);
      if (q > 0) ph = -ph;
      q = std::fabs(q);
      if (std::fabs(ph) < std::fabs(0.5 * q * e) && ph > q * (a - x) && ph < q * (b - x)) {
        parabolic = true;
        e = d;
        d = ph / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = x < m ? tol1 : -tol1;
      }
    }
    if (!parabolic) {
      e = eg;
      d = dg;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : (d > 0 ? x + tol1 : x - tol1);
    const double fu = p(u);
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
    ++k;
    if (k == limit) return {x, fx, limit, false};
  }
}

// Bisection for a root of a polynomial (ascending coefficients) on [a, b], oriented by the sign of
// p(a): it stops when |p| at the midpoint is below tol (1e-10 by default), when the half-width is
// below tol, or after limit (100) halvings. Each evaluation counts against the call's budget.
// Returns: an OptResult: x (the last midpoint), value (p(x)), iterations and converged (true for
// |p| < tol, or for a shrunk bracket over which p changes sign; false at the limit or without a
// sign change).
//
// Bisection oriented by the sign of p(a). A point is reported converged when p is within tol there,
// or when the bracket has shrunk below tol and p changes sign over [a, b]; a bracket without a sign
// change never counts.
OptResult root_bisection(const List& c, double a, double b, double tol, int64_t limit) {
  Poly p{c};
  const double fa = p(a);
  const double fb = p(b);
  // p(a) * p(b) <= 0, by signs so that a product underflowing to 0 between
  // two values of one sign does not count.
  const bool bracketed = (fa <= 0 && fb >= 0) || (fa >= 0 && fb <= 0);
  double lo = a, hi = b;
  if (fa > 0) {
    lo = b;
    hi = a;
  }
  if (limit <= 0) {
    const double x = (lo + hi) * 0.5;
    return {x, p(x), 0, false};
  }
  for (int64_t k = 0;;) {
    const double x = (lo + hi) * 0.5;
    const double fm = p(x);
    if (std::fabs(fm) < tol) return {x, fm, k, true};
    if (std::fabs(hi - lo) * 0.5 < tol) return {x, fm, k, bracketed};
    if (fm < 0)
      lo = x;
    else
      hi = x;
    ++k;
    if (k == limit) {
      const double xl = (lo + hi) * 0.5;
      return {xl, p(xl), limit, false};
    }
  }
}

// Newton's method x <- x - p(x) / p'(x) for a root of a polynomial (ascending coefficients) from
// x0: it converges when a step is shorter than tol (1e-10 by default) and stops unconverged when
// |p'(x)| < 1e-15 or after limit (50) steps (a negative limit runs none). Each evaluation counts
// against the call's budget.
// Returns: an OptResult: x (the last iterate), value (p(x)), iterations (steps taken) and
// converged.
OptResult root_newton(double x0, const List& c, double tol, int64_t limit) {
  Poly p{c};
  const int64_t cap = limit < 0 ? 0 : limit;
  double x = x0;
  for (int64_t k = 0;;) {
    if (k == cap) return {x, p(x), k, false};
    const double fx = p(x);
    const double g = p.slope(x);
    if (std::fabs(g) < 1e-15) return {x, fx, k, false};
    const double xn = x - fx / g;
    ++k;
    if (std::fabs(xn - x) < tol) return {xn, p(xn), k, true};
    x = xn;
  }
}

// Fixed-step gradient descent x <- x - rate * p'(x) on a polynomial (ascending coefficients) from
// x0, rate 0.01 by default: it converges when |p'(x)| or a step is below tol (1e-8), and stops
// unconverged after limit (1000, at most 100000) steps or when a step leaves the finite range. An
// empty polynomial answers x0, converged. A run whose last iterate's p(x) overflows is refused with
// the generic failure (non_finite_result) rather than answering a made-up objective of 0. Each
// evaluation counts against the call's budget.
// Returns: an OptResult: x (the last iterate), value (p(x)), iterations and converged.
OptResult gradient_descent_1d(const List& c, double x0, double rate, double tol, int64_t limit) {
  if (c.empty()) return {x0, 0.0, 0, true};
  Poly p{c};
  const int64_t cap = limit < 0 ? 0 : (limit > kDescentCap ? kDescentCap : limit);
  double x = x0;
  for (int64_t k = 0;;) {
    if (k == cap) return {x, p(x), cap, false};
    const double g = p.slope(x);
    if (std::fabs(g) < tol) return {x, p(x), k, true};
    const double xn = rt::fma(-g, rate, x);
    if (!std::isfinite(xn)) return {x, p(x), k + 1, false};
    if (std::fabs(xn - x) < tol) return {xn, p(xn), k + 1, true};
    x = xn;
    ++k;
  }
}

// Ordinary least-squares line y = slope * x + intercept through the pairs (xs[i], ys[i]), over the
// first min(len xs, len ys) pairs. Fewer than two pairs, or x values all equal (no line has a
// slope there), are refused with the generic failure.
// Returns: a LinRegResult: slope, intercept and r_squared (the squared correlation; 0.0 when y is
// constant).
LinRegResult linear_regression(const List& xs, const List& ys) {
  if (xs.size() < 2 || ys.size() < 2) {
    const bool x_short = xs.size() <= ys.size();
    fail(std::string("linear_regression: ") + (x_short ? "xs" : "ys") + " has " +
         std::to_string(x_short ? xs.size() : ys.size()) + " values; a line needs at least two pairs");
  }
  const std::size_t n = xs.size() < ys.size() ? xs.size() : ys.size();
  double sx = 0, sy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sx = sx + xs[i];
    sy = sy + ys[i];
  }
  const double mean_x = sx / static_cast<double>(n);
  const double mean_y = sy / static_cast<double>(n);
  double sxx = 0, sxy = 0, syy = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = xs[i] - mean_x, dy = ys[i] - mean_y;
    sxx = rt::fma(dx, dx, sxx);
    sxy = rt::fma(dx, dy, sxy);
    syy = rt::fma(dy, dy, syy);
  }
  // Equal x values whose mean rounds off leave sxx a rounding error, not 0:
  // the values themselves decide.
  bool all_equal = true;
  for (std::size_t i = 1; i < n && all_equal; ++i) all_equal = xs[i] == xs[0];
  if (all_equal) {
    fail("linear_regression: the " + std::to_string(n) + " values of xs are all equal to " +
         num::format_float64(xs[0]) + ", so the line has no slope");
  }
  if (sxx == 0) {
    fail("linear_regression: the " + std::to_string(n) +
         " values of xs spread too little (their squared deviations sum to 0), so the line has no slope");
  }
  const double slope = sxy / sxx;
  const double r2 = syy > 0 ? (sxy * sxy) / (sxx * syy) : 0.0;
  return {slope, mean_y - mean_x * slope, r2};
}

const Module& module() {
  static const Module m{"optimize", {
      fn("eval_poly", &eval_poly),
      fn("eval_poly_deriv", &eval_poly_deriv),
      fn("minimize_scalar_golden", &minimize_scalar_golden, 1e-8, int64_t{1000}),
      fn("minimize_brent", &minimize_brent, 1e-8, int64_t{200}),
      fn("root_bisection", &root_bisection, 1e-10, int64_t{100}),
      fn("root_newton", &root_newton, 1e-10, int64_t{50}),
      fn("gradient_descent_1d", &gradient_descent_1d, 0.01, 1e-8, int64_t{1000}),
      fn("linear_regression", &linear_regression),
  }};
  return m;
}

}  // namespace vorn::lib::optimize
