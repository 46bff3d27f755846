// polymer: molar-mass averages, Mark-Houwink, Fox, Flory-Huggins, chain
// dimensions, Carothers, melt flow and the rule of mixtures. Arithmetic goes
// in the order written; a test "= 0" sees either sign of zero. A divisor of
// 0, and an argument outside a formula's domain, is refused. ln and exp are
// the runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::polymer {

using argument_checks::over_nonzero;

// Number-average degree of polymerisation, the number-average molar mass over the repeat-unit molar
// mass. An m0 of 0 is refused.
// Returns: Xn, the mean number of repeat units per chain.
double degree_of_polymerization(double mn, double m0) { return over_nonzero("repeat-unit mass m0", mn, m0); }
// Number-average molar mass term as the product a1 * a2 (a mole fraction times a molar mass, say).
// Returns: the product, in the molar mass's unit.
double number_average_mw(double a1, double a2) { return a1 * a2; }
// Weight-average molar mass term as the product a1 * a2 (a weight fraction times a molar mass,
// say).
// Returns: the product, in the molar mass's unit.
double weight_average_mw(double a1, double a2) { return a1 * a2; }
// Polydispersity (dispersity) index Mw / Mn. An Mn of 0 is refused.
// Returns: the index (1 for a uniform polymer).
double polydispersity_index(double mw, double mn) { return over_nonzero("Mn", mw, mn); }

// Intrinsic viscosity by the Mark-Houwink equation, K M^a, the power taken as exp(a ln M). A molar
// mass at or below 0 is refused.
// Returns: the intrinsic viscosity, in the units of K.
//
// The power goes through ln and exp, not a power function.
double mark_houwink(double k, double m, double a) {
  if (m <= 0) fail("molar mass m must be positive, got " + num::format_float64(m));
  return k * rt::exp(a * rt::ln(m));
}

// Glass-transition temperature of a blend by the Fox equation, 1 / Tg = w1 / Tg1 + w2 / Tg2, the
// temperatures absolute (K). A Tg1 or Tg2 of 0, or a zero sum, is refused.
// Returns: the blend's Tg, in kelvin.
double glass_transition_fox(double w1, double tg1, double w2, double tg2) {
  if (tg1 == 0 || tg2 == 0) fail("Tg1 and Tg2 must not be zero");
  const double s = w1 / tg1 + w2 / tg2;
  return over_nonzero("w1 / Tg1 + w2 / Tg2", 1.0, s);
}

// Flory-Huggins free energy of mixing per lattice site in units of kT: (phi / N) ln phi + (1 - phi)
// ln(1 - phi) + chi phi (1 - phi), for polymer volume fraction phi, chain length N and interaction
// parameter chi. A pure component (phi 0 or 1) has no mixing energy and answers 0.0; a phi outside
// [0, 1] or an N of 0 or below is refused.
// Returns: the free energy of mixing per site, in kT.
double flory_huggins_free_energy(double phi, double n, double chi) {
  if (phi < 0 || phi > 1) fail("volume fraction phi must be in [0, 1], got " + num::format_float64(phi));
  if (n < 0) fail("chain length n must not be negative, got " + num::format_float64(n));
  if (n == 0) fail("chain length n must not be zero");
  if (phi <= 0 || phi >= 1) return 0.0;
  const double rest = 1.0 - phi;
  return rt::fma(rest, phi * chi, rt::fma(rest, rt::ln(rest), (phi * rt::ln(phi)) / n));
}

// Root-mean-square end-to-end distance of a freely jointed chain, sqrt(n) * length. An n of 0
// answers 0.0; a negative n is refused.
// Returns: the distance, in the segment length's unit.
double end_to_end_distance(double n, double length) {
  if (n < 0) fail("segment count n must not be negative, got " + num::format_float64(n));
  return n <= 0 ? 0.0 : std::sqrt(n) * length;
}

// Radius of gyration of an ideal chain from its end-to-end distance, R / sqrt(6).
// Returns: the radius, in R's unit.
double radius_of_gyration(double r) { return r / 2.449489742783178; }

// Extent of reaction by the Carothers equation, p = 1 - 1 / Xn, from the degree of polymerisation.
// An Xn of 0 is refused.
// Returns: the conversion p.
double carothers_conversion(double xn) { return 1.0 - over_nonzero("Xn", 1.0, xn); }

// Melt flow index as the quotient a2 / a1 (extruded mass a2 over time a1, say). An a1 of 0 is
// refused.
// Returns: a2 / a1.
double melt_flow_index_approx(double a1, double a2) { return over_nonzero("time a1", a2, a1); }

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
