// polymer: molar-mass averages, Mark-Houwink, Fox, Flory-Huggins, chain
// dimensions, Carothers, melt flow and the rule of mixtures. Arithmetic goes
// in the order written; a test "= 0" sees either sign of zero, and a guard
// answers +0.0. ln and exp are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::polymer {

using formula::quotient_or;

double degree_of_polymerization(double mn, double m0) { return quotient_or(mn, m0, 0.0); }
double number_average_mw(double a1, double a2) { return a1 * a2; }
double weight_average_mw(double a1, double a2) { return a1 * a2; }
double polydispersity_index(double mw, double mn) { return quotient_or(mw, mn, 0.0); }

// The power goes through ln and exp, not a power function.
double mark_houwink(double k, double m, double a) {
  if (m <= 0) return 0.0;
  return k * rt::exp(a * rt::ln(m));
}

double glass_transition_fox(double w1, double tg1, double w2, double tg2) {
  if (tg1 == 0 || tg2 == 0) return 0.0;
  const double s = w1 / tg1 + w2 / tg2;
  return s == 0 ? 0.0 : 1.0 / s;
}

double flory_huggins_free_energy(double phi, double n, double chi) {
  if (phi <= 0 || phi >= 1 || n == 0) return 0.0;
  const double rest = 1.0 - phi;
  return rt::fma(rest, phi * chi, rt::fma(rest, rt::ln(rest), (phi * rt::ln(phi)) / n));
}

double end_to_end_distance(double n, double length) { return n <= 0 ? 0.0 : std::sqrt(n) * length; }

double radius_of_gyration(double r) { return r / 2.449489742783178; }

double carothers_conversion(double xn) { return xn == 0 ? 0.0 : 1.0 - 1.0 / xn; }

double melt_flow_index_approx(double a1, double a2) { return quotient_or(a2, a1, 0.0); }

double tensile_modulus_rule_of_mixtures(double vf, double ef, double em) { return rt::fma(vf, ef, (1.0 - vf) * em); }

const Module& module() {
  static const Module m{"polymer",
                        {
                            fn("degree_of_polymerization", &degree_of_polymerization),
                            fn("number_average_mw", &number_average_mw),
                            fn("weight_average_mw", &weight_average_mw),
                            fn("polydispersity_index", &polydispersity_index),
                            fn("mark_houwink", &mark_houwink),
                            fn("glass_transition_fox", &glass_transition_fox),
                            fn("flory_huggins_free_energy", &flory_huggins_free_energy),
                            fn("end_to_end_distance", &end_to_end_distance),
                            fn("radius_of_gyration", &radius_of_gyration),
                            fn("carothers_conversion", &carothers_conversion),
                            fn("melt_flow_index_approx", &melt_flow_index_approx),
                            fn("tensile_modulus_rule_of_mixtures", &tensile_modulus_rule_of_mixtures),
                        }};
  return m;
}

}  // namespace vorn::lib::polymer
