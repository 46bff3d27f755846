// Module etiology: measures of association, impact and diagnostic accuracy.
// Every measure but attributable_risk answers 0.0 for a divisor that is not
// above 0; no guard looks at a numerator, and rates, proportions and
// prevalences outside [0, 1] are used as they are.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::etiology {

using formula::quotient_if_positive;

namespace {

// The first count's share of the two.
double share_of_sum(double first, double second) { return quotient_if_positive(first, first + second, 0.0); }

}  // namespace

double relative_risk(double exposed, double unexposed) { return quotient_if_positive(exposed, unexposed, 0.0); }

// a d / (b c) of the table (a, b, c, d).
double odds_ratio(double exposed_cases, double exposed_noncases, double unexposed_cases, double unexposed_noncases) {
  return quotient_if_positive(unexposed_noncases * exposed_cases, unexposed_cases * exposed_noncases, 0.0);
}

double attributable_risk(double exposed, double unexposed) { return exposed - unexposed; }

// Levin: p (RR - 1) / (1 + p (RR - 1)).
double population_attributable_risk(double exposed_fraction, double rr) {
  const double t = (rr - 1.0) * exposed_fraction;
  return quotient_if_positive(t, t + 1.0, 0.0);
}

// 1 / absolute risk reduction, unrounded.
double number_needed_to_treat(double control_rate, double treated_rate) {
  return quotient_if_positive(1.0, control_rate - treated_rate, 0.0);
}

double sensitivity_test(double tp, double fn_count) { return share_of_sum(tp, fn_count); }

double specificity_test(double tn, double fp) { return share_of_sum(tn, fp); }

// Bayes: the numerator formed once, the other product added with one rounding.
double positive_predictive_value(double sens, double spec, double prev) {
  const double n = prev * sens;
  return quotient_if_positive(n, rt::fma(1.0 - spec, 1.0 - prev, n), 0.0);
}

double negative_predictive_value(double sens, double spec, double prev) {
  const double n = (1.0 - prev) * spec;
  return quotient_if_positive(n, rt::fma(prev, 1.0 - sens, n), 0.0);
}

double likelihood_ratio_positive(double sens, double spec) { return quotient_if_positive(sens, 1.0 - spec, 0.0); }

const Module& module() {
  static const Module m{"etiology", {
      fn("relative_risk", &relative_risk),
      fn("odds_ratio", &odds_ratio),
      fn("attributable_risk", &attributable_risk),
      fn("population_attributable_risk", &population_attributable_risk),
      fn("number_needed_to_treat", &number_needed_to_treat),
      fn("sensitivity_test", &sensitivity_test),
      fn("specificity_test", &specificity_test),
      fn("positive_predictive_value", &positive_predictive_value),
      fn("negative_predictive_value", &negative_predictive_value),
      fn("likelihood_ratio_positive", &likelihood_ratio_positive),
  }};
  return m;
}

}  // namespace vorn::lib::etiology
