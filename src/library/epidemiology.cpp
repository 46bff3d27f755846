// Module epidemiology: explicit Euler steps of the SIR and SEIR compartment
// models, an SIR trajectory and closed-form epidemic measures.
//
// Compartments are neither clamped nor renormalised: a large dt can drive one
// negative, and a zero total (0 / 0) or an overflowing state makes the list
// reply fail. The flow out of S is the exact negative of the flow into I or E.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"

namespace vorn::lib::epidemiology {

using Trajectory = std::vector<std::vector<double>>;

// One explicit Euler step of the SIR model with N = S + I + R: infection beta S I / N, recovery
// gamma I, each flow times dt. States are not clamped or renormalised (a large dt can drive one
// negative); N = 0 fails the call.
// Returns: [S, I, R] after the step.
std::vector<double> sir_step(double s, double i, double r, double beta, double gamma_rate, double dt) {
  const double n = (s + i) + r;
  const double f = ((s * beta) * i) / n;
  const double out = ((s * -beta) * i) / n;
  const double g = i * gamma_rate;
  return {rt::fma(out, dt, s), rt::fma(f - g, dt, i), rt::fma(g, dt, r)};
}

// One explicit Euler step of the SEIR model with N = S + E + I + R: infection beta S I / N into E,
// incubation sigma E into I, recovery gamma I into R, each flow times dt. Not clamped; N = 0 fails
// the call.
// Returns: [S, E, I, R] after the step.
std::vector<double> seir_step(double s, double e, double i, double r, double beta, double sigma, double gamma_rate,
                              double dt) {
  const double n = ((s + e) + i) + r;
  const double f = ((s * beta) * i) / n;
  const double out = ((s * -beta) * i) / n;
  const double a = e * sigma;
  const double b = i * gamma_rate;
  const double incubated = dt * (a - b);  // a plain product, then a plain sum
  return {rt::fma(out, dt, s), rt::fma(f - a, dt, e), incubated + i, rt::fma(b, dt, r)};
}

// SIR trajectory by repeated `epidemiology.sir_step` Euler steps from (S, I, R). steps at or below
// 0 give the start state only; a non-finite state or a trajectory too large for a reply is refused.
// Returns: steps + 1 rows [S, I, R], the start first, in time order.
Trajectory sir_simulate(double s, double i, double r, double beta, double gamma_rate, double dt, int64_t steps) {
  const uint64_t moves = steps > 0 ? static_cast<uint64_t>(steps) : 0;
  guard::check_result(moves + 1, 14);  // "[0.0,0.0,0.0]," per row at least
  guard::charge(moves + 1, guard::kScattered);  // a step, its row and the row's text
  std::vector<double> flat;
  flat.reserve(3 * (moves + 1));
  flat.insert(flat.end(), {s, i, r});
  for (uint64_t k = 0; k < moves; ++k) {
    const std::vector<double> next = sir_step(flat[3 * k], flat[3 * k + 1], flat[3 * k + 2], beta, gamma_rate, dt);
    flat.insert(flat.end(), next.begin(), next.end());
  }
  reply::check_rows_reply<double>(flat, moves + 1);
  Trajectory rows(moves + 1);
  for (uint64_t k = 0; k <= moves; ++k) rows[k] = {flat[3 * k], flat[3 * k + 1], flat[3 * k + 2]};
  return rows;
}

// Basic reproduction number R0 = beta / gamma. A gamma of 0 (no recovery) answers non_finite_result.
// Returns: R0.
double basic_reproduction_number(double beta, double gamma_rate) { return beta / gamma_rate; }

// Effective reproduction number R0 (1 - immune fraction).
// Returns: R_t.
double effective_reproduction(double r0, double immune) { return (1 - immune) * r0; }

// Herd-immunity threshold 1 - 1 / R0, not clamped (negative for R0 below 1). R0 at or below 0 is
// refused.
// Returns: the immune fraction needed.
double herd_immunity_threshold(double r0) {
  if (r0 <= 0) fail("r0 must be positive, got " + num::format_float64(r0));
  return 1 - 1 / r0;
}

// Final epidemic size z solving z = 1 - e^(-R0 z), by a fixed 200 fixed-point passes from 0.99.
// Close to R0 = 1 the iteration has not settled, and the answer is too large: absolute error about
// 1e-2 just above 1 (0.0097 at R0 = 1.0001, where z is 0.0002; 0.003 at 1.01), 4e-6 at 1.05, 4e-10
// at 1.1, below 1e-13 from 1.2 on. R0 at or below 1 has no outbreak and answers 0.0; a negative R0
// is refused.
// Returns: the fraction of the population ever infected.
double attack_rate(double r0) {
  if (r0 < 0) fail("r0 must not be negative, got " + num::format_float64(r0));
  if (r0 <= 1) return 0.0;
  double z = 0.99;
  for (int pass = 0; pass < 200; ++pass) z = 1 - rt::exp(z * -r0);
  return z;
}

// Epidemic doubling time ln 2 / growth rate. A rate of 0 never doubles (non_finite_result); a
// negative rate gives a negative (halving) time.
// Returns: the doubling time, in the inverse of the rate's time unit.
double doubling_time(double rate) { return rt::kLn2 / rate; }

// Case fatality rate deaths / cases, as a fraction. Zero cases are refused.
// Returns: the CFR (0.02 = 2 %).
double case_fatality_rate(int64_t deaths, int64_t cases) {
  if (cases == 0) fail("cases must not be zero");
  return static_cast<double>(deaths) / static_cast<double>(cases);
}

// Incidence rate new cases / (population * time). A zero person-time (no one observed) is refused.
// Returns: new cases per person per time unit.
double incidence_rate(int64_t new_cases, int64_t population, double time) {
  const double person_time = static_cast<double>(population) * time;
  if (person_time == 0) fail("person-time population * time must not be zero");
  return static_cast<double>(new_cases) / person_time;
}

const Module& module() {
  static const Module m{"epidemiology", {
      fn("sir_step", &sir_step),
      fn("seir_step", &seir_step),
      fn("sir_simulate", &sir_simulate),
      fn("basic_reproduction_number", &basic_reproduction_number),
      fn("effective_reproduction", &effective_reproduction),
      fn("herd_immunity_threshold", &herd_immunity_threshold),
      fn("attack_rate", &attack_rate),
      fn("doubling_time", &doubling_time),
      fn("case_fatality_rate", &case_fatality_rate),
      fn("incidence_rate", &incidence_rate),
  }};
  return m;
}

}  // namespace vorn::lib::epidemiology
