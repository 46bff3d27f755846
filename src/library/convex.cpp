// Module convex: built-in objectives chosen by an integer code (0 the sum of
// squares, 1 Rosenbrock; any other code is refused), their gradients,
// small vector operations, an Armijo backtracking line search and three
// first-order minimisers of the built-in objectives. Sums run in index order
// from 0.0 with one fused multiply-add per term.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::convex {

using Vec = std::vector<double>;

namespace {

// Steps of one minimiser pass: a gradient term and an update a coordinate
// (measured 8 to 15 ns), plus the pass itself with its gradient's allocation
// (a pass on one or two coordinates: 30 to 45 ns).
uint64_t pass_steps(std::size_t n) { return guard::saturating_product(n + 1, guard::kFormula) + guard::kFormula; }
// A descent pass, which reuses its gradient's buffer. On Rosenbrock (the
// budget's yardstick, so its weight stays put): 3 to 5 ns a coordinate, its
// fused steps one instruction each, and a few ns for the pass itself; past
// 2^21 coordinates x and its gradient stream from memory (measured 7 ns a
// coordinate at 15,000,000), so it pays twice as much. On the sum of squares
// and the zero objective, measured in turns with the yardstick: gradient
// descent 1.5 ns a coordinate, its norm's chain of fused steps the longest
// part, and 2 ns once x and its gradient leave the nearer caches (past
// 2^20); a pass itself 3.5 ns on the sum of squares, 13 ns on the zero
// objective (its gradient's fill). A projected pass has no norm: 1 ns a
// coordinate, 1.3 ns past 2^20, and 2 ns for the pass.
uint64_t descent_pass_steps(std::size_t n, int64_t func, bool projected) {
  if (func == 1) {
    const uint64_t per = guard::kFewOps + guard::kOp;
    return guard::saturating_product(n, n > (std::size_t{1} << 21) ? 2 * per : per) + guard::kFewOps;
  }
  const bool streamed = n > (std::size_t{1} << 20);
  if (projected) return guard::saturating_product(n, (streamed ? 3 : 2) * guard::kOp) + guard::kFewOps;
  const uint64_t pass = func == 0 ? 2 * guard::kFewOps : guard::kFormula + 3 * guard::kFewOps;
  return guard::saturating_product(n, streamed ? guard::kFewOps : 3 * guard::kOp) + pass;
}

// The two minimisers without a stop run all max_iter passes, paid up front.
// Kept out of line: inlined, it trips a false free-nonheap-object warning in
// GCC 12.
[[gnu::noinline]] void charge_all_passes(int64_t max_iter, std::size_t n) {
  if (max_iter <= 0) return;
  guard::charge(static_cast<uint64_t>(max_iter), pass_steps(n));
}

// One Adam pass over every coordinate. Out of line for the same warning.
[[gnu::noinline]] void adam_pass(Vec& x, Vec& m, Vec& v, const Vec& g, double p1, double p2, double learning_rate) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    m[i] = rt::fma(m[i], 0.9, g[i] * 0.09999999999999998);
    v[i] = rt::fma(v[i], 0.999, g[i] * (g[i] * 0.0010000000000000009));
    x[i] = x[i] - (learning_rate * (m[i] / (1.0 - p1))) / (std::sqrt(v[i] / (1.0 - p2)) + 1e-8);
  }
}

// An unknown code would minimise or evaluate an objective nobody asked for
// (the zero objective), so it is refused before anything runs.
void check_objective(const char* function, int64_t func, int position) {
  if (func != 0 && func != 1)
    refuse_invalid(std::string("convex.") + function + ": unknown objective code " + std::to_string(func) +
                   " for func (argument " + std::to_string(position) + "); known: 0 sum of squares, 1 Rosenbrock");
}

double objective(const Vec& x, int64_t func) {
  double s = 0.0;
  if (func == 0) {
    for (double v : x) s = rt::fma(v, v, s);
  } else if (func == 1 && x.size() > 1) {
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
      const double d = rt::fma(-x[i], x[i], x[i + 1]);
      const double a = 1.0 - x[i];
      s = s + rt::fma(a, a, d * (d * 100.0));
    }
  }
  return s;
}

}  // namespace

// Evaluates a built-in objective chosen by code: 0 the sum of squares sum x_i^2, 1 the Rosenbrock
// function sum (1 - x_i)^2 + 100 (x_{i+1} - x_i^2)^2 (0 with fewer than two coordinates). Any other
// code is refused as unknown (invalid_arguments), not read as a zero objective.
// Returns: the objective value at x.
double eval_function(const Vec& x, int64_t func) {
  check_objective("eval_function", func, 2);
  return objective(x, func);
}

namespace {

// Writes the gradient at x into g[0 .. x.size()). The minimisers keep one g
// for all their passes: a fresh one past the allocator's reuse (some
// millions of coordinates) would cost its page faults every pass.
void gradient_into(const Vec& x, int64_t func, double* g) {
  const std::size_t n = x.size();
  if (func == 0) {
    for (std::size_t i = 0; i < n; ++i) g[i] = 2.0 * x[i];
  } else if (func == 1) {
    for (std::size_t i = 0; i < n; ++i) {
      double gi = 0.0;
      if (i + 1 < n) {
        const double inner = x[i + 1] - x[i] * x[i];
        gi = gi + rt::fma(x[i] * -400.0, inner, -(2.0 * (1.0 - x[i])));
      }
      if (i > 0) gi = rt::fma(200.0, x[i] - x[i - 1] * x[i - 1], gi);
      g[i] = gi;
    }
  } else {
    std::fill(g, g + n, 0.0);
  }
}

// The gradient buffer of a minimiser: g, offset a cache line from where a
// buffer of x's size starts, so that g[i] and x[i] never share a page
// offset (a store to one then stalls the next load of the other: 2 to 3%
// on a Rosenbrock pass of 200,000 coordinates).
struct GradientBuffer {
  Vec storage;
  double* g;
  explicit GradientBuffer(std::size_t n) : storage(n + 8), g(storage.data() + 8) {}
  double norm(std::size_t n) const {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s = rt::fma(g[i], g[i], s);
    return std::sqrt(s);
  }
};

}  // namespace

// Gradient of the built-in objective chosen by code (0 sum of squares: 2 x; 1 Rosenbrock) at x; any
// other code is refused.
// Returns: one partial derivative per coordinate, in coordinate order.
Vec compute_gradient(const Vec& x, int64_t func) {
  check_objective("compute_gradient", func, 2);
  Vec g(x.size(), 0.0);
  gradient_into(x, func, g.data());
  return g;
}

// Euclidean norm sqrt(sum x_i^2); an empty vector answers 0.0.
// Returns: the L2 norm.
double l2_norm(const Vec& x) {
  double s = 0.0;
  for (double v : x) s = rt::fma(v, v, s);
  return std::sqrt(s);
}

// Element-wise difference a - b. Vectors of different lengths answer an empty list.
// Returns: a[i] - b[i] per coordinate.
Vec vector_sub(const Vec& a, const Vec& b) {
  Vec out;
  if (a.size() != b.size()) return out;
  out.reserve(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[i] - b[i]);
  return out;
}

// Proximal operator of threshold * ||x||_1 (soft thresholding): each coordinate moved toward 0 by
// the threshold, and set to 0 when its magnitude is at most the threshold.
// Returns: sign(x_i) * max(0, |x_i| - threshold) per coordinate.
Vec proximal_l1(const Vec& x, double threshold) {
  Vec out;
  out.reserve(x.size());
  for (double v : x) {
    const double sign = v < 0 ? -1.0 : (v == 0 ? 0.0 : 1.0);
    const double shrunk = std::fabs(v) - threshold;
    out.push_back(sign * (shrunk > 0.0 ? shrunk : 0.0));
  }
  return out;
}

// Armijo backtracking line search on the built-in objective chosen by code along -grad: starting
// from alpha (1.0 by default), the step is multiplied by beta (0.5) until f(x - a * grad) <= f(x) -
// c * a * ||grad||^2 (c 0.1 by default), at most 50 times. An empty x, a gradient of another
// length, or an unknown objective code is refused.
// Returns: the accepted step length (after 50 reductions, alpha * beta^50 even if the condition
// still fails).
double line_search_backtrack(const Vec& x, const Vec& grad, int64_t func, double alpha, double beta, double c) {
  check_objective("line_search_backtrack", func, 3);
  if (x.empty()) fail("x is empty: no point to search from");
  if (grad.size() != x.size()) {
    fail("grad has " + std::to_string(grad.size()) + " values, x has " + std::to_string(x.size()));
  }
  const double f0 = objective(x, func);
  double g2 = 0.0;
  for (double g : grad) g2 = rt::fma(g, g, g2);
  double a = alpha;
  Vec trial(x.size());
  for (int t = 0; t < 50; ++t) {
    for (std::size_t i = 0; i < x.size(); ++i) trial[i] = rt::fma(-a, grad[i], x[i]);
    if (objective(trial, func) <= rt::fma(-g2, a * c, f0)) return a;
    a = a * beta;
  }
  return a;
}

// Fixed-step gradient descent on the built-in objective chosen by code (0 sum of squares, 1
// Rosenbrock; any other code refused): x -= learning_rate * gradient for at most max_iter passes,
// stopping before a pass whose gradient norm is below tol. A run past the call's work budget is
// refused.
// Returns: the final point.
Vec gradient_descent(const Vec& x0, double learning_rate, int64_t max_iter, double tol, int64_t func) {
  check_objective("gradient_descent", func, 5);
  Vec x = x0;
  GradientBuffer buffer(x0.size());
  const double* g = buffer.g;
  for ([[maybe_unused]] int64_t it : guard::passes(max_iter, descent_pass_steps(x0.size(), func, false))) {
    gradient_into(x, func, buffer.g);
    if (buffer.norm(x.size()) < tol) break;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = rt::fma(-learning_rate, g[i], x[i]);
  }
  return x;
}

// Gradient descent on the built-in objective chosen by code (as in `convex.gradient_descent`; an
// unknown code refused), each coordinate clamped to [lower, upper] after every step, for at most
// max_iter passes; it stops early once a pass leaves x unchanged. The start point is not clamped
// before the first step.
// Returns: the final point.
Vec projected_gradient_descent(const Vec& x0, double learning_rate, int64_t max_iter, double lower, double upper,
                               int64_t func) {
  check_objective("projected_gradient_descent", func, 6);
  Vec x = x0;
  GradientBuffer buffer(x0.size());
  const double* g = buffer.g;
  for ([[maybe_unused]] int64_t it : guard::passes(max_iter, descent_pass_steps(x0.size(), func, true))) {
    gradient_into(x, func, buffer.g);
    bool moved = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double before = x[i];
      x[i] = rt::fma(-learning_rate, g[i], x[i]);
      if (x[i] < lower)
        x[i] = lower;
      else if (x[i] > upper)
        x[i] = upper;
      moved = moved || std::memcmp(&before, &x[i], sizeof before) != 0;
    }
    // The step reads only x: once a pass leaves it as it was, every later
    // pass does too.
    if (!moved) break;
  }
  return x;
}

// Adam on the built-in objective chosen by code (as in `convex.gradient_descent`; an unknown code
// refused), with beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8 and bias correction, for exactly
// max_iter passes (none at or below 0). A run past the call's work budget is refused.
// Returns: the final point.
Vec adam_optimizer(const Vec& x0, double learning_rate, int64_t max_iter, int64_t func) {
  check_objective("adam_optimizer", func, 4);
  charge_all_passes(max_iter, x0.size());
  guard::PaidPasses paid(pass_steps(x0.size()));
  Vec x = x0, m(x0.size(), 0.0), v(x0.size(), 0.0);
  double p1 = 1.0, p2 = 1.0;
  for (int64_t it = 0; it < max_iter; ++it, paid.pass()) {
    const Vec g = compute_gradient(x, func);
    p1 = p1 * 0.9;
    p2 = p2 * 0.999;
    adam_pass(x, m, v, g, p1, p2, learning_rate);
  }
  return x;
}

const Module& module() {
  static const Module m{"convex", {
      fn("eval_function", &eval_function),
      fn("compute_gradient", &compute_gradient),
      fn("l2_norm", &l2_norm),
      fn("vector_sub", &vector_sub),
      fn("proximal_l1", &proximal_l1),
      fn("line_search_backtrack", &line_search_backtrack, 1.0, 0.5, 0.1),
      fn("gradient_descent", &gradient_descent),
      fn("projected_gradient_descent", &projected_gradient_descent),
      fn("adam_optimizer", &adam_optimizer),
  }};
  return m;
}

}  // namespace vorn::lib::convex
