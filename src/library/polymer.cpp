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

// Number-average degree of polymerisation, the number-average molar mass over the repeat-unit molar
// mass. An m0 of 0 answers 0.0.
// Returns: Xn, the mean number of repeat units per chain.
double degree_of_polymerization(double mn, double m0) { return quotient_or(mn, m0, 0.0); }
// Number-average molar mass term as the product a1 * a2 (a mole fraction times a molar mass, say).
// Returns: the product, in the molar mass's unit.
double number_average_mw(double a1, double a2) { return a1 * a2; }
// Weight-average molar mass term as the product a1 * a2 (a weight fraction times a molar mass,
// say).
// Returns: the product, in the molar mass's unit.
double weight_average_mw(double a1, double a2) { return a1 * a2; }
// Polydispersity (dispersity) index Mw / Mn. An Mn of 0 answers 0.0.
// Returns: the index (1 for a uniform polymer).
double polydispersity_index(double mw, double mn) { return quotient_or(mw, mn, 0.0); }

// Intrinsic viscosity by the Mark-Houwink equation, K M^a, the power taken as exp(a ln M). A molar
// mass at or below 0 answers 0.0.
// Returns: the intrinsic viscosity, in the units of K.
//
// The power goes through ln and exp, not a power function.
double mark_houwink(double k, double m, double a) {
  if (m <= 0) return 0.0;
  return k * rt::exp(a * rt::ln(m));
}

// Glass-transition temperature of a blend by the Fox equation, 1 / Tg = w1 / Tg1 + w2 / Tg2, the
// temperatures absolute (K). A Tg1 or Tg2 of 0, or a zero sum, answers 0.0.
// Returns: the blend's Tg, in kelvin.
double glass_transition_fox(double w1, double tg1, double w2, double tg2) {
  if (tg1 == 0 || tg2 == 0) return 0.0;
  const double s = w1 / tg1 + w2 / tg2;
  return s == 0 ? 0.0 : 1.0 / s;
}

// Flory-Huggins free energy of mixing per lattice site in units of kT: (phi / N) ln phi + (1 - phi)
// ln(1 - phi) + chi phi (1 - phi), for polymer volume fraction phi, chain length N and interaction
// parameter chi. A phi outside (0, 1) or an N of 0 answers 0.0.
// Returns: the free energy of mixing per site, in kT.
double flory_huggins_free_energy(double phi, double n, double chi) {
  if (phi <= 0 || phi >= 1 || n == 0) return 0.0;
  const double rest = 1.0 - phi;
  return rt::fma(rest, phi * chi, rt::fma(rest, rt::ln(rest), (phi * rt::ln(phi)) / n));
}

// Root-mean-square end-to-end distance of a freely jointed chain, sqrt(n) * length. An n at or
// below 0 answers 0.0.
// Returns: the distance, in the segment length's unit.
double end_to_end_distance(double n, double length) { return n <= 0 ? 0.0 : std::sqrt(n) * length; }

// Radius of gyration of an ideal chain from its end-to-end distance, R / sqrt(6).
// Returns: the radius, in R's unit.
double radius_of_gyration(double r) { return r / 2.449489742783178; }

// Extent of reaction by the Carothers equation, p = 1 - 1 / Xn, from the degree of polymerisation.
// An Xn of 0 answers 0.0.
// Returns: the conversion p.
double carothers_conversion(double xn) { return xn == 0 ? 0.0 : 1.0 - 1.0 / xn; }

// Melt flow index as the quotient a2 / a1 (extruded mass a2 over time a1, say). An a1 of 0 answers
// 0.0.
// Returns: a2 / a1.
double melt_flow_index_approx(double a1, double a2) { return quotient_or(a2, a1, 0.0); }

// Composite tensile modulus by the rule of mixtures (iso-strain), vf ef + (1 - vf) em, vf the fibre
// volume fraction.
// Returns: the composite modulus, in the moduli's unit.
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
