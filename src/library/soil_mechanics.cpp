// Module soil_mechanics: geotechnical calculators. Angles are in radians; the
// caller keeps the units of one call consistent. A divisor or size outside
// its range is refused.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::soil_mechanics {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kThreeHalvesPi = 4.71238898038469;
}  // namespace

// Terzaghi's ultimate bearing capacity of a strip footing, c Nc + gamma D Nq + 0.5 gamma B Ngamma,
// with Nq = e^((3 pi/2 - phi) tan phi) / (2 cos^2(pi/4 + phi/2)), Nc = (Nq - 1) / tan phi (5.7 when
// tan phi <= 1e-10) and Ngamma = (Nq - 1) tan phi; phi in radians, units consistent (for example
// kPa, kN/m^3, m). A negative footing width is refused.
// Returns: q_ult, in c's stress unit.
//
// Terzaghi's factors: Nq = e^((3pi/2 - phi) tan phi) / (2 cos^2(phi/2 + pi/4)),
// whose Nc tends to 3pi/2 + 1 as phi -> 0+, meeting the 5.7 used at and
// below tan phi = 1e-10.
double bearing_capacity_terzaghi(double c, double gamma, double depth, double width, double phi) {
  require_non_negative("width", width);
  const double t = std::tan(phi);
  const double cs = std::cos(phi / 2 + kQuarterPi);
  const double nq = rt::exp((kThreeHalvesPi - phi) * t) / (2 * (cs * cs));
  const double nc = t > 1e-10 ? (nq - 1) / t : 5.7;
  const double ngamma = (nq - 1) * t;
  return c * nc + gamma * depth * nq + 0.5 * gamma * width * ngamma;
}

// The immediate (elastic) settlement of a footing, q B (1 - nu^2) I / E with influence factor I =
// 0.82. A negative width and modulus <= 0 are refused.
// Returns: the settlement, in B's length unit for q and E in the same stress unit.
double settlement_elastic(double q, double width, double modulus, double nu) {
  require_non_negative("width", width);
  require_positive("modulus", modulus);
  return q * width * (1 - nu * nu) * 0.82 / modulus;
}

// The average degree of consolidation U from the time factor Tv (Terzaghi one-dimensional theory):
// sqrt(4 Tv / pi) below Tv = 0.217, else 1 - (8 / pi^2) exp(-pi^2 Tv / 4). A negative Tv is
// refused.
// Returns: U as a fraction (0 to 1).
double consolidation_degree(double tv) {
  require_non_negative("time factor tv", tv);
  if (tv < 0.217) return std::sqrt(4 * tv / 3.14159);
  return 1 - 0.8105694691387022 * rt::exp(-9.869604401089358 * tv * 0.25);
}

// The void ratio from the phase relation e = w Gs / S, water content w and saturation S as
// fractions, Gs the specific gravity of solids. s <= 0 is refused: dry voids (S = 0) hold no water
// to relate, so they fix no void ratio. A negative w, and gs <= 0, are refused too.
// Returns: e (dimensionless).
double void_ratio(double w, double gs, double s) {
  require_non_negative("water content w", w);
  require_positive("specific gravity gs", gs);
  require_positive("saturation s", s);
  return gs * w / s;
}

// The relative density (density index) of a sand, (e_max - e) / (e_max - e_min), clamped to [0, 1].
// A span e_max - e_min <= 0 is refused.
// Returns: Dr as a fraction.
double relative_density(double e, double e_max, double e_min) {
  const double span = e_max - e_min;
  require_positive("span e_max - e_min", span);
  const double r = (e_max - e) / span;
  if (r < 0) return 0.0;
  if (r > 1) return 1.0;
  return r;
}

// The plasticity index PI = LL - PL, not below 0.
// Returns: PI, in the limits' units (percent water content).
double liquid_limit_plasticity(double ll, double pl) { return rt::max(0.0, ll - pl); }

// The Mohr-Coulomb shear strength c + sigma tan(phi), phi in radians.
// Returns: tau_f, in the stress unit of c and sigma.
double shear_strength_mohr_coulomb(double c, double sigma, double phi) { return c + sigma * std::tan(phi); }

// Rankine's active earth pressure coefficient Ka = tan^2(pi/4 - phi/2), phi in radians.
// Returns: Ka (dimensionless).
double lateral_earth_pressure_ka(double phi) {
  const double t = std::tan(-0.5 * phi + kQuarterPi);
  return t * t;
}

// Skempton's estimate of the compression index from the liquid limit, Cc = 0.009 (LL - 10), not
// below 0.
// Returns: Cc (dimensionless).
double compression_index(double ll) { return rt::max(0.0, (ll - 10) * 0.009); }

// Hazen's estimate of hydraulic conductivity with coefficient 1, k = d10^2, d10 the effective grain
// size. A negative d10 is refused.
// Returns: d10^2 (scale by the Hazen coefficient for cm/s).
double hydraulic_conductivity_hazen(double d10) {
  require_non_negative("grain size d10", d10);
  return d10 * d10;
}

const Module& module() {
  static const Module m{"soil_mechanics", {
      fn("bearing_capacity_terzaghi", &bearing_capacity_terzaghi),
      fn("settlement_elastic", &settlement_elastic),
      fn("consolidation_degree", &consolidation_degree),
      fn("void_ratio", &void_ratio),
      fn("relative_density", &relative_density),
      fn("liquid_limit_plasticity", &liquid_limit_plasticity),
      fn("shear_strength_mohr_coulomb", &shear_strength_mohr_coulomb),
      fn("lateral_earth_pressure_ka", &lateral_earth_pressure_ka),
      fn("compression_index", &compression_index),
      fn("hydraulic_conductivity_hazen", &hydraulic_conductivity_hazen),
  }};
  return m;
}

}  // namespace vorn::lib::soil_mechanics
