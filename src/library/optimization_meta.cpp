// Module optimization_meta: derivative-free randomised search over three
// built-in objectives (kind 0 sphere, 1 Rastrigin, 2 Ackley; any other kind
// is refused before anything is drawn).
//
// Invariants:
//   - Every random number is one uniform draw from the process-wide random
//     state (core/random_state.h), taken in the documented order; the module
//     never seeds or resets it. Draws on empty points still happen where the
//     order says so (the acceptance draw of simulated annealing), and a step
//     of 0 still draws once per coordinate.
//   - Summation order and the fused steps of the objectives fix their last
//     bits, and through the strict comparisons, every search path.
//   - Request-sized work is checked before the first draw: a swarm needs at
//     least one particle, the swarm's state must fit one allocation and a
//     result point the reply frame, and the whole search (a fixed count of
//     iterations or samples, with no early exit) is charged to the call's
//     meter up front.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/random_state.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::optimization_meta {

namespace {

// The shortest text of a coordinate in a reply: "0.0" and a comma.
constexpr uint64_t kCoordinateBytes = 4;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kE = 2.718281828459045;

// An unknown kind would answer a search over a function nobody chose.
void check_kind(const char* function, int64_t kind, int position) {
  if (kind < 0 || kind > 2)
    refuse_invalid(std::string("optimization_meta.") + function + ": unknown objective kind " +
                   std::to_string(kind) + " for kind (argument " + std::to_string(position) +
                   "); known: 0 (sphere), 1 (Rastrigin), 2 (Ackley)");
}

double objective(const double* x, std::size_t n, int64_t kind) {
  if (n == 0) return 0.0;
  if (kind == 0) {
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s = rt::fma(x[i], x[i], s);
    return s;
  }
  const double dn = static_cast<double>(n);
  if (kind == 1) {
    double s = 10.0 * dn;
    for (std::size_t i = 0; i < n; ++i) s = s + rt::fma(x[i], x[i], std::cos(x[i] * kTwoPi) * -10.0);
    return s;
  }
  double sq = 0.0;
  double cs = 0.0;
  for (std::size_t i = 0; i < n; ++i) sq = sq + x[i] * x[i];
  for (std::size_t i = 0; i < n; ++i) cs = cs + std::cos(x[i] * kTwoPi);
  const double a = std::sqrt(sq / dn) * -0.2;
  const double b = cs / dn;
  return (rt::fma(rt::exp(a), -20.0, -rt::exp(b)) + 20.0) + kE;
}

double objective(const std::vector<double>& x, int64_t kind) { return objective(x.data(), x.size(), kind); }

uint64_t positive_or_zero(int64_t v) { return v > 0 ? static_cast<uint64_t>(v) : 0; }

// Steps of one evaluated point: per coordinate its draw, its update and the
// objective's term (a cosine for Rastrigin and Ackley), and once per point
// the objective's tail (Ackley's two exponentials and root).
uint64_t point_steps(uint64_t coordinates, int64_t kind) {
  const uint64_t per_coordinate = kind == 0 ? guard::kFormula : guard::kElementary;
  const uint64_t tail = kind == 0 || kind == 1 ? guard::kFewOps : guard::kScattered;
  return guard::saturating_product(coordinates, per_coordinate) + tail;
}

// Writes x + a uniform offset in [-step, step) per coordinate into out.
void neighbor_into(const std::vector<double>& x, double step, std::vector<double>& out) {
  guard::check_result(x.size(), kCoordinateBytes);
  out.resize(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double u = random::random_uniform();
    out[i] = rt::fma(step, rt::fma(u, 2.0, -1.0), x[i]);
  }
}

// lo + w u per coordinate, in coordinate order.
void sample_into(std::vector<double>& out, double w, double lo) {
  for (double& v : out) v = rt::fma(w, random::random_uniform(), lo);
}

}  // namespace

// Value of one of the module's built-in test objectives at a point: kind 0 the sphere sum x_i^2, 1
// Rastrigin 10 n + sum(x_i^2 - 10 cos(2 pi x_i)), 2 Ackley (a = 20, b = 0.2, c = 2 pi). An empty
// point answers 0.0. Any other kind is refused as invalid_arguments, here and in every search of
// the module (before any draw), rather than searched as Ackley.
// Returns: the objective value (0 at the origin for the sphere and Rastrigin, within about 1e-12 of
// 0 for Ackley).
double eval_objective(const std::vector<double>& point, int64_t kind) {
  check_kind("eval_objective", kind, 2);
  return objective(point, kind);
}

// Metropolis acceptance probability for minimisation: 1.0 when the candidate is lower than the
// current value, else exp(-(candidate - current) / temperature); a temperature at or below 0
// answers 0.0 for a candidate that is not lower.
// Returns: the probability, in [0, 1].
//
// Metropolis rule for minimisation.
double acceptance_probability(double current, double candidate, double temperature) {
  if (current > candidate) return 1.0;
  if (temperature <= 0) return 0.0;
  return rt::exp((-(candidate - current)) / temperature);
}

// A random neighbour of a point: each coordinate plus step * (2u - 1), u uniform in [0, 1), one
// draw per coordinate in order (even for step 0). Draws from the worker's process-wide random
// stream; no seed reaches it from the call (a fresh worker, or a request carrying a seed, restarts
// the stream).
// Returns: the neighbour, one value per coordinate.
std::vector<double> neighbor(const std::vector<double>& point, double step) {
  std::vector<double> out;
  neighbor_into(point, step, out);
  return out;
}

// Simulated annealing on a built-in objective (`optimization_meta.eval_objective`) from start: each
// iteration proposes a `optimization_meta.neighbor` with step max(0.001, 0.1 T), accepts it when
// the Metropolis probability exceeds a fresh uniform draw, and multiplies T (from t0) by cooling.
// Random: draws from the worker's process-wide random stream, no seed from the call. A negative
// iteration count runs none; the whole run is charged to the call's budget up front (the generic
// failure past it).
// Returns: the best point visited (start when nothing better was found).
std::vector<double> simulated_annealing(const std::vector<double>& start, int64_t kind, double t0, double cooling,
                                        int64_t iterations) {
  check_kind("simulated_annealing", kind, 2);
  const uint64_t n_iter = positive_or_zero(iterations);
  guard::check_result_floats(start.size());
  // An iteration also takes the acceptance draw and exponential and may copy
  // the best point.
  guard::charge(n_iter, point_steps(start.size(), kind) + guard::kScattered);
  guard::PaidPasses paid(point_steps(start.size(), kind) + guard::kScattered);
  std::vector<double> current = start;
  double e = objective(current, kind);
  std::vector<double> best = start;
  double b = e;
  double t = t0;
  std::vector<double> candidate;
  for (uint64_t it = 0; it < n_iter; ++it) {
    double step = t * 0.1;
    if (step < 0.001) step = 0.001;
    neighbor_into(current, step, candidate);
    const double e_new = objective(candidate, kind);
    const double p = acceptance_probability(e, e_new, t);
    const double u = random::random_uniform();
    if (p > u) {
      current.swap(candidate);
      e = e_new;
    }
    if (b > e) {
      best = current;
      b = e;
    }
    t = t * cooling;
    paid.pass();
  }
  return best;
}

// Stochastic hill climbing on a built-in objective (`optimization_meta.eval_objective`): each
// iteration proposes a `optimization_meta.neighbor` of the current point with the given step and
// moves only when it is strictly lower. Random: draws from the worker's process-wide random stream,
// no seed from the call. The run is charged to the call's budget up front.
// Returns: the final (and best) point.
std::vector<double> hill_climbing(const std::vector<double>& start, int64_t kind, double step, int64_t iterations) {
  check_kind("hill_climbing", kind, 2);
  const uint64_t n_iter = positive_or_zero(iterations);
  guard::check_result_floats(start.size());
  guard::charge(n_iter, point_steps(start.size(), kind) + guard::kElementary);
  guard::PaidPasses paid(point_steps(start.size(), kind) + guard::kElementary);
  std::vector<double> current = start;
  double e = objective(current, kind);
  std::vector<double> candidate;
  for (uint64_t it = 0; it < n_iter; ++it) {
    neighbor_into(current, step, candidate);
    const double e_new = objective(candidate, kind);
    if (e > e_new) {
      current.swap(candidate);
      e = e_new;
    }
    paid.pass();
  }
  return current;
}

// Pure random search: samples (at least 1: 0 draws one) points drawn uniformly in [lo, hi) per
// coordinate of a dimension-sized point, keeping the lowest on a built-in objective
// (`optimization_meta.eval_objective`; the first on ties). A negative samples or dimension is refused
// with the generic failure before any draw; a dimension of 0 answers [].
// Random: draws from the worker's process-wide random stream, no seed from the call. The run is
// charged to the call's budget up front.
// Returns: the best point found, dimension values.
std::vector<double> random_search(int64_t dimension, int64_t kind, int64_t samples, double lo, double hi) {
  check_kind("random_search", kind, 2);
  argument_checks::require_count("dimension", dimension);
  argument_checks::require_count("samples", samples);
  const auto d = static_cast<uint64_t>(dimension);
  const uint64_t s = samples > 1 ? static_cast<uint64_t>(samples) : 1;
  guard::check_allocation(d, 2 * sizeof(double));
  guard::check_result_floats(d);
  guard::charge(s, point_steps(d, kind) + guard::kFormula);
  const double w = hi - lo;
  std::vector<double> best(d);
  sample_into(best, w, lo);
  double b = objective(best, kind);
  std::vector<double> x(d);
  guard::PaidPasses paid(point_steps(d, kind) + guard::kFormula);  // the samples report as they run
  for (uint64_t i = 1; i < s; ++i, paid.pass()) {
    sample_into(x, w, lo);
    const double v = objective(x, kind);
    if (b > v) {
      best.swap(x);
      b = v;
    }
  }
  return best;
}

// Global-best particle swarm on a built-in objective (`optimization_meta.eval_objective`):
// positions uniform in [lo, hi), velocities uniform within 0.1 (hi - lo), then iterations updates
// with inertia 0.7 and cognitive and social weights 1.5; positions are clamped to [lo, hi],
// velocities are not. Fewer than one particle is refused with the generic failure; a dimension of 0
// or less answers []. Random: draws from the worker's process-wide random stream, no seed from the
// call. The run is charged to the call's budget up front.
// Returns: the swarm's best position, dimension values.
//
// Global-best swarm: inertia 0.7, cognitive and social weights 1.5, positions clamped to the box,
// velocities not clamped.
std::vector<double> particle_swarm(int64_t particles, int64_t dimension, int64_t kind, int64_t iterations, double lo,
                                   double hi) {
  check_kind("particle_swarm", kind, 3);
  if (particles < 1) fail("particles must be at least 1, got " + num::format_int(particles));
  const uint64_t np = static_cast<uint64_t>(particles);
  const uint64_t d = positive_or_zero(dimension);
  const uint64_t n_iter = positive_or_zero(iterations);
  const uint64_t cells = guard::saturating_product(np, d);
  guard::check_allocation(cells, 3 * sizeof(double));
  guard::check_allocation(np, sizeof(double));
  guard::check_result_floats(d);
  // Without coordinates nothing below runs.
  if (d > 0) {
    guard::charge(np, point_steps(d, kind) + guard::kFormula);
    guard::charge(n_iter, guard::saturating_product(np, point_steps(d, kind) + guard::kElementary));
  }
  // Without coordinates every particle is the empty point and nothing is drawn.
  if (d == 0) return {};
  const std::size_t p_count = static_cast<std::size_t>(np);
  const std::size_t dim = static_cast<std::size_t>(d);
  std::vector<double> x(static_cast<std::size_t>(cells));
  std::vector<double> v(x.size());
  std::vector<double> pbest(x.size());
  std::vector<double> q(p_count);
  const double w = hi - lo;
  guard::PaidPasses placed(point_steps(d, kind) + guard::kFormula);
  for (std::size_t i = 0; i < p_count; ++i, placed.pass()) {
    double* xi = x.data() + i * dim;
    double* vi = v.data() + i * dim;
    for (std::size_t j = 0; j < dim; ++j) {
      xi[j] = rt::fma(random::random_uniform(), w, lo);
      vi[j] = (rt::fma(random::random_uniform(), 2.0, -1.0) * w) * 0.1;
    }
    for (std::size_t j = 0; j < dim; ++j) pbest[i * dim + j] = xi[j];
    q[i] = objective(xi, dim, kind);
  }
  std::vector<double> g(pbest.begin(), pbest.begin() + static_cast<std::ptrdiff_t>(dim));
  double big_g = q[0];
  for (std::size_t i = 1; i < p_count; ++i) {
    if (big_g > q[i]) {
      g.assign(pbest.begin() + static_cast<std::ptrdiff_t>(i * dim),
               pbest.begin() + static_cast<std::ptrdiff_t>((i + 1) * dim));
      big_g = q[i];
    }
  }
  guard::PaidPasses moves(point_steps(d, kind) + guard::kElementary);
  for (uint64_t it = 0; it < n_iter; ++it) {
    for (std::size_t i = 0; i < p_count; ++i, moves.pass()) {
      double* xi = x.data() + i * dim;
      double* vi = v.data() + i * dim;
      double* pi = pbest.data() + i * dim;
      for (std::size_t j = 0; j < dim; ++j) {
        const double r1 = random::random_uniform();
        const double r2 = random::random_uniform();
        vi[j] = rt::fma(1.5 * r2, g[j] - xi[j], rt::fma(1.5 * r1, pi[j] - xi[j], 0.7 * vi[j]));
        xi[j] = xi[j] + vi[j];
        if (lo > xi[j]) xi[j] = lo;
        if (xi[j] > hi) xi[j] = hi;
      }
      const double y = objective(xi, dim, kind);
      if (q[i] > y) {
        q[i] = y;
        for (std::size_t j = 0; j < dim; ++j) pi[j] = xi[j];
        if (big_g > y) {
          big_g = y;
          g.assign(xi, xi + dim);
        }
      }
    }
  }
  return g;
}

const Module& module() {
  static const Module m{"optimization_meta", {
      fn("eval_objective", &eval_objective),
      fn("acceptance_probability", &acceptance_probability),
      fn("neighbor", &neighbor),
      fn("simulated_annealing", &simulated_annealing),
      fn("particle_swarm", &particle_swarm),
      fn("random_search", &random_search),
      fn("hill_climbing", &hill_climbing),
  }};
  return m;
}

}  // namespace vorn::lib::optimization_meta
