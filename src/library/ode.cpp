// Module ode: fixed-step Euler and classical Runge-Kutta integration of
// autonomous equations, and the closed-form decay and logistic laws.
//
// Scalar right-hand sides are polynomials in y given by a coefficient list,
// except that a one-element list [a] means a * y. Systems are diagonal and
// linear: component i changes at k[i] * y[i], components without a rate
// stay put. The solvers run n = trunc(span / step) steps, at least one; a
// zero step, a trajectory that could not fit one reply, or a scalar run
// whose polynomial work passes the budget, is refused before it starts. exp
// is the runtime's.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::ode {

using List = std::vector<double>;
using Rows = std::vector<List>;

struct ODEResult {
  List times;
  List states;
};
VORN_RECORD(ODEResult, times, states)

namespace {

// Steps for a span: the truncated quotient, at least 1. A zero step is
// refused; a quotient past the Int range is 2^63 steps, more than any reply
// holds, so the size checks refuse it.
uint64_t step_count(double span, double step, const char* name) {
  if (step == 0) fail(std::string("step ") + name + " must not be zero");
  const double q = span / step;
  if (q >= 0x1p63) return uint64_t{1} << 63;
  const int64_t n = rt::to_int64_trunc(q);
  return n < 2 ? 1 : static_cast<uint64_t>(n);
}

// The room a trajectory of n steps takes: (n + 1) * (width + 1) numbers
// while it is built.
void check_room(uint64_t n, std::size_t width) {
  guard::check_allocation(guard::saturating_product(n + 1, static_cast<uint64_t>(width) + 1), sizeof(double) * 4);
}

// n + 1 rows of width numbers, each at least "0.0".
void check_trajectory(uint64_t n, std::size_t width) {
  guard::check_result_text(guard::least_list_text(n + 1, guard::least_list_text(width, guard::kLeastFloatText)));
  check_room(n, width);
}

double rhs(const List& c, double y) {
  if (c.empty()) return 0.0;
  if (c.size() == 1) return c[0] * y;
  double s = 0, q = 1;
  for (double ci : c) {
    s = rt::fma(q, ci, s);
    q = y * q;
  }
  return s;
}

// The work of one system step over `width` values: its allocations and a
// few operations per value in each stage.
uint64_t step_work(std::size_t width) {
  return guard::saturating_sum(guard::kScattered, guard::saturating_product(width, guard::kFormula));
}

List rates_times(const List& y, const List& k) {
  List g(y.size(), 0.0);
  for (std::size_t i = 0; i < y.size() && i < k.size(); ++i) g[i] = k[i] * y[i];
  return g;
}

}  // namespace

// One explicit Euler step: y[i] + dt * d[i] for each component, d the derivatives. Components of y
// past the end of d are copied unchanged; extra derivatives are ignored.
// Returns: the new state, one value per component of y.
List euler_step(const List& y, const List& d, double dt) {
  List out(y);
  for (std::size_t i = 0; i < y.size() && i < d.size(); ++i) out[i] = rt::fma(dt, d[i], y[i]);
  return out;
}

// Integrates the diagonal linear system dy[i]/dt = k[i] * y[i] by explicit Euler with step dt, for
// n = trunc(span / dt) steps but at least one. Components without a rate in k stay put. A zero dt,
// or a trajectory too large for one reply, is refused with the generic failure before it starts.
// Returns: n + 1 states in time order, the first y0, each one value per component.
Rows euler_solve(const List& y0, const List& k, double span, double dt) {
  const uint64_t n = step_count(span, dt, "dt");
  check_trajectory(n, y0.size());
  Rows rows;
  rows.reserve(n + 1);
  rows.push_back(y0);
  List y = y0;
  guard::PaidPasses steps(step_work(y0.size()));  // uncharged: each step only lets the clock be read
  for (uint64_t j = 0; j < n; ++j, steps.pass()) {
    y = euler_step(y, rates_times(y, k), dt);
    rows.push_back(y);
  }
  return rows;
}

// One classical fourth-order Runge-Kutta step of size h for the autonomous scalar equation dy/dt =
// f(y), f the polynomial c[0] + c[1] y + c[2] y^2 + ... (ascending powers), except that a
// one-element list [a] means a * y and an empty list means 0. The time argument must be finite but
// is not used.
// Returns: y after one step.
//
// The time argument is decoded (and must be finite) but f does not use it.
double rk4_step(double y, const List& c, [[maybe_unused]] double t, double h) {
  const double half = h * 0.5;
  const double k1 = rhs(c, y);
  const double k2 = rhs(c, rt::fma(k1, half, y));
  const double k3 = rhs(c, rt::fma(k2, half, y));
  const double k4 = rhs(c, rt::fma(k3, h, y));
  return rt::fma(h / 6, k4 + rt::fma(2, k3, rt::fma(2, k2, k1)), y);
}

// Integrates the scalar equation of `ode.rk4_step` from (t0, y0) by classical RK4 with step h, for
// n = trunc((t_end - t0) / h) steps but at least one, so the last time is t0 + n h (which may stop
// short of t_end). A zero h, a run too large for one reply, or one whose polynomial work passes
// the call's budget, is refused with the generic failure before it starts.
// Returns: an ODEResult: times (t0 + i h for i = 0..n) and states (y at each of those times, y0
// first).
ODEResult rk4_solve(double y0, const List& c, double t0, double t_end, double h) {
  const uint64_t n = step_count(t_end - t0, h, "h");
  // Its times and values, n + 1 numbers each.
  const uint64_t list = guard::least_list_text(n + 1, guard::kLeastFloatText);
  guard::check_result_text(guard::least_record_text(sizeof("ODEResult") - 1, 2, guard::saturating_sum(list, list)));
  check_room(n, 1);
  // Four polynomial evaluations a step (every step is taken).
  guard::charge(n, 4 * (static_cast<uint64_t>(c.size()) + 1), guard::kFewOps);
  ODEResult out;
  out.times.reserve(n + 1);
  out.states.reserve(n + 1);
  out.times.push_back(t0);
  out.states.push_back(y0);
  double y = y0;
  for (uint64_t i = 1; i <= n; ++i) {
    y = rk4_step(y, c, 0.0, h);
    out.times.push_back(rt::fma(static_cast<double>(i), h, t0));
    out.states.push_back(y);
  }
  return out;
}

// Closed-form exponential decay n0 * exp(-k * t). A k * t below about -709.4 overflows and is
// refused with non_finite_result.
// Returns: the amount at time t, in the units of n0.
double exponential_decay(double n0, double k, double t) { return n0 * rt::exp(-k * t); }

// Closed-form logistic curve p0 * cap / (p0 + (cap - p0) * exp(-r * t)), with initial population
// p0, carrying capacity cap and rate r per time unit. Unguarded: a zero denominator is refused with
// non_finite_result.
// Returns: the population at time t.
double logistic_growth(double p0, double cap, double r, double t) {
  const double e = rt::exp(-r * t);
  return (p0 * cap) / rt::fma(e, cap - p0, p0);
}

// One classical RK4 step of size h for the diagonal linear system dy[i]/dt = k[i] * y[i];
// components without a rate in k stay put. The time argument must be finite but is not used.
// Returns: the new state, one value per component of y.
List rk4_step_system(const List& y, const List& k, [[maybe_unused]] double t, double h) {
  const double half = h * 0.5, sixth = h / 6;
  const std::size_t n = y.size();
  const List k1 = rates_times(y, k);
  List y2(n);
  for (std::size_t i = 0; i < n; ++i) y2[i] = rt::fma(half, k1[i], y[i]);
  const List k2 = rates_times(y2, k);
  List y3(n);
  for (std::size_t i = 0; i < n; ++i) y3[i] = rt::fma(half, k2[i], y[i]);
  const List k3 = rates_times(y3, k);
  List y4(n);
  for (std::size_t i = 0; i < n; ++i) y4[i] = rt::fma(h, k3[i], y[i]);
  const List k4 = rates_times(y4, k);
  List out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = rt::fma(sixth, rt::fma(2, k3[i], rt::fma(2, k2[i], k1[i])) + k4[i], y[i]);
  return out;
}

// Integrates the system of `ode.rk4_step_system` from t0 by classical RK4 with step h, for n =
// trunc((t_end - t0) / h) steps but at least one. A zero h, or a trajectory too large for one
// reply, is refused with the generic failure before it starts.
// Returns: n + 1 states in time order, the first y0, each one value per component.
Rows rk4_solve_system(const List& y0, const List& k, double t0, double t_end, double h) {
  const uint64_t n = step_count(t_end - t0, h, "h");
  check_trajectory(n, y0.size());
  Rows rows;
  rows.reserve(n + 1);
  rows.push_back(y0);
  List y = y0;
  guard::PaidPasses steps(step_work(y0.size()));  // uncharged: each step only lets the clock be read
  for (uint64_t j = 0; j < n; ++j, steps.pass()) {
    y = rk4_step_system(y, k, 0.0, h);
    rows.push_back(y);
  }
  return rows;
}

const Module& module() {
  static const Module m{"ode", {
      fn("euler_step", &euler_step),
      fn("euler_solve", &euler_solve),
      fn("rk4_step", &rk4_step),
      fn("rk4_solve", &rk4_solve),
      fn("exponential_decay", &exponential_decay),
      fn("logistic_growth", &logistic_growth),
      fn("rk4_step_system", &rk4_step_system),
      fn("rk4_solve_system", &rk4_solve_system),
  }};
  return m;
}

}  // namespace vorn::lib::ode
