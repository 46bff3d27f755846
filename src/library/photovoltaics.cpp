// photovoltaics: cell and module ratios, temperature derating, plane-of-array
// irradiance, energy yield, capacity factor and the levelized cost of energy.
// Products and quotients go left to right as written; cos is the C
// library's, pow the runtime's, fused steps are std::fma, the capital recovery
// factor numeric/compound.h's annuity factor. A divisor that is not above 0
// is refused; the tilted-plane irradiance is 0 with the sun behind the plane.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"
#include "numeric/compound.h"

namespace vorn::lib::photovoltaics {

using argument_checks::over_positive;
using argument_checks::require_positive;

// Cell conversion efficiency, power / (irradiance * area), e.g. W over W/m^2 times m^2. An area or
// irradiance that is not above 0 is refused.
// Returns: the efficiency as a fraction.
double cell_efficiency(double power, double irradiance, double area) {
  require_positive("area", area);
  require_positive("irradiance", irradiance);
  return power / (irradiance * area);
}

// Fill factor of a cell, pmax / (voc * isc). A voc or isc that is not above 0 is refused.
// Returns: the fill factor as a fraction.
double fill_factor(double pmax, double voc, double isc) {
  require_positive("isc", isc);
  require_positive("voc", voc);
  return pmax / (voc * isc);
}

// Array power output as the product a1 * a2 * a3 (area, irradiance and efficiency, say).
// Returns: the product, in W for m^2, W/m^2 and a fraction.
double power_output(double a1, double a2, double a3) { return (a1 * a2) * a3; }

// Power derated for cell temperature: rated * (1 + coefficient * (temperature - 25)), the
// coefficient per degree (negative for silicon, -0.004 say) and the temperature in degrees Celsius.
// Returns: the power at that temperature, in the rated power's units.
//
// a1 (1 + a2 (a3 - 25)), the inner product and sum in one fused step.
double temperature_coefficient(double rated, double coefficient, double temperature) {
  return rt::fma(coefficient, temperature - 25.0, 1.0) * rated;
}

// Annual energy yield a1 * a2 * a3 * 365 (the rated power, the daily peak sun hours and the
// performance ratio, say, over 365 days).
// Returns: the energy per year (kWh for kW and hours).
double energy_yield(double a1, double a2, double a3) { return ((a1 * a2) * a3) * 365.0; }

// Irradiance on a tilted plane, irradiance * cos(a2) * cos(a3) / (cos(a3) + 1e-10), angles in
// radians: in effect irradiance * cos(a2) (the 1e-10 keeps a zero cosine from dividing, so (1000,
// 0, 0) gives 999.9999999). A negative cosine product or an irradiance that is not above 0 answers
// 0.0.
// Returns: the plane-of-array irradiance, in the irradiance's units.
//
// The divisor carries 1e-10 against a zero cosine, so (1000, 0, 0) gives 999.9999999; a cosine near
// -1e-10 makes the value large.
double irradiance_on_tilted_plane(double irradiance, double a2, double a3) {
  const double c3 = std::cos(a3);
  const double c2 = std::cos(a2);
  const double p = c2 * c3;
  const double v = (irradiance * p) / (c3 + 1e-10);
  if (p < 0 || irradiance <= 0) return 0.0;
  return v;
}

// Levelised cost of energy: (capital * CRF + operating) / energy, the capital recovery factor CRF =
// r (1 + r)^n / ((1 + r)^n - 1) for discount rate r and lifetime n years, or 1 / n when r <= 0. An
// energy or lifetime that is not above 0 is refused.
// Returns: the cost per unit of energy.
//
// The capital recovery factor is 1 over the annuity factor (1 - (1 + r)^-n) / r: a rate too small
// to change 1 + r gives about 1 / n, a power past the Float64 range r. No discount recovers the
// capital in straight lines.
double lcoe_solar(double capital, double operating, double energy, double lifetime, double rate) {
  require_positive("energy", energy);
  require_positive("lifetime", lifetime);
  if (rate <= 0) return rt::fma(capital, 1.0 / lifetime, operating) / energy;
  const double c = 1.0 / numeric::annuity_factor(rate, lifetime);
  return rt::fma(capital, c, operating) / energy;
}

// Capacity factor a1 / (a2 * a3) (the energy produced over the rated power times the hours of the
// period, say). A denominator that is not above 0 is refused.
// Returns: the capacity factor as a fraction.
double capacity_factor(double a1, double a2, double a3) { return over_positive("a2 * a3", a1, a2 * a3); }

// Peak sun hours from the daily irradiation in Wh/m^2, divided by the 1000 W/m^2 standard
// irradiance.
// Returns: the hours.
double peak_sun_hours(double irradiation) { return irradiation / 1000.0; }

// Performance ratio a1 / a2 of a system (the actual over the reference yield, say). An a2 that is
// not above 0 is refused.
// Returns: the ratio as a fraction.
double system_pr(double a1, double a2) { return over_positive("reference yield a2", a1, a2); }

const Module& module() {
  static const Module m{"photovoltaics",
                        {
                            fn("cell_efficiency", &cell_efficiency),
                            fn("fill_factor", &fill_factor),
                            fn("power_output", &power_output),
                            fn("temperature_coefficient", &temperature_coefficient),
                            fn("energy_yield", &energy_yield),
                            fn("irradiance_on_tilted_plane", &irradiance_on_tilted_plane),
                            fn("lcoe_solar", &lcoe_solar),
                            fn("capacity_factor", &capacity_factor),
                            fn("peak_sun_hours", &peak_sun_hours),
                            fn("system_pr", &system_pr),
                        }};
  return m;
}

}  // namespace vorn::lib::photovoltaics
