// pedology: soil development, illuviation, rubification, horizon, saturation,
// solum, weathering, translocation and age indices. Products and quotients go
// left to right as written; pow and ln are the runtime's. A divisor that is
// not above 0 (a strict test) is refused.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::pedology {

using argument_checks::over_positive;

// Soil development index as the geometric mean of three factors, the cube root of a1 * a2 * a3. A
// product of 0 answers 0.0; a negative one has no geometric mean and is refused.
// Returns: the index.
//
// The cube root of the product; a NaN product (an overflowing product times 0) goes on to the
// power.
double soil_development_index(double a1, double a2, double a3) {
  const double p = (a1 * a2) * a3;
  if (p < 0) fail("product a1 * a2 * a3 must not be negative, got " + num::format_float64(p));
  if (p <= 0) return 0.0;
  return rt::pow_squaring_unbounded(p, 0.3333333333333333);
}

// Clay illuviation ratio, the B-horizon clay a1 over the A-horizon clay a2. An a2 that is not above
// 0 is refused.
// Returns: a1 / a2.
double clay_illuviation_ratio(double a1, double a2) { return over_positive("A-horizon clay a2", a1, a2); }

// Rubification (reddening) index ((10 - a1) * a2) / a3 (from Munsell hue, chroma and value, say).
// An a3 that is not above 0 is refused.
// Returns: the index.
double rubification_index(double a1, double a2, double a3) {
  return over_positive("Munsell value a3", (10.0 - a1) * a2, a3);
}

// Organic horizon depth (a1 / a2) / 100. An a2 that is not above 0 is refused.
// Returns: the depth.
double organic_horizon_depth(double a1, double a2) { return over_positive("a2", a1, a2) / 100.0; }

// Base saturation: exchangeable bases over the cation exchange capacity (same unit), times 100. A
// CEC that is not above 0 is refused.
// Returns: the base saturation in percent.
double base_saturation_percent(double bases, double cec) { return over_positive("CEC", bases, cec) * 100.0; }

// Solum thickness estimate (a1 / a2) * 0.8 * ln(a3 + 1). An a2 that is not above 0 is refused; an
// a3 at or below -1 is refused with non_finite_result.
// Returns: the thickness estimate.
//
// a3 <= -1 leaves ln(a3 + 1) infinite or NaN: non_finite_result.
double solum_thickness_estimate(double a1, double a2, double a3) {
  return (over_positive("a2", a1, a2) * 0.8) * rt::ln(a3 + 1.0);
}

// Profile development index as the product a1 * a2 * a3.
// Returns: the product.
double profile_development_index(double a1, double a2, double a3) { return (a1 * a2) * a3; }

// Biological weathering index (a1 * a2) / 100.
// Returns: the index.
double biological_weathering_index(double a1, double a2) { return (a1 * a2) / 100.0; }

// Translocation coefficient as the quotient a1 / a2. An a2 that is not above 0 is refused.
// Returns: a1 / a2.
double translocation_coefficient(double a1, double a2) { return over_positive("a2", a1, a2); }

// Soil age as an accumulated quantity over its rate of formation, a1 / a2. An a2 that is not above
// 0 is refused.
// Returns: the age, in the time unit of the rate.
double soil_age_from_pedogenesis(double a1, double a2) { return over_positive("formation rate a2", a1, a2); }

const Module& module() {
  static const Module m{"pedology",
                        {
                            fn("soil_development_index", &soil_development_index),
                            fn("clay_illuviation_ratio", &clay_illuviation_ratio),
                            fn("rubification_index", &rubification_index),
                            fn("organic_horizon_depth", &organic_horizon_depth),
                            fn("base_saturation_percent", &base_saturation_percent),
                            fn("solum_thickness_estimate", &solum_thickness_estimate),
                            fn("profile_development_index", &profile_development_index),
                            fn("biological_weathering_index", &biological_weathering_index),
                            fn("translocation_coefficient", &translocation_coefficient),
                            fn("soil_age_from_pedogenesis", &soil_age_from_pedogenesis),
                        }};
  return m;
}

}  // namespace vorn::lib::pedology
