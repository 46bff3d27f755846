// population: exponential and logistic growth, logistic and Lotka-Volterra
// trajectories, a competition step and three estimators. Arithmetic goes in
// the order written, fused where the formula fuses; clamps are rt::max(0, z),
// which keeps a NaN z (the list encoder then refuses it).
//
// A trajectory's step count comes from the request: counts whose reply could
// not fit one frame even at the shortest number texts are refused before
// anything is allocated, and a computed trajectory is measured before it is
// sent.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/rtmath.h"

namespace vorn::lib::population {

namespace {


double logistic_next(double x, double r, double k) { return rt::max(0.0, rt::fma(x * r, 1.0 - x / k, x)); }

struct PreyPredator {
  double x, y;
};

PreyPredator lotka_volterra_next(PreyPredator p, double a3, double a4, double a5, double a6, double a7) {
  const double x = rt::fma(a7, rt::fma(p.x, a3, -(p.y * (p.x * a4))), p.x);
  const double y = rt::fma(rt::fma(p.y, p.x * a5, -(p.y * a6)), a7, p.y);
  return {rt::max(0.0, x), rt::max(0.0, y)};
}

}  // namespace

// Continuous exponential growth n0 * exp(r t). An r t past about 709.4 overflows and is refused
// with non_finite_result.
// Returns: the population at time t.
double exponential_growth(double n0, double r, double t) { return n0 * rt::exp(r * t); }

// One step of the discrete logistic map n + r n (1 - n / k), not clamped. Unguarded: a k of 0 is
// refused with non_finite_result.
// A negative population n is refused with the generic failure.
// Returns: the population after one step.
double logistic_growth(double n, double r, double k) {
  argument_checks::require_non_negative("n", n);
  return rt::fma(n * r, 1.0 - n / k, n);
}

// Trajectory of the discrete logistic map from n0, each step n + r n (1 - n / k) clamped at 0, for
// steps steps. A count at or below 0 answers [n0]; a trajectory too large for one reply, or holding
// a non-finite value, fails the call with the generic failure.
// Returns: steps + 1 populations in time order, n0 first.
std::vector<double> logistic_simulate(double n0, double r, double k, int64_t steps) {
  if (steps <= 0) return {n0};
  const uint64_t count = static_cast<uint64_t>(steps) + 1;
  guard::check_result_floats(count);
  guard::check_allocation(count, sizeof(double));
  std::vector<double> out;
  out.reserve(count);
  out.push_back(n0);
  double x = n0;
  for (uint64_t i = 1; i < count; ++i) out.push_back(x = logistic_next(x, r, k));
  reply::check_float64_reply(out);
  return out;
}

// One explicit Euler step of the Lotka-Volterra predator-prey model with time step a7: prey x + a7
// (a3 x - a4 x y), predators y + a7 (a5 x y - a6 y), each clamped at 0 (a3 prey growth, a4
// predation, a5 predator growth per prey, a6 predator death rate).
// Returns: [prey, predators] after the step.
std::vector<double> lotka_volterra_step(double x, double y, double a3, double a4, double a5, double a6, double a7) {
  const PreyPredator next = lotka_volterra_next({x, y}, a3, a4, a5, a6, a7);
  return {next.x, next.y};
}

// Trajectory of `population.lotka_volterra_step` from (x, y) for steps steps, a3 to a7 as there (a3
// prey growth, a4 predation, a5 predator growth per prey, a6 predator death rate, a7 the time step). A count at or below 0
// answers [[x, y]]; a trajectory too large for one reply, or holding a non-finite value, fails the
// call with the generic failure.
// Returns: steps + 1 [prey, predators] pairs in time order, the start first.
std::vector<std::vector<double>> lotka_volterra_simulate(double x, double y, double a3, double a4, double a5,
                                                         double a6, double a7, int64_t steps) {
  if (steps <= 0) return {{x, y}};
  const uint64_t rows = static_cast<uint64_t>(steps) + 1;
  guard::check_result_text(guard::least_list_text(rows, guard::least_list_text(2, guard::kLeastFloatText)));
  guard::check_allocation(rows, 2 * sizeof(double));
  // Computed flat and measured first, so that the rows are built only for a
  // reply that fits.
  std::vector<double> flat;
  flat.reserve(2 * rows);
  PreyPredator p{x, y};
  flat.push_back(p.x);
  flat.push_back(p.y);
  for (uint64_t i = 1; i < rows; ++i) {
    p = lotka_volterra_next(p, a3, a4, a5, a6, a7);
    flat.push_back(p.x);
    flat.push_back(p.y);
  }
  reply::check_rows_reply<double>(flat, rows);
  std::vector<std::vector<double>> out;
  out.reserve(rows);
  for (uint64_t i = 0; i < rows; ++i) out.push_back({flat[2 * i], flat[2 * i + 1]});
  return out;
}

// Carrying capacity estimated as 1.1 times the largest observed population. An empty list is
// refused.
// Returns: the estimate.
//
// Elements are not tested for finiteness: an infinite one enters as such.
double carrying_capacity_estimate(const std::vector<double>& observations) {
  if (observations.empty()) fail("observations must not be empty");
  double m = observations[0];
  for (double e : observations)
    if (e > m) m = e;
  return m * 1.1;
}

// Intrinsic growth rate of the logistic model from two successive populations: (n2 - n1) / (n1 (1 -
// n1 / k)). A zero denominator (n1 of 0, or at the capacity k) is refused.
// Returns: the estimated rate r per step.
//
// A NaN divisor (a1 = a3 = 0) divides: non_finite_result.
double growth_rate_estimate(double n1, double n2, double k) {
  const double d = n1 * (1.0 - n1 / k);
  if (d == 0) fail("n1 (1 - n1 / k) must not be zero");
  return (n2 - n1) / d;
}

// One discrete step of the Lotka-Volterra competition model: n1 + r1 n1 (1 - (n1 + a12 n2) / k1)
// and n2 + r2 n2 (1 - (n2 + a21 n1) / k2), each clamped at 0; a12 is the effect of species 2 on
// species 1 and a21 the reverse.
// Returns: [species 1, species 2] after the step.
std::vector<double> competition_model(double n1, double n2, double r1, double r2, double k1, double k2, double a12,
                                      double a21) {
  const double next1 = rt::fma(n1 * r1, 1.0 - rt::fma(n2, a12, n1) / k1, n1);
  const double next2 = rt::fma(n2 * r2, 1.0 - rt::fma(a21, n1, n2) / k2, n2);
  return {rt::max(0.0, next1), rt::max(0.0, next2)};
}

// Doubling time of exponential growth, ln 2 / r. Unguarded: an r of 0 is refused with
// non_finite_result.
// Returns: the doubling time, in the reciprocal of r's time unit.
double population_doubling_time(double r) { return 0.6931471805599453 / r; }

// Tests whether a population has fallen below a quasi-extinction threshold (n < threshold).
// A negative population n is refused with the generic failure.
// Returns: true when the population is below the threshold.
bool extinction_risk(double n, double threshold) {
  argument_checks::require_non_negative("n", n);
  return n < threshold;
}

const Module& module() {
  static const Module m{"population",
                        {
                            fn("exponential_growth", &exponential_growth),
                            fn("logistic_growth", &logistic_growth),
                            fn("logistic_simulate", &logistic_simulate),
                            fn("lotka_volterra_step", &lotka_volterra_step),
                            fn("lotka_volterra_simulate", &lotka_volterra_simulate),
                            fn("carrying_capacity_estimate", &carrying_capacity_estimate),
                            fn("growth_rate_estimate", &growth_rate_estimate),
                            fn("competition_model", &competition_model),
                            fn("population_doubling_time", &population_doubling_time),
                            fn("extinction_risk", &extinction_risk),
                        }};
  return m;
}

}  // namespace vorn::lib::population
