// Module pulmonology: bedside respiratory formulas. Every guard tests only
// the divisor (or the tidal volume above dead space) strictly against zero
// and answers 0.0; nothing else is clamped. Volumes in mL, pressures in mmHg.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::pulmonology {

namespace {

constexpr double kTidalPerKilogram = 6.0;
constexpr double kMillilitresPerLitre = 1000.0;
constexpr double kPercent = 100.0;
constexpr double kWaterVapour = 47.0;
constexpr double kRespiratoryQuotient = 0.8;

}  // namespace

double tidal_volume_predicted(double weight) { return weight * kTidalPerKilogram; }

double minute_ventilation(double tidal, double rate) { return (tidal * rate) / kMillilitresPerLitre; }

double alveolar_ventilation(double tidal, double dead_space, double rate) {
  const double d = tidal - dead_space;
  if (d <= 0) return 0.0;
  return (d * rate) / kMillilitresPerLitre;
}

// A fraction, not a percentage.
double fev1_fvc_ratio(double fev1, double fvc) { return formula::quotient_if_positive(fev1, fvc, 0.0); }

double peak_expiratory_flow(double measured, double predicted) {
  if (predicted <= 0) return 0.0;
  return (measured / predicted) * kPercent;
}

// PAO2 = FiO2 (Patm - 47) - PaCO2 / 0.8, the product and the sum rounded once.
double alveolar_oxygen(double fio2, double paco2, double patm) {
  return rt::fma(patm - kWaterVapour, fio2, paco2 / -kRespiratoryQuotient);
}

double a_a_gradient(double alveolar, double arterial) { return alveolar - arterial; }

double respiratory_quotient(double co2, double o2) { return formula::quotient_if_positive(co2, o2, 0.0); }

double compliance_static(double volume, double pressure) { return formula::quotient_if_positive(volume, pressure, 0.0); }

double airway_resistance(double pressure, double flow) { return formula::quotient_if_positive(pressure, flow, 0.0); }

const Module& module() {
  static const Module m{"pulmonology", {
      fn("tidal_volume_predicted", &tidal_volume_predicted),
      fn("minute_ventilation", &minute_ventilation),
      fn("alveolar_ventilation", &alveolar_ventilation),
      fn("fev1_fvc_ratio", &fev1_fvc_ratio),
      fn("peak_expiratory_flow", &peak_expiratory_flow),
      fn("alveolar_oxygen", &alveolar_oxygen),
      fn("a_a_gradient", &a_a_gradient),
      fn("respiratory_quotient", &respiratory_quotient),
      fn("compliance_static", &compliance_static),
      fn("airway_resistance", &airway_resistance),
  }};
  return m;
}

}  // namespace vorn::lib::pulmonology
