// Module forensics: closed-form calculators of forensic practice. Every
// divisor, however small, is divided by: a zero one gives an unbounded value
// (non_finite_result), and a share of no compared minutiae is refused.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::forensics {

// Time since death by Newton's law of cooling, -ln((T_body - T_ambient) / (T_death - T_ambient)) /
// k, from the body, ambient and at-death temperatures (any one scale) and the cooling constant k
// (per hour gives hours). A body warmer than at death gives a negative time. A T_death equal to
// T_ambient, or a body on the other side of the ambient temperature (a negative ratio), is refused;
// a body at the ambient temperature (ratio 0) or a k of 0 answers non_finite_result.
// Returns: the elapsed time, in the inverse unit of k.
double time_of_death_newton(double t_body, double t_ambient, double t_death, double k) {
  const double d = t_death - t_ambient;
  if (d == 0) fail("t_death must differ from t_ambient");
  const double r = (t_body - t_ambient) / d;
  if (r < 0) fail("t_body must lie on t_death's side of t_ambient");
  return -rt::ln(r) / k;
}

// Body cooling rate from two temperature readings taken 10 hours apart, (t1 - t2) / 10.
// Returns: the cooling rate in degrees per hour.
double algor_mortis_rate(double t1, double t2) { return (t1 - t2) / 10; }

// Widmark blood alcohol concentration, alcohol consumed over body mass times the distribution
// factor r (about 0.68 for men, 0.55 for women); only the product of mass and factor counts, and
// elimination is not subtracted. A zero product answers non_finite_result.
// Returns: alcohol / (factor * body_mass), e.g. g per kg with grams and kilograms.
double blood_alcohol_widmark(double alcohol, double body_mass, double factor) { return alcohol / (factor * body_mass); }

// Blood alcohol remaining after linear (zero-order) elimination: c0 - beta * hours, never below 0
// (beta typically about 0.015 per hour in BAC units).
// Returns: the remaining concentration, in c0's unit.
double alcohol_elimination_rate(double c0, double beta, double hours) {
  return rt::max(0.0, rt::fma(-beta, hours, c0));
}

// Stage of rigor mortis from the hours since death: before 2 h none, 2..6 onset, 6..12 full
// development, 12..36 full rigidity, from 36 h resolved.
// Returns: 0 (below 2 h), 1 (below 6), 2 (below 12), 3 (below 36) or 4.
int64_t rigor_mortis_stage(double hours) {
  if (hours < 2) return 0;
  if (hours < 6) return 1;
  if (hours < 12) return 2;
  if (hours < 36) return 3;
  return 4;
}

// Vertical drop of a projectile over a distance in vacuum, g t^2 / 2 with flight time t = distance
// / v (no drag). A velocity of 0 answers non_finite_result.
// Returns: the drop, in the distance unit (m with m/s and m/s^2).
double ballistic_drop(double v, double distance, double g) {
  const double t = distance / v;
  return ((g * 0.5) * t) * t;
}

// Impact angle of a blood droplet from its elliptical stain, asin(width / length); the ratio is
// limited to [-1, 1] first, so a stain wider than long gives pi/2 (a length of 0 with a width does
// too, and nothing over nothing answers non_finite_result). A negative width is refused.
// Returns: the angle in radians.
double bloodstain_impact_angle(double width, double length) {
  argument_checks::require_non_negative("width", width);
  return std::asin(rt::max(-1.0, rt::min(1.0, width / length)));
}

// Genotype frequency of a heterozygous locus under Hardy-Weinberg equilibrium, 2 p q from the two
// allele frequencies (multiply over loci for a profile's random match probability). A frequency
// outside [0, 1] is refused.
// Returns: 2 * p * q.
double dna_match_probability(double p, double q) {
  if (!(p >= 0 && p <= 1)) fail("p must lie in [0, 1], got " + num::format_float64(p));
  if (!(q >= 0 && q <= 1)) fail("q must lie in [0, 1], got " + num::format_float64(q));
  return (p + p) * q;
}

// Share of compared minutiae that match between two fingerprints. A compared count of 0 is refused.
// Returns: matching / compared.
double fingerprint_minutiae_score(double matching, double compared) {
  if (compared == 0) fail("compared must not be zero");
  return matching / compared;
}

// Whether two glass fragments' refractive indices agree within a tolerance (strictly less than it).
// Returns: true when |n1 - n2| < tolerance.
bool glass_refractive_index_match(double n1, double n2, double tolerance) { return std::fabs(n1 - n2) < tolerance; }

// Accumulated degree-days after a further period: degree_days + max(mean_temp, 0) * hours / 24;
// temperatures below zero count as zero.
// Returns: the updated accumulated degree-days.
double decomposition_add(double degree_days, double mean_temp, double hours) {
  return ((rt::max(mean_temp, 0.0) * hours) / 24) + degree_days;
}

// Total dose for a body mass from a per-kilogram dose (e.g. an LD50 in mg/kg).
// Returns: dose_per_kg * body_mass (mg with mg/kg and kg).
double toxicology_lethal_dose(double dose_per_kg, double body_mass) { return body_mass * dose_per_kg; }

const Module& module() {
  static const Module m{"forensics", {
      fn("time_of_death_newton", &time_of_death_newton),
      fn("algor_mortis_rate", &algor_mortis_rate),
      fn("blood_alcohol_widmark", &blood_alcohol_widmark),
      fn("alcohol_elimination_rate", &alcohol_elimination_rate),
      fn("rigor_mortis_stage", &rigor_mortis_stage),
      fn("ballistic_drop", &ballistic_drop),
      fn("bloodstain_impact_angle", &bloodstain_impact_angle),
      fn("dna_match_probability", &dna_match_probability),
      fn("fingerprint_minutiae_score", &fingerprint_minutiae_score),
      fn("glass_refractive_index_match", &glass_refractive_index_match),
      fn("decomposition_add", &decomposition_add),
      fn("toxicology_lethal_dose", &toxicology_lethal_dose),
  }};
  return m;
}

}  // namespace vorn::lib::forensics
