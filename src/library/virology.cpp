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

double basic_reproduction_number(double transmission_prob, double contact_rate, double infectious_period) {
  return (infectious_period * transmission_prob) * contact_rate;
}
double viral_doubling_time(double r) { return r > 0 ? 0.6931471805599453 / r : 0.0; }
double herd_immunity_threshold_viro(double r0) { return r0 > 1.0 ? 1.0 - 1.0 / r0 : 0.0; }
double burst_size(double v, double n) { return n > 0 ? v / n : 0.0; }
double eclipse_period(double t1, double t0) { return positive_part(t1 - t0); }

double plaque_forming_units(double count, double dilution, double volume) {
  return (dilution > 0 && volume > 0) ? count / (dilution * volume) : 0.0;
}

double neutralisation_titre(double k) { return rt::pow(2.0, k); }

// The straight line through (c1, r1) and (c2, r2) at a response of 50.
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

double virus_decay_rate(double initial_titre, double later_titre, double elapsed) {
  return log_ratio_rate(initial_titre, later_titre, elapsed);
}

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
