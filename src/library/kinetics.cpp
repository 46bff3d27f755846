// Module kinetics: rate laws, half-lives, the Arrhenius relation, collision
// frequency and enzyme kinetics. R = 8.314, 8 k_B = 1.1045192e-22; exp and
// ln are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/microbiology.h"

namespace vorn::lib::kinetics {

constexpr double kPi = 3.141592653589793;

// First-order rate law, rate = k [A]. A negative k or concentration answers 0.0.
// Returns: the reaction rate, in concentration per time (k's time unit).
double reaction_rate_first_order(double k, double concentration) {
  if (k < 0 || concentration < 0) return 0;
  return k * concentration;
}

// Second-order rate law in two reactants, rate = k [A] [B] (pass a twice for 2A -> products). Any
// negative argument answers 0.0.
// Returns: the reaction rate, in concentration per time.
double reaction_rate_second_order(double k, double a, double b) {
  if (k < 0 || a < 0 || b < 0) return 0;
  return (k * a) * b;
}

// Arrhenius rate constant k = A exp(-Ea / (R T)), with Ea in J/mol, T in kelvin and R = 8.314
// J/(mol K). A negative prefactor or a T at or below 0 answers 0.0.
// Returns: the rate constant, in the prefactor's unit.
double arrhenius_rate_constant(double prefactor, double ea, double t) {
  if (prefactor < 0 || t <= 0) return 0;
  return prefactor * rt::exp(ea / (t * -8.314));
}

// Half-life of a first-order reaction, ln 2 / k. A k at or below 0 answers 0.0.
// Returns: the half-life, in the reciprocal of k's time unit.
double half_life_first_order(double k) {
  if (k <= 0) return 0;
  return 0.6931471805599453 / k;
}

// Half-life of a second-order reaction with equal initial concentrations, 1 / (k c0). A k or c0 at
// or below 0 answers 0.0.
// Returns: the half-life, in k's time unit.
double half_life_second_order(double k, double c0) {
  if (k <= 0 || c0 <= 0) return 0;
  return 1 / (k * c0);
}

// Concentration left after first-order decay, c0 exp(-k t) (the formula of
// `microbiology.inactivation_first_order`). A negative c0, k or t answers c0 unchanged.
// Returns: the concentration at time t, in c0's unit.
double concentration_first_order(double c0, double k, double t) {
  return microbiology::inactivation_first_order(c0, k, t);
}

// Activation energy from rate constants at two temperatures (two-point Arrhenius), Ea = R ln(k2 /
// k1) / (1/t1 - 1/t2), temperatures in kelvin, R = 8.314 J/(mol K). Any argument at or below 0, or
// equal temperatures, answer 0.0.
// Returns: the activation energy in J/mol.
double activation_energy(double k1, double k2, double t1, double t2) {
  if (k1 <= 0 || k2 <= 0 || t1 <= 0 || t2 <= 0) return 0;
  const double delta = 1 / t1 - 1 / t2;
  if (delta == 0) return 0;
  return (rt::ln(k2 / k1) * 8.314) / delta;
}

// Collision frequency per unit volume of one gas of hard spheres, pi d^2 n^2 sqrt(8 k_B T / (pi
// mu)), with d the collision diameter (m), n the number density (1/m^3), T in kelvin and mu the
// reduced mass (kg); no one-half factor for like molecules. Any argument at or below 0 answers 0.0.
// Returns: the collision rate density, in collisions per m^3 per second.
double collision_frequency(double diameter, double n, double t, double mu) {
  if (diameter <= 0 || n <= 0 || t <= 0 || mu <= 0) return 0;
  const double z = n * (((diameter * diameter) * kPi) * n);
  const double v = (t * 1.1045192e-22) / (mu * kPi);
  return z * std::sqrt(v);
}

// Michaelis-Menten enzyme rate, v = vmax [S] / (Km + [S]). An S + Km at or below 0 answers 0.0.
// Returns: the reaction velocity, in vmax's unit.
double michaelis_menten_rate(double vmax, double s, double km) {
  if (s + km <= 0) return 0;
  return (s * vmax) / (s + km);
}

// Enzyme turnover number k_cat = vmax / [E]total. An enzyme concentration at or below 0 answers
// 0.0.
// Returns: the catalytic constant, reactions per enzyme per time unit of vmax.
double turnover_number(double vmax, double enzyme) {
  if (enzyme <= 0) return 0;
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
