// Module sustainability: emission products, intensities, percentage rates
// and a weighted ESG score. A zero divisor (either sign) is refused.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::sustainability {

using argument_checks::over_nonzero;

// Transport emissions: a * b, the activity (e.g. tonne-km or vehicle-km) times its emission factor
// (e.g. kg CO2e per tonne-km).
// Returns: the emissions, in the factor's mass unit (e.g. kg CO2e).
double carbon_footprint_transport(double a, double b) { return a * b; }
// Energy intensity: a / b, the energy used over the output (revenue, units or floor area). A zero b
// is refused.
// Returns: the energy per unit of output.
double energy_intensity(double a, double b) { return over_nonzero("output b", a, b); }
// Water intensity: a / b, the water used over the output (revenue, units produced). A zero b
// is refused.
// Returns: the water per unit of output.
double water_intensity(double a, double b) { return over_nonzero("output b", a, b); }
// Waste diversion rate: (a / b) * 100, the waste diverted from landfill (recycled, composted) over
// the total waste. A zero b is refused.
// Returns: the diversion rate, in percent.
double waste_diversion_rate(double a, double b) { return over_nonzero("total waste b", a, b) * 100.0; }
// Renewable share of energy use: (a / b) * 100, renewable energy over total energy. A zero b
// is refused.
// Returns: the renewable share, in percent.
double renewable_energy_fraction(double a, double b) { return over_nonzero("total energy b", a, b) * 100.0; }
// Scope 1 (direct) greenhouse-gas emissions, passed through: the caller supplies the already-summed
// direct emissions.
// Returns: its argument, unchanged.
double ghg_scope1(double a) { return a; }
// Scope 2 (purchased energy) emissions: a * b, the electricity or heat bought (e.g. kWh) times the
// grid emission factor (e.g. kg CO2e per kWh).
// Returns: the emissions, in the factor's mass unit.
double ghg_scope2(double a, double b) { return a * b; }
// Spend-based Scope 3 (value-chain) emissions estimate: a * b, the activity or spend times its
// emission factor.
// Returns: the estimated emissions, in the factor's mass unit.
double ghg_scope3_estimate(double a, double b) { return a * b; }
// Cost of offsetting emissions: a * b, the emissions to offset (e.g. tonnes CO2e) times the price
// per unit.
// Returns: the offset cost, in the price's currency.
double carbon_offset_cost(double a, double b) { return a * b; }
// Circularity share: (a / b) * 100, the recycled or reused material (a) over the total material
// input (b). A zero b is refused.
// Returns: the index, in percent.
double circular_economy_index(double a, double b) { return over_nonzero("total material b", a, b) * 100.0; }
// Social return on investment: a / b, the value of the social outcomes over the investment. A zero
// b is refused.
// Returns: the SROI ratio (value created per unit invested).
double social_return_on_investment(double a, double b) { return over_nonzero("investment b", a, b); }

// Weighted ESG composite: (a d + b e + c f) / (d + e + f), the environmental, social and governance
// scores a, b, c with their weights d, e, f. Weights summing to zero are refused.
// Returns: the composite score, on the scale of the pillar scores.
double esg_composite_score(double a, double b, double c, double d, double e, double f) {
  const double w = (e + d) + f;
  if (w == 0) fail("weights d + e + f must not sum to zero");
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
