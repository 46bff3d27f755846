// Module biomedical: haemodynamic, body-size, renal, oxygen-transport,
// electrolyte and ECG calculators. Powers of a positive base are
// exp(e * ln b) through the C library. A guarded divisor answers 0 when it is
// small (|x| < 1e-30) or, where stated, not positive; every division is
// guarded, so only overflow makes a result non-finite.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::biomedical {
namespace {

double dubois_surface_area(double w, double h) {
  if (w <= 0 || h <= 0) return 0.0;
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
// A weight or height at or below 0 answers 0.0.
// Returns: the BSA in m^2.
double body_surface_area_dubois(double weight_kg, double height_cm) {
  return dubois_surface_area(weight_kg, height_cm);
}

// Creatinine clearance by Cockcroft-Gault: (140 - age) weight / (72 creatinine), times 0.85 for a
// woman; creatinine in mg/dL, age in years, weight in kg. A creatinine below 1e-30 in magnitude
// answers 0.0.
// Returns: the estimated clearance in mL/min.
//
// Cockcroft-Gault; the guard looks at the creatinine alone.
double glomerular_filtration_rate(double serum_creatinine, double age, double weight_kg, bool is_female) {
  if (formula::tiny_divisor(serum_creatinine)) return 0.0;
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
// pressures in one unit (mmHg). A respiratory quotient below 1e-30 in magnitude answers 0.0.
// Returns: PAO2, in the pressures' unit.
//
// FiO2 * (Patm - PH2O) - PaCO2 / RQ, the product and the subtraction fused.
double alveolar_gas_equation(double inspired_o2_fraction, double barometric_pressure, double water_vapour_pressure,
                             double arterial_co2, double respiratory_quotient) {
  if (formula::tiny_divisor(respiratory_quotient)) return 0.0;
  const double co2_term = arterial_co2 / respiratory_quotient;
  return rt::fma(inspired_o2_fraction, barometric_pressure - water_vapour_pressure, -co2_term);
}

// Body mass index: weight in kg over the square of height in m. A height below 1e-30 in magnitude
// answers 0.0.
// Returns: the BMI in kg/m^2.
//
// The guard looks at the height, not its square.
double bmi(double weight_kg, double height_m) {
  return formula::tiny_divisor(height_m) ? 0.0 : weight_kg / (height_m * height_m);
}

// Drug clearance from a dose and the area under the concentration curve: dose / AUC. An AUC below
// 1e-30 in magnitude answers 0.0.
// Returns: the clearance (L/h for mg and mg h/L).
double drug_clearance(double dose, double auc) { return formula::quotient_unless_tiny(dose, auc, 0.0); }

// Serum anion gap: Na+ - (Cl- + HCO3-), in mEq/L (no potassium).
// Returns: the gap in mEq/L.
double anion_gap(double sodium, double chloride, double bicarbonate) { return sodium - (chloride + bicarbonate); }

// QT interval corrected for heart rate by Bazett: QT / sqrt(RR), RR in seconds. An RR at or below 0
// answers 0.0.
// Returns: QTc, in the QT's unit (ms).
double corrected_qt_bazett(double qt_interval, double rr_interval) {
  return rr_interval <= 0 ? 0.0 : qt_interval / std::sqrt(rr_interval);
}

// Cardiac output by the Fick principle: VO2 / ((CaO2 - CvO2) * 10), oxygen consumption in mL/min
// and contents in mL O2/dL. A content difference below 1e-30 in magnitude answers 0.0.
// Returns: the output in L/min.
//
// The guard looks at the content difference before it is scaled by 10.
double fick_cardiac_output(double oxygen_consumption, double arterial_o2_content, double venous_o2_content) {
  const double difference = arterial_o2_content - venous_o2_content;
  if (formula::tiny_divisor(difference)) return 0.0;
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
