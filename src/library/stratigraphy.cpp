// stratigraphy: ages, rates, decompaction and isotope figures of sedimentary
// geology. Each step rounds once, in the order written; fma where fused.
// Degenerate denominators and out-of-range ratios answer fixed values.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::stratigraphy {

using formula::quotient_if_positive;

double age_from_depth(double depth, double top_age, double rate) {
  return rate > 0 ? top_age + depth / rate : top_age;
}

double sedimentation_rate(double thickness, double time) { return quotient_if_positive(thickness, time, 0.0); }

double compaction_correction(double thickness, double porosity_to, double porosity_now) {
  const double d = 1 - porosity_to;
  if (d <= 0) return thickness;
  return (thickness * (1 - porosity_now)) / d;
}

// 8267 years is the radiocarbon mean life.
double radiocarbon_age(double fraction_modern) {
  if (fraction_modern <= 0 || fraction_modern > 1) return 0.0;
  return rt::ln(fraction_modern) * -8267.0;
}

double radiometric_age(double ratio, double decay_constant) {
  if (ratio < 0 || decay_constant <= 0) return 0.0;
  return rt::ln(ratio + 1) / decay_constant;
}

double isotope_fractionation(double sample, double standard) {
  if (standard <= 0) return 0.0;
  return (sample / standard + (-1.0)) * 1000;
}

// The floor comes last, so a NaN product stays NaN.
double thermal_maturity_vitrinite(double temperature, double time) {
  const double e = rt::exp(rt::fma(temperature, 0.0078, -1.2));
  const double g = rt::fma(rt::ln(time + 1), 0.01, 1.0);
  return rt::max(0.2, e * g);
}

double sea_level_proxy(double value, double reference, double scale) { return (value - reference) * (-scale); }

double stratigraphic_column_depth(double a, double b, double scale) { return ((b + a) * scale) * 0.5; }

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
