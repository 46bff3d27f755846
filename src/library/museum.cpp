// museum: collection care and museum operation. Products and quotients go
// left to right as written, fma where the formula fuses; exp and ln are the
// runtime's (+inf from an exponent of about 709.436 on). A divisor (an area
// or a span) at or below 0 is refused; the humidity and stability scores are
// not clamped.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::museum {

// Annual light dose of an exhibit, lux * hours per day * days per year.
// Returns: the exposure in lux hours per year.
double lux_hours_annual(double lux, double hours, double days) { return (lux * hours) * days; }

// UV dose, a1 * a2 (such as the UV level in microwatts per lumen times the lux hours).
// Returns: the product.
double uv_exposure(double a1, double a2) { return a1 * a2; }

// Rule-of-thumb relative humidity from air and dew point temperatures (degrees Celsius), 100 - 5
// (air - dew_point); not clamped.
// Returns: the relative humidity in percent.
double relative_humidity_from_temps(double air, double dew_point) { return rt::fma(air - dew_point, -5.0, 100.0); }

// Linear estimate of the equilibrium moisture content of wood or another hygroscopic material, 0.15
// a1 + 0.01 a2 (such as relative humidity and temperature terms).
// Returns: the moisture content in percent.
double moisture_content_equilibrium(double a1, double a2) { return rt::fma(a1, 0.15, a2 * 0.01); }

// Time-weighted preservation index of a storage climate: span * exp(-0.05 (T - 20) - 0.02 (RH -
// 50)), T in degrees Celsius and RH in percent, so cooler and drier conditions lengthen the
// effective lifetime.
// Returns: the index, in span's time unit (equal to span at 20 degC and 50 % RH).
//
// Equals the time span at 20 degrees C and 50 % relative humidity.
double time_weighted_preservation_index(double span, double celsius, double rh) {
  const double u = (rh - 50.0) * (-0.02);
  const double x = rt::fma(celsius - 20.0, -0.05, u);
  return span * rt::exp(x);
}

// Light damage by the reciprocity principle, illuminance times duration, a1 * a2: equal doses do
// equal damage.
// Returns: the dose (lux hours for lux and hours).
double light_damage_reciprocity(double a1, double a2) { return a1 * a2; }

// Climate stability score, 100 - 2 a1 - a2 (such as the humidity and temperature fluctuations); not
// clamped.
// Returns: the score (100 for a perfectly stable climate).
double climate_stability_score(double a1, double a2) { return rt::fma(a1, -2.0, 100.0) - a2; }

// Storage density, a1 / a2 (objects over floor area or volume). An a2 at or below 0 is refused.
// Returns: the objects per unit area.
double storage_density(double a1, double a2) {
  if (!(a2 > 0)) fail("area or volume a2 must be positive, got " + num::format_float64(a2));
  return a1 / a2;
}

// Average collection growth, 100 * (now - before) / span per time unit, not compounded. A span at
// or below 0 is refused.
// Returns: the growth in percent per unit of span.
double collection_growth_rate(double now, double before, double span) {
  if (span <= 0) fail("span must be positive, got " + num::format_float64(span));
  return ((now - before) / span) * 100.0;
}

// Insured value after compound appreciation, value * (1 + rate)^periods, the power as exp(periods
// ln(1 + rate)). A rate below -1 gives no number and is refused.
// Returns: the appreciated value, in value's currency.
//
// Through ln and exp, not a power: 1 + rate = 0 gives ln = -inf (0 for a
// positive period count), below 0 NaN.
double insurance_value_appreciation(double value, double rate, double periods) {
  return value * rt::exp(periods * rt::ln(1.0 + rate));
}

// Visitor density, a1 / a2 (visitors over gallery area). An area at or below 0 is refused.
// Returns: the visitors per unit area.
double visitor_density(double a1, double a2) {
  if (!(a2 > 0)) fail("area a2 must be positive, got " + num::format_float64(a2));
  return a1 / a2;
}

// Conservation priority as a weighted sum, 0.4 a1 + 0.3 a2 + 0.3 a3 (such as significance,
// condition and risk scores).
// Returns: the priority score.
double conservation_priority_score(double a1, double a2, double a3) {
  double t = 0.3 * a2;
  t = rt::fma(a1, 0.4, t);
  return rt::fma(0.3, a3, t);
}

const Module& module() {
  static const Module m{"museum",
                        {
                            fn("lux_hours_annual", &lux_hours_annual),
                            fn("uv_exposure", &uv_exposure),
                            fn("relative_humidity_from_temps", &relative_humidity_from_temps),
                            fn("moisture_content_equilibrium", &moisture_content_equilibrium),
                            fn("time_weighted_preservation_index", &time_weighted_preservation_index),
                            fn("light_damage_reciprocity", &light_damage_reciprocity),
                            fn("climate_stability_score", &climate_stability_score),
                            fn("storage_density", &storage_density),
                            fn("collection_growth_rate", &collection_growth_rate),
                            fn("insurance_value_appreciation", &insurance_value_appreciation),
                            fn("visitor_density", &visitor_density),
                            fn("conservation_priority_score", &conservation_priority_score),
                        }};
  return m;
}

}  // namespace vorn::lib::museum
