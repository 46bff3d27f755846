// Module psychometrics: classical test theory and logistic item response
// from summary numbers. A divisor that the formulas guard is refused when it
// is exactly zero, and so are an item count k at or below 1, a reliability
// above 1 and answer counts that are negative or more correct than total;
// every other NaN or infinity reaches the caller as a non-finite result.
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::psychometrics {

using argument_checks::over_nonzero;

namespace {

// correct / total, a share of answers: a negative count, a total of 0 or more correct than total is
// refused.
double proportion_correct(const char* correct_name, double correct, const char* total_name, double total) {
  argument_checks::require_non_negative(correct_name, correct);
  argument_checks::require_non_negative(total_name, total);
  argument_checks::require_nonzero(total_name, total);
  if (correct > total) {
    fail(std::string(correct_name) + " = " + num::format_float64(correct) + " must not exceed " + total_name + " = " +
         num::format_float64(total));
  }
  return correct / total;
}

// k / (k - 1) of the reliability coefficients, refusing k at or below 1 and a zero total variance.
void require_items(double k, double total_variance) {
  if (k <= 1) fail("item count k must be above 1, got " + num::format_float64(k));
  argument_checks::require_nonzero("total_variance", total_variance);
}
}  // namespace

// Classical item difficulty (p value), the share answering correctly, correct / total. A negative
// count, a total of 0 or a correct count above the total is refused.
// Returns: the proportion correct, in [0, 1].
double item_difficulty(double correct, double total) { return proportion_correct("correct", correct, "total", total); }

// Upper-lower discrimination index, the proportion correct in the upper group minus that in the
// lower group (each group's counts refused as `psychometrics.item_difficulty` refuses them).
// Returns: the discrimination index, between -1 and 1.
double item_discrimination(double upper_correct, double upper_total, double lower_correct, double lower_total) {
  return proportion_correct("upper_correct", upper_correct, "upper_total", upper_total) -
         proportion_correct("lower_correct", lower_correct, "lower_total", lower_total);
}

// Point-biserial correlation ((mean_1 - mean_0) / sd) sqrt(p (1 - p)), p the proportion in group 1
// and sd the standard deviation of all scores. An sd of 0 and a p outside [0, 1] (no proportion)
// are refused with the generic failure, the sd first.
// Returns: the correlation.
double point_biserial(double mean_1, double mean_0, double sd, double p) {
  if (sd == 0) fail("sd must not be zero");
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  return ((mean_1 - mean_0) / sd) * std::sqrt(p * (1 - p));
}

// KR-20 reliability of k dichotomous items, (k / (k - 1)) (1 - sum_pq / total_variance). A total
// variance of 0 or k at or below 1 is refused.
// Returns: the reliability coefficient.
double kuder_richardson_20(double k, double total_variance, double sum_pq) {
  require_items(k, total_variance);
  return (k / (k - 1)) * (1 - sum_pq / total_variance);
}

// Cronbach's alpha of k items, (k / (k - 1)) (1 - sum_item_variances / total_variance). A total
// variance of 0 or k at or below 1 is refused.
// Returns: alpha.
double cronbach_alpha(double k, double sum_item_variances, double total_variance) {
  require_items(k, total_variance);
  return (k / (k - 1)) * (1 - sum_item_variances / total_variance);
}

// Reliability of a test lengthened n-fold by the Spearman-Brown prophecy, n r / (1 + (n - 1) r). A
// zero denominator is refused.
// A negative lengthening factor n is refused with the generic failure.
// Returns: the predicted reliability.
double spearman_brown_prophecy(double r, double n) {
  argument_checks::require_non_negative("n", n);
  return over_nonzero("1 + (n - 1) r", r * n, rt::fma(r, n - 1, 1));
}

// Standard error of measurement sd sqrt(1 - reliability). A reliability above 1 is refused.
// Returns: the SEM, in the score's units.
double standard_error_of_measurement(double sd, double reliability) {
  if (reliability > 1) fail("reliability must not exceed 1, got " + num::format_float64(reliability));
  return std::sqrt(rt::max(0.0, 1 - reliability)) * sd;
}

// Standard score (x - mean) / sd. An sd of 0 is refused.
// Returns: z.
double z_score(double x, double mean, double sd) { return over_nonzero("sd", x - mean, sd); }

// T score 50 + 10 z.
// Returns: the T score.
double t_score(double z) { return rt::fma(10.0, z, 50.0); }

// Stanine band of a z score, bands half a standard deviation wide centred on 0: 1 below -1.75 up to
// 9 from 1.75, each boundary belonging to the upper band.
// Returns: the stanine, 1 to 9.
//
// Each boundary belongs to the upper band.
int64_t stanine(double z) {
  static constexpr double kBounds[] = {-1.75, -1.25, -0.75, -0.25, 0.25, 0.75, 1.25, 1.75};
  int64_t band = 1;
  for (double b : kBounds)
    if (z >= b) ++band;
  return band;
}

// Probability of a correct response under the one-parameter (Rasch) logistic model, 1 / (1 +
// exp(-(theta - difficulty))).
// Returns: the probability.
double irt_1pl_probability(double theta, double difficulty) { return 1 / (1 + rt::exp(-(theta - difficulty))); }

// Probability of a correct response under the two-parameter logistic model, 1 / (1 + exp(-a (theta
// - b))), a the discrimination and b the difficulty (no 1.7 scaling).
// Returns: the probability.
double irt_2pl_probability(double theta, double discrimination, double difficulty) {
  return 1 / (1 + rt::exp((theta - difficulty) * -discrimination));
}

const Module& module() {
  static const Module m{"psychometrics", {
      fn("item_difficulty", &item_difficulty),
      fn("item_discrimination", &item_discrimination),
      fn("point_biserial", &point_biserial),
      fn("kuder_richardson_20", &kuder_richardson_20),
      fn("cronbach_alpha", &cronbach_alpha),
      fn("spearman_brown_prophecy", &spearman_brown_prophecy),
      fn("standard_error_of_measurement", &standard_error_of_measurement),
      fn("z_score", &z_score),
      fn("t_score", &t_score),
      fn("stanine", &stanine),
      fn("irt_1pl_probability", &irt_1pl_probability),
      fn("irt_2pl_probability", &irt_2pl_probability),
  }};
  return m;
}

}  // namespace vorn::lib::psychometrics
