// Module biomedical: haemodynamic, body-size, renal, oxygen-transport,
// electrolyte and ECG calculators. Powers of a positive base are
// exp(e * ln b) through the C library. Every divisor, however small, is
// divided by: a zero one gives non_finite_result. A negative weight, height
// or RR interval is refused.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::biomedical {

using argument_checks::require_non_negative;

namespace {

double dubois_surface_area(double w, double h) {
  require_non_negative("weight_kg", w);
  require_non_negative("height_cm", h);
  const double a = std::exp(0.425 * std::log(w));
  const double b = std::exp(0.725 * std::log(h));
  return a * 0.007184 * b;
}

}  // namespace

// Cardiac output: heart rate (beats/min) times stroke volume (mL) / 1000.
// Returns: the output in L/min.
double cardiac_output(double heart_rate, double stroke_volume) { return heart_rate * stroke_volume / 1000; }

// Mean arterial pressure estimated as diastolic + (systolic - diastolic) / 3.
// Returns: MAP, in the pressures' unit (mmHg).
double mean_arterial_pressure(double systolic, double diastolic) { return diastolic + (systolic - diastolic) / 3; }

// Body surface area by the Du Bois formula 0.007184 W^0.425 H^0.725, weight in kg and height in cm.
// A zero weight or height answers 0.0; a negative one is refused.
// Returns: the BSA in m^2.
double body_surface_area_dubois(double weight_kg, double height_cm) {
  return dubois_surface_area(weight_kg, height_cm);
}

// Creatinine clearance by Cockcroft-Gault: (140 - age) weight / (72 creatinine), times 0.85 for a
// woman; creatinine in mg/dL, age in years, weight in kg. A zero creatinine answers
// non_finite_result.
// Returns: the estimated clearance in mL/min.
double glomerular_filtration_rate(double serum_creatinine, double age, double weight_kg, bool is_female) {
  const double clearance = ((140 - age) * weight_kg) / (serum_creatinine * 72);
  return is_female ? clearance * 0.85 : clearance;
}

// Oxygen delivery DO2 = flow * CaO2 * 10 with arterial O2 content CaO2 = 1.34 Hb SaO2 / 100 + 0.3
// (a fixed dissolved-oxygen term): flow in L/min, haemoglobin in g/dL, saturation in percent.
// Returns: DO2 in mL O2/min.
double oxygen_delivery(double blood_flow, double hemoglobin, double oxygen_saturation) {
  return (hemoglobin * 1.34 * oxygen_saturation / 100 + 0.3) * blood_flow * 10;
}

// Alveolar oxygen partial pressure PAO2 = FiO2 (Patm - PH2O) - PaCO2 / RQ, FiO2 as a fraction and
// pressures in one unit (mmHg). A FiO2 outside [0, 1] is refused; a zero respiratory quotient
// answers non_finite_result.
// Returns: PAO2, in the pressures' unit.
//
// FiO2 * (Patm - PH2O) - PaCO2 / RQ, the product and the subtraction fused.
double alveolar_gas_equation(double inspired_o2_fraction, double barometric_pressure, double water_vapour_pressure,
                             double arterial_co2, double respiratory_quotient) {
  if (!(inspired_o2_fraction >= 0 && inspired_o2_fraction <= 1)) {
    fail("inspired_o2_fraction = " + num::format_float64(inspired_o2_fraction) + " is outside [0, 1]");
  }
  const double co2_term = arterial_co2 / respiratory_quotient;
  return rt::fma(inspired_o2_fraction, barometric_pressure - water_vapour_pressure, -co2_term);
}

// Body mass index: weight in kg over the square of height in m. A negative height is refused; a
// zero height answers non_finite_result.
// Returns: the BMI in kg/m^2.
double bmi(double weight_kg, double height_m) {
  require_non_negative("height_m", height_m);
  return weight_kg / (height_m * height_m);
}

// Drug clearance from a dose and the area under the concentration curve: dose / AUC. A zero AUC
// answers non_finite_result.
// Returns: the clearance (L/h for mg and mg h/L).
double drug_clearance(double dose, double auc) { return dose / auc; }

// Serum anion gap: Na+ - (Cl- + HCO3-), in mEq/L (no potassium).
// Returns: the gap in mEq/L.
double anion_gap(double sodium, double chloride, double bicarbonate) { return sodium - (chloride + bicarbonate); }

// QT interval corrected for heart rate by Bazett: QT / sqrt(RR), RR in seconds. A negative RR is
// refused and a zero one answers non_finite_result.
// Returns: QTc, in the QT's unit (ms).
double corrected_qt_bazett(double qt_interval, double rr_interval) {
  require_non_negative("rr_interval", rr_interval);
  return qt_interval / std::sqrt(rr_interval);
}

// Cardiac output by the Fick principle: VO2 / ((CaO2 - CvO2) * 10), oxygen consumption in mL/min
// and contents in mL O2/dL. Equal contents answer non_finite_result.
// Returns: the output in L/min.
double fick_cardiac_output(double oxygen_consumption, double arterial_o2_content, double venous_o2_content) {
  const double difference = arterial_o2_content - venous_o2_content;
  return oxygen_consumption / (difference * 10);
}

// Pulse pressure: systolic minus diastolic.
// Returns: the pressure difference, in the inputs' unit (mmHg).
double pulse_pressure(double systolic, double diastolic) { return systolic - diastolic; }

const Module& module() {
  static const Module m{"biomedical", {
      fn("cardiac_output", &cardiac_output),
      fn("mean_arterial_pressure", &mean_arterial_pressure),
      fn("body_surface_area_dubois", &body_surface_area_dubois),
      fn("glomerular_filtration_rate", &glomerular_filtration_rate),
      fn("oxygen_delivery", &oxygen_delivery),
      fn("alveolar_gas_equation", &alveolar_gas_equation),
      fn("bmi", &bmi),
      fn("drug_clearance", &drug_clearance),
      fn("anion_gap", &anion_gap),
      fn("corrected_qt_bazett", &corrected_qt_bazett),
      fn("fick_cardiac_output", &fick_cardiac_output),
      fn("pulse_pressure", &pulse_pressure),
  }};
  return m;
}

}  // namespace vorn::lib::biomedical
