// Module polynomial: real polynomials as ascending coefficient lists
// (element k is the coefficient of x^k), never trimmed.
//
// Products are the direct convolution, p outer and q inner, each term added
// by one fused multiply-add; composition and construction from roots are
// chains of such products. Their output sizes are checked, and their whole
// work (every product is formed) is paid, before the first product.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/convolution.h"
#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::lib::polynomial {

using Coeffs = std::vector<double>;

namespace {

// Below this many terms of q, blocks of outputs would mostly be edges.
constexpr std::size_t kBlockedTerms = 64;

Coeffs multiply(const Coeffs& p, const Coeffs& q) {
  if (p.empty() || q.empty()) return {};
  // r[k] takes p[i] q[k - i] over i ascending every way: as the convolution
  // of q by p, by the fused row update, or the plain loop.
  const bool fused = cpu::has_avx2_fma();
  if (fused && q.size() >= kBlockedTerms &&
      guard::allocation_ok(numeric::convolution_scratch(q.size(), p.size()), sizeof(double)))
    return numeric::full_convolution(q.data(), q.size(), p.data(), p.size());
  Coeffs r(p.size() + q.size() - 1, 0.0);
  if (fused) {
    for (std::size_t i = 0; i < p.size(); ++i) numeric::fused_axpy(r.data() + i, q.data(), p[i], q.size());
    return r;
  }
  for (std::size_t i = 0; i < p.size(); ++i)
    for (std::size_t j = 0; j < q.size(); ++j) r[i + j] = rt::fma(p[i], q[j], r[i + j]);
  return r;
}

}  // namespace

// Evaluates the polynomial with ascending coefficients c (c[k] multiplies x^k) at x by Horner's
// rule. An empty list answers 0.0.
// Returns: the value p(x).
double poly_eval(const Coeffs& c, double x) {
  if (c.empty()) return 0.0;
  double acc = c.back();
  for (std::size_t k = c.size() - 1; k-- > 0;) acc = rt::fma(x, acc, c[k]);
  return acc;
}

// Sum of two polynomials given as ascending coefficient lists; the shorter is padded with zeros and
// nothing is trimmed.
// Returns: the ascending coefficients of p + q, as long as the longer input.
Coeffs poly_add(const Coeffs& p, const Coeffs& q) {
  Coeffs r(p.size() > q.size() ? p.size() : q.size());
  for (std::size_t k = 0; k < r.size(); ++k) r[k] = (k < p.size() ? p[k] : 0.0) + (k < q.size() ? q[k] : 0.0);
  return r;
}

// Product of two polynomials given as ascending coefficient lists, by direct convolution (nothing
// trimmed). Either list empty answers [].
// Returns: the ascending coefficients of p * q, len(p) + len(q) - 1 of them.
Coeffs poly_multiply(const Coeffs& p, const Coeffs& q) {
  guard::charge(p.size(), q.size(), guard::kOp);
  return multiply(p, q);
}

// Derivative of a polynomial given as ascending coefficients. A constant or empty polynomial
// answers [0.0].
// Returns: the ascending coefficients of p', one fewer than the input.
Coeffs poly_derivative(const Coeffs& c) {
  if (c.size() < 2) return {0.0};
  Coeffs r(c.size() - 1);
  for (std::size_t k = 1; k < c.size(); ++k) r[k - 1] = static_cast<double>(k) * c[k];
  return r;
}

// Antiderivative of a polynomial given as ascending coefficients, with `constant` as the constant
// term.
// Returns: the ascending coefficients, one more than the input: constant first, then c[k] / (k +
// 1).
Coeffs poly_integral(const Coeffs& c, double constant) {
  Coeffs r;
  r.reserve(c.size() + 1);
  r.push_back(constant);
  for (std::size_t k = 0; k < c.size(); ++k) r.push_back(c[k] / static_cast<double>(k + 1));
  return r;
}

// Degree of a polynomial given as ascending coefficients: the highest index whose coefficient has
// magnitude at least 1e-15 (smaller trailing ones count as zero). An empty list answers -1; an
// all-zero or constant polynomial answers 0.
// Returns: the degree.
int64_t poly_degree(const Coeffs& c) {
  if (c.empty()) return -1;
  for (std::size_t k = c.size() - 1; k >= 1; --k)
    if (std::fabs(c[k]) >= 1e-15) return static_cast<int64_t>(k);
  return 0;
}

// Real roots of a x^2 + b x + c by the plain formula. With |a| below 1e-15 the equation is taken as
// linear: one root -c/b, or [] when |b| is also at most 1e-15; a negative discriminant (complex
// roots) answers []. A double root is listed twice.
// Returns: the roots [(-b - sqrt(d)) / 2a, (-b + sqrt(d)) / 2a] (ascending when a > 0), or the
// single linear root.
Coeffs quadratic_roots(double a, double b, double c) {
  if (std::fabs(a) < 1e-15) {
    if (std::fabs(b) > 1e-15) return {(-c) / b};
    return {};
  }
  const double t = (a * -4.0) * c;
  const double d = rt::fma(b, b, t);
  if (d < 0) return {};
  const double s = std::sqrt(d);
  return {(-b - s) / (a + a), (s - b) / (a + a)};
}

// Multiplies every coefficient of a polynomial (ascending coefficients) by `factor`.
// Returns: the scaled coefficients, same length as the input.
Coeffs poly_scale(const Coeffs& c, double factor) {
  Coeffs r(c.size());
  for (std::size_t k = 0; k < c.size(); ++k) r[k] = factor * c[k];
  return r;
}

// Composition p(q(x)) of two polynomials given as ascending coefficients, by Horner's rule over
// polynomial products (nothing trimmed). An empty p answers []; an empty q answers [p[0]].
// Returns: the ascending coefficients of p(q(x)), (len(p) - 1)(len(q) - 1) + 1 of them.
Coeffs poly_compose(const Coeffs& p, const Coeffs& q) {
  if (p.empty()) return {};
  if (q.empty()) return {p[0]};
  // Step i multiplies a polynomial of i (m - 1) + 1 terms by q; the result
  // has (n - 1)(m - 1) + 1 terms.
  const uint64_t n = p.size(), m = q.size();
  const uint64_t out = guard::saturating_product(n - 1, m - 1) + 1;
  guard::check_result_floats(out);
  guard::check_allocation(out, sizeof(double));
  uint64_t work = 0;
  for (uint64_t i = 0; i + 1 < n && work != UINT64_MAX; ++i) {
    const uint64_t product = guard::saturating_product(guard::saturating_product(i, m - 1) + 1, m);
    work = product > UINT64_MAX - work ? UINT64_MAX : work + product;
  }
  guard::charge(work, guard::kOp);
  Coeffs r{p[n - 1]};
  for (std::size_t i = n - 1; i-- > 0;) {
    r = multiply(r, q);
    r[0] = p[i] + r[0];
  }
  return r;
}

// Monic polynomial with the given real roots, the product of (x - r) over the roots. No roots
// answers [1.0].
// Returns: the ascending coefficients, len(roots) + 1 of them, the last 1.0.
Coeffs poly_from_roots(const Coeffs& roots) {
  if (roots.empty()) return {1.0};
  const uint64_t n = roots.size();
  // Product i multiplies i + 1 terms by two, in two fused passes over the
  // row: about a third of a step a term, measured beside the yardstick.
  guard::charge(guard::saturating_product(n, n + 1) / 3);
  // The product by (x - root) of `have` coefficients, in place of
  // multiply(have, {-root, 1.0}) with its terms in the same order: next[k]
  // takes have[k - 1] * 1.0 and then have[k] * -root, each by a fused
  // multiply-add, from 0.0. Two buffers of the final length, swapped.
  Coeffs r(n + 1, 0.0), next(n + 1, 0.0);
  r[0] = -roots[0];
  r[1] = 1.0;
  const double one = 1.0;
  for (std::size_t i = 1; i < n; ++i) {
    const std::size_t have = i + 1;
    std::fill(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(have + 1), 0.0);
    numeric::fused_axpy(next.data() + 1, r.data(), one, have);
    numeric::fused_axpy(next.data(), r.data(), -roots[i], have);
    r.swap(next);
  }
  return r;
}

const Module& module() {
  static const Module m{"polynomial", {
      fn("poly_eval", &poly_eval),
      fn("poly_add", &poly_add),
      fn("poly_multiply", &poly_multiply),
      fn("poly_derivative", &poly_derivative),
      fn("poly_integral", &poly_integral, 0.0),
      fn("poly_degree", &poly_degree),
      fn("quadratic_roots", &quadratic_roots),
      fn("poly_scale", &poly_scale),
      fn("poly_compose", &poly_compose),
      fn("poly_from_roots", &poly_from_roots),
  }};
  return m;
}

}  // namespace vorn::lib::polynomial
