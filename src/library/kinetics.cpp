// Module kinetics: rate laws, half-lives, the Arrhenius relation, collision
// frequency and enzyme kinetics. R = 8.314, 8 k_B = 1.1045192e-22; exp and
// ln are the runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "library/microbiology.h"
#include "core/argument_checks.h"

namespace vorn::lib::kinetics {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

constexpr double kPi = 3.141592653589793;

// First-order rate law, rate = k [A]. A negative k or concentration is refused.
// Returns: the reaction rate, in concentration per time (k's time unit).
double reaction_rate_first_order(double k, double concentration) {
  require_non_negative("k", k);
  require_non_negative("concentration", concentration);
  return k * concentration;
}

// Second-order rate law in two reactants, rate = k [A] [B] (pass a twice for 2A -> products). Any
// negative argument is refused.
// Returns: the reaction rate, in concentration per time.
double reaction_rate_second_order(double k, double a, double b) {
  require_non_negative("k", k);
  require_non_negative("a", a);
  require_non_negative("b", b);
  return (k * a) * b;
}

// Arrhenius rate constant k = A exp(-Ea / (R T)), with Ea in J/mol, T in kelvin and R = 8.314
// J/(mol K). A negative prefactor or T is refused; at T = 0 the formula's limit holds (0.0 for a
// positive Ea).
// Returns: the rate constant, in the prefactor's unit.
double arrhenius_rate_constant(double prefactor, double ea, double t) {
  require_non_negative("prefactor", prefactor);
  require_non_negative("t", t);
  return prefactor * rt::exp(ea / (t * -8.314));
}

// Half-life of a first-order reaction, ln 2 / k. A negative k is refused; a k of 0 never decays
// (non_finite_result).
// Returns: the half-life, in the reciprocal of k's time unit.
double half_life_first_order(double k) {
  require_non_negative("k", k);
  return 0.6931471805599453 / k;
}

// Half-life of a second-order reaction with equal initial concentrations, 1 / (k c0). A negative k
// or c0 is refused; a k or c0 of 0 answers non_finite_result.
// Returns: the half-life, in k's time unit.
double half_life_second_order(double k, double c0) {
  require_non_negative("k", k);
  require_non_negative("c0", c0);
  return 1 / (k * c0);
}

// Concentration left after first-order decay, c0 exp(-k t) (the formula of
// `microbiology.inactivation_first_order`), for any k and t (a negative k is growth, a negative t
// extrapolates back). A negative c0 is refused; an exponent past exp's overflow gives an infinite
// result (non_finite_result).
// Returns: the concentration at time t, in c0's unit.
double concentration_first_order(double c0, double k, double t) {
  return microbiology::first_order_decay(c0, k, t, "c0");
}

// Activation energy from rate constants at two temperatures (two-point Arrhenius), Ea = R ln(k2 /
// k1) / (1/t1 - 1/t2), temperatures in kelvin, R = 8.314 J/(mol K). Any argument at or below 0 is
// refused; equal temperatures leave no finite energy (non_finite_result).
// Returns: the activation energy in J/mol.
double activation_energy(double k1, double k2, double t1, double t2) {
  require_positive("k1", k1);
  require_positive("k2", k2);
  require_positive("t1", t1);
  require_positive("t2", t2);
  const double delta = 1 / t1 - 1 / t2;
  return (rt::ln(k2 / k1) * 8.314) / delta;
}

// Collision frequency per unit volume of one gas of hard spheres, pi d^2 n^2 sqrt(8 k_B T / (pi
// mu)), with d the collision diameter (m), n the number density (1/m^3), T in kelvin and mu the
// reduced mass (kg); no one-half factor for like molecules. A negative argument is refused; a zero
// diameter, density or temperature gives no collisions (0.0), a zero mass non_finite_result.
// Returns: the collision rate density, in collisions per m^3 per second.
double collision_frequency(double diameter, double n, double t, double mu) {
  require_non_negative("diameter", diameter);
  require_non_negative("n", n);
  require_non_negative("t", t);
  require_non_negative("mu", mu);
  const double z = n * (((diameter * diameter) * kPi) * n);
  const double v = (t * 1.1045192e-22) / (mu * kPi);
  return z * std::sqrt(v);
}

// Michaelis-Menten enzyme rate, v = vmax [S] / (Km + [S]). An S + Km at or below 0 is refused.
// Returns: the reaction velocity, in vmax's unit.
double michaelis_menten_rate(double vmax, double s, double km) {
  require_positive("s + km", s + km);
  return (s * vmax) / (s + km);
}

// Enzyme turnover number k_cat = vmax / [E]total. A negative enzyme concentration is refused; a
// concentration of 0 answers non_finite_result.
// Returns: the catalytic constant, reactions per enzyme per time unit of vmax.
double turnover_number(double vmax, double enzyme) {
  require_non_negative("enzyme", enzyme);
  return vmax / enzyme;
}

const Module& module() {
  static const Module m{"kinetics", {
      fn("reaction_rate_first_order", &reaction_rate_first_order),
      fn("reaction_rate_second_order", &reaction_rate_second_order),
      fn("arrhenius_rate_constant", &arrhenius_rate_constant),
      fn("half_life_first_order", &half_life_first_order),
      fn("half_life_second_order", &half_life_second_order),
      fn("concentration_first_order", &concentration_first_order),
      fn("activation_energy", &activation_energy),
      fn("collision_frequency", &collision_frequency),
      fn("michaelis_menten_rate", &michaelis_menten_rate),
      fn("turnover_number", &turnover_number),
  }};
  return m;
}

}  // namespace vorn::lib::kinetics
