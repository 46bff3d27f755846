// Module optimization_constrained: minimisation under inequality constraints
// g(x) <= 0 over built-in objectives and constraints named by integer kinds.
//
// Invariants:
//   - Only the first two coordinates enter the constraints and the product
//     objective, but every coordinate is carried, differentiated and updated.
//   - Constraints give 0 on a point of fewer than two coordinates, except in
//     the log barrier, where it counts as a violation (barrier value 1e18,
//     never strictly feasible) as soon as the constraint list is not empty.
//   - An objective or constraint kind outside its table is refused before
//     anything runs: it would answer the value of a problem nobody posed.
//   - Nothing is random and nothing is kept between calls.
//   - Each iteration is paid as it begins, counting (n + 1)(n + m + 1) terms
//     per gradient of a point of n coordinates under m constraints (the 20
//     feasibility trials at most more per barrier iteration), so the loops
//     that end at a fixed point pay only for the iterations they ran; a
//     result list must fit the reply frame before any step.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::optimization_constrained {

namespace {

constexpr double kBarrierSentinel = 1e18;
constexpr double kProbeStep = 1e-5;
constexpr double kProbeSpan = 2e-5;
constexpr int kBacktrackTrials = 20;

using Point = std::vector<double>;
using Kinds = std::vector<int64_t>;

double objective(const Point& x, int64_t kind) {
  const std::size_t n = x.size();
  if (n == 0) return 0.0;
  switch (kind) {
    case 0: {
      double s = 0.0;
      for (const double v : x) s = rt::fma(v, v, s);
      return s;
    }
    case 1:
      return n < 2 ? 0.0 : (-x[1]) * x[0];
    case 2: {
      double s = 0.0;
      for (const double v : x) s = s + v;
      return s;
    }
    default:
      return 0.0;
  }
}

bool assigned(int64_t kind) { return kind >= 0 && kind <= 3; }

void check_objective(const char* function, int64_t kind, int position) {
  if (kind < 0 || kind > 2)
    refuse_invalid(std::string("optimization_constrained.") + function + ": unknown objective kind " +
                   std::to_string(kind) + " for kind (argument " + std::to_string(position) +
                   "); known: 0 (sum of squares), 1 (-x0 * x1), 2 (sum of coordinates)");
}

void check_constraints(const char* function, const Kinds& kinds, int position) {
  for (const int64_t k : kinds)
    if (!assigned(k))
      refuse_invalid(std::string("optimization_constrained.") + function + ": unknown constraint kind " +
                     std::to_string(k) + " in kinds (argument " + std::to_string(position) +
                     "); known: 0 (x0 + x1 - 1), 1 (x0^2 + x1^2 - 1), 2 (-x0), 3 (-x1)");
}

void check_constraint(const char* function, int64_t kind, int position) {
  check_constraints(function, Kinds{kind}, position);
}

// g for a point of at least two coordinates and an assigned kind.
double constraint_raw(const Point& x, int64_t kind) {
  switch (kind) {
    case 0:
      return (x[0] + x[1]) + -1.0;
    case 1:
      return rt::fma(x[0], x[0], x[1] * x[1]) + -1.0;
    case 2:
      return -x[0];
    default:
      return -x[1];
  }
}

double constraint(const Point& x, int64_t kind) {
  if (x.size() < 2 || !assigned(kind)) return 0.0;
  return constraint_raw(x, kind);
}

// The built-in constraints read x0 and x1: a point without them is refused where a constraint is
// asked for at it.
void require_two_coordinates(const Point& x) {
  if (x.size() < 2) fail("point has " + std::to_string(x.size()) + " coordinates; the constraints read x0 and x1");
}

double penalty(const Point& x, const Kinds& kinds) {
  double p = 0.0;
  if (x.size() < 2) return p;
  for (const int64_t k : kinds) {
    const double g = constraint(x, k);
    if (g > 0) p = rt::fma(g, g, p);
  }
  return p;
}

double penalised(const Point& x, int64_t kind, const Kinds& kinds, double mu) {
  return rt::fma(mu, penalty(x, kinds), objective(x, kind));
}

double barrier(const Point& x, int64_t kind, const Kinds& kinds, double t) {
  if (kinds.empty()) return objective(x, kind);
  if (x.size() < 2) return kBarrierSentinel;
  double phi = objective(x, kind);
  for (const int64_t k : kinds) {
    if (!assigned(k)) return kBarrierSentinel;
    const double g = constraint_raw(x, k);
    if (g >= 0) return kBarrierSentinel;
    phi = rt::fma(-t, rt::ln(-g), phi);
  }
  return phi;
}

bool strictly_feasible(const Point& x, const Kinds& kinds) {
  if (x.size() < 2) return kinds.empty();
  for (const int64_t k : kinds)
    if (!assigned(k) || !(constraint_raw(x, k) < 0)) return false;
  return true;
}

Point gradient(const Point& x, int64_t kind, const Kinds& kinds, double mu, double h) {
  Point g(x.size());
  Point probe = x;
  for (std::size_t i = 0; i < x.size(); ++i) {
    probe[i] = h + x[i];
    const double up = penalised(probe, kind, kinds, mu);
    probe[i] = x[i] - h;
    const double down = penalised(probe, kind, kinds, mu);
    probe[i] = x[i];
    g[i] = (up - down) / (h + h);
  }
  return g;
}

uint64_t positive_or_zero(int64_t v) { return v > 0 ? static_cast<uint64_t>(v) : 0; }

// Steps of one gradient pass: (n + extra) probes of n + m + 1 terms each,
// a term a fused step or a constraint (about 4.5 ns a term measured).
uint64_t pass_steps(const Point& x, const Kinds& kinds, uint64_t extra) {
  const uint64_t n = x.size();
  return guard::saturating_product(guard::saturating_product(n + extra, n + kinds.size() + 1), guard::kFewOps);
}

// A gradient also allocates its result and probe.
uint64_t gradient_steps(const Point& x, const Kinds& kinds) { return pass_steps(x, kinds, 1) + guard::kScattered; }

bool same_bits(const Point& a, const Point& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }


}  // namespace

// Value of one of the module's built-in objectives at a point: kind 0 the sum of squares, 1 -x0 *
// x1 (0.0 for fewer than two coordinates), 2 the sum of the coordinates; an empty point answers
// 0.0. Any other kind is refused as invalid_arguments, here and in every function of the module.
// Returns: the objective value.
double eval_objective_c(const std::vector<double>& point, int64_t kind) {
  check_objective("eval_objective_c", kind, 2);
  return objective(point, kind);
}

// Value g(x) of one of the module's built-in constraints g(x) <= 0, on the first two coordinates:
// kind 0 x0 + x1 - 1, 1 x0^2 + x1^2 - 1, 2 -x0, 3 -x1. A point of fewer than two coordinates
// has no x0 and x1 and is refused with the generic failure. Any other kind is refused as
// invalid_arguments, here and wherever a list of constraint kinds is taken.
// Returns: g(x), at most 0 when the constraint holds.
double eval_constraint(const std::vector<double>& point, int64_t kind) {
  check_constraint("eval_constraint", kind, 2);
  require_two_coordinates(point);
  return constraint(point, kind);
}

// Tests a point against a list of built-in constraint kinds (as
// `optimization_constrained.eval_constraint`): feasible when every g(x) <= tolerance (1e-6 by
// default). A point of fewer than two coordinates passes, unless the tolerance is negative and the
// list is not empty.
// Returns: true when every constraint holds within the tolerance.
bool is_feasible_c(const std::vector<double>& point, const std::vector<int64_t>& kinds, double tolerance) {
  check_constraints("is_feasible_c", kinds, 2);
  if (point.size() < 2) return !(tolerance < 0 && !kinds.empty());
  for (const int64_t k : kinds)
    if (constraint(point, k) > tolerance) return false;
  return true;
}

// Quadratic penalty of a point under a list of built-in constraint kinds: the sum of g(x)^2 over
// the violated constraints (g(x) > 0). No constraint kinds answer 0.0; a point of fewer than two
// coordinates under some constraint is refused with the generic failure.
// Returns: the penalty, never negative.
double penalty_value(const std::vector<double>& point, const std::vector<int64_t>& kinds) {
  check_constraints("penalty_value", kinds, 2);
  if (!kinds.empty()) require_two_coordinates(point);
  return penalty(point, kinds);
}

// Central-difference gradient of the penalised objective f(x) + mu * P(x), f the built-in objective
// kind and P `optimization_constrained.penalty_value` under the constraint kinds, with probe step h
// (1e-5 by default) on every coordinate. The work counts against the call's budget.
// Returns: one partial derivative per coordinate, in coordinate order.
std::vector<double> gradient_estimate(const std::vector<double>& point, int64_t kind,
                                      const std::vector<int64_t>& kinds, double mu, double h) {
  check_objective("gradient_estimate", kind, 2);
  check_constraints("gradient_estimate", kinds, 3);
  guard::check_result_floats(point.size());
  guard::charge(gradient_steps(point, kinds));
  return gradient(point, kind, kinds, mu, h);
}

// Quadratic-penalty minimisation: from start, iterations gradient steps x <- x - lr * grad(f + mu
// P) (central differences, step 1e-5), f the built-in objective kind (as
// `optimization_constrained.eval_objective_c` lists them) and P the penalty of the constraint kinds
// (as `optimization_constrained.eval_constraint` lists them), the weight mu starting at mu0 and doubling after every tenth
// iteration. Deterministic; a negative iteration count runs none. Each iteration counts against the
// call's budget; past it the call fails with the generic failure.
// Returns: the final point, one value per coordinate of start.
//
// Quadratic penalty; the weight doubles after every tenth iteration. Once an iteration leaves the
// point bit for bit unchanged under a weight that doubling no longer changes (0, an infinity or
// NaN), every later iteration would too: the loop ends there with the point the full count gives.
std::vector<double> penalty_method(const std::vector<double>& start, int64_t kind, const std::vector<int64_t>& kinds,
                                   double mu0, int64_t iterations, double lr) {
  check_objective("penalty_method", kind, 2);
  check_constraints("penalty_method", kinds, 3);
  const uint64_t n_iter = positive_or_zero(iterations);
  guard::check_result_floats(start.size());
  Point x = start, before;
  double mu = mu0;
  for (uint64_t k : guard::passes(uint64_t{1}, n_iter + 1, gradient_steps(start, kinds))) {
    before = x;
    const Point g = gradient(x, kind, kinds, mu, kProbeStep);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = rt::fma(-lr, g[i], x[i]);
    if (same_bits(mu + mu, mu) && same_bits(x, before)) break;
    if (k % 10 == 0) mu = mu + mu;
  }
  return x;
}

// Log-barrier minimisation of f(x) - t * sum ln(-g_j(x)): iterations gradient steps with step lr
// (central differences, step 1e-5), each accepted only if the new point is strictly feasible, else
// retried with the step halved up to 20 times and otherwise skipped; t starts at t0 and halves
// after every tenth iteration. Outside the strict interior the barrier is 1e18 (a point of fewer
// than two coordinates counts as outside), so start should be strictly feasible.
// Deterministic; each iteration counts against the call's budget.
// Returns: the final point, one value per coordinate of start.
//
// Log barrier with backtracking: an iterate moves only to a strictly feasible point; the weight
// halves after every tenth iteration. Once an iteration leaves the point bit for bit unchanged
// under a weight that halving no longer changes (0, an infinity or NaN), every later iteration
// would too: the loop ends there with the point the full count gives.
std::vector<double> barrier_method(const std::vector<double>& start, int64_t kind, const std::vector<int64_t>& kinds,
                                   double t0, int64_t iterations, double lr) {
  check_objective("barrier_method", kind, 2);
  check_constraints("barrier_method", kinds, 3);
  const uint64_t n_iter = positive_or_zero(iterations);
  guard::check_result_floats(start.size());
  Point x = start, before;
  double t = t0;
  Point g(x.size());
  Point probe;
  Point y(x.size());
  // A pass: the gradient and at most every backtracking trial.
  for (uint64_t k : guard::passes(uint64_t{1}, n_iter + 1, pass_steps(start, kinds, 1 + kBacktrackTrials))) {
    before = x;
    probe = x;
    for (std::size_t i = 0; i < x.size(); ++i) {
      probe[i] = x[i] + kProbeStep;
      const double up = barrier(probe, kind, kinds, t);
      probe[i] = x[i] - kProbeStep;
      const double down = barrier(probe, kind, kinds, t);
      probe[i] = x[i];
      g[i] = (up - down) / kProbeSpan;
    }
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = rt::fma(-lr, g[i], x[i]);
    if (strictly_feasible(y, kinds)) {
      x = y;
    } else {
      double s = lr;
      for (int trial = 0; trial < kBacktrackTrials; ++trial) {
        s = s * 0.5;
        for (std::size_t i = 0; i < x.size(); ++i) y[i] = rt::fma(-s, g[i], x[i]);
        if (strictly_feasible(y, kinds)) {
          x = y;
          break;
        }
      }
    }
    if (same_bits(t * 0.5, t) && same_bits(x, before)) break;
    if (k % 10 == 0) t = t * 0.5;
  }
  return x;
}

// One augmented-Lagrangian iteration: a gradient step of size lr on f + rho * P + sum lambda_j g_j
// (central differences, step 1e-5; P the quadratic penalty), then each multiplier updated to max(0,
// lambda_j + rho * g_j(next point)). Multipliers pair with the constraint kinds in order; extra
// ones are ignored, and fewer than the constraints answer [].
// Returns: [next point, next multipliers (one per constraint)], or [] for too few multipliers.
//
// One gradient step on f + rho P + sum lambda_j g_j, then the multiplier update; [] when fewer
// multipliers than constraints are given.
std::vector<std::vector<double>> augmented_lagrangian_step(const std::vector<double>& point,
                                                           const std::vector<double>& multipliers, int64_t kind,
                                                           const std::vector<int64_t>& kinds, double rho, double lr) {
  check_objective("augmented_lagrangian_step", kind, 3);
  check_constraints("augmented_lagrangian_step", kinds, 4);
  const std::size_t m = kinds.size();
  if (multipliers.size() < m) return {};
  // The next point and the next multipliers.
  guard::check_result_text(guard::least_list_of_texts(
      2, guard::saturating_sum(guard::least_list_text(point.size(), guard::kLeastFloatText),
                               guard::least_list_text(m, guard::kLeastFloatText))));
  guard::charge(2, pass_steps(point, kinds, 1));
  Point g = gradient(point, kind, kinds, rho, kProbeStep);
  Point probe = point;
  for (std::size_t i = 0; i < point.size(); ++i) {
    double acc = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
      probe[i] = point[i] + kProbeStep;
      const double a = constraint(probe, kinds[j]);
      probe[i] = point[i] - kProbeStep;
      const double b = constraint(probe, kinds[j]);
      probe[i] = point[i];
      acc = rt::fma((a - b) / kProbeSpan, multipliers[j], acc);
    }
    g[i] = acc + g[i];
  }
  Point next(point.size());
  for (std::size_t i = 0; i < point.size(); ++i) next[i] = rt::fma(-lr, g[i], point[i]);
  Point lambda(m);
  for (std::size_t j = 0; j < m; ++j) {
    double l = rt::fma(rho, constraint(next, kinds[j]), multipliers[j]);
    if (l < 0) l = 0.0;
    lambda[j] = l;
  }
  return {next, lambda};
}

const Module& module() {
  static const Module m{"optimization_constrained", {
      fn("eval_objective_c", &eval_objective_c),
      fn("eval_constraint", &eval_constraint),
      fn("is_feasible_c", &is_feasible_c, 1e-6),
      fn("penalty_value", &penalty_value),
      fn("gradient_estimate", &gradient_estimate, 1e-5),
      fn("penalty_method", &penalty_method),
      fn("barrier_method", &barrier_method),
      fn("augmented_lagrangian_step", &augmented_lagrangian_step),
  }};
  return m;
}

}  // namespace vorn::lib::optimization_constrained
