// Module psychometrics: classical test theory and logistic item response
// from summary numbers. Divisions that the formulas guard answer 0.0 on an
// exactly zero divisor; every other NaN or infinity reaches the caller as a
// non-finite result.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::psychometrics {

using formula::quotient_or;

// Classical item difficulty (p value), the share answering correctly. A total of 0 answers 0.0.
// Returns: the proportion correct.
double item_difficulty(double correct, double total) { return quotient_or(correct, total, 0.0); }

// Upper-lower discrimination index, the proportion correct in the upper group minus that in the
// lower group (a group with a total of 0 counts as 0).
// Returns: the discrimination index, between -1 and 1 for valid counts.
double item_discrimination(double upper_correct, double upper_total, double lower_correct, double lower_total) {
  return quotient_or(upper_correct, upper_total, 0.0) - quotient_or(lower_correct, lower_total, 0.0);
}

// Point-biserial correlation ((mean_1 - mean_0) / sd) sqrt(p (1 - p)), p the proportion in group 1
// and sd the standard deviation of all scores. An sd of 0 answers 0.0; a p outside [0, 1] is
// refused with non_finite_result.
// Returns: the correlation.
//
// p outside [0, 1] takes the root of a negative number (unless sd is 0).
double point_biserial(double mean_1, double mean_0, double sd, double p) {
  if (sd == 0) return 0.0;
  return ((mean_1 - mean_0) / sd) * std::sqrt(p * (1 - p));
}

// KR-20 reliability of k dichotomous items, (k / (k - 1)) (1 - sum_pq / total_variance). A total
// variance of 0 or k at or below 1 answers 0.0.
// Returns: the reliability coefficient.
double kuder_richardson_20(double k, double total_variance, double sum_pq) {
  if (total_variance == 0 || k <= 1) return 0.0;
  return (k / (k - 1)) * (1 - sum_pq / total_variance);
}

// Cronbach's alpha of k items, (k / (k - 1)) (1 - sum_item_variances / total_variance). A total
// variance of 0 or k at or below 1 answers 0.0.
// Returns: alpha.
double cronbach_alpha(double k, double sum_item_variances, double total_variance) {
  if (total_variance == 0 || k <= 1) return 0.0;
  return (k / (k - 1)) * (1 - sum_item_variances / total_variance);
}

// Reliability of a test lengthened n-fold by the Spearman-Brown prophecy, n r / (1 + (n - 1) r). A
// zero denominator answers 0.0.
// Returns: the predicted reliability.
double spearman_brown_prophecy(double r, double n) { return quotient_or(r * n, rt::fma(r, n - 1, 1), 0.0); }

// Standard error of measurement sd sqrt(1 - reliability), the root floored at 0 for a reliability
// above 1.
// Returns: the SEM, in the score's units.
double standard_error_of_measurement(double sd, double reliability) {
  return std::sqrt(rt::max(0.0, 1 - reliability)) * sd;
}

// Standard score (x - mean) / sd. An sd of 0 answers 0.0.
// Returns: z.
double z_score(double x, double mean, double sd) { return quotient_or(x - mean, sd, 0.0); }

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
