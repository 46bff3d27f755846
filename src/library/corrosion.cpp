// corrosion: corrosion-engineering formulas. Nothing is guarded: a zero
// divisor or the logarithm of a non-positive number gives a non-finite
// result. ln and log10 (ln x / ln 10, both the runtime's) as in rtmath.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::corrosion {

// Weight-loss rates: 534 for mils per year (mg, g/cm^3, in^2, h), 87600 for
// mm per year (g, g/cm^3, cm^2, h).
double corrosion_rate_mpy(double weight_loss, double density, double area, double hours) {
  return (weight_loss * 534.0) / ((density * area) * hours);
}
double corrosion_rate_mmpy(double weight_loss, double density, double area, double hours) {
  return (weight_loss * 87600.0) / ((density * area) * hours);
}

double pitting_rate(double depth, double time) { return depth / time; }
double pitting_factor(double pit, double average) { return pit / average; }
double galvanic_potential_difference(double e1, double e2) { return std::fabs(e1 - e2); }

// E0 + (-R T / (n F)) ln Q with R = 8.314 and F = 96485.
double nernst_potential(double e0, double n, double q, double t) {
  const double c = (t * -8.314) / (n * 96485.0);
  return rt::fma(c, rt::ln(q), e0);
}

double passivation_current_density(double current, double area) { return current / area; }

double tafel_overpotential(double a, double b, double i) { return rt::fma(b, rt::log10(i), a); }

double metal_loss_from_rate(double rate, double time) { return rate * time; }
double remaining_wall_thickness(double initial, double loss) { return initial - loss; }
double cathodic_protection_current(double density, double area) { return density * area; }
double service_life_estimate(double allowance, double rate) { return allowance / rate; }

const Module& module() {
  static const Module m{"corrosion", {
      fn("corrosion_rate_mpy", &corrosion_rate_mpy),
      fn("corrosion_rate_mmpy", &corrosion_rate_mmpy),
      fn("pitting_rate", &pitting_rate),
      fn("pitting_factor", &pitting_factor),
      fn("galvanic_potential_difference", &galvanic_potential_difference),
      fn("nernst_potential", &nernst_potential),
      fn("passivation_current_density", &passivation_current_density),
      fn("tafel_overpotential", &tafel_overpotential),
      fn("metal_loss_from_rate", &metal_loss_from_rate),
      fn("remaining_wall_thickness", &remaining_wall_thickness),
      fn("cathodic_protection_current", &cathodic_protection_current),
      fn("service_life_estimate", &service_life_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::corrosion
