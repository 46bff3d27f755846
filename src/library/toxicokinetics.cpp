// Module toxicokinetics: doses, plasma concentrations and rate-constant
// relations. Guarded divisions answer 0.0 for a divisor at or below 0.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::toxicokinetics {

using formula::quotient_if_positive;

double internal_dose(double a, double b) { return a * b; }

double peak_plasma_concentration(double dose, double volume) { return quotient_if_positive(dose, volume, 0.0); }

// One-compartment oral absorption: ln(ka / ke) / (ka - ke) for ka > ke > 0.
double time_to_peak(double ka, double ke) {
  if (ke >= ka) return 0.0;
  if (ke <= 0) return 0.0;
  return rt::ln(ka / ke) / (ka - ke);
}

// One trapezoid; a reversed or empty interval answers 0.
double plasma_auc(double c1, double c2, double t1, double t2) {
  const double area = (c2 + c1) * 0.5 * (t2 - t1);
  return t2 <= t1 ? 0.0 : area;
}

double apparent_volume_distribution(double dose, double concentration) {
  return quotient_if_positive(dose, concentration, 0.0);
}

double elimination_half_life(double k) { return quotient_if_positive(rt::kLn2, k, 0.0); }

double systemic_clearance(double a, double b) { return a * b; }

double bioconcentration_factor(double organism, double medium) { return quotient_if_positive(organism, medium, 0.0); }

double toxic_equivalency_factor(double a, double b) { return a * b; }

double margin_of_exposure(double reference, double exposure) { return quotient_if_positive(reference, exposure, 0.0); }

const Module& module() {
  static const Module m{"toxicokinetics", {
      fn("internal_dose", &internal_dose),
      fn("peak_plasma_concentration", &peak_plasma_concentration),
      fn("time_to_peak", &time_to_peak),
      fn("plasma_auc", &plasma_auc),
      fn("apparent_volume_distribution", &apparent_volume_distribution),
      fn("elimination_half_life", &elimination_half_life),
      fn("systemic_clearance", &systemic_clearance),
      fn("bioconcentration_factor", &bioconcentration_factor),
      fn("toxic_equivalency_factor", &toxic_equivalency_factor),
      fn("margin_of_exposure", &margin_of_exposure),
  }};
  return m;
}

}  // namespace vorn::lib::toxicokinetics
