// L2-penalised logistic regression and elastic-net linear regression: the
// "linear_models" library module and the fits other builds call directly.
//
// Features are one flat row-major list: feature j of row i at i * p + j. The
// row count is the length of the labels or targets (or follows from the
// weight count for prediction) and must divide the feature count exactly;
// otherwise the fits answer their empty record and the list functions [].
// Weight vectors of the likelihood operations hold p feature weights and the
// intercept last. The logistic function and logarithms go through the
// runtime's exp and ln (core/rtmath.h).
//
// Loops whose length comes from the caller are bounded: an iteration that
// leaves the whole state unchanged repeats exactly, so the fits skip to the
// cap; every iteration, pass and line-search trial is charged to the call
// meter before it runs, and a (p + 1)^2 matrix beyond kMaxMatrixValues is
// refused with vorn::fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "numeric/logistic.h"

namespace vorn::lib::linear_models {

inline constexpr uint64_t kMaxMatrixValues = numeric::kMaxAugmentedValues;

struct LogisticResult {
  std::vector<double> coefficients;  // p feature weights, intercept excluded
  double intercept = 0;
  bool converged = false;
  int64_t iterations = 0;
  double log_likelihood = 0;  // unpenalised, at the returned weights
};
VORN_RECORD(LogisticResult, coefficients, intercept, converged, iterations, log_likelihood)

struct ElasticNetResult {
  std::vector<double> coefficients;
  double intercept = 0;
  bool converged = false;
  int64_t iterations = 0;
};
VORN_RECORD(ElasticNetResult, coefficients, intercept, converged, iterations)

// The logistic function and the Newton step's solve (numeric/logistic.h).
using numeric::gauss_solve;
using numeric::sigmoid;
using numeric::solve_augmented;

// Sum over rows of ln(pi) (label != 0) or ln(1 - pi) (label 0), pi clamped
// to [1e-12, 1 - 1e-12]. Fails when a list is shorter than rows, p say.
double logistic_log_likelihood(const std::vector<double>& features, const std::vector<int64_t>& labels, int64_t rows,
                               int64_t p, const std::vector<double>& weights);
// The log-likelihood minus penalty / 2 times the squared feature weights.
double logistic_penalized_log_likelihood(const std::vector<double>& features, const std::vector<int64_t>& labels,
                                         double penalty, int64_t rows, int64_t p, const std::vector<double>& weights);

// Newton iterations with up to 20 step halvings per iteration.
LogisticResult logistic_fit(const std::vector<double>& features, const std::vector<int64_t>& labels, double penalty,
                            int64_t max_iter, double tol);
std::vector<double> logistic_predict_proba(const std::vector<double>& features, const std::vector<double>& weights,
                                           double intercept);
// p + 1 standard errors from the penalised information matrix, intercept
// last; [] when the shapes misfit or the matrix is singular (pivot < 1e-12).
std::vector<double> logistic_std_errors(const std::vector<double>& features, const std::vector<int64_t>& labels,
                                        const std::vector<double>& weights, double intercept, double penalty);
// Cyclic coordinate descent; the intercept moves only by the residual mean.
ElasticNetResult elasticnet_fit(const std::vector<double>& features, const std::vector<double>& targets, double l1,
                                double l2, int64_t max_iter, double tol = 1e-10);

const Module& module();

}  // namespace vorn::lib::linear_models
