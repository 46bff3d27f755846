// Least-squares fits of module regression, and the fit record other builds
// call directly. What callers rely on:
//   - RegressionResult: coefficients (one slope per predictor, intercept not
//     included), intercept, r_squared of the targets against the fitted
//     values, residuals (target minus fitted value per observation). The
//     empty fit is {[], 0, 0, []}. A non-finite intercept or r_squared (or
//     list element) cannot be encoded: the call answers the generic failure.
//   - r_squared(actual, predicted): 0.0 for different or zero lengths;
//     ss_tot and ss_res accumulate with one std::fma per term in index order
//     around mean = plain sum / n; ss_tot < 1e-15 gives 1.0 when
//     ss_res < 1e-15, else 0.0; otherwise 1 - ss_res / ss_tot.
//   - predict(rows, coefficients, intercept): [] when any row is longer than
//     the coefficients; otherwise per row intercept plus row[j] * coef[j]
//     added by std::fma over the row's own length.
//   - ols_simple(x, y): the empty fit for different or zero lengths; slope
//     Sxy / Sxx (sums of centred products by std::fma) when |Sxx| > 1e-15,
//     else 0; intercept = mean_y - slope * mean_x fused.
//   - ols_multiple / ridge_regression(rows, targets[, penalty]): the empty
//     fit without rows, with fewer targets than rows, or when any row's
//     length differs from the first row's. Normal equations with a leading
//     intercept column (std::fma sums in row order), the penalty added to the
//     slope diagonal only, solved by partial-pivot elimination in which a
//     pivot below 1e-15 skips its column and a diagonal of at most 1e-15
//     gives a zero component. r_squared is 0.0 when there are more targets
//     than rows. Normal equations above the allocation guard, or elimination
//     and accumulation beyond the work budget, are refused with vorn::fail.
//   - ols_fit(X, y, add_intercept): OlsFit, statsmodels' OLS results by
//     Householder QR; refusals (vorn::fail) name the argument or column.
//   - polynomial_features(values, degree): per value the row x, x^2, ...,
//     x^degree by repeated multiplication; one empty row per value for
//     degree < 1; refused above the allocation and reply guards.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "core/bind.h"
#include "numeric/polynomial_features.h"

namespace vorn::lib::regression {

struct RegressionResult {
  std::vector<double> coefficients;
  double intercept = 0;
  double r_squared = 0;
  std::vector<double> residuals;
};
VORN_RECORD(RegressionResult, coefficients, intercept, r_squared, residuals)

using Rows = std::vector<std::vector<double>>;

// An ordinary least-squares fit with its inference, field for field as
// statsmodels' OLS results name them. fvalue and f_pvalue are null when
// df_model is 0 (the constant alone).
struct OlsFit {
  std::vector<double> params;
  std::vector<double> bse;
  std::vector<double> tvalues;
  std::vector<double> pvalues;
  double rsquared = 0;
  double rsquared_adj = 0;
  std::optional<double> fvalue;
  std::optional<double> f_pvalue;
  double scale = 0;
  double residual_std_error = 0;
  double ssr = 0;
  double ess = 0;
  double llf = 0;
  double aic = 0;
  double bic = 0;
  int64_t nobs = 0;
  int64_t df_model = 0;
  int64_t df_resid = 0;
  int64_t k_constant = 0;
  std::vector<double> resid;
};
VORN_RECORD(OlsFit, params, bse, tvalues, pvalues, rsquared, rsquared_adj, fvalue, f_pvalue, scale,
            residual_std_error, ssr, ess, llf, aic, bic, nobs, df_model, df_resid, k_constant, resid)

double r_squared(const std::vector<double>& actual, const std::vector<double>& predicted);
std::vector<double> predict(const Rows& rows, const std::vector<double>& coefficients, double intercept);
RegressionResult ols_simple(const std::vector<double>& x, const std::vector<double>& y);
RegressionResult ols_multiple(const Rows& rows, const std::vector<double>& targets);
RegressionResult ridge_regression(const Rows& rows, const std::vector<double>& targets, double penalty = 1.0);
OlsFit ols_fit(const Rows& x, const std::vector<double>& y, bool add_intercept = false);
using numeric::polynomial_features;  // numeric/polynomial_features.h

const Module& module();

}  // namespace vorn::lib::regression
