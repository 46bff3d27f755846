// Module kinetics: rate laws, half-lives, the Arrhenius relation, collision
// frequency and enzyme kinetics. R = 8.314, 8 k_B = 1.1045192e-22; exp and
// ln are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/microbiology.h"

namespace vorn::lib::kinetics {

constexpr double kPi = 3.141592653589793;

double reaction_rate_first_order(double k, double concentration) {
  if (k < 0 || concentration < 0) return 0;
  return k * concentration;
}

double reaction_rate_second_order(double k, double a, double b) {
  if (k < 0 || a < 0 || b < 0) return 0;
  return (k * a) * b;
}

// A e^(-Ea / (R T)).
double arrhenius_rate_constant(double prefactor, double ea, double t) {
  if (prefactor < 0 || t <= 0) return 0;
  return prefactor * rt::exp(ea / (t * -8.314));
}

double half_life_first_order(double k) {
  if (k <= 0) return 0;
  return 0.6931471805599453 / k;
}

double half_life_second_order(double k, double c0) {
  if (k <= 0 || c0 <= 0) return 0;
  return 1 / (k * c0);
}

double concentration_first_order(double c0, double k, double t) {
  return microbiology::inactivation_first_order(c0, k, t);
}

// Two-point Arrhenius: R ln(k2 / k1) / (1/t1 - 1/t2).
double activation_energy(double k1, double k2, double t1, double t2) {
  if (k1 <= 0 || k2 <= 0 || t1 <= 0 || t2 <= 0) return 0;
  const double delta = 1 / t1 - 1 / t2;
  if (delta == 0) return 0;
  return (rt::ln(k2 / k1) * 8.314) / delta;
}

// pi d^2 n^2 sqrt(8 k_B T / (pi mu)), with no factor for like molecules.
double collision_frequency(double diameter, double n, double t, double mu) {
  if (diameter <= 0 || n <= 0 || t <= 0 || mu <= 0) return 0;
  const double z = n * (((diameter * diameter) * kPi) * n);
  const double v = (t * 1.1045192e-22) / (mu * kPi);
  return z * std::sqrt(v);
}

double michaelis_menten_rate(double vmax, double s, double km) {
  if (s + km <= 0) return 0;
  return (s * vmax) / (s + km);
}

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
