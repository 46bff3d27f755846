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

// Relative risk: the risk (incidence) in the exposed group over that in the unexposed group. An
// unexposed risk at or below 0 answers 0.0.
// Returns: the RR (1 = no association).
double relative_risk(double exposed, double unexposed) { return quotient_if_positive(exposed, unexposed, 0.0); }

// Odds ratio a d / (b c) of a 2 x 2 table: exposed cases a, exposed non-cases b, unexposed cases c,
// unexposed non-cases d. A b c at or below 0 answers 0.0.
// Returns: the OR (1 = no association).
double odds_ratio(double exposed_cases, double exposed_noncases, double unexposed_cases, double unexposed_noncases) {
  return quotient_if_positive(unexposed_noncases * exposed_cases, unexposed_cases * exposed_noncases, 0.0);
}

// Attributable risk (risk difference): exposed risk - unexposed risk, unguarded.
// Returns: the excess risk among the exposed.
double attributable_risk(double exposed, double unexposed) { return exposed - unexposed; }

// Levin's population attributable fraction p (RR - 1) / (1 + p (RR - 1)) from the exposed share of
// the population and the relative risk. A denominator at or below 0 answers 0.0.
// Returns: the fraction of cases attributable to the exposure.
double population_attributable_risk(double exposed_fraction, double rr) {
  const double t = (rr - 1.0) * exposed_fraction;
  return quotient_if_positive(t, t + 1.0, 0.0);
}

// Number needed to treat 1 / (control rate - treated rate), not rounded up. An absolute risk
// reduction at or below 0 answers 0.0.
// Returns: the NNT.
double number_needed_to_treat(double control_rate, double treated_rate) {
  return quotient_if_positive(1.0, control_rate - treated_rate, 0.0);
}

// Test sensitivity TP / (TP + FN). A sum at or below 0 answers 0.0.
// Returns: the sensitivity, 0 to 1.
double sensitivity_test(double tp, double fn_count) { return share_of_sum(tp, fn_count); }

// Test specificity TN / (TN + FP). A sum at or below 0 answers 0.0.
// Returns: the specificity, 0 to 1.
double specificity_test(double tn, double fp) { return share_of_sum(tn, fp); }

// Positive predictive value by Bayes' rule: Se * prev / (Se * prev + (1 - Sp)(1 - prev)), with
// sensitivity Se, specificity Sp and prevalence as fractions used as given. A denominator at or
// below 0 answers 0.0.
// Returns: the PPV, 0 to 1.
//
// The numerator is formed once, the other product added with one rounding.
double positive_predictive_value(double sens, double spec, double prev) {
  const double n = prev * sens;
  return quotient_if_positive(n, rt::fma(1.0 - spec, 1.0 - prev, n), 0.0);
}

// Negative predictive value by Bayes' rule: Sp (1 - prev) / (Sp (1 - prev) + (1 - Se) prev).
// A denominator at or below 0 answers 0.0.
// Returns: the NPV, 0 to 1.
double negative_predictive_value(double sens, double spec, double prev) {
  const double n = (1.0 - prev) * spec;
  return quotient_if_positive(n, rt::fma(prev, 1.0 - sens, n), 0.0);
}

// Positive likelihood ratio Se / (1 - Sp), sensitivity over the false-positive rate. A specificity
// at or above 1 answers 0.0.
// Returns: LR+.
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
