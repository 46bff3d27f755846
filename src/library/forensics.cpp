// Module forensics: closed-form calculators of forensic practice. A divisor
// of magnitude below 1e-30 answers 0.0 without dividing.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::forensics {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

// Newton's law of cooling solved for the time: -ln((T_b - T_a) / (T_0 - T_a)) / k.
// A body warmer than at death gives a negative time.
double time_of_death_newton(double t_body, double t_ambient, double t_death, double k) {
  const double d = t_death - t_ambient;
  if (tiny_divisor(d)) return 0.0;
  const double r = (t_body - t_ambient) / d;
  if (r <= 0) return 0.0;
  if (tiny_divisor(k)) return 0.0;
  return -rt::ln(r) / k;
}

double algor_mortis_rate(double t1, double t2) { return (t1 - t2) / 10; }

// Only the product of body mass and distribution factor counts.
double blood_alcohol_widmark(double alcohol, double body_mass, double factor) {
  return quotient_unless_tiny(alcohol, factor * body_mass, 0.0);
}

double alcohol_elimination_rate(double c0, double beta, double hours) {
  return rt::max(0.0, rt::fma(-beta, hours, c0));
}

int64_t rigor_mortis_stage(double hours) {
  if (hours < 2) return 0;
  if (hours < 6) return 1;
  if (hours < 12) return 2;
  if (hours < 36) return 3;
  return 4;
}

double ballistic_drop(double v, double distance, double g) {
  if (tiny_divisor(v)) return 0.0;
  const double t = distance / v;
  return ((g * 0.5) * t) * t;
}

// The ratio is limited to [-1, 1] first, so a stain wider than long is pi/2.
double bloodstain_impact_angle(double width, double length) {
  if (tiny_divisor(length)) return 0.0;
  return std::asin(rt::max(-1.0, rt::min(1.0, width / length)));
}

double dna_match_probability(double p, double q) { return (p + p) * q; }

double fingerprint_minutiae_score(double matching, double compared) {
  return quotient_unless_tiny(matching, compared, 0.0);
}

bool glass_refractive_index_match(double n1, double n2, double tolerance) { return std::fabs(n1 - n2) < tolerance; }

// Degree-days: temperatures below zero count as zero.
double decomposition_add(double degree_days, double mean_temp, double hours) {
  return ((rt::max(mean_temp, 0.0) * hours) / 24) + degree_days;
}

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
