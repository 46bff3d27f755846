// Module ml_metrics_extended: single terms and closed forms of ranking,
// classification and calibration metrics. Each guarded denominator has a
// fixed fallback, taken exactly when its <= test holds (a NaN operand
// evaluates the formula, whose NaN then answers non_finite_result). No
// argument is range-checked.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::ml_metrics_extended {

double auc_trapezoid(double x0, double x1, double y0, double y1) { return ((x1 - x0) * (y1 + y0)) * 0.5; }

double average_precision_term(double precision_at_k, double relevance) { return relevance * precision_at_k; }

double ndcg_gain(double relevance) { return rt::exp(relevance * rt::kLn2) - 1; }

double ndcg_discount(double rank) {
  if (rank <= 0) return 1.0;
  return 1 / (rt::ln(rank + 1) / rt::kLn2);
}

double f_beta_score(double precision, double recall, double beta) {
  const double b2 = beta * beta;
  const double den = rt::fma(precision, b2, recall);
  if (den <= 0) return 0.0;
  return (recall * (precision * (b2 + 1))) / den;
}

double matthews_corr_coeff(double tp, double tn, double fp, double fn) {
  const double den = (tn + fn) * ((tn + fp) * ((tp + fp) * (tp + fn)));
  if (den <= 0) return 0.0;
  return rt::fma(tp, tn, -(fp * fn)) / std::sqrt(den);
}

double cohen_kappa(double observed_agreement, double expected_agreement) {
  const double q = 1 - expected_agreement;
  if (q <= 0) return 1.0;
  return (observed_agreement - expected_agreement) / q;
}

double brier_score_term(double probability, double outcome) {
  const double d = probability - outcome;
  return d * d;
}

double calibration_ece_term(double bin_accuracy, double bin_confidence, double bin_count, double total_count) {
  if (total_count <= 0) return 0.0;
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
