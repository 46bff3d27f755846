// nuclear: radioactive decay, nuclear masses and energies, neutron
// multiplication and shielding. Products and quotients go left to right as
// written; exp and pow are the runtime's, so an exponent from about 709.436
// on gives +inf and so non_finite_result. A divisor is "near zero" when
// |x| < 1e-30 (strictly) and then answers the ordinary result 0.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::nuclear {

namespace {

bool near_zero(double x) { return std::fabs(x) < 1e-30; }

// ln 2 over x: the half-life from the decay constant and the other way round.
double ln2_over(double x) { return near_zero(x) ? 0.0 : 0.6931471805599453 / x; }

}  // namespace

double radioactive_decay(double n0, double lambda, double t) { return n0 * rt::exp((-lambda) * t); }

double half_life_from_lambda(double lambda) { return ln2_over(lambda); }

double lambda_from_half_life(double half_life) { return ln2_over(half_life); }

double activity(double lambda, double n) { return lambda * n; }

double decay_constant_from_activity(double activity, double nuclei) {
  return near_zero(nuclei) ? 0.0 : activity / nuclei;
}

double binding_energy_per_nucleon(double energy, double mass_number) {
  return near_zero(mass_number) ? 0.0 : energy / mass_number;
}

double mass_defect(double z, double n, double mass, double mp, double mn) { return rt::fma(mp, z, mn * n) - mass; }

double q_value(double before, double after, double factor) { return (before - after) * factor; }

// A negative factor is allowed with a whole number of generations.
double neutron_multiplication(double k, double generations) { return rt::pow_squaring_unbounded(k, generations); }

double dose_rate_inverse_square(double dose, double d_ref, double d_new) {
  if (near_zero(d_new)) return 0.0;
  const double r = d_ref / d_new;
  return r * (r * dose);
}

double shielding_attenuation(double i0, double mu, double x) { return i0 * rt::exp((-mu) * x); }

double critical_mass_estimate(double a, double b, double c) { return (a * b) * c; }

const Module& module() {
  static const Module m{"nuclear",
                        {
                            fn("radioactive_decay", &radioactive_decay),
                            fn("half_life_from_lambda", &half_life_from_lambda),
                            fn("lambda_from_half_life", &lambda_from_half_life),
                            fn("activity", &activity),
                            fn("decay_constant_from_activity", &decay_constant_from_activity),
                            fn("binding_energy_per_nucleon", &binding_energy_per_nucleon),
                            fn("mass_defect", &mass_defect),
                            fn("q_value", &q_value),
                            fn("neutron_multiplication", &neutron_multiplication),
                            fn("dose_rate_inverse_square", &dose_rate_inverse_square),
                            fn("shielding_attenuation", &shielding_attenuation),
                            fn("critical_mass_estimate", &critical_mass_estimate),
                        }};
  return m;
}

}  // namespace vorn::lib::nuclear
