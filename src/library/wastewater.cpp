// Module wastewater: removal, retention, sludge and disinfection figures. An
// exactly zero divisor is guarded (0.0); the two fused forms are part of the
// results.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::wastewater {

using formula::quotient_or;

double bod_removal_efficiency(double in, double out) {
  const double r = ((in - out) / in) * 100.0;
  return in == 0 ? 0.0 : r;
}

double hydraulic_retention_time(double v, double q) { return quotient_or(v, q, 0.0); }

double solids_retention_time(double v, double x, double qw, double xw, double qe, double xe) {
  const double d = rt::fma(xw, qw, qe * xe);
  return quotient_or(x * v, d, 0.0);
}

double food_to_microorganism_ratio(double q, double s0, double v, double x) { return quotient_or(s0 * q, x * v, 0.0); }
double sludge_production(double substrate, double yield, double biomass, double kd) {
  return rt::fma(yield, substrate, -(kd * biomass));
}
double sludge_volume_index(double sv, double mlss) { return quotient_or(sv * 1000.0, mlss, 0.0); }
double oxygen_demand(double q, double s0, double s, double f) { return ((s0 - s) * q) * f; }
double detention_time_settling(double v, double q) { return quotient_or(v, q, 0.0); }

double trickling_filter_efficiency(double w, double r) {
  if (w <= 0) return 0.0;
  return 1.0 / rt::fma(std::sqrt(w / (1.0 + r)), 0.4432, 1.0);
}

double ct_value(double concentration, double contact_time) { return concentration * contact_time; }
double chlorine_demand(double dose, double residual) { return dose - residual; }
double alkalinity_consumption(double n) { return n * 7.14; }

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
