// Module virology: reproduction, growth, titre and decay figures of viruses.
// Divisors that must be positive and are not are refused; the runtime's pow
// gives 2^k, while the decay rate takes the C library's log.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::virology {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

// Basic reproduction number R0 = beta * c * D: the transmission probability per contact times the
// contact rate times the infectious period (rate and period in the same time unit). A
// transmission probability outside [0, 1] is refused.
// Returns: R0 (dimensionless; above 1 means spread).
double basic_reproduction_number(double transmission_prob, double contact_rate, double infectious_period) {
  if (!(transmission_prob >= 0 && transmission_prob <= 1)) {
    fail("transmission_prob = " + num::format_float64(transmission_prob) + " is outside [0, 1]");
  }
  return (infectious_period * transmission_prob) * contact_rate;
}
// Doubling time of exponential viral growth: ln 2 / r, from the growth rate constant r.
// No growth (r = 0) never doubles: an infinite time (non_finite_result); a negative r (decay) is
// refused.
// Returns: the doubling time, in the reciprocal of r's time unit.
double viral_doubling_time(double r) {
  if (r < 0) fail("growth rate r must not be negative, got " + num::format_float64(r));
  return 0.6931471805599453 / r;
}
// Herd immunity threshold: 1 - 1 / R0, the immune share that stops sustained spread.
// Returns: the threshold as a fraction, 0 to 1; 0.0 for R0 <= 1.
double herd_immunity_threshold_viro(double r0) { return r0 > 1.0 ? 1.0 - 1.0 / r0 : 0.0; }
// Burst size: the virions released (v) over the number of infected cells (n).
// An n of zero or below is refused.
// Returns: the virions per infected cell.
double burst_size(double v, double n) {
  require_positive("infected cells n", n);
  return v / n;
}
// Eclipse period: the time from infection (t0) to the first appearance of new intracellular virus
// (t1), t1 - t0.
// A t1 before t0 is refused.
// Returns: the period, in the time unit of the inputs.
double eclipse_period(double t1, double t0) {
  const double d = t1 - t0;
  if (d < 0) fail("t1 must not be before t0, got " + num::format_float64(t1) + " and " + num::format_float64(t0));
  return d > 0 ? d : 0.0;
}

// Plaque assay titre: count / (dilution * volume), the plaques counted over the dilution factor
// (e.g. 1e-6) times the plated volume (mL).
// A negative count, and a dilution or volume of zero or below, is refused.
// Returns: the titre, in PFU per mL for a volume in mL.
double plaque_forming_units(double count, double dilution, double volume) {
  require_non_negative("count", count);
  require_positive("dilution", dilution);
  require_positive("volume", volume);
  return count / (dilution * volume);
}

// Neutralising antibody titre from the last neutralising step of a two-fold dilution series: 2^k.
// Returns: the titre (reciprocal dilution).
double neutralisation_titre(double k) { return rt::pow(2.0, k); }

// Half-maximal inhibitory concentration by linear interpolation: the concentration at which the
// straight line through (c1, r1) and (c2, r2) reaches a response of 50 (responses in percent
// inhibition or remaining activity). Extrapolates beyond the two points. A flat line (r1 = r2)
// reaches 50 nowhere or everywhere and is refused, as is a slope that rounds to 0.
// Returns: the IC50, in the concentration unit.
double antiviral_ic50(double c1, double c2, double r1, double r2) {
  if (r1 == r2) fail("responses r1 and r2 must differ");
  const double slope = (r1 - r2) / (c1 - c2);
  if (slope == 0.0) fail("slope (r1 - r2) / (c1 - c2) must not round to 0");
  return c2 + (50.0 - r2) / slope;
}

// ln(a / b) / c for a and c above 0 and b at or above 0 (b = 0 an infinite rate); refuses the
// others.
double log_ratio_rate(double a, double b, double c) {
  require_positive("initial_titre", a);
  require_positive("elapsed", c);
  require_non_negative("later_titre", b);
  return std::log(a / b) / c;
}

// First-order decay (inactivation) rate of a virus: ln(N0 / Nt) / t, from the initial titre, a
// later titre and the elapsed time.
// A later titre of 0 is an infinite rate (non_finite_result); an initial titre or elapsed time of
// zero or below, or a negative later titre, is refused.
// Returns: the rate constant, per unit of the elapsed time (negative if the titre rose).
double virus_decay_rate(double initial_titre, double later_titre, double elapsed) {
  return log_ratio_rate(initial_titre, later_titre, elapsed);
}

// Probability-style infection score around a threshold dose: 0.5 + k (dose - threshold) /
// threshold, clamped to [0, 1] (0.5 at the threshold, k the steepness).
// A threshold of zero or below is refused.
// Returns: the score, 0 to 1.
double infection_threshold(double dose, double threshold, double k) {
  require_positive("threshold", threshold);
  const double v = ((dose - threshold) * k) / threshold + 0.5;
  return v < 0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

const Module& module() {
  static const Module m{"virology", {
      fn("basic_reproduction_number", &basic_reproduction_number),
      fn("viral_doubling_time", &viral_doubling_time),
      fn("herd_immunity_threshold_viro", &herd_immunity_threshold_viro),
      fn("burst_size", &burst_size),
      fn("eclipse_period", &eclipse_period),
      fn("plaque_forming_units", &plaque_forming_units),
      fn("neutralisation_titre", &neutralisation_titre),
      fn("antiviral_ic50", &antiviral_ic50),
      fn("infection_threshold", &infection_threshold),
      fn("virus_decay_rate", &virus_decay_rate),
  }};
  return m;
}

}  // namespace vorn::lib::virology
