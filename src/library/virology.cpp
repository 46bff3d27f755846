// Module virology: reproduction, growth, titre and decay figures of viruses.
// Zero or negative divisors are guarded (+0.0); the runtime's pow gives 2^k,
// while the decay rate takes the C library's log.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::virology {

namespace {
// max(0, d) as a guard: every difference that is not positive answers +0.0.
double positive_part(double d) { return d > 0 ? d : 0.0; }
}  // namespace

// Basic reproduction number R0 = beta * c * D: the transmission probability per contact times the
// contact rate times the infectious period (rate and period in the same time unit).
// Returns: R0 (dimensionless; above 1 means spread).
double basic_reproduction_number(double transmission_prob, double contact_rate, double infectious_period) {
  return (infectious_period * transmission_prob) * contact_rate;
}
// Doubling time of exponential viral growth: ln 2 / r, from the growth rate constant r.
// Returns: the doubling time, in the reciprocal of r's time unit; 0.0 for r <= 0.
double viral_doubling_time(double r) { return r > 0 ? 0.6931471805599453 / r : 0.0; }
// Herd immunity threshold: 1 - 1 / R0, the immune share that stops sustained spread.
// Returns: the threshold as a fraction, 0 to 1; 0.0 for R0 <= 1.
double herd_immunity_threshold_viro(double r0) { return r0 > 1.0 ? 1.0 - 1.0 / r0 : 0.0; }
// Burst size: the virions released (v) over the number of infected cells (n).
// Returns: the virions per infected cell; 0.0 for n <= 0.
double burst_size(double v, double n) { return n > 0 ? v / n : 0.0; }
// Eclipse period: the time from infection (t0) to the first appearance of new intracellular virus
// (t1), t1 - t0.
// Returns: the period, in the time unit of the inputs; 0.0 when t1 - t0 is not positive.
double eclipse_period(double t1, double t0) { return positive_part(t1 - t0); }

// Plaque assay titre: count / (dilution * volume), the plaques counted over the dilution factor
// (e.g. 1e-6) times the plated volume (mL).
// Returns: the titre, in PFU per mL for a volume in mL; 0.0 when the dilution or volume is zero or
// below.
double plaque_forming_units(double count, double dilution, double volume) {
  return (dilution > 0 && volume > 0) ? count / (dilution * volume) : 0.0;
}

// Neutralising antibody titre from the last neutralising step of a two-fold dilution series: 2^k.
// Returns: the titre (reciprocal dilution).
double neutralisation_titre(double k) { return rt::pow(2.0, k); }

// Half-maximal inhibitory concentration by linear interpolation: the concentration at which the
// straight line through (c1, r1) and (c2, r2) reaches a response of 50 (responses in percent
// inhibition or remaining activity). Extrapolates beyond the two points.
// Returns: the IC50, in the concentration unit; the midpoint (c1 + c2) / 2 when r1 = r2 or the line
// is flat.
double antiviral_ic50(double c1, double c2, double r1, double r2) {
  const double midpoint = (c1 + c2) * 0.5;
  if (r1 == r2) return midpoint;
  const double slope = (r1 - r2) / (c1 - c2);
  if (slope == 0.0) return midpoint;
  return c2 + (50.0 - r2) / slope;
}

// ln(a / b) / c, 0.0 unless all three are positive.
double log_ratio_rate(double a, double b, double c) {
  if (a <= 0 || b <= 0 || c <= 0) return 0.0;
  return std::log(a / b) / c;
}

// First-order decay (inactivation) rate of a virus: ln(N0 / Nt) / t, from the initial titre, a
// later titre and the elapsed time.
// Returns: the rate constant, per unit of the elapsed time (negative if the titre rose); 0.0 unless
// all three are positive.
double virus_decay_rate(double initial_titre, double later_titre, double elapsed) {
  return log_ratio_rate(initial_titre, later_titre, elapsed);
}

// Probability-style infection score around a threshold dose: 0.5 + k (dose - threshold) /
// threshold, clamped to [0, 1] (0.5 at the threshold, k the steepness).
// Returns: the score, 0 to 1; 0.0 for a threshold of zero or below.
double infection_threshold(double dose, double threshold, double k) {
  if (threshold <= 0) return 0.0;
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
