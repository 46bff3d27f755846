// microbiology: growth and inactivation calculators. Each step rounds once,
// in the order written; exp and ln are the runtime's. Inputs with no answer
// (a negative count, a size at or below 0, a negative rate that a time is
// asked of) are refused; a rate of 0 gives an infinite time
// (non_finite_result). Growth and decay take a rate and time of either sign.
#include "library/microbiology.h"

#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::microbiology {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The time constant c / r of a first-order rate r: infinite at r = 0, refused below.
double time_for_rate(double c, double r, const char* name) {
  require_non_negative(name, r);
  if (r == 0) return kInfinity;
  return c / r;
}
}  // namespace

// Exponential population growth, N0 e^(r t), r the specific growth rate per time unit of t (a
// negative r is a decline, a negative t extrapolates back). A negative N0 is refused.
// Returns: the population at time t, in N0's unit.
double exponential_growth(double n0, double r, double t) {
  require_non_negative("population n0", n0);
  return n0 * rt::exp(r * t);
}

// Doubling time of exponential growth, ln 2 / r. A rate of 0 never doubles: an infinite time
// (non_finite_result); a negative rate is refused.
// Returns: the doubling time, in the reciprocal of r's time unit.
double doubling_time(double r) { return time_for_rate(rt::kLn2, r, "growth rate r"); }

// Monod specific growth rate, mu_max S / (Ks + S). An S + Ks at or below 0 is refused.
// Returns: the growth rate, in mu_max's unit.
double monod_growth_rate(double mu_max, double s, double ks) {
  require_positive("s + ks", s + ks);
  return (s * mu_max) / (s + ks);
}

// Mean generation time of a culture growing from N0 to N in time t: t / g with g = log2(N / N0)
// generations. An N0 or t at or below 0, or an N below N0, is refused; no growth (N = N0, or a g
// that rounds to 0) takes an infinite time (non_finite_result), and a ratio that overflows makes g
// infinite and the answer 0.
// Returns: the generation time, in t's unit.
double bacterial_generation_time(double n0, double n, double t) {
  require_positive("initial count n0", n0);
  require_positive("time t", t);
  if (n < n0) fail("final count n must not be below n0, got " + num::format_float64(n));
  const double g = rt::ln(n / n0) / rt::kLn2;
  if (g <= 0) return kInfinity;
  return t / g;
}

// Viable count of a plated sample, colonies / (dilution * volume), with the dilution as the
// fraction plated (1e-6 for a 10^-6 dilution) and the volume plated in mL. A dilution or volume at
// or below 0 is refused.
// Returns: the concentration in CFU per mL.
double colony_forming_units(double colonies, double dilution, double volume) {
  require_positive("volume", volume);
  require_positive("dilution", dilution);
  return colonies / (dilution * volume);
}

// Rough minimum inhibitory concentration from a disc-diffusion zone: reference / (zone_diameter -
// 6), the 6 mm disc subtracted. A zone of exactly 6 mm (no inhibition) answers an infinite MIC
// (non_finite_result); a zone below the disc is refused.
// Returns: the MIC estimate, in the reference's concentration unit.
double minimum_inhibitory_conc(double zone_diameter, double reference) {
  if (zone_diameter < 6)
    fail("zone_diameter must be at least the 6 mm disc, got " + num::format_float64(zone_diameter));
  if (zone_diameter == 6) return kInfinity;
  return reference / (zone_diameter - 6);
}

// Biofilm formation index, biofilm signal over planktonic growth (such as OD of crystal violet over
// OD600). A growth at or below 0 is refused.
// Returns: the index (dimensionless).
double biofilm_formation_index(double biofilm, double growth) {
  require_positive("growth", growth);
  return biofilm / growth;
}

double first_order_decay(double n0, double k, double t, const char* n0_name) {
  require_non_negative(n0_name, n0);
  return n0 * rt::exp(t * -k);
}

// Survivors of first-order inactivation, N0 e^(-k t), for any k and t (a negative k is growth, a
// negative t extrapolates back). A negative N0 is refused; an exponent past exp's overflow gives an
// infinite result (non_finite_result).
// Returns: the surviving population at time t, in N0's unit.
double inactivation_first_order(double n0, double k, double t) {
  return first_order_decay(n0, k, t, "initial count n0");
}

// Decimal reduction time (D-value) from a first-order inactivation rate, ln 10 / k: the time for a
// tenfold reduction. A k of 0 never reduces: an infinite D-value (non_finite_result); a negative k
// is refused.
// Returns: the D-value, in the reciprocal of k's time unit.
double d_value(double k) { return time_for_rate(rt::kLn10, k, "inactivation rate k"); }

// Thermal resistance z-value from D-values at two temperatures, (T2 - T1) / log10(D1 / D2): the
// temperature rise that cuts D tenfold. A D at or below 0 is refused; equal D-values (D does not
// change with temperature) give an infinite z-value (non_finite_result).
// Returns: the z-value, in the temperatures' unit.
//
// Written as a product with the runtime's ln 10.
double z_value(double d1, double d2, double t1, double t2) {
  require_positive("d1", d1);
  require_positive("d2", d2);
  if (d1 == d2) return kInfinity;
  return ((t2 - t1) / rt::ln(d1 / d2)) * rt::kLn10;
}

const Module& module() {
  static const Module m{"microbiology",
                        {
                            fn("exponential_growth", &exponential_growth),
                            fn("doubling_time", &doubling_time),
                            fn("monod_growth_rate", &monod_growth_rate),
                            fn("bacterial_generation_time", &bacterial_generation_time),
                            fn("colony_forming_units", &colony_forming_units),
                            fn("minimum_inhibitory_conc", &minimum_inhibitory_conc),
                            fn("biofilm_formation_index", &biofilm_formation_index),
                            fn("inactivation_first_order", &inactivation_first_order),
                            fn("d_value", &d_value),
                            fn("z_value", &z_value),
                        }};
  return m;
}

}  // namespace vorn::lib::microbiology
