// Module chaos: orbits of the logistic, tent and Henon maps, Euler steps of
// the Lorenz system, a Lyapunov estimate for the logistic map, bifurcation
// sampling, the divergence of two nearby orbits and the Feigenbaum ratio.
//
// Plain IEEE arithmetic: std::fma exactly at the fused steps, every other
// operation rounded on its own. Orbits start with the initial state and add
// one entry per step; counts are refused (generic failure) only when the
// reply could not fit or the run would pass the work budget. An orbit that
// overflows fails in the list encoder.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "core/rtmath.h"

namespace vorn::lib::chaos {

namespace {

using Rows = std::vector<std::vector<double>>;

// Entries of an orbit of `steps` steps, refused when the reply (each entry
// at least min_bytes of text) or the run could not be held.
uint64_t orbit_length(int64_t steps, uint64_t min_bytes) {
  const uint64_t moves = steps > 0 ? static_cast<uint64_t>(steps) : 0;
  guard::check_result(moves + 1, min_bytes);
  guard::check_allocation(moves + 1, min_bytes);
  return moves + 1;
}

double logistic(double r, double x) { return (x * r) * (1 - x); }

}  // namespace

// Orbit of the logistic map x' = r x (1 - x) from x0. Negative steps count as 0; an orbit that
// could not fit one reply, or overflows, is refused.
// Returns: steps + 1 values: x0, then each iterate.
std::vector<double> logistic_map(double r, double x0, int64_t steps) {
  const uint64_t n = orbit_length(steps, 4);  // "0.0," at least
  std::vector<double> xs;
  xs.reserve(n);
  xs.push_back(x0);
  for (uint64_t k = 1; k < n; ++k) xs.push_back(logistic(r, xs.back()));
  return xs;
}

// One explicit Euler step of the Lorenz system dx = sigma (y - x), dy = x (rho - z) - y, dz = x y -
// beta z with time step dt.
// Returns: [x, y, z] after the step.
std::vector<double> lorenz_step(double x, double y, double z, double sigma, double rho, double beta, double dt) {
  const double bz = beta * z;
  return {rt::fma(dt, sigma * (y - x), x), rt::fma(dt, rt::fma(x, rho - z, -y), y),
          rt::fma(dt, rt::fma(x, y, -bz), z)};
}

// Trajectory of the Lorenz system by `steps` explicit Euler steps of size dt (as
// `chaos.lorenz_step`) from (x0, y0, z0). Negative steps count as 0; a trajectory that could not
// fit one reply is refused.
// Returns: steps + 1 points [x, y, z], the start first.
Rows lorenz_simulate(double x0, double y0, double z0, double sigma, double rho, double beta, double dt,
                     int64_t steps) {
  const uint64_t n = orbit_length(steps, 14);  // "[0.0,0.0,0.0],"
  Rows rows;
  rows.reserve(n);
  rows.push_back({x0, y0, z0});
  for (uint64_t k = 1; k < n; ++k) {
    const std::vector<double> p = rows.back();
    rows.push_back(lorenz_step(p[0], p[1], p[2], sigma, rho, beta, dt));
  }
  return rows;
}

// Lyapunov exponent of the logistic map estimated as the mean of ln|r (1 - 2x)| over `iterations`
// steps from x = 0.5 after `transient` discarded steps; a derivative of magnitude 1e-30 or less
// adds -69. iterations at or below 0 is refused (non_finite_result: no step gives no mean).
// Returns: the exponent (positive for chaos).
//
// From x = 0.5; a derivative of magnitude 1e-30 or less (or NaN) adds the fixed term -69.0.
double lyapunov_exponent_logistic(double r, int64_t iterations, int64_t transient) {
  const uint64_t warm = transient > 0 ? static_cast<uint64_t>(transient) : 0;
  const uint64_t count = iterations > 0 ? static_cast<uint64_t>(iterations) : 0;
  guard::charge(warm, guard::kFewOps);     // one map step, ~3 ns
  guard::charge(count, guard::kFormula);   // a step and its log, ~9 ns
  double x = 0.5;
  guard::PaidPasses warm_steps(guard::kFewOps), steps(guard::kFormula);
  for (uint64_t k = 0; k < warm; ++k) {
    x = (r * x) * (1 - x);
    warm_steps.pass();
  }
  double sum = 0.0;
  for (uint64_t k = 0; k < count; ++k) {
    const double d = std::fabs(rt::fma(-(2 * r), x, r));
    const double term = d > 1e-30 ? std::log(d) : -69.0;
    x = (r * x) * (1 - x);
    sum = term + sum;
    steps.pass();
  }
  // Fewer than no iterations count as none: 0 / 0, refused as non-finite
  // rather than answered as the -0.0 a negative divisor gives.
  return sum / static_cast<double>(count);
}

// Orbit of the Henon map x' = 1 - a x^2 + y, y' = b x from (x0, y0). Negative steps count as 0.
// Returns: steps + 1 points [x, y], the start first.
Rows henon_map(double a, double b, double x0, double y0, int64_t steps) {
  const uint64_t n = orbit_length(steps, 10);  // "[0.0,0.0],"
  Rows rows;
  rows.reserve(n);
  rows.push_back({x0, y0});
  for (uint64_t k = 1; k < n; ++k) {
    const double x = rows.back()[0];
    const double y = rows.back()[1];
    rows.push_back({rt::fma(-x, a * x, 1.0) + y, b * x});
  }
  return rows;
}

// Orbit of the tent map x' = mu min(x, 1 - x) from x0. Negative steps count as 0.
// Returns: steps + 1 values: x0, then each iterate.
std::vector<double> tent_map(double mu, double x0, int64_t steps) {
  const uint64_t n = orbit_length(steps, 4);
  std::vector<double> xs;
  xs.reserve(n);
  xs.push_back(x0);
  for (uint64_t k = 1; k < n; ++k) {
    const double x = xs.back();
    const double m = 1 - x < x ? 1 - x : x;
    xs.push_back(mu * m);
  }
  return xs;
}

// Samples the logistic map's bifurcation diagram: for r_count values of r evenly spaced from r_min
// to r_max (only r_min when r_count is 1), iterate from x = 0.5, discard max(iterations - keep, 0)
// steps and record the next keep iterates. A negative r_count is refused; r_count 0, or keep below
// 1, answers [].
// Returns: r_count * keep points [r, x], grouped by r in ascending order of r.
//
// r_count x keep rows [r, x], grouped by r; the transient is max(iterations - keep, 0) steps from x
// = 0.5.
Rows bifurcation_diagram(double r_min, double r_max, int64_t r_count, int64_t iterations, int64_t keep) {
  argument_checks::require_count("r_count", r_count);
  if (r_count < 1 || keep < 1) return {};
  const auto count = static_cast<uint64_t>(r_count);
  const auto kept = static_cast<uint64_t>(keep);
  const uint64_t rows_total = guard::saturating_product(count, kept);
  guard::check_result_text(guard::least_list_text(rows_total, guard::least_list_text(2, guard::kLeastFloatText)));
  guard::check_allocation(rows_total, 10);
  const uint64_t transient = iterations > keep ? static_cast<uint64_t>(iterations) - kept : 0;
  guard::charge(count, transient + kept, guard::kFewOps);
  guard::charge(rows_total, guard::kElementary);  // each kept row is a small allocation, ~40 ns
  const double step = r_count >= 2 ? (r_max - r_min) / static_cast<double>(r_count - 1) : 0.0;
  Rows rows;
  rows.reserve(rows_total);
  // The steps and rows were paid above; they report as they run.
  guard::PaidPasses steps(guard::kFewOps), kept_rows(guard::kFewOps + guard::kElementary);
  for (uint64_t k = 0; k < count; ++k) {
    const double r = rt::fma(static_cast<double>(k), step, r_min);
    double x = 0.5;
    for (uint64_t t = 0; t < transient; ++t, steps.pass()) x = logistic(r, x);
    for (uint64_t t = 0; t < kept; ++t, kept_rows.pass()) {
      x = logistic(r, x);
      rows.push_back({r, x});
    }
  }
  return rows;
}

// Divergence of two logistic-map orbits from nearby starts x0 and y0 under the same r. Negative
// steps count as 0.
// Returns: steps + 1 gaps |x_k - y_k|, from k = 0.
std::vector<double> sensitivity_to_initial(double r, double x0, double y0, int64_t steps) {
  const uint64_t n = orbit_length(steps, 4);
  std::vector<double> gaps;
  gaps.reserve(n);
  double x = x0;
  double y = y0;
  gaps.push_back(std::fabs(x - y));
  for (uint64_t k = 1; k < n; ++k) {
    x = logistic(r, x);
    y = logistic(r, y);
    gaps.push_back(std::fabs(x - y));
  }
  return gaps;
}

// Feigenbaum ratio of three successive period-doubling parameters: (r2 - r1) / (r3 - r2). A zero
// gap r3 - r2 answers non_finite_result.
// Returns: the ratio (tending to 4.669...).
double feigenbaum_ratio(double r1, double r2, double r3) {
  const double d = r3 - r2;
  return (r2 - r1) / d;
}

// Classifies a Lyapunov exponent: chaotic when strictly positive.
// Returns: true when lyapunov > 0.
bool is_chaotic(double lyapunov) { return lyapunov > 0.0; }

const Module& module() {
  static const Module m{"chaos", {
      fn("logistic_map", &logistic_map),
      fn("lorenz_step", &lorenz_step),
      fn("lorenz_simulate", &lorenz_simulate),
      fn("lyapunov_exponent_logistic", &lyapunov_exponent_logistic),
      fn("henon_map", &henon_map),
      fn("tent_map", &tent_map),
      fn("bifurcation_diagram", &bifurcation_diagram),
      fn("sensitivity_to_initial", &sensitivity_to_initial),
      fn("feigenbaum_ratio", &feigenbaum_ratio),
      fn("is_chaotic", &is_chaotic),
  }};
  return m;
}

}  // namespace vorn::lib::chaos
