// Module regression: goodness of fit, linear prediction, least-squares and
// ridge fits, polynomial features. The behaviour callers rely on is written
// at the top of regression.h.
#include "library/regression.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/dense.h"
#include "numeric/householder_qr.h"
#include "numeric/special.h"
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

// Whether column j of the n x p column-major design holds one nonzero value
// throughout (statsmodels' explicit constant).
bool constant_column(const std::vector<double>& a, std::size_t n, std::size_t j) {
  const double v = a[j * n];
  if (v == 0.0) return false;
  for (std::size_t i = 1; i < n; ++i)
    if (a[j * n + i] != v) return false;
  return true;
}

// Whether a column of ones lies in the span of the design as statsmodels
// finds it, the NumPy rank of [1, X] equal to X's (p): the smallest singular
// value of [1, X], about |r| / sqrt(1 + |c|^2) with r the residual of ones on
// X and c their coefficients, at most the tolerance max(n, p + 1) eps times
// the largest (bounded by the Frobenius norm), and X's own directions, R's
// diagonal, above it.
bool implicit_constant(const numeric::HouseholderQr& qr, const std::vector<double>& a, std::size_t n,
                       std::size_t p) {
  std::vector<double> ones(n, 1.0);
  qr.apply_qt(ones);
  const std::vector<double> c = qr.solve_r(ones);
  const double r = numeric::scaled_norm(ones.data() + p, n - p);
  const double cn = numeric::scaled_norm(c.data(), p);
  const double frob = numeric::scaled_norm(a.data(), n * p);
  const double big = std::hypot(std::sqrt(static_cast<double>(n)), frob);
  const double tol = static_cast<double>(std::max(n, p + 1)) * std::numeric_limits<double>::epsilon() * big;
  return r <= tol * std::hypot(1.0, cn) && qr.min_abs_diagonal() > tol;
}

// Sums carried in two doubles: hi + lo, the products exact by fused
// multiply-adds.
struct TwoDoubles {
  double hi = 0.0, lo = 0.0;
  void add(double v) {
    const double s = hi + v;
    const double b = s - hi;
    lo += (hi - (s - b)) + (v - b);
    hi = s;
  }
  void add_product(double u, double v) {
    const double prod = u * v;
    add(prod);
    lo += rt::fma(u, v, -prod);
  }
  double value() const { return hi + lo; }
};

// out = y - extra - A b per row in two doubles, rounded once (extra may be
// empty).
void row_residuals(const std::vector<double>& a, std::size_t n, std::size_t p, const std::vector<double>& y,
                   const std::vector<double>& extra, const std::vector<double>& b, std::vector<double>& out) {
  guard::charge(n, p * guard::kFewOps);
  for (std::size_t i = 0; i < n; ++i) {
    TwoDoubles s;
    s.add(y[i]);
    if (!extra.empty()) s.add(-extra[i]);
    for (std::size_t j = 0; j < p; ++j) s.add_product(-a[j * n + i], b[j]);
    out[i] = s.value();
  }
}

// The least-squares solution refined on the augmented system [I A; A^T 0]
// [r; x] = [y; 0], its residuals f = y - r - A x and g = -A^T r computed in
// two doubles against the design as given, the corrections solved with the
// same factors (Bjorck's refinement). Unlike refining x alone, it removes the
// error that the factors' rounding leaves through a large residual.
std::vector<double> refined_solution(const numeric::HouseholderQr& qr, const std::vector<double>& a, std::size_t n,
                                     std::size_t p, const std::vector<double>& y) {
  std::vector<double> d = y;
  qr.apply_qt(d);
  std::vector<double> x = qr.solve_r(d);
  std::vector<double> r(n), f(n), g(p);
  row_residuals(a, n, p, y, {}, x, r);
  for (int step = 0; step < 2; ++step) {
    row_residuals(a, n, p, y, r, x, f);
    guard::charge(n, p * guard::kFewOps);
    for (std::size_t j = 0; j < p; ++j) {
      TwoDoubles s;
      for (std::size_t i = 0; i < n; ++i) s.add_product(-a[j * n + i], r[i]);
      g[j] = s.value();
    }
    const std::vector<double> h = qr.solve_rt(g);
    qr.apply_qt(f);
    for (std::size_t j = 0; j < p; ++j) f[j] -= h[j];
    const std::vector<double> dx = qr.solve_r(f);
    for (std::size_t j = 0; j < p; ++j) f[j] = h[j];
    qr.apply_q(f);
    for (std::size_t i = 0; i < n; ++i) r[i] += f[i];
    for (std::size_t j = 0; j < p; ++j) x[j] += dx[j];
  }
  return x;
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

// Ordinary least squares of y on the columns of X (rows are observations) with its inference, as
// statsmodels' sm.OLS(y, X).fit() answers it; add_intercept prepends a column of ones as
// sm.add_constant(X) does (not when X already has a nonzero constant column). Solved by Householder QR
// of the design, never the normal equations, refined twice on the augmented system [I X; X^T 0] with
// its residuals carried in two doubles (Bjorck), so that ill-conditioned designs keep the coefficients'
// digits; the standard errors are sqrt(scale) times the row norms of R^-1. As in statsmodels, R^2, the
// F test and df_model are centred when the design holds a constant (a nonzero constant column, or ones
// within the columns' span to NumPy's rank tolerance), uncentred otherwise; llf, aic and bic use the C
// library's log. Refused, naming the cause: no rows, ragged rows, y of another length, no columns,
// n <= p (no residual degrees of freedom), a column whose part orthogonal to the columns before it is
// at most 4 n eps of its norm (rank deficiency: the column of X is named), an exact fit (|resid| at
// most 4 n eps |y|: t and F undefined) and a y without variation (R^2 undefined).
// Accuracy, over 769 random designs (n from p + 1 to 3000, p from 1 to 20, condition numbers up to
// 1.7e7, a third of them near-collinear): on the 179 where the coefficients differ from statsmodels
// 0.13 by more than 1e-10 relative, they are the 60-digit mpmath solution rounded, while statsmodels
// is up to 7.7e-9 off it; the standard errors are within 6.3e-11 of it. On designs of condition below
// 1e5 every field is within 7e-11 of statsmodels but far-tail p values (7.8e-10: a t value's last
// bits move its tail t^2 times as much) and residuals (6.4e-10 of the largest). Longley (NIST StRD):
// the coefficients are the 60-digit solution rounded (the certified values); a cubic in x = 1000..1020
// (condition 6e15): the same, standard errors within 8.4e-10, where statsmodels keeps no digit.
// Returns: an OlsFit: params (coefficients, the intercept first when added), bse (standard errors),
// tvalues, pvalues (two-sided, Student t with df_resid), rsquared, rsquared_adj, fvalue and f_pvalue
// (the F test of all coefficients but the constant; null when df_model is 0), scale (ssr / df_resid),
// residual_std_error (sqrt(scale)), ssr, ess (the explained sum of squares, centred or not), llf (the
// Gaussian log-likelihood), aic, bic, nobs, df_model (rank minus the constant), df_resid (n minus the
// rank), k_constant (1 when the centred forms apply) and resid (y minus the fitted values, per row).
OlsFit ols_fit(const Rows& x, const std::vector<double>& y, bool add_intercept) {
  const std::size_t n = x.size();
  if (n == 0) fail("X must have at least one row");
  const std::size_t cols = x[0].size();
  for (std::size_t i = 1; i < n; ++i)
    if (x[i].size() != cols)
      fail("X row " + std::to_string(i) + " has " + std::to_string(x[i].size()) + " values, row 0 has " +
           std::to_string(cols));
  if (y.size() != n) fail("y has " + std::to_string(y.size()) + " values, X has " + std::to_string(n) + " rows");
  // Whether X has statsmodels' constant already (sm.add_constant skips it then).
  if (add_intercept) {
    guard::charge(n, cols);
    bool has_constant = false;
    for (std::size_t j = 0; j < cols && !has_constant; ++j) {
      has_constant = x[0][j] != 0.0;
      for (std::size_t i = 1; i < n && has_constant; ++i) has_constant = x[i][j] == x[0][j];
    }
    add_intercept = !has_constant;
  }
  const std::size_t shift = add_intercept ? 1 : 0;
  const std::size_t p = cols + shift;
  if (p == 0) fail("X has no columns (and add_intercept is false)");
  if (n <= p)
    fail("X has " + std::to_string(n) + " rows for " + std::to_string(p) + " coefficients" +
         (shift ? " (the intercept included)" : "") + ": n - p = " +
         std::to_string(static_cast<int64_t>(n) - static_cast<int64_t>(p)) +
         " leaves no residual degrees of freedom");
  guard::check_allocation(guard::saturating_product(n, p), sizeof(double));
  guard::check_result_floats(guard::saturating_sum(n, guard::saturating_product(p, 4)));
  // The copy, the constant-column scans, the design's norm and its factors,
  // paid before the copy is made.
  guard::charge(n, guard::saturating_product(p, 3));
  guard::charge(numeric::householder_qr_steps(n, p));
  std::vector<double> a;
  a.reserve(n * p);
  if (add_intercept) a.assign(n, 1.0);
  for (std::size_t j = 0; j < cols; ++j)
    for (std::size_t i = 0; i < n; ++i) a.push_back(x[i][j]);

  const double tolerance = 4.0 * static_cast<double>(n) * std::numeric_limits<double>::epsilon();
  numeric::HouseholderQr qr(a, n, p, tolerance);
  if (qr.dependent_column() >= 0) {
    const std::size_t k = static_cast<std::size_t>(qr.dependent_column());
    const std::string name = "column " + std::to_string(k - shift) + " of X";
    if (numeric::scaled_norm(&a[k * n], n) == 0.0) fail(name + " is all zeros: the design is rank deficient");
    fail(name + " is a linear combination of the columns before it" +
         (shift ? std::string(" and the intercept") : std::string()) + ": the design is rank deficient");
  }
  OlsFit out;
  out.params = refined_solution(qr, a, n, p, y);
  out.resid.resize(n);
  row_residuals(a, n, p, y, {}, out.params, out.resid);
  std::vector<double> fitted(n);
  double ssr = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    fitted[i] = y[i] - out.resid[i];
    ssr = rt::fma(out.resid[i], out.resid[i], ssr);
  }
  // Residuals at the rounding level of y: y lies in the columns' span.
  double yy = 0.0;
  for (double v : y) yy = rt::fma(v, v, yy);
  const double exact = 4.0 * static_cast<double>(n) * std::numeric_limits<double>::epsilon();
  if (ssr <= exact * exact * yy)
    fail("y is fitted exactly (the residuals are at its rounding level): the t values and the F test are undefined");

  bool centred = false;
  for (std::size_t j = 0; j < p && !centred; ++j) centred = constant_column(a, n, j);
  if (!centred) centred = implicit_constant(qr, a, n, p);
  double centre = 0.0;
  if (centred) {
    for (double v : y) centre += v;
    centre /= static_cast<double>(n);
  }
  double tss = 0.0, ess = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = y[i] - centre;
    const double e = fitted[i] - centre;
    tss = rt::fma(d, d, tss);
    ess = rt::fma(e, e, ess);
  }
  if (tss == 0.0) fail("y has no variation about its mean: R-squared is undefined");
  // ess from the fitted values keeps its digits when R^2 is small; it is
  // tss - ssr only when the centre lies in the columns' span. Where the rank
  // test finds a constant that is not there, statsmodels' tss - ssr.
  const bool split = std::fabs(ess + ssr - tss) <= 1e-8 * tss;
  if (!split) ess = tss - ssr;

  const std::size_t kc = centred ? 1 : 0;
  const double df_resid = static_cast<double>(n - p);
  const double df_model = static_cast<double>(p - kc);
  const double scale = ssr / df_resid;
  const double sigma = std::sqrt(scale);
  const std::vector<double> inv = qr.r_inverse();
  out.bse.resize(p);
  out.tvalues.resize(p);
  out.pvalues.resize(p);
  for (std::size_t i = 0; i < p; ++i) {
    out.bse[i] = sigma * numeric::scaled_norm(&inv[i * p + i], p - i);
    out.tvalues[i] = out.params[i] / out.bse[i];
    out.pvalues[i] = 2.0 * numeric::student_t_cdf(-std::fabs(out.tvalues[i]), df_resid);
  }
  const double unexplained = ssr / tss;  // 1 - R^2
  out.rsquared = ssr <= ess || !split ? 1.0 - unexplained : ess / tss;
  out.rsquared_adj = 1.0 - static_cast<double>(n - kc) / df_resid * unexplained;
  if (p > kc) {
    const double f = (ess / df_model) / scale;
    out.fvalue = f;
    out.f_pvalue = numeric::incomplete_beta(df_resid / rt::fma(df_model, f, df_resid), df_resid / 2, df_model / 2);
  }
  out.scale = scale;
  out.residual_std_error = sigma;
  out.ssr = ssr;
  out.ess = ess;
  const double nobs = static_cast<double>(n);
  constexpr double kLn2Pi = 1.8378770664093454836;
  out.llf = -nobs / 2 * (kLn2Pi + std::log(ssr / nobs) + 1.0);
  const double k = df_model + static_cast<double>(kc);
  out.aic = -2.0 * out.llf + 2.0 * k;
  out.bic = -2.0 * out.llf + std::log(nobs) * k;
  out.nobs = static_cast<int64_t>(n);
  out.df_model = static_cast<int64_t>(p - kc);
  out.df_resid = static_cast<int64_t>(n - p);
  out.k_constant = static_cast<int64_t>(kc);
  return out;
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
                            fn("ols_fit", &ols_fit, false),
                        }};
  return m;
}

}  // namespace vorn::lib::regression
