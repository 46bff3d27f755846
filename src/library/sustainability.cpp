// Module sustainability: emission products, intensities, percentage rates
// and a weighted ESG score. A zero divisor (either sign) gives 0.0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::sustainability {

using formula::quotient_or;

double carbon_footprint_transport(double a, double b) { return a * b; }
double energy_intensity(double a, double b) { return quotient_or(a, b, 0.0); }
double water_intensity(double a, double b) { return quotient_or(a, b, 0.0); }
double waste_diversion_rate(double a, double b) { return b == 0 ? 0.0 : (a / b) * 100.0; }
double renewable_energy_fraction(double a, double b) { return b == 0 ? 0.0 : (a / b) * 100.0; }
double ghg_scope1(double a) { return a; }
double ghg_scope2(double a, double b) { return a * b; }
double ghg_scope3_estimate(double a, double b) { return a * b; }
double carbon_offset_cost(double a, double b) { return a * b; }
double circular_economy_index(double a, double b) { return b == 0 ? 0.0 : (a / b) * 100.0; }
double social_return_on_investment(double a, double b) { return quotient_or(a, b, 0.0); }

// Weighted mean of three pillar scores; weights summing to zero give 0.0.
double esg_composite_score(double a, double b, double c, double d, double e, double f) {
  const double w = (e + d) + f;
  if (w == 0) return 0.0;
  return rt::fma(c, f, rt::fma(a, d, b * e)) / w;
}

const Module& module() {
  static const Module m{"sustainability", {
      fn("carbon_footprint_transport", &carbon_footprint_transport),
      fn("energy_intensity", &energy_intensity),
      fn("water_intensity", &water_intensity),
      fn("waste_diversion_rate", &waste_diversion_rate),
      fn("renewable_energy_fraction", &renewable_energy_fraction),
      fn("ghg_scope1", &ghg_scope1),
      fn("ghg_scope2", &ghg_scope2),
      fn("ghg_scope3_estimate", &ghg_scope3_estimate),
      fn("carbon_offset_cost", &carbon_offset_cost),
      fn("circular_economy_index", &circular_economy_index),
      fn("social_return_on_investment", &social_return_on_investment),
      fn("esg_composite_score", &esg_composite_score),
  }};
  return m;
}

}  // namespace vorn::lib::sustainability
