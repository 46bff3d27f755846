// Module root_finding: one-dimensional root finders over a fixed catalogue
// of test functions chosen by id (0: x^2 - 2, 1: x^3 - x - 2,
// 2: cos x - x, 3: e^x - 3x). Any other id is refused as invalid_arguments
// naming it: read as the zero function it made every method answer its
// start as a root. No method reports non-convergence: each answers its
// last estimate. A bracket whose ends do not differ in sign is refused, as
// is a search that finds none. Iterations are
// paid as they begin, so a method that converges pays only for the
// iterations it ran, whatever its limit.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::root_finding {

namespace {

constexpr double kFlat = 1e-15;

// Steps of one catalogue evaluation where the next iteration waits on it
// (measured: a polynomial 1-3 ns, cos ~12 ns, exp ~20 ns).
uint64_t eval_steps(int64_t id) {
  return id == 3 ? guard::kFormula + 2 * guard::kFewOps : id == 2 ? guard::kFormula : guard::kFewOps;
}

// Steps of one iteration: its update's and one evaluation's. A Newton step's
// value and derivative are independent and overlap, so they cost about one.
// Updates measured: a secant point's ~12 ns, a Newton step's ~9 ns; a
// halving's end waits on the sign of the evaluation at the midpoint, so the
// iteration is one chain (~7 ns with a polynomial), and its update weighs
// twice a short formula.
uint64_t pass_steps(int64_t id, uint64_t update) { return update + eval_steps(id); }

// Steps of one pass of the bracket search, whose evaluations nothing waits
// on: ~7 ns besides them, and each a polynomial's ~3 ns, cos's ~8 ns, exp's
// ~5 ns (measured).
uint64_t search_steps(int64_t id) {
  const uint64_t each = id == 2 || id == 3 ? 2 * guard::kFewOps : id == 0 || id == 1 ? guard::kFewOps : 0;
  return 2 * guard::kFewOps + 2 * each;
}

// Refuses an id the catalogue does not hold, before anything is evaluated.
void check_id(const char* function, int64_t id, int position) {
  if (id >= 0 && id <= 3) return;
  refuse_invalid(std::string("root_finding.") + function + ": unknown function id " + std::to_string(id) +
                 " for id (argument " + std::to_string(position) +
                 "); known: 0 (x^2 - 2), 1 (x^3 - x - 2), 2 (cos x - x), 3 (e^x - 3x)");
}

// Refuses ends a and b whose values fa and fb do not differ in sign.
void require_sign_change(double fa, double fb) {
  if (fa * fb > 0)
    fail("f(a) and f(b) must differ in sign, got " + num::format_float64(fa) + " and " + num::format_float64(fb));
}

double value_at(double x, int64_t id) {
  switch (id) {
    case 0: return x * x - 2;
    case 1: return x * x * x - x - 2;
    case 2: return std::cos(x) - x;
    default: return rt::exp(x) - 3 * x;
  }
}

double slope_at(double x, int64_t id) {
  switch (id) {
    case 0: return 2 * x;
    case 1: return 3 * (x * x) - 1;
    case 2: return -1 - std::sin(x);
    default: return rt::exp(x) - 3;
  }
}

}  // namespace

// Value at x of catalogue function `id`: 0 is x^2 - 2, 1 is x^3 - x - 2, 2 is cos x - x, 3 is e^x -
// 3x. Any other id is refused (invalid_arguments, naming the id and the known ones).
// Returns: f(x).
double eval_func(double x, int64_t id) {
  check_id("eval_func", id, 2);
  return value_at(x, id);
}

// Exact derivative at x of catalogue function `id` (0: 2x, 1: 3x^2 - 1, 2: -1 - sin x, 3: e^x - 3).
// Any other id is refused (invalid_arguments, naming the id and the known ones).
// Returns: f'(x).
double eval_deriv(double x, int64_t id) {
  check_id("eval_deriv", id, 2);
  return slope_at(x, id);
}

// Root of catalogue function `id` (see `root_finding.eval_func`) in [a, b] by bisection, stopping
// when |f(mid)| < tol or the half-width falls below tol, or after `limit` halvings. Ends of the
// same sign are refused; a limit of 0 or less answers the midpoint (a + b) / 2; non-convergence is
// not reported.
// Returns: the root estimate.
double bisection(double a, double b, int64_t id, double tol, int64_t limit) {
  check_id("bisection", id, 3);
  double fa = value_at(a, id);
  const double fb = value_at(b, id);
  require_sign_change(fa, fb);
  if (limit <= 0) return (a + b) * 0.5;
  for ([[maybe_unused]] int64_t k : guard::passes(limit, pass_steps(id, 2 * guard::kFewOps))) {
    const double m = (a + b) * 0.5;
    const double fm = value_at(m, id);
    if (std::fabs(fm) < tol) return m;
    if ((b - a) * 0.5 < tol) return m;
    if (fa * fm < 0) {
      b = m;
    } else {
      a = m;
      fa = fm;
    }
  }
  return (a + b) * 0.5;
}

// Root of catalogue function `id` by Newton's method from x0 with the exact derivative, stopping
// when |f(x)| < tol, at a derivative below 1e-15 in magnitude, or after `limit` steps;
// non-convergence is not reported. A limit of 0 or less answers x0.
// Returns: the last estimate.
double newton_raphson(double x0, int64_t id, double tol, int64_t limit) {
  check_id("newton_raphson", id, 2);
  double x = x0;
  if (limit <= 0) return x0;
  for ([[maybe_unused]] int64_t k : guard::passes(limit, pass_steps(id, 3 * guard::kFewOps))) {
    const double fx = value_at(x, id);
    if (std::fabs(fx) < tol) return x;
    const double d = slope_at(x, id);
    if (std::fabs(d) < kFlat) return x;
    x = x - fx / d;
  }
  return x;
}

// Root of catalogue function `id` by the secant method from x0 and x1, stopping when |f| < tol at
// the newest point, when f(x1) - f(x0) falls below 1e-15 in magnitude (answering x1), or after
// `limit` steps; non-convergence is not reported. A limit of 0 or less, or |f(x1)| < tol, answers
// x1.
// Returns: the last estimate.
double secant_method(double x0, double x1, int64_t id, double tol, int64_t limit) {
  check_id("secant_method", id, 3);
  double f1 = value_at(x1, id);
  if (limit <= 0 || std::fabs(f1) < tol) return x1;
  double f0 = value_at(x0, id);
  double x2 = x1;
  for ([[maybe_unused]] int64_t k : guard::passes(limit, pass_steps(id, guard::kFormula))) {
    const double den = f1 - f0;
    if (std::fabs(den) < kFlat) return x1;
    x2 = x1 - ((x1 - x0) * f1) / den;
    const double f2 = value_at(x2, id);
    x0 = x1;
    f0 = f1;
    x1 = x2;
    f1 = f2;
    if (std::fabs(f2) < tol) return x2;
  }
  return x2;
}

// Iterates the Newton map x - f(x)/f'(x) of catalogue function `id` from x0 as a fixed-point
// iteration (it is not a general x = g(x) solver), stopping when |f(x)| < tol, the step is below
// tol, the derivative is below 1e-15 in magnitude, or after `limit` passes; non-convergence is not
// reported.
// Returns: the last estimate.
//
// The Newton map iterated as a fixed point, stopping on residual or step.
double fixed_point(double x0, int64_t id, double tol, int64_t limit) {
  check_id("fixed_point", id, 2);
  double x = x0;
  for ([[maybe_unused]] int64_t k : guard::passes(limit, pass_steps(id, 3 * guard::kFewOps))) {
    const double fx = value_at(x, id);
    if (std::fabs(fx) < tol) return x;
    const double d = slope_at(x, id);
    if (std::fabs(d) < kFlat) return x;
    const double xn = x - fx / d;
    if (std::fabs(xn - x) < tol) return xn;
    x = xn;
  }
  return x;
}

// Root of catalogue function `id` in [a, b] by false position (plain, no Illinois correction),
// stopping when |f(c)| < tol or after `limit` steps. Ends of the same sign or a non-finite end value
// are refused; non-convergence is not reported.
// Returns: the root estimate (the last false-position point).
double regula_falsi(double a, double b, int64_t id, double tol, int64_t limit) {
  check_id("regula_falsi", id, 3);
  double fa = value_at(a, id);
  double fb = value_at(b, id);
  if (!std::isfinite(fa) || !std::isfinite(fb))
    fail("f(a) and f(b) must be finite, got " + num::format_float64(fa) + " and " + num::format_float64(fb));
  require_sign_change(fa, fb);
  auto point = [&] { return (a * fb - b * fa) / (fb - fa); };
  if (limit <= 0) return point();
  for ([[maybe_unused]] int64_t k : guard::passes(limit, pass_steps(id, guard::kFormula))) {
    const double c = point();
    const double fc = value_at(c, id);
    if (std::fabs(fc) < tol) return c;
    if (fa * fc < 0) {
      b = c;
      fb = fc;
    } else {
      a = c;
      fa = fc;
    }
  }
  return point();
}

// Searches outward from x0 for a sign change of catalogue function `id`: pass i tests x0 + i*step,
// then x0 - i*step, each against the value at the previous right end, for at most `limit` passes.
// An exact zero at a tested point is not a sign change. When none is found (or the limit is 0 or
// less) it is refused.
// Returns: [left, right], an interval whose ends differ in sign of f.
//
// Symmetric outward search; the tests compare against the latest right end.
std::vector<double> bracket_root(int64_t id, double x0, double step, int64_t limit) {
  check_id("bracket_root", id, 1);
  double a = x0;
  double fa = value_at(x0, id);
  for (int64_t pass : guard::passes(limit, search_steps(id))) {
    const int64_t i = pass + 1;
    const double s = static_cast<double>(i) * step;
    const double b = x0 + s;
    const double fb = value_at(b, id);
    if (fa * fb < 0) return {a, b};
    const double c = x0 - s;
    const double fc = value_at(c, id);
    if (fa * fc < 0) return {c, a};
    a = b;
    fa = fb;
  }
  fail("no sign change of f found from x0 within limit " + std::to_string(limit));
}

// Estimates the order of convergence from a sequence of errors as ln(e2/e1) / ln(e1/e0) over the
// latest window of three consecutive errors all above 1e-15. Fewer than 3 errors or no such window
// is refused.
// Returns: the order estimate (about 1 linear, 2 quadratic).
//
// Order estimate from the latest window of three errors above 1e-15.
double convergence_order(const std::vector<double>& e) {
  const std::size_t n = e.size();
  if (n < 3) fail("errors e must hold at least 3 values, got " + std::to_string(n));
  for (std::size_t k = n - 1; k >= 2; --k) {
    const double e0 = e[k - 2], e1 = e[k - 1], e2 = e[k];
    if (e0 > kFlat && e1 > kFlat && e2 > kFlat && e1 / e0 > kFlat && e2 / e1 > kFlat)
      return rt::ln(e2 / e1) / rt::ln(e1 / e0);
  }
  fail("errors e must hold three consecutive values above 1e-15");
}

const Module& module() {
  static const Module m{"root_finding", {
      fn("eval_func", &eval_func),
      fn("eval_deriv", &eval_deriv),
      fn("bisection", &bisection, 1e-10, int64_t{100}),
      fn("newton_raphson", &newton_raphson, 1e-10, int64_t{100}),
      fn("secant_method", &secant_method, 1e-10, int64_t{100}),
      fn("fixed_point", &fixed_point, 1e-10, int64_t{100}),
      fn("regula_falsi", &regula_falsi, 1e-10, int64_t{100}),
      fn("bracket_root", &bracket_root, 0.0, 0.5, int64_t{100}),
      fn("convergence_order", &convergence_order),
  }};
  return m;
}

}  // namespace vorn::lib::root_finding
