// Module astrobiology: habitable zone, stellar and planetary energy balance
// and organism tolerances. Guarded inputs answer 0.0 without evaluating the
// formula. sqrt, pow and exp are the C library's.
#include <cmath>

#include "core/bind.h"

namespace vorn::lib::astrobiology {

double habitable_zone_inner(double luminosity) { return std::sqrt(luminosity / 1.1); }

double habitable_zone_outer(double luminosity) { return std::sqrt(luminosity / 0.36); }

double stellar_luminosity(double radius, double temperature) {
  return std::pow(temperature / 5778, 4.0) * (radius * radius);
}

// 2.268e-07 is four times the Stefan-Boltzmann constant.
double planetary_equilibrium_temp(double flux, double albedo) {
  const double q = ((1 - albedo) * flux) / 2.268e-07;
  return q <= 0 ? 0.0 : std::pow(q, 0.25);
}

double water_activity(double molality, double dissociation) {
  const double w = 1 - 0.018 * (molality * dissociation);
  return w > 0 ? w : 0.0;
}

double radiation_dose_rate(double factor1, double factor2, double factor3) {
  return (((factor1 * factor2) * factor3) * 86400) * 0.001;
}

double metabolism_rate_q10(double rate, double temp, double ref, double q10) {
  return rate * std::pow(q10, (temp - ref) / 10);
}

double pressure_tolerance_depth(double atmospheres) { return (atmospheres - 1) * 10; }

// ln 100 taken as 4.605170186247496, as documented; the first argument is
// decoded (it must be finite) but unused.
double uv_penetration_depth([[maybe_unused]] double first_value, double attenuation) {
  return attenuation <= 0 ? 0.0 : 4.605170186247496 / attenuation;
}

double panspermia_survival_fraction(double rate, double time) { return std::exp(-(rate * time)); }

const Module& module() {
  static const Module m{"astrobiology", {
      fn("habitable_zone_inner", &habitable_zone_inner),
      fn("habitable_zone_outer", &habitable_zone_outer),
      fn("stellar_luminosity", &stellar_luminosity),
      fn("planetary_equilibrium_temp", &planetary_equilibrium_temp),
      fn("water_activity", &water_activity),
      fn("radiation_dose_rate", &radiation_dose_rate),
      fn("metabolism_rate_q10", &metabolism_rate_q10),
      fn("pressure_tolerance_depth", &pressure_tolerance_depth),
      fn("uv_penetration_depth", &uv_penetration_depth),
      fn("panspermia_survival_fraction", &panspermia_survival_fraction),
  }};
  return m;
}

}  // namespace vorn::lib::astrobiology
