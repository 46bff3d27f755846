// distillation: two-component distillation and vapour-liquid equilibrium.
// Mole fractions are plain fractions; other units are the caller's. A mole
// fraction outside [0, 1], a negative reflux ratio or a volatility below the
// formula's range is refused, and a zero divisor gives an unbounded value
// (non_finite_result); ln and the power of gilliland_stages are the runtime's.
// Two functions decode an argument they do not use, so it must still be a
// finite number.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::distillation {
namespace {

void require_fraction(const char* what, double v) {
  if (!(v >= 0.0 && v <= 1.0)) fail(std::string(what) + " must lie in [0, 1], got " + num::format_float64(v));
}

void require_reflux(double r) {
  if (r < 0.0) fail("reflux ratio r must not be negative, got " + num::format_float64(r));
}

}  // namespace

// Relative volatility (y / (1 - y)) / (x / (1 - x)) of a binary mixture from the vapour and liquid
// mole fractions of the light component. A fraction outside [0, 1] is refused; at 0 or 1 the
// formula's own value (0, or non_finite_result where it is unbounded).
// Returns: alpha (dimensionless).
double relative_volatility(double y, double x) {
  require_fraction("vapour fraction y", y);
  require_fraction("liquid fraction x", x);
  return (y / (1.0 - y)) / (x / (1.0 - x));
}

// Minimum reflux ratio by the simplified Underwood form (alpha * a - b) / (alpha - 1), with the
// relative volatility and two mole fractions; the fourth value is read (it must be finite) but not
// used. An alpha of exactly 1 answers non_finite_result.
// Returns: the minimum reflux ratio R_min.
double min_reflux_underwood(double alpha, double mole_fraction1, double mole_fraction2,
                            [[maybe_unused]] double fourth_value) {
  return (alpha * mole_fraction1 - mole_fraction2) / (alpha - 1.0);
}

// Operating reflux ratio: R_min times the chosen multiplier (typically 1.2 to 1.5).
// Returns: the reflux ratio R.
double actual_reflux(double r_min, double multiplier) { return r_min * multiplier; }

// Fenske minimum number of stages at total reflux: ln((x_d / (1 - x_d)) * ((1 - x_b) / x_b)) /
// ln(alpha), distillate and bottoms mole fractions of the light component (runtime logarithm). A
// fraction outside [0, 1] or an alpha below 1 is refused; a pure product (fraction 0 or 1) or an
// alpha of 1 needs unbounded stages (non_finite_result).
// Returns: N_min, not rounded.
double fenske_min_stages(double x_d, double x_b, double alpha) {
  require_fraction("distillate fraction x_d", x_d);
  require_fraction("bottoms fraction x_b", x_b);
  if (alpha < 1.0) fail("relative volatility alpha must be at least 1, got " + num::format_float64(alpha));
  const double ln_alpha = rt::ln(alpha);
  return rt::ln((x_d / (1.0 - x_d)) * ((1.0 - x_b) / x_b)) / ln_alpha;
}

// Theoretical stages by Gilliland's correlation Y = 0.75 (1 - X)^0.566, X = (R - R_min) / (R + 1)
// clamped to [0, 1], and N = N_min + (N_min + 1) Y. A negative N_min or R is refused.
// Returns: the number of stages, not rounded.
//
// The power is formed as exp(0.566 ln W).
double gilliland_stages(double n_min, double r_min, double r) {
  argument_checks::require_non_negative("n_min", n_min);
  require_reflux(r);
  double x = (r - r_min) / (r + 1.0);
  if (x < 0.0) x = 0.0;
  if (x > 1.0) x = 1.0;
  const double w = 1.0 - x;
  const double y = w > 0.0 ? 0.75 * rt::exp(0.566 * rt::ln(w)) : 0.0;
  return n_min + (n_min + 1.0) * y;
}

// McCabe-Thiele rectifying line y = R / (R + 1) x + x_d / (R + 1) at liquid mole fraction x. A
// negative R is refused.
// Returns: the vapour mole fraction y.
double mccabe_thiele_operating_line_enriching(double r, double x_d, double x) {
  require_reflux(r);
  return (r / (r + 1.0)) * x + x_d / (r + 1.0);
}

// Stripping operating line y = (x (R + q) - (q - 1) x_b) / (R + 1) from the reflux ratio, the
// bottoms mole fraction, the liquid mole fraction and the feed-condition value q; the second value
// is read (it must be finite) but not used. A negative R is refused.
// Returns: the vapour mole fraction y.
double mccabe_thiele_operating_line_stripping(double r, [[maybe_unused]] double second_value, double x_b, double x,
                                              double q) {
  require_reflux(r);
  return x * (r + q) / (r + 1.0) - (q - 1.0) * x_b / (r + 1.0);
}

// Boiling-point elevation K_b * m from the ebullioscopic constant and the molality.
// Returns: the elevation, in K for K kg/mol and mol/kg.
double boiling_point_elevation(double ebullioscopic, double molality) { return ebullioscopic * molality; }

// Raoult's law partial pressure x * p_sat. A mole fraction outside [0, 1] or a negative saturation
// pressure is refused.
// Returns: the partial pressure, in the unit of p_sat.
double raoults_law_partial_pressure(double mole_fraction, double p_sat) {
  require_fraction("mole_fraction", mole_fraction);
  argument_checks::require_non_negative("p_sat", p_sat);
  return mole_fraction * p_sat;
}

// Dalton's law for two components: p1 + p2.
// Returns: the total pressure, in the inputs' unit.
double daltons_law_total_pressure(double p1, double p2) { return p1 + p2; }

// Murphree vapour efficiency (y_n - y_in) / (y* - y_in) * 100, from the vapour leaving the stage,
// the equilibrium value and the vapour entering. A y* equal to y_in (no enrichment possible) is
// refused; however close, a different y* is divided by. A mole fraction outside [0, 1] is refused.
// Returns: the efficiency in percent.
double stage_efficiency(double y_n, double y_eq, double y_in) {
  if (y_eq == y_in) fail("equilibrium y_eq must differ from the entering vapour y_in");
  require_fraction("y_n", y_n);
  require_fraction("y_eq", y_eq);
  require_fraction("y_in", y_in);
  return ((y_n - y_in) / (y_eq - y_in)) * 100.0;
}

// Condenser duty: vapour flow times latent heat.
// Returns: the heat duty, e.g. kW for kg/s and kJ/kg.
double heat_duty_condenser(double vapour_flow, double latent_heat) { return vapour_flow * latent_heat; }

const Module& module() {
  static const Module m{"distillation", {
      fn("relative_volatility", &relative_volatility),
      fn("min_reflux_underwood", &min_reflux_underwood),
      fn("actual_reflux", &actual_reflux),
      fn("fenske_min_stages", &fenske_min_stages),
      fn("gilliland_stages", &gilliland_stages),
      fn("mccabe_thiele_operating_line_enriching", &mccabe_thiele_operating_line_enriching),
      fn("mccabe_thiele_operating_line_stripping", &mccabe_thiele_operating_line_stripping),
      fn("boiling_point_elevation", &boiling_point_elevation),
      fn("raoults_law_partial_pressure", &raoults_law_partial_pressure),
      fn("daltons_law_total_pressure", &daltons_law_total_pressure),
      fn("stage_efficiency", &stage_efficiency),
      fn("heat_duty_condenser", &heat_duty_condenser),
  }};
  return m;
}

}  // namespace vorn::lib::distillation
