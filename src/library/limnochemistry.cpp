// Module limnochemistry: lake-chemistry calculators. Base-10 logarithms and
// the Davies coefficient's power go through the runtime's ln and exp with its
// own ln 10 (rt::kLn10); pow_10 answers 10^x to its last bit.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::limnochemistry {

// Carbonate alkalinity from species concentrations, [HCO3-] + 2 [CO3 2-] + [OH-] - [H+], all in one
// equivalent-based unit.
// Returns: the alkalinity, in the concentrations' unit.
double carbonate_alkalinity(double bicarbonate, double carbonate, double hydroxide, double hydrogen) {
  return ((2 * carbonate + bicarbonate) + hydroxide) - hydrogen;
}

// Ionic strength I = 0.5 * s, with s the caller's sum of concentration times charge squared over
// all ions; the first argument must be finite but does not enter the result.
// Returns: the ionic strength, in s's concentration unit (mol/L).
double ionic_strength([[maybe_unused]] double u, double s) { return 0.5 * s; }

// Ten to the power x. A whole x gives 10^x correctly rounded (exact up to 10^22), read from the
// decimal text 1eX, since the C library's pow can be a unit off there (pow(10, 23) is the double
// above 1e23); other x go through the C library's pow, within one unit in the last place. Finite
// below about x = 308.25, exactly 0.0 below about -323.3.
// Returns: 10^x.
double pow_10(double x) {
  if (x == std::nearbyint(x) && std::fabs(x) <= 400) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "1e%d", static_cast<int>(x));
    double v = 0.0;
    std::from_chars(text, text + n, v);  // out of range leaves v: past the top it overflows below
    if (v == 0.0 && x > 0) return std::numeric_limits<double>::infinity();
    return v;
  }
  return std::pow(10.0, x);
}

// The runtime's exp(x * ln 10), which the Davies coefficient below is raised by.
double exp10_runtime(double x) { return rt::exp10(x); }

// Activity coefficient of an ion of charge z at ionic strength I by the Davies equation, log10
// gamma = -0.5085 z^2 (sqrt I / (1 + sqrt I) - 0.3 I), raised by the runtime's exp(x ln 10). A
// negative I has no root and is refused (non-finite result).
// Returns: the activity coefficient gamma (1 at I = 0).
double activity_coefficient_davies(double i, double z) {
  const double r = std::sqrt(i);
  return exp10_runtime((z * (z * -0.5085)) * (r / (r + 1) - 0.3 * i));
}

// Calcite saturation index (Langelier-style), pH - pHs with pHs = 11.73 - 0.053 t - log10(ca) -
// log10(alk), t in degrees Celsius. Water without calcium or alkalinity is undersaturated without
// bound: a ca or alk of 0 answers non_finite_result, and a negative one is refused.
// Returns: the saturation index: positive oversaturated, negative undersaturated.
double saturation_index_calcite(double ca, double alk, double ph, double t) {
  argument_checks::require_non_negative("ca", ca);
  argument_checks::require_non_negative("alk", alk);
  if (ca == 0 || alk == 0) return -std::numeric_limits<double>::infinity();
  const double phs = ((11.73 - 0.053 * t) - rt::log10(ca)) - rt::log10(alk);
  return ph - phs;
}

// Areal silica weathering flux from a per-litre concentration c (micro-units per litre) and a
// discharge q per second over a catchment area: c * 1e-6 * q * 1000 * 31,557,600 / area, a yearly
// amount (365.25-day year). A negative area is refused; an area of 0 answers non_finite_result.
// Returns: the flux per unit area per year.
double silicon_weathering_flux(double concentration, double q, double area) {
  if (area < 0) fail("area must not be negative, got " + num::format_float64(area));
  return ((((concentration * 1e-6) * q) * 1000) * 31557600) / area;
}

// Electron activity pe = -log10 a(e-) from a redox potential eh in millivolts at t degrees Celsius:
// (eh / 1000) * 11604.5 / (t + 273.15) / ln 10, the potential in volts over the thermal voltage
// RT/F (11604.5 K/V being F/R), taken to base 10 (about eh / 59.16 at 25 C). Unguarded: t = -273.15
// gives a non-finite result, which is refused.
// Returns: the pe value (dimensionless).
double redox_pe_eh(double eh, double t) { return ((eh / 1000) * (11604.5 / (t + 273.15))) / rt::kLn10Exact; }

// Particulate phosphorus as total minus dissolved phosphorus, tp - dp, never below 0.
// Returns: the particulate fraction, in the concentrations' unit, at least 0.
double phosphorus_fractionation(double tp, double dp) {
  const double d = tp - dp;
  return d < 0 ? 0 : d;
}

// Total inorganic nitrogen as the sum of three species concentrations, a + b + c (such as ammonium,
// nitrite and nitrate).
// Returns: the total, in the concentrations' unit.
double nitrogen_speciation(double a, double b, double c) { return (a + b) + c; }

// Light attenuation due to dissolved organic carbon, doc * k, k the specific attenuation per unit
// DOC.
// Returns: the attenuation coefficient (per metre for k per metre per unit DOC).
double doc_light_attenuation(double doc, double k) { return doc * k; }

// Mixing-depth estimate e / (x - y) from an energy-like term e over a difference x - y (such as a
// density contrast); when the difference is at or below 0 it answers e unchanged.
// Returns: the mixing depth, in the units the arguments imply.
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
