// pharmacokinetics: one-compartment curves, rate constants, clearance,
// dosing, accumulation and the trapezoidal area. Products and quotients go
// left to right as written, without guards unless stated; exp and ln are the
// runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::pharmacokinetics {

namespace {

constexpr double kLn2 = 0.6931471805599453;

}  // namespace

// Equal rate constants or no volume answer 0, and so does a curve that
// leaves the Float64 range: this function never gives a non-finite result.
double one_compartment_oral(double dose, double ka, double ke, double vd, double t) {
  const double d = vd * (ka - ke);
  if (d == 0) return 0.0;
  const double e3 = rt::exp((-ke) * t);
  const double e2 = rt::exp((-ka) * t);
  const double r = ((dose * ka) / d) * (e3 - e2);
  return std::isfinite(r) ? r : 0.0;
}

double one_compartment_iv(double dose, double ke, double vd, double t) { return (dose / vd) * rt::exp((-ke) * t); }

double half_life(double ke) { return kLn2 / ke; }

double elimination_rate(double t_half) { return kLn2 / t_half; }

double clearance(double a1, double a2) { return a1 * a2; }

double bioavailability(double a1, double a2) { return a1 / a2; }

double loading_dose(double a1, double a2) { return a1 * a2; }

double maintenance_dose(double a1, double a2, double a3) { return (a1 * a2) * a3; }

double steady_state_concentration(double a1, double a2, double a3) { return a1 / (a2 * a3); }

// A quotient that underflows to 0 has ln = -inf: non_finite_result.
double time_to_peak(double ka, double ke) {
  const double q = ka / ke;
  if (q < 0 || ka == 0 || ka == ke || ke == 0) return 0.0;
  return rt::ln(q) / (ka - ke);
}

double accumulation_factor(double a1, double a2) { return 1.0 / (1.0 - rt::exp((-a1) * a2)); }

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
