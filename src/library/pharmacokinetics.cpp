// pharmacokinetics: one-compartment curves, rate constants, clearance,
// dosing, accumulation and the trapezoidal area. Products and quotients go
// left to right as written, without guards unless stated; exp and ln are the
// runtime's.
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::pharmacokinetics {

namespace {

constexpr double kLn2 = 0.6931471805599453;

}  // namespace

// Plasma concentration after an oral dose in a one-compartment model with first-order absorption
// (Bateman function): dose * ka / (vd * (ka - ke)) * (exp(-ke t) - exp(-ka t)), rate constants per
// unit of t. Equal rate constants answer the curve's limit, dose * k t e^(-k t) / vd; a zero volume
// is refused, and a curve that leaves the Float64 range answers non_finite_result.
// Returns: the concentration, in dose units per volume unit.
double one_compartment_oral(double dose, double ka, double ke, double vd, double t) {
  if (vd == 0) fail("volume of distribution vd must not be zero");
  if (ka == ke) return (((dose * ka) / vd) * t) * rt::exp((-ka) * t);
  const double d = vd * (ka - ke);
  const double e3 = rt::exp((-ke) * t);
  const double e2 = rt::exp((-ka) * t);
  return ((dose * ka) / d) * (e3 - e2);
}

// Plasma concentration after an intravenous bolus in a one-compartment model: (dose / vd) * exp(-ke
// t). Unguarded: a zero volume is refused with non_finite_result.
// Returns: the concentration, in dose units per volume unit.
double one_compartment_iv(double dose, double ke, double vd, double t) { return (dose / vd) * rt::exp((-ke) * t); }

// Elimination half-life from the elimination rate constant, ln 2 / ke. Unguarded: a zero ke is
// refused with non_finite_result.
// Returns: the half-life, in the reciprocal of ke's time unit.
double half_life(double ke) { return kLn2 / ke; }

// Elimination rate constant from the half-life, ln 2 / t_half. Unguarded: a zero half-life is
// refused with non_finite_result.
// Returns: ke, per unit of the half-life's time unit.
double elimination_rate(double t_half) { return kLn2 / t_half; }

// Clearance as the product a1 * a2 (the elimination rate constant times the volume of distribution,
// say).
// Returns: the clearance, volume per unit time.
double clearance(double a1, double a2) { return a1 * a2; }

// Bioavailability as the quotient a1 / a2 (oral over intravenous exposure at equal doses, say).
// Unguarded: a zero a2 is refused with non_finite_result.
// Returns: the fraction absorbed.
double bioavailability(double a1, double a2) { return a1 / a2; }

// Loading dose as the product a1 * a2 (the target concentration times the volume of distribution,
// say).
// Returns: the dose.
double loading_dose(double a1, double a2) { return a1 * a2; }

// Maintenance dose as the product a1 * a2 * a3 (clearance, target concentration and dosing
// interval, say).
// Returns: the dose per interval.
double maintenance_dose(double a1, double a2, double a3) { return (a1 * a2) * a3; }

// Average steady-state concentration a1 / (a2 * a3) (the dose over clearance times the dosing
// interval, say). Unguarded: a zero product is refused with non_finite_result.
// Returns: the concentration.
double steady_state_concentration(double a1, double a2, double a3) { return a1 / (a2 * a3); }

// Time of the peak concentration after an oral dose, ln(ka / ke) / (ka - ke). Equal constants answer
// the limit 1 / ka; with no elimination (ke = 0) the curve never peaks, an infinite time
// (non_finite_result); no absorption (ka = 0) or constants of opposite signs are refused. A ratio
// that underflows to 0 is refused with non_finite_result.
// Returns: the time to peak, in the reciprocal of the rate constants' time unit.
//
// A quotient that underflows to 0 has ln = -inf: non_finite_result.
double time_to_peak(double ka, double ke) {
  if (ka == 0) fail("absorption rate ka must not be zero");
  if (ke == 0) return std::numeric_limits<double>::infinity();
  if ((ka < 0) != (ke < 0))
    fail("ka and ke must have one sign, got " + num::format_float64(ka) + " and " + num::format_float64(ke));
  if (ka == ke) return 1.0 / ka;
  const double q = ka / ke;
  return rt::ln(q) / (ka - ke);
}

// Accumulation factor of repeated dosing, 1 / (1 - exp(-a1 * a2)) (a1 the elimination rate constant
// and a2 the dosing interval, say). Unguarded: a product of 0 is refused with non_finite_result.
// Returns: the ratio of steady-state to first-dose levels.
double accumulation_factor(double a1, double a2) { return 1.0 / (1.0 - rt::exp((-a1) * a2)); }

// Area under the concentration-time curve of one trapezoid between (t1, c1) and (t2, c2): (c1 + c2)
// / 2 * (t2 - t1).
// Returns: the area, in concentration times time units.
double drug_auc_trapezoidal(double c1, double c2, double t1, double t2) { return ((c1 + c2) * 0.5) * (t2 - t1); }

const Module& module() {
  static const Module m{"pharmacokinetics",
                        {
                            fn("one_compartment_oral", &one_compartment_oral),
                            fn("one_compartment_iv", &one_compartment_iv),
                            fn("half_life", &half_life),
                            fn("elimination_rate", &elimination_rate),
                            fn("clearance", &clearance),
                            fn("bioavailability", &bioavailability),
                            fn("loading_dose", &loading_dose),
                            fn("maintenance_dose", &maintenance_dose),
                            fn("steady_state_concentration", &steady_state_concentration),
                            fn("time_to_peak", &time_to_peak),
                            fn("accumulation_factor", &accumulation_factor),
                            fn("drug_auc_trapezoidal", &drug_auc_trapezoidal),
                        }};
  return m;
}

}  // namespace vorn::lib::pharmacokinetics
