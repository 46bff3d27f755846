// Module regression: goodness of fit, linear prediction, least-squares and
// ridge fits, polynomial features. The behaviour callers rely on is written
// at the top of regression.h.
#include "library/regression.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::lib::regression {

namespace {

constexpr double kTiny = 1e-15;

// Actual values and predictions pair up, and there is at least one pair.
void require_pairs(std::size_t actual, std::size_t predicted) {
  if (actual != predicted)
    fail("actual and predicted must have the same length, got " + std::to_string(actual) + " and " +
         std::to_string(predicted));
  if (actual == 0) fail("actual and predicted must not be empty");
}

// Normal equations: kTiny from the diagonal, skipped after the exchange,
// fused.
constexpr numeric::EliminationPolicy kNormalElimination{kTiny, numeric::PivotScan::kFromDiagonal,
                                                        numeric::SmallPivot::kSkipAfterSwap, true, false};

// Partial-pivot elimination on the augmented system [a | b]. A column whose
// pivot is below kTiny is skipped; a diagonal of at most kTiny leaves its
// component 0.
std::vector<double> solve_linear_system(Rows a, std::vector<double> b) {
  const std::size_t n = b.size();
  std::vector<double*> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i].push_back(b[i]);
    rows[i] = a[i].data();
  }
  numeric::eliminate(rows, n + 1, kNormalElimination);
  return numeric::back_substitute(rows, numeric::ZeroDiagonal::kZeroUnlessAbove, kTiny);
}

// The shared fit of ols_multiple and ridge_regression.
RegressionResult normal_equation_fit(const Rows& rows, const std::vector<double>& targets, double penalty,
                                     bool penalised) {
  const std::size_t n = rows.size();
  if (n == 0 || targets.size() < n) return {};
  const std::size_t p = rows[0].size();
  for (const auto& row : rows)
    if (row.size() != p) return {};
  const std::size_t m = p + 1;
  guard::check_allocation(guard::saturating_product(m, m), sizeof(double));
  guard::charge(n, guard::saturating_product(m, m));
  Rows g(m, std::vector<double>(m, 0.0));
  std::vector<double> rhs(m, 0.0);
  std::vector<double> z(m, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = 0; k < p; ++k) z[k + 1] = rows[i][k];
    for (std::size_t h = 0; h < m; ++h) {
      rhs[h] = rt::fma(z[h], targets[i], rhs[h]);
      for (std::size_t k = 0; k < m; ++k) g[h][k] = rt::fma(z[h], z[k], g[h][k]);
    }
  }
  if (penalised)
    for (std::size_t j = 1; j < m; ++j) g[j][j] = g[j][j] + penalty;
  std::vector<double> beta = solve_linear_system(std::move(g), std::move(rhs));
  RegressionResult out;
  out.intercept = beta[0];
  out.coefficients.assign(beta.begin() + 1, beta.end());
  const std::vector<double> fitted = predict(rows, out.coefficients, out.intercept);
  out.residuals.resize(n);
  for (std::size_t i = 0; i < n; ++i) out.residuals[i] = targets[i] - fitted[i];
  // Over the targets fitted: extra ones take no part in the fit, so none in its R^2.
  out.r_squared = targets.size() == n ? r_squared(targets, fitted)
                                      : r_squared({targets.begin(), targets.begin() + static_cast<std::ptrdiff_t>(n)},
                                                  fitted);
  return out;
}

}  // namespace

// The coefficient of determination 1 - SS_res / SS_tot of predictions against actual values (SS_tot
// about the mean of actual). Different or zero lengths are refused; a constant actual series (SS_tot
// < 1e-15) answers 1.0 when the residuals are also below 1e-15, else 0.0. It can be negative for
// predictions worse than the mean.
// Returns: R^2.
double r_squared(const std::vector<double>& actual, const std::vector<double>& predicted) {
  const std::size_t n = actual.size();
  require_pairs(n, predicted.size());
  double sum = 0.0;
  for (double a : actual) sum += a;
  const double mean = sum / static_cast<double>(n);
  double ss_tot = 0.0, ss_res = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = actual[i] - mean;
    const double e = actual[i] - predicted[i];
    ss_tot = rt::fma(d, d, ss_tot);
    ss_res = rt::fma(e, e, ss_res);
  }
  if (ss_tot < kTiny) return ss_res < kTiny ? 1.0 : 0.0;
  return 1 - ss_res / ss_tot;
}

// The mean squared error of predicted against actual values, sum (actual - predicted)^2 / n.
// Different or zero lengths are refused.
// Returns: the MSE, in squared units of the values.
double mse(const std::vector<double>& actual, const std::vector<double>& predicted) {
  const std::size_t n = actual.size();
  require_pairs(n, predicted.size());
  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double e = actual[i] - predicted[i];
    acc = rt::fma(e, e, acc);
  }
  return acc / static_cast<double>(n);
}

// The root-mean-square error sqrt(MSE) of predicted against actual values. Different or zero
// lengths are refused.
// Returns: the RMSE, in the values' units.
double rmse(const std::vector<double>& actual, const std::vector<double>& predicted) {
  return std::sqrt(mse(actual, predicted));
}

// Linear predictions intercept + sum_j row[j] * coefficients[j], one per row (each row a list of
// predictor values; a row shorter than the coefficients uses only its own length). Any row longer
// than the coefficients answers [].
// Returns: one prediction per row, in row order.
std::vector<double> predict(const Rows& rows, const std::vector<double>& coefficients, double intercept) {
  for (const auto& row : rows)
    if (row.size() > coefficients.size()) return {};
  std::vector<double> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    double v = intercept;
    for (std::size_t j = 0; j < row.size(); ++j) v = rt::fma(row[j], coefficients[j], v);
    out.push_back(v);
  }
  return out;
}

// Ordinary least squares of y on one predictor x: slope Sxy / Sxx and intercept mean_y - slope *
// mean_x; a constant x (|Sxx| <= 1e-15) gives slope 0. Different or zero lengths answer the empty
// fit {[], 0, 0, []}.
// Returns: a RegressionResult: coefficients ([slope]), intercept, r_squared of y against the fitted
// line, residuals (y - fitted, per observation).
RegressionResult ols_simple(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  if (n == 0 || y.size() != n) return {};
  double sx = 0.0, sy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
  }
  const double mean_x = sx / static_cast<double>(n);
  const double mean_y = sy / static_cast<double>(n);
  double sxy = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = x[i] - mean_x;
    sxy = rt::fma(y[i] - mean_y, dx, sxy);
    sxx = rt::fma(dx, dx, sxx);
  }
  const double slope = std::fabs(sxx) > kTiny ? sxy / sxx : 0.0;
  RegressionResult out;
  out.coefficients = {slope};
  out.intercept = rt::fma(-slope, mean_x, mean_y);
  std::vector<double> fitted(n);
  out.residuals.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    fitted[i] = rt::fma(slope, x[i], out.intercept);
    out.residuals[i] = y[i] - fitted[i];
  }
  out.r_squared = r_squared(y, fitted);
  return out;
}

// Multiple linear regression with an intercept by ordinary least squares, solving the normal
// equations by partial-pivot elimination; rows holds one list of predictor values per observation,
// all the same length. A singular direction (pivot below 1e-15) gets coefficient 0 instead of an
// error. No rows, fewer targets than rows or ragged rows answer the empty fit {[], 0, 0, []}; extra
// targets are ignored, r_squared included (it is the fit's over the first targets, one per row, not
// 0.0). Systems past the allocation or work limits are refused (the generic failure).
// Returns: a RegressionResult: coefficients (one slope per predictor, intercept excluded),
// intercept, r_squared, residuals (target - fitted, per row).
RegressionResult ols_multiple(const Rows& rows, const std::vector<double>& targets) {
  return normal_equation_fit(rows, targets, 0.0, false);
}

// Ridge regression: least squares with an intercept and an L2 penalty added to the slope diagonal
// of the normal equations (the intercept is not penalised, predictors are not standardised), solved
// by partial-pivot elimination; rows holds one list of predictor values per observation, all the
// same length. A singular direction gets coefficient 0. No rows, fewer targets than rows or ragged
// rows answer the empty fit {[], 0, 0, []}; extra targets are ignored, r_squared included.
// Systems past the allocation or work limits are refused (the generic failure).
// Returns: a RegressionResult: coefficients (one per predictor), intercept, r_squared, residuals
// (target - fitted, per row).
RegressionResult ridge_regression(const Rows& rows, const std::vector<double>& targets, double penalty) {
  return normal_equation_fit(rows, targets, penalty, true);
}

const Module& module() {
  static const Module m{"regression",
                        {
                            fn("r_squared", &r_squared),
                            fn("mse", &mse),
                            fn("rmse", &rmse),
                            fn("predict", &predict),
                            fn("ols_simple", &ols_simple),
                            fn("ols_multiple", &ols_multiple),
                            fn("ridge_regression", &ridge_regression, 1.0),
                            fn("polynomial_features", &polynomial_features),
                        }};
  return m;
}

}  // namespace vorn::lib::regression
