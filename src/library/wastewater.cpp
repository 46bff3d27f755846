// Module wastewater: removal, retention, sludge and disinfection figures. An
// exactly zero divisor gives an infinite time or ratio (non_finite_result),
// and 0 / 0 is refused, except in the removal efficiency, whose zero influent
// is refused; the two fused forms are part of the results.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::wastewater {

using argument_checks::over_not_both_zero;

// BOD removal efficiency of a treatment step: (in - out) / in * 100, from the influent and effluent
// BOD. An influent of exactly 0 is refused.
// Returns: the removal, in percent.
double bod_removal_efficiency(double in, double out) {
  if (in == 0) fail("in (the influent BOD) must not be zero");
  return ((in - out) / in) * 100.0;
}

// Hydraulic retention time: the reactor volume over the flow rate (e.g. m^3 and m^3/d give d). A
// flow of exactly 0 retains without end (non_finite_result).
// Returns: the HRT, in the flow's time unit.
double hydraulic_retention_time(double v, double q) { return over_not_both_zero("flow q", v, q); }

// Solids retention time (sludge age): (X * V) / (Qw * Xw + Qe * Xe), the biomass held in the
// reactor over the solids wasted and lost in the effluent per unit time. A zero denominator (no
// solids leave) is an infinite sludge age (non_finite_result).
// Returns: the SRT, in the flows' time unit (days for m^3/d).
double solids_retention_time(double v, double x, double qw, double xw, double qe, double xe) {
  const double d = rt::fma(xw, qw, qe * xe);
  return over_not_both_zero("solids leaving Qw Xw + Qe Xe", x * v, d);
}

// Food-to-microorganism ratio of activated sludge: (Q * S0) / (V * X), the influent flow times its
// BOD over the aeration volume times the MLVSS (e.g. m^3/d, mg/L, m^3 and mg/L give per day). A
// zero V * X is an infinite ratio (non_finite_result).
// Returns: the F/M ratio, per day for those units.
double food_to_microorganism_ratio(double q, double s0, double v, double x) {
  return over_not_both_zero("biomass V * X", s0 * q, x * v);
}
// Net biomass (sludge) production: Y * substrate - kd * biomass, the yield times the substrate
// removed minus the endogenous decay (fused multiply-add).
// Returns: the sludge production, in the substrate's mass unit (negative when decay dominates).
double sludge_production(double substrate, double yield, double biomass, double kd) {
  return rt::fma(yield, substrate, -(kd * biomass));
}
// Sludge volume index: settled volume (mL/L after 30 minutes) * 1000 / MLSS (mg/L). An MLSS of
// exactly 0 is an infinite index (non_finite_result).
// Returns: the SVI, in mL/g.
double sludge_volume_index(double sv, double mlss) { return over_not_both_zero("MLSS", sv * 1000.0, mlss); }
// Oxygen demand of a reactor: (S0 - S) * Q * f, the BOD removed times the flow times an oxygen
// factor per unit of BOD (e.g. mg/L and m^3/d give g/d times f).
// Returns: the oxygen demand, in the units the product gives (g/d for mg/L and m^3/d with f in
// g/g).
double oxygen_demand(double q, double s0, double s, double f) { return ((s0 - s) * q) * f; }
// Detention time of a settling tank: the tank volume over the flow (e.g. m^3 and m^3/h give h). A
// flow of exactly 0 detains without end (non_finite_result).
// Returns: the detention time, in the flow's time unit.
double detention_time_settling(double v, double q) { return over_not_both_zero("flow q", v, q); }

// NRC trickling-filter BOD removal efficiency: 1 / (1 + 0.4432 sqrt(W / (1 + R))), from the BOD
// loading term W and the recirculation ratio R.
// No loading (W = 0) gives 1.0; a negative W is refused.
// Returns: the efficiency as a fraction, 0 to 1.
double trickling_filter_efficiency(double w, double r) {
  if (w < 0) fail("loading W must not be negative, got " + num::format_float64(w));
  return 1.0 / rt::fma(std::sqrt(w / (1.0 + r)), 0.4432, 1.0);
}

// Disinfection CT value: the residual disinfectant concentration (mg/L) times the contact time
// (min).
// Returns: CT, in mg*min/L.
double ct_value(double concentration, double contact_time) { return concentration * contact_time; }
// Chlorine demand: the dose applied minus the residual measured after the contact time (mg/L).
// Returns: the demand, in mg/L.
double chlorine_demand(double dose, double residual) { return dose - residual; }
// Alkalinity consumed by nitrification: 7.14 mg as CaCO3 per mg of ammonia nitrogen oxidised.
// A negative ammonia nitrogen n is refused.
// Returns: the alkalinity consumed, in mg/L as CaCO3 for n in mg/L of NH3-N.
double alkalinity_consumption(double n) {
  argument_checks::require_non_negative("n", n);
  return n * 7.14;
}

const Module& module() {
  static const Module m{"wastewater", {
      fn("bod_removal_efficiency", &bod_removal_efficiency),
      fn("hydraulic_retention_time", &hydraulic_retention_time),
      fn("solids_retention_time", &solids_retention_time),
      fn("food_to_microorganism_ratio", &food_to_microorganism_ratio),
      fn("sludge_production", &sludge_production),
      fn("sludge_volume_index", &sludge_volume_index),
      fn("oxygen_demand", &oxygen_demand),
      fn("detention_time_settling", &detention_time_settling),
      fn("trickling_filter_efficiency", &trickling_filter_efficiency),
      fn("ct_value", &ct_value),
      fn("chlorine_demand", &chlorine_demand),
      fn("alkalinity_consumption", &alkalinity_consumption),
  }};
  return m;
}

}  // namespace vorn::lib::wastewater
