// Module cardiology: haemodynamic calculators. Each formula is evaluated in
// the written order. An ejection fraction of no end-diastolic volume and a
// negative output or content difference are refused; a zero divisor gives
// an unbounded value (non_finite_result).
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::cardiology {

// Cardiac output: heart rate (beats/min) times stroke volume (mL) / 1000.
// Returns: the output in L/min.
double cardiac_output(double rate, double stroke) { return (rate * stroke) / 1000; }

// Stroke volume: end-diastolic minus end-systolic volume, floored at 0.
// Returns: the volume, in the inputs' unit (mL).
double stroke_volume(double edv, double esv) { return rt::max(0.0, edv - esv); }

// Ejection fraction (EDV - ESV) / EDV, as a fraction (not a percentage, not clamped to [0, 1]). An
// EDV at or below 0 is refused.
// Returns: the ejection fraction (0.6 for 60%).
//
// A fraction, not clamped to [0, 1].
double ejection_fraction(double edv, double esv) {
  if (edv <= 0) fail("end-diastolic volume edv must be positive, got " + num::format_float64(edv));
  return (edv - esv) / edv;
}

// Mean arterial pressure estimated as diastolic + (systolic - diastolic) / 3.
// Returns: MAP, in the pressures' unit (mmHg).
double mean_arterial_pressure(double systolic, double diastolic) { return diastolic + (systolic - diastolic) / 3; }

// Pulse pressure: systolic minus diastolic.
// Returns: the difference, in the pressures' unit (mmHg).
double pulse_pressure(double systolic, double diastolic) { return systolic - diastolic; }

// Systemic vascular resistance 80 (MAP - CVP) / CO, pressures in mmHg and cardiac output in L/min.
// A negative output is refused and a zero one answers non_finite_result.
// Returns: SVR in dyn s/cm^5.
double systemic_vascular_resistance(double map, double cvp, double output) {
  if (output < 0) fail("cardiac output must not be negative, got " + num::format_float64(output));
  return ((map - cvp) / output) * 80;
}

// Rate-pressure product (double product): heart rate times systolic pressure, an index of
// myocardial oxygen demand.
// Returns: the product (beats/min x mmHg).
double rate_pressure_product(double rate, double systolic) { return rate * systolic; }

// Left ventricular work CO * MAP * 0.0136 * 1000, cardiac output in L/min and MAP in mmHg (0.0136
// converting mmHg L to kg m).
// Returns: the work in g m per minute.
//
// 0.0136 and 1000 are two factors, applied in that order.
double left_ventricular_work(double output, double map) { return ((output * map) * 0.0136) * 1000; }

// Coronary perfusion pressure: aortic diastolic pressure minus left ventricular end-diastolic
// pressure.
// Returns: the pressure, in the inputs' unit (mmHg).
double coronary_perfusion_pressure(double aortic_diastolic, double lvedp) { return aortic_diastolic - lvedp; }

// Cardiac output by the Fick principle: VO2 / ((CaO2 - CvO2) * 10), oxygen uptake in mL/min and
// contents in mL O2/dL. A venous content above the arterial is refused; equal contents answer
// non_finite_result.
// Returns: the output in L/min.
double fick_cardiac_output(double uptake, double arterial, double venous) {
  const double gap = arterial - venous;
  if (gap < 0)
    fail("venous content must not exceed the arterial, got " + num::format_float64(venous) + " and " +
         num::format_float64(arterial));
  return uptake / (gap * 10);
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
