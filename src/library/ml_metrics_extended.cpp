// Module ml_metrics_extended: single terms and closed forms of ranking,
// classification and calibration metrics. The F-beta score and the MCC answer
// 0.0 for a zero denominator, as is usual for them; the other guarded
// denominators (a rank, a chance agreement of 1, a total) are refused. Each
// test holds exactly when its <= test does (a NaN operand evaluates the
// formula, whose NaN then answers non_finite_result).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::ml_metrics_extended {

// Area of one trapezoid under a curve between the points (x0, y0) and (x1, y1), (x1 - x0) (y0 + y1)
// / 2; summing over consecutive ROC points gives the AUC.
// Returns: the signed area of the segment.
double auc_trapezoid(double x0, double x1, double y0, double y1) { return ((x1 - x0) * (y1 + y0)) * 0.5; }

// One rank's term of average precision, relevance * precision_at_k (relevance 1 or 0 at rank k);
// sum the terms and divide by the number of relevant items for AP. `ml_metrics_extended.map_term`
// is the same function.
// Returns: the term.
double average_precision_term(double precision_at_k, double relevance) { return relevance * precision_at_k; }

// Exponential gain of a graded relevance in DCG, 2^relevance - 1.
// Returns: the gain (0 for relevance 0).
double ndcg_gain(double relevance) { return rt::exp(relevance * rt::kLn2) - 1; }

// Position discount of DCG, 1 / log2(rank + 1) for a 1-based rank. A rank at or below 0 is
// refused.
// Returns: the discount factor (1 at rank 1).
double ndcg_discount(double rank) {
  if (rank <= 0) fail("rank must be positive, got " + num::format_float64(rank));
  return 1 / (rt::ln(rank + 1) / rt::kLn2);
}

// F-beta score, (1 + beta^2) P R / (beta^2 P + R), weighting recall beta times as much as
// precision. A denominator at or below 0 answers 0.0.
// Returns: the F-beta score, in [0, 1] for valid P and R.
double f_beta_score(double precision, double recall, double beta) {
  const double b2 = beta * beta;
  const double den = rt::fma(precision, b2, recall);
  if (den <= 0) return 0.0;
  return (recall * (precision * (b2 + 1))) / den;
}

// Matthews correlation coefficient of a confusion matrix, (TP TN - FP FN) / sqrt((TP + FP)(TP +
// FN)(TN + FP)(TN + FN)). A denominator at or below 0 (an empty row or column) answers 0.0.
// Returns: the MCC, in [-1, 1].
double matthews_corr_coeff(double tp, double tn, double fp, double fn) {
  const double den = (tn + fn) * ((tn + fp) * ((tp + fp) * (tp + fn)));
  if (den <= 0) return 0.0;
  return rt::fma(tp, tn, -(fp * fn)) / std::sqrt(den);
}

// Cohen's kappa from observed and chance agreement, (p_o - p_e) / (1 - p_e). A p_e at or above 1
// leaves no agreement beyond chance to measure and is refused.
// Returns: kappa (1 perfect agreement, 0 chance level).
double cohen_kappa(double observed_agreement, double expected_agreement) {
  const double q = 1 - expected_agreement;
  if (q <= 0)
    fail("expected agreement must be below 1, got " + num::format_float64(expected_agreement));
  return (observed_agreement - expected_agreement) / q;
}

// One sample's term of the Brier score, (probability - outcome)^2, outcome 1 or 0; average the
// terms for the score. A probability outside [0, 1] is refused.
// Returns: the squared error.
double brier_score_term(double probability, double outcome) {
  if (!(probability >= 0 && probability <= 1))
    fail("probability = " + num::format_float64(probability) + " is outside [0, 1]");
  const double d = probability - outcome;
  return d * d;
}

// One bin's term of the expected calibration error, |confidence - accuracy| * bin_count /
// total_count; sum over bins for the ECE. A negative bin_count, or a total at or below 0, is
// refused.
// Returns: the weighted calibration gap of the bin.
double calibration_ece_term(double bin_accuracy, double bin_confidence, double bin_count, double total_count) {
  if (bin_count < 0) fail("bin_count must not be negative, got " + num::format_float64(bin_count));
  if (total_count <= 0) fail("total_count must be positive, got " + num::format_float64(total_count));
  return (std::fabs(bin_confidence - bin_accuracy) * bin_count) / total_count;
}

const Module& module() {
  static const Module m{"ml_metrics_extended",
                        {
                            fn("auc_trapezoid", &auc_trapezoid),
                            fn("average_precision_term", &average_precision_term),
                            fn("ndcg_gain", &ndcg_gain),
                            fn("ndcg_discount", &ndcg_discount),
                            fn("map_term", &average_precision_term),
                            fn("f_beta_score", &f_beta_score),
                            fn("matthews_corr_coeff", &matthews_corr_coeff),
                            fn("cohen_kappa", &cohen_kappa),
                            fn("brier_score_term", &brier_score_term),
                            fn("calibration_ece_term", &calibration_ece_term),
                        }};
  return m;
}

}  // namespace vorn::lib::ml_metrics_extended
