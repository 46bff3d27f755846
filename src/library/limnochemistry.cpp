// Module limnochemistry: lake-chemistry calculators. Base-10 logarithms and
// powers go through the runtime's ln and exp with its own ln 10
// (rt::kLn10, so 10^2 reads 99.99999995).
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::limnochemistry {

// [HCO3-] + 2[CO3 2-] + [OH-] - [H+].
double carbonate_alkalinity(double bicarbonate, double carbonate, double hydroxide, double hydrogen) {
  return ((2 * carbonate + bicarbonate) + hydroxide) - hydrogen;
}

double ionic_strength([[maybe_unused]] double u, double s) { return 0.5 * s; }

double pow_10(double x) { return rt::exp10(x); }

// Davies: log10 gamma = -A z^2 (sqrt I / (1 + sqrt I) - 0.3 I), A = 0.5085.
// A negative I gives NaN, which surfaces as a non-finite result.
double activity_coefficient_davies(double i, double z) {
  const double r = std::sqrt(i);
  return pow_10((z * (z * -0.5085)) * (r / (r + 1) - 0.3 * i));
}

// ph - pHs with pHs = 11.73 - 0.053 t - log10 ca - log10 alk; -1 without
// positive concentrations.
double saturation_index_calcite(double ca, double alk, double ph, double t) {
  if (ca <= 0 || alk <= 0) return -1;
  const double phs = ((11.73 - 0.053 * t) - rt::log10(ca)) - rt::log10(alk);
  return ph - phs;
}

// Per litre per second to a yearly amount per unit area (365.25 days).
double silicon_weathering_flux(double concentration, double q, double area) {
  if (area <= 0) return 0;
  return ((((concentration * 1e-6) * q) * 1000) * 31557600) / area;
}

// Volts over the thermal voltage, F/R = 11604.5 K/V.
double redox_pe_eh(double eh, double t) { return (eh / 1000) * (11604.5 / (t + 273.15)); }

double phosphorus_fractionation(double tp, double dp) {
  const double d = tp - dp;
  return d < 0 ? 0 : d;
}

double nitrogen_speciation(double a, double b, double c) { return (a + b) + c; }

double doc_light_attenuation(double doc, double k) { return doc * k; }

double epilimnion_mixing_depth(double x, double y, double e) {
  const double delta = x - y;
  return delta > 0 ? e / delta : e;
}

const Module& module() {
  static const Module m{"limnochemistry", {
      fn("carbonate_alkalinity", &carbonate_alkalinity),
      fn("ionic_strength", &ionic_strength),
      fn("activity_coefficient_davies", &activity_coefficient_davies),
      fn("pow_10", &pow_10),
      fn("saturation_index_calcite", &saturation_index_calcite),
      fn("silicon_weathering_flux", &silicon_weathering_flux),
      fn("redox_pe_eh", &redox_pe_eh),
      fn("phosphorus_fractionation", &phosphorus_fractionation),
      fn("nitrogen_speciation", &nitrogen_speciation),
      fn("doc_light_attenuation", &doc_light_attenuation),
      fn("epilimnion_mixing_depth", &epilimnion_mixing_depth),
  }};
  return m;
}

}  // namespace vorn::lib::limnochemistry
