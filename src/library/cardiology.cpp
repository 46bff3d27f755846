// Module cardiology: haemodynamic calculators. Each formula is evaluated in
// the written order; the three divisions by an argument answer 0 for a
// divisor at or below zero.
#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::cardiology {

using formula::quotient_if_positive;

double cardiac_output(double rate, double stroke) { return (rate * stroke) / 1000; }

double stroke_volume(double edv, double esv) { return rt::max(0.0, edv - esv); }

// A fraction, not clamped to [0, 1].
double ejection_fraction(double edv, double esv) { return quotient_if_positive(edv - esv, edv, 0.0); }

double mean_arterial_pressure(double systolic, double diastolic) { return diastolic + (systolic - diastolic) / 3; }

double pulse_pressure(double systolic, double diastolic) { return systolic - diastolic; }

double systemic_vascular_resistance(double map, double cvp, double output) {
  return output <= 0 ? 0.0 : ((map - cvp) / output) * 80;
}

double rate_pressure_product(double rate, double systolic) { return rate * systolic; }

// 0.0136 and 1000 are two factors, applied in that order.
double left_ventricular_work(double output, double map) { return ((output * map) * 0.0136) * 1000; }

double coronary_perfusion_pressure(double aortic_diastolic, double lvedp) { return aortic_diastolic - lvedp; }

double fick_cardiac_output(double uptake, double arterial, double venous) {
  const double gap = arterial - venous;
  return gap <= 0 ? 0.0 : uptake / (gap * 10);
}

const Module& module() {
  static const Module m{"cardiology", {
      fn("cardiac_output", &cardiac_output),
      fn("stroke_volume", &stroke_volume),
      fn("ejection_fraction", &ejection_fraction),
      fn("mean_arterial_pressure", &mean_arterial_pressure),
      fn("pulse_pressure", &pulse_pressure),
      fn("systemic_vascular_resistance", &systemic_vascular_resistance),
      fn("rate_pressure_product", &rate_pressure_product),
      fn("left_ventricular_work", &left_ventricular_work),
      fn("coronary_perfusion_pressure", &coronary_perfusion_pressure),
      fn("fick_cardiac_output", &fick_cardiac_output),
  }};
  return m;
}

}  // namespace vorn::lib::cardiology
