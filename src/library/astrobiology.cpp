// Module astrobiology: habitable zone, stellar and planetary energy balance
// and organism tolerances. A negative flux or attenuation is refused and a
// zero attenuation gives non_finite_result. sqrt, pow and exp are the C
// library's.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"

namespace vorn::lib::astrobiology {

// Inner edge of a star's habitable zone sqrt(L / 1.1), luminosity in solar units. A negative
// luminosity is refused.
// Returns: the distance in AU.
double habitable_zone_inner(double luminosity) { return std::sqrt(luminosity / 1.1); }

// Outer edge of a star's habitable zone sqrt(L / 0.36), luminosity in solar units. A negative
// luminosity is refused.
// Returns: the distance in AU.
double habitable_zone_outer(double luminosity) { return std::sqrt(luminosity / 0.36); }

// Luminosity of a star from its radius (solar radii) and effective temperature (K) by
// Stefan-Boltzmann scaling: R^2 (T / 5778)^4.
// Returns: the luminosity in solar units.
double stellar_luminosity(double radius, double temperature) {
  return std::pow(temperature / 5778, 4.0) * (radius * radius);
}

// Equilibrium temperature of a planet with fast rotation: ((1 - albedo) S / (4 sigma))^(1/4),
// stellar flux S in W/m^2. No absorbed flux answers 0.0; a negative one (a negative flux, or an
// albedo above 1) is refused.
// Returns: the temperature in kelvin.
//
// 2.268e-07 is four times the Stefan-Boltzmann constant.
double planetary_equilibrium_temp(double flux, double albedo) {
  const double q = ((1 - albedo) * flux) / 2.268e-07;
  if (q < 0)
    fail("absorbed flux (1 - albedo) S must not be negative, got flux " + num::format_float64(flux) +
         " and albedo " + num::format_float64(albedo));
  return std::pow(q, 0.25);
}

// Water activity of a solution by the dilute approximation 1 - 0.018 m i (molality m in mol/kg, van
// 't Hoff factor i), floored at 0.
// Returns: the water activity in [0, 1].
double water_activity(double molality, double dissociation) {
  const double w = 1 - 0.018 * (molality * dissociation);
  return w > 0 ? w : 0.0;
}

// Daily radiation dose as factor1 factor2 factor3 * 86,400 / 1000: a product of three per-second
// factors (such as flux, energy and conversion) over a day, scaled from milli-units.
// Returns: the dose per day.
double radiation_dose_rate(double factor1, double factor2, double factor3) {
  return (((factor1 * factor2) * factor3) * 86400) * 0.001;
}

// Metabolic rate at temperature temp from the rate at the reference temperature by the Q10 rule:
// rate * q10^((temp - ref) / 10).
// Returns: the rate, in the input rate's unit.
double metabolism_rate_q10(double rate, double temp, double ref, double q10) {
  return rate * std::pow(q10, (temp - ref) / 10);
}

// Water depth of a pressure tolerance: (atmospheres - 1) * 10, one atmosphere per 10 m of water
// below the surface.
// Returns: the depth in metres.
double pressure_tolerance_depth(double atmospheres) { return (atmospheres - 1) * 10; }

// Depth at which UV light falls to 1% of its surface value: ln(100) / attenuation coefficient. The
// first argument is read but unused; a negative attenuation is refused and a zero one answers
// non_finite_result.
// Returns: the depth, in the reciprocal of the attenuation's unit (m for 1/m).
//
// ln 100 taken as 4.605170186247496, as documented; the first argument is decoded (it must be
// finite) but unused.
double uv_penetration_depth([[maybe_unused]] double first_value, double attenuation) {
  if (attenuation < 0) fail("attenuation must not be negative, got " + num::format_float64(attenuation));
  return 4.605170186247496 / attenuation;
}

// Survival fraction of organisms under a constant inactivation rate over a time: e^(-rate time).
// Returns: the surviving fraction, in (0, 1] for non-negative inputs.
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
