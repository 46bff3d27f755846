// stratigraphy: ages, rates, decompaction and isotope figures of sedimentary
// geology. Each step rounds once, in the order written; fma where fused.
// Degenerate denominators and out-of-range ratios are refused.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::stratigraphy {

using argument_checks::require_positive;

// The age at a depth under constant sedimentation, top_age + depth / rate. rate <= 0 is refused.
// Returns: the age, in top_age's unit (for example years for m and m/yr).
double age_from_depth(double depth, double top_age, double rate) {
  require_positive("rate", rate);
  return top_age + depth / rate;
}

// The sedimentation rate, thickness / time. time <= 0 is refused.
// Returns: the rate (for example m per year).
double sedimentation_rate(double thickness, double time) {
  require_positive("time", time);
  return thickness / time;
}

// The decompacted thickness of a layer, thickness (1 - phi_now) / (1 - phi_to), restoring it to
// porosity phi_to (fractions). phi_to >= 1 (no solid left) is refused.
// Returns: the corrected thickness, in thickness' unit.
double compaction_correction(double thickness, double porosity_to, double porosity_now) {
  const double d = 1 - porosity_to;
  if (d <= 0) fail("porosity_to must be below 1, got " + num::format_float64(porosity_to));
  return (thickness * (1 - porosity_now)) / d;
}

// The conventional radiocarbon age -8267 ln(F) from the fraction modern F, using the 8,267-year
// mean life of carbon-14. F above 1 (post-bomb carbon) gives a negative age; F = 0 an infinite one
// (non_finite_result); a negative F is refused.
// Returns: the age in radiocarbon years.
//
// 8267 years is the radiocarbon mean life.
double radiocarbon_age(double fraction_modern) {
  argument_checks::require_non_negative("fraction_modern", fraction_modern);
  return rt::ln(fraction_modern) * -8267.0;
}

// The radiometric age t = ln(1 + D/P) / lambda from the daughter-to-parent ratio and the decay
// constant. A negative ratio or lambda <= 0 is refused.
// Returns: the age, in the reciprocal of lambda's time unit.
double radiometric_age(double ratio, double decay_constant) {
  if (ratio < 0) fail("daughter-to-parent ratio must not be negative, got " + num::format_float64(ratio));
  require_positive("decay_constant", decay_constant);
  return rt::ln(ratio + 1) / decay_constant;
}

// The delta notation of an isotope ratio, (R_sample / R_standard - 1) * 1000. standard <= 0 is
// refused.
// Returns: delta in per mil.
double isotope_fractionation(double sample, double standard) {
  require_positive("standard ratio", standard);
  return (sample / standard + (-1.0)) * 1000;
}

// An empirical vitrinite reflectance from temperature and heating time, max(0.2, e^(0.0078 T - 1.2)
// (1 + 0.01 ln(time + 1))) (T in degrees C, time in Myr); the 0.2 floor comes last, so a NaN stays
// NaN and fails.
// Returns: Ro in percent.
//
// The floor comes last, so a NaN product stays NaN.
double thermal_maturity_vitrinite(double temperature, double time) {
  const double e = rt::exp(rt::fma(temperature, 0.0078, -1.2));
  const double g = rt::fma(rt::ln(time + 1), 0.01, 1.0);
  return rt::max(0.2, e * g);
}

// A sea-level estimate from a proxy value against its reference, (value - reference) * (-scale)
// (for example a delta-18O shift times a sea-level calibration).
// Returns: the sea-level change, in scale's unit.
double sea_level_proxy(double value, double reference, double scale) { return (value - reference) * (-scale); }

// The mid-point of two depths (or tops) scaled, (a + b) / 2 * scale.
// Returns: the scaled mean depth.
double stratigraphic_column_depth(double a, double b, double scale) { return ((b + a) * scale) * 0.5; }

// The time missing at an unconformity, younger - older with the two ages as given (b minus a),
// never below 0.
// Returns: max(0, younger - older).
double unconformity_gap(double older, double younger) { return rt::max(younger - older, 0.0); }

const Module& module() {
  static const Module m{"stratigraphy",
                        {
                            fn("age_from_depth", &age_from_depth),
                            fn("sedimentation_rate", &sedimentation_rate),
                            fn("compaction_correction", &compaction_correction),
                            fn("radiocarbon_age", &radiocarbon_age),
                            fn("radiometric_age", &radiometric_age),
                            fn("isotope_fractionation", &isotope_fractionation),
                            fn("thermal_maturity_vitrinite", &thermal_maturity_vitrinite),
                            fn("sea_level_proxy", &sea_level_proxy),
                            fn("stratigraphic_column_depth", &stratigraphic_column_depth),
                            fn("unconformity_gap", &unconformity_gap),
                        }};
  return m;
}

}  // namespace vorn::lib::stratigraphy
