// nuclear: radioactive decay, nuclear masses and energies, neutron
// multiplication and shielding. Products and quotients go left to right as
// written; exp and pow are the runtime's, so an exponent from about 709.436
// on gives +inf and so non_finite_result. A divisor of 0 divides where the
// true value is infinite (a stable nucleus, a point at the source) and is
// refused where there is none (no nuclei, no nucleons).
#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::nuclear {

using argument_checks::require_non_negative;
using argument_checks::require_nonzero;

namespace {

// ln 2 over x: the half-life from the decay constant and the other way round.
double ln2_over(double x) { return 0.6931471805599453 / x; }

}  // namespace

// Amount left after exponential decay: n0 * exp(-lambda * t), with lambda and t in reciprocal units
// (only their product enters); a negative decay constant is refused with the generic failure, and a
// negative t reaches back before the count. A very negative exponent gives 0; an exponent past
// about 709.4 (lambda * t below about -709.4) overflows and is refused with non_finite_result.
// Returns: the remaining amount, in the units of n0.
double radioactive_decay(double n0, double lambda, double t) {
  require_non_negative("lambda", lambda);
  return n0 * rt::exp((-lambda) * t);
}

// Half-life from a decay constant: ln 2 / lambda. A stable nucleus (lambda = 0) has an infinite
// half-life (non_finite_result); a negative lambda is refused with the generic failure.
// Returns: the half-life, in the reciprocal of lambda's time unit.
double half_life_from_lambda(double lambda) {
  require_non_negative("lambda", lambda);
  return ln2_over(lambda);
}

// Decay constant from a half-life: ln 2 / half_life (the same formula as
// `nuclear.half_life_from_lambda`). A half-life of 0 gives an infinite constant (non_finite_result).
// Returns: the decay constant, per unit of the half-life's time unit.
double lambda_from_half_life(double half_life) { return ln2_over(half_life); }

// Activity of a sample: the decay constant times the number of nuclei. A negative lambda or n is
// refused with the generic failure.
// Returns: the activity lambda * n (decays per unit time when lambda is per unit time).
double activity(double lambda, double n) {
  require_non_negative("lambda", lambda);
  require_non_negative("n", n);
  return lambda * n;
}

// Decay constant from a measured activity: activity / nuclei. A nuclei count of 0 is refused.
// Returns: the decay constant, per the activity's time unit.
double decay_constant_from_activity(double activity, double nuclei) {
  require_nonzero("nuclei count", nuclei);
  return activity / nuclei;
}

// Binding energy per nucleon: the total binding energy divided by the mass number. A mass number of
// 0 is refused.
// Returns: the energy per nucleon, in the energy's units.
double binding_energy_per_nucleon(double energy, double mass_number) {
  require_nonzero("mass_number", mass_number);
  return energy / mass_number;
}

// Mass defect of a nucleus with z protons and n neutrons: z * mp + n * mn - mass (the proton term
// is a fused multiply-add), with mass, mp and mn in one mass unit (u, say). A negative count of
// protons z or neutrons n is refused with the generic failure; the answer may be negative.
// Returns: the mass defect, in the unit of the masses.
double mass_defect(double z, double n, double mass, double mp, double mn) {
  require_non_negative("z", z);
  require_non_negative("n", n);
  return rt::fma(mp, z, mn * n) - mass;
}

// Reaction energy from the masses before and after: (before - after) * factor, where factor
// converts the mass unit to energy (931.494 for u to MeV, say). Positive for an exothermic
// reaction.
// Returns: the Q value, in the energy unit that factor gives.
double q_value(double before, double after, double factor) { return (before - after) * factor; }

// Neutron population factor after a number of generations: k raised to generations. A whole number
// of generations takes the repeated-squaring path, so a negative k is allowed there; a negative k
// with a fractional count, k = 0 with a negative count, or an overflowing power is refused with
// non_finite_result.
// Returns: k^generations, the multiplication of the neutron count.
//
// A negative factor is allowed with a whole number of generations.
double neutron_multiplication(double k, double generations) { return rt::pow_squaring_unbounded(k, generations); }

// Dose rate at a new distance from a point source by the inverse-square law: dose * (d_ref /
// d_new)^2. At the source (d_new = 0) the rate is infinite (non_finite_result).
// Returns: the dose rate at d_new, in the units of dose.
double dose_rate_inverse_square(double dose, double d_ref, double d_new) {
  const double r = d_ref / d_new;
  return r * (r * dose);
}

// Intensity transmitted through a shield of thickness x with linear attenuation coefficient mu: i0
// * exp(-mu * x) (mu in reciprocal units of x; only the product enters). A negative product past
// about -709.4 overflows and is refused with non_finite_result.
// Returns: the transmitted intensity, in the units of i0.
double shielding_attenuation(double i0, double mu, double x) { return i0 * rt::exp((-mu) * x); }

// Product of three factors (a * b) * c, unguarded: a rough critical-mass estimate from whatever
// scale factors the caller supplies.
// Returns: the product a * b * c.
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
