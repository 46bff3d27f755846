// pedology: soil development, illuviation, rubification, horizon, saturation,
// solum, weathering, translocation and age indices. Products and quotients go
// left to right as written; pow and ln are the runtime's. A guard that is not
// met (a strict "above 0" test) answers the ordinary result 0.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::pedology {

using formula::quotient_if_positive;

// The cube root of the product; a product of 0 or below answers 0, a NaN one
// (an overflowing product times 0) goes on to the power.
double soil_development_index(double a1, double a2, double a3) {
  const double p = (a1 * a2) * a3;
  if (p <= 0) return 0.0;
  return rt::pow_squaring_unbounded(p, 0.3333333333333333);
}

double clay_illuviation_ratio(double a1, double a2) { return quotient_if_positive(a1, a2, 0.0); }

double rubification_index(double a1, double a2, double a3) {
  return a3 > 0 ? ((10.0 - a1) * a2) / a3 : 0.0;
}

double organic_horizon_depth(double a1, double a2) { return a2 > 0 ? (a1 / a2) / 100.0 : 0.0; }

double base_saturation_percent(double bases, double cec) { return cec > 0 ? (bases / cec) * 100.0 : 0.0; }

// a3 <= -1 leaves ln(a3 + 1) infinite or NaN: non_finite_result.
double solum_thickness_estimate(double a1, double a2, double a3) {
  if (a2 <= 0) return 0.0;
  return ((a1 / a2) * 0.8) * rt::ln(a3 + 1.0);
}

double profile_development_index(double a1, double a2, double a3) { return (a1 * a2) * a3; }

double biological_weathering_index(double a1, double a2) { return (a1 * a2) / 100.0; }

double translocation_coefficient(double a1, double a2) { return quotient_if_positive(a1, a2, 0.0); }

double soil_age_from_pedogenesis(double a1, double a2) { return quotient_if_positive(a1, a2, 0.0); }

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
