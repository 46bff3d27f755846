// Module pulmonology: bedside respiratory formulas. A divisor that is not
// strictly above zero is refused; a tidal volume not above the dead space
// ventilates no alveoli (0.0). Volumes in mL, pressures in mmHg.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::pulmonology {

using argument_checks::over_positive;

namespace {

constexpr double kTidalPerKilogram = 6.0;
constexpr double kMillilitresPerLitre = 1000.0;
constexpr double kPercent = 100.0;
constexpr double kWaterVapour = 47.0;
constexpr double kRespiratoryQuotient = 0.8;

}  // namespace

// Lung-protective tidal volume at 6 mL per kg of (predicted) body weight.
// Returns: the tidal volume in mL.
double tidal_volume_predicted(double weight) { return weight * kTidalPerKilogram; }

// Minute ventilation, tidal volume (mL) times respiratory rate (per minute), in litres.
// Returns: the ventilation in L/min.
double minute_ventilation(double tidal, double rate) { return (tidal * rate) / kMillilitresPerLitre; }

// Alveolar ventilation (tidal volume - dead space) * rate, volumes in mL. A tidal volume not above
// the dead space answers 0.0.
// Returns: the alveolar ventilation in L/min.
double alveolar_ventilation(double tidal, double dead_space, double rate) {
  const double d = tidal - dead_space;
  if (d <= 0) return 0.0;
  return (d * rate) / kMillilitresPerLitre;
}

// FEV1/FVC ratio as a fraction (0.7 is the usual obstruction cut-off). An FVC that is not above 0
// is refused.
// Returns: the ratio, a fraction (not a percentage).
//
// A fraction, not a percentage.
double fev1_fvc_ratio(double fev1, double fvc) { return over_positive("FVC", fev1, fvc); }

// Peak expiratory flow as a percentage of the predicted value. A predicted value that is not above
// 0 is refused.
// Returns: the percent of predicted.
double peak_expiratory_flow(double measured, double predicted) {
  return over_positive("predicted flow", measured, predicted) * kPercent;
}

// Alveolar oxygen tension by the alveolar gas equation, PAO2 = FiO2 (Patm - 47) - PaCO2 / 0.8, with
// FiO2 a fraction and pressures in mmHg (47 the water vapour pressure, 0.8 the respiratory
// quotient).
// Returns: PAO2 in mmHg.
//
// PAO2 = FiO2 (Patm - 47) - PaCO2 / 0.8, the product and the sum rounded once.
double alveolar_oxygen(double fio2, double paco2, double patm) {
  return rt::fma(patm - kWaterVapour, fio2, paco2 / -kRespiratoryQuotient);
}

// Alveolar-arterial oxygen gradient, PAO2 - PaO2.
// Returns: the gradient in mmHg.
double a_a_gradient(double alveolar, double arterial) { return alveolar - arterial; }

// Respiratory quotient, CO2 produced over O2 consumed. An O2 value that is not above 0 is refused.
// Returns: RQ (about 0.8 on a mixed diet).
double respiratory_quotient(double co2, double o2) { return over_positive("O2 consumed", co2, o2); }

// Static lung compliance, volume over (plateau) pressure change. A pressure that is not above 0 is
// refused.
// Returns: the compliance in mL per pressure unit.
double compliance_static(double volume, double pressure) { return over_positive("pressure", volume, pressure); }

// Airway resistance, the pressure difference over the flow. A flow that is not above 0 is refused.
// Returns: the resistance, pressure per unit of flow.
double airway_resistance(double pressure, double flow) { return over_positive("flow", pressure, flow); }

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
