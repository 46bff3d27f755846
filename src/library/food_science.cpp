// Module food_science: closed-form calculators of food processing and
// chemistry. Logarithms and powers of ten go through the runtime's ln and
// exp with its own ln 10 (rt::kLn10), so pH 7 reads 7.0000000008. Where an
// exponent is not a number, exp counts it as its upper clamp (+inf).
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::food_science {

namespace {

double exp_nan_high(double x) { return rt::exp(rt::min(x, 709.437)); }

}  // namespace

// Water activity as given: the caller's a_w (vapour pressure over that of pure water) is passed
// through unchanged.
// Returns: a_w.
double water_activity(double a_w) { return a_w; }

// pH from the hydrogen-ion concentration in mol/L, -log10 [H+], through the runtime's ln and its
// own ln 10 (so 1e-7 reads 7.0000000008). A concentration at or below 0 gives a non-finite result,
// refused as such.
// Returns: the pH.
double ph_from_h_concentration(double concentration) { return rt::ln(concentration) / -rt::kLn10; }

// Shelf life at a temperature delta_t degrees above the reference by the Q10 rule, s / q^(delta_t /
// 10). A negative q, whose powers have no real value, is refused (the generic failure). q = 0 gives
// 0.0 for a fall or no change (the exponent counts as +inf) and a non-finite result for a rise.
// Returns: the shelf life, in s's time unit.
double shelf_life_q10(double s, double q, double delta_t) {
  if (q < 0) fail("Q10 factor q must not be negative, got " + num::format_float64(q));
  return s / exp_nan_high((delta_t / 10) * rt::ln(q));
}

// Thermal death time, the D value times the number of decimal reductions required (e.g. 12 for a
// 12D botulinum cook). A negative n is refused.
// Returns: n * d_value, in the D value's time unit.
double thermal_death_time(double d_value, double n) {
  argument_checks::require_non_negative("n", n);
  return n * d_value;
}

// D value at temperature t from the D value at a reference temperature and the z value: D_ref
// 10^((t_ref - t) / z) (temperatures in the same unit as z).
// Returns: the D value at t, in d_ref's time unit.
double d_value_from_z(double d_ref, double z, double t, double t_ref) {
  return d_ref * exp_nan_high(((t_ref - t) / z) * rt::kLn10);
}

// Pasteurization units (equivalent minutes at the reference temperature) of holding for minutes at
// temperature t: minutes 10^((t - t_ref) / z), e.g. t_ref 60 C and z 7 C for beer.
// Returns: the pasteurization units.
double pasteurization_units(double minutes, double t, double z, double t_ref) {
  return minutes * exp_nan_high(((t - t_ref) / z) * rt::kLn10);
}

// Approximate sugar content of a juice from its degrees Brix (g of sucrose per 100 g of solution),
// read as 10 g/L per degree (taking the density as 1 kg/L).
// Returns: brix * 10 (g/L).
double brix_to_sugar_g_per_l(double brix) { return brix * 10; }

// Energy of a food portion from its macronutrient masses in grams by the Atwater factors: 4 kcal/g
// protein (m1), 9 fat (m2), 4 carbohydrate (m3), 7 alcohol (m4).
// Returns: the energy (kcal).
double caloric_density(double m1, double m2, double m3, double m4) {
  const double u = 9 * m2;
  const double v = rt::fma(m1, 4, u);
  const double w = rt::fma(m3, 4, v);
  return rt::fma(m4, 7, w);
}

// Moisture content on a wet basis, water mass as a percentage of the total mass. A zero total is
// refused (a non-finite result).
// Returns: 100 * water / total (percent).
double moisture_content_wet_basis(double water, double total) { return (water / total) * 100; }

// Moisture content on a dry basis, water mass as a percentage of the dry-solids mass (may exceed
// 100). A zero dry mass is refused (a non-finite result).
// Returns: 100 * water / dry (percent).
double moisture_content_dry_basis(double water, double dry) { return (water / dry) * 100; }

// Freezing-point depression, delta T = K_f m, from the solvent's cryoscopic constant (K kg/mol,
// 1.86 for water) and the solute molality (mol/kg).
// Returns: the depression (K).
double freezing_point_depression(double cryoscopic, double molality) { return molality * cryoscopic; }

// Blanching time to heat through a slab, the diffusion estimate L^2 / (4 alpha) from the thickness
// (m) and thermal diffusivity (m^2/s). A zero diffusivity is refused (a non-finite result).
// Returns: the time (s with those units).
double blanching_time_estimate(double thickness, double alpha) { return (thickness * thickness) / (alpha * 4); }

const Module& module() {
  static const Module m{"food_science", {
      fn("water_activity", &water_activity),
      fn("ph_from_h_concentration", &ph_from_h_concentration),
      fn("shelf_life_q10", &shelf_life_q10),
      fn("thermal_death_time", &thermal_death_time),
      fn("d_value_from_z", &d_value_from_z),
      fn("pasteurization_units", &pasteurization_units),
      fn("brix_to_sugar_g_per_l", &brix_to_sugar_g_per_l),
      fn("caloric_density", &caloric_density),
      fn("moisture_content_wet_basis", &moisture_content_wet_basis),
      fn("moisture_content_dry_basis", &moisture_content_dry_basis),
      fn("freezing_point_depression", &freezing_point_depression),
      fn("blanching_time_estimate", &blanching_time_estimate),
  }};
  return m;
}

}  // namespace vorn::lib::food_science
