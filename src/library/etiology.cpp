// Module etiology: measures of association, impact and diagnostic accuracy.
// A share or predictive value of a divisor at or below 0 is refused, a
// negative risk, product or false-positive rate too, and a zero divisor of a
// ratio gives an unbounded value (non_finite_result); no check looks at a
// numerator, and rates, proportions and prevalences outside [0, 1] are used as
// they are.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::etiology {

using argument_checks::over_non_negative;
using argument_checks::over_positive;

namespace {

// The first count's share of the two, refusing a sum at or below 0 by the
// counts' names.
double share_of_sum(const char* first_name, double first, const char* second_name, double second) {
  const double sum = first + second;
  if (sum <= 0) {
    fail(std::string(first_name) + " + " + second_name + " must be positive, got " + num::format_float64(sum) +
         " from " + first_name + " = " + num::format_float64(first) + " and " + second_name + " = " +
         num::format_float64(second));
  }
  return first / sum;
}

// "from a = <v>, b = <v> and c = <v>", the arguments a composite quantity came from.
std::string from_three(const char* a, double va, const char* b, double vb, const char* c, double vc) {
  return std::string(" from ") + a + " = " + num::format_float64(va) + ", " + b + " = " + num::format_float64(vb) +
         " and " + c + " = " + num::format_float64(vc);
}

}  // namespace

// Relative risk: the risk (incidence) in the exposed group over that in the unexposed group. An
// negative unexposed risk is refused and a zero one answers non_finite_result.
// Returns: the RR (1 = no association).
double relative_risk(double exposed, double unexposed) {
  return over_non_negative("unexposed risk", exposed, unexposed);
}

// Odds ratio a d / (b c) of a 2 x 2 table: exposed cases a, exposed non-cases b, unexposed cases c,
// unexposed non-cases d. A negative b c is refused and a zero one answers non_finite_result.
// Returns: the OR (1 = no association).
double odds_ratio(double exposed_cases, double exposed_noncases, double unexposed_cases, double unexposed_noncases) {
  const double bc = unexposed_cases * exposed_noncases;
  if (bc < 0) {
    fail("exposed_noncases * unexposed_cases must not be negative, got " + num::format_float64(bc) +
         " from exposed_noncases = " + num::format_float64(exposed_noncases) + " and unexposed_cases = " +
         num::format_float64(unexposed_cases));
  }
  return (unexposed_noncases * exposed_cases) / bc;
}

// Attributable risk (risk difference): exposed risk - unexposed risk, unguarded.
// Returns: the excess risk among the exposed.
double attributable_risk(double exposed, double unexposed) { return exposed - unexposed; }

// Levin's population attributable fraction p (RR - 1) / (1 + p (RR - 1)) from the exposed share of
// the population and the relative risk. A denominator at or below 0 is refused. An exposed_fraction
// outside [0, 1] is refused.
// Returns: the fraction of cases attributable to the exposure.
double population_attributable_risk(double exposed_fraction, double rr) {
  if (!(exposed_fraction >= 0 && exposed_fraction <= 1)) fail("exposed_fraction must lie in [0, 1], got " + num::format_float64(exposed_fraction));
  const double t = (rr - 1.0) * exposed_fraction;
  return over_positive("denominator 1 + p (RR - 1)", t, t + 1.0);
}

// Number needed to treat 1 / (control rate - treated rate), not rounded up. No risk reduction never
// pays off (non_finite_result); a negative one gives the number needed to harm, negative.
// Returns: the NNT.
double number_needed_to_treat(double control_rate, double treated_rate) {
  return 1.0 / (control_rate - treated_rate);
}

// Test sensitivity TP / (TP + FN). A sum at or below 0 is refused. A negative fn_count is refused.
// Returns: the sensitivity, 0 to 1.
double sensitivity_test(double tp, double fn_count) {
  argument_checks::require_non_negative("fn_count", fn_count);
  return share_of_sum("tp", tp, "fn_count", fn_count);
}

// Test specificity TN / (TN + FP). A sum at or below 0 is refused.
// Returns: the specificity, 0 to 1.
double specificity_test(double tn, double fp) { return share_of_sum("tn", tn, "fp", fp); }

// Positive predictive value by Bayes' rule: Se * prev / (Se * prev + (1 - Sp)(1 - prev)), with
// sensitivity Se, specificity Sp and prevalence as fractions used as given. A denominator at or
// below 0 (no positive result to predict from) is refused.
// Returns: the PPV, 0 to 1.
//
// The numerator is formed once, the other product added with one rounding.
double positive_predictive_value(double sens, double spec, double prev) {
  const double n = prev * sens;
  const double rate = rt::fma(1.0 - spec, 1.0 - prev, n);
  if (rate <= 0) {
    fail("the positive rate sens * prev + (1 - spec) (1 - prev) must be positive, got " + num::format_float64(rate) +
         from_three("sens", sens, "spec", spec, "prev", prev));
  }
  return n / rate;
}

// Negative predictive value by Bayes' rule: Sp (1 - prev) / (Sp (1 - prev) + (1 - Se) prev).
// A denominator at or below 0 (no negative result to predict from) is refused.
// Returns: the NPV, 0 to 1.
double negative_predictive_value(double sens, double spec, double prev) {
  const double n = (1.0 - prev) * spec;
  const double rate = rt::fma(prev, 1.0 - sens, n);
  if (rate <= 0) {
    fail("the negative rate spec * (1 - prev) + (1 - sens) prev must be positive, got " + num::format_float64(rate) +
         from_three("sens", sens, "spec", spec, "prev", prev));
  }
  return n / rate;
}

// Positive likelihood ratio Se / (1 - Sp), sensitivity over the false-positive rate. A specificity
// of 1 (no false positives) answers non_finite_result; one above 1 is refused.
// Returns: LR+.
double likelihood_ratio_positive(double sens, double spec) {
  return over_non_negative("false-positive rate 1 - spec", sens, 1.0 - spec);
}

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
