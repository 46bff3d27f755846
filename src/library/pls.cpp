// Module pls: partial least squares regression of one response on a block of
// predictors (NIPALS on standardised data, sample scales with a 1e-12 floor),
// the fitted model travelling as a PLSResult record.
//
// Accumulated products are fused (acc = fma(u, v, acc)); plain sums are
// ordinary additions; every sum starts at 0.0 in ascending index order.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dense.h"

namespace vorn::lib::pls {

using List = std::vector<double>;
using IntList = std::vector<int64_t>;

struct PLSResult {
  int64_t n_components = 0;
  int64_t n_features = 0;
  int64_t n_rows = 0;
  List x_weights;
  List x_loadings;
  List x_scores;
  List y_loadings;
  List coefficients;
  List x_mean;
  List x_scale;
  double y_mean = 0.0;
  double y_scale = 1.0;
  List x_explained_ratio;
  List y_explained_ratio;
  IntList n_iter;
};
VORN_RECORD(PLSResult, n_components, n_features, n_rows, x_weights, x_loadings, x_scores, y_loadings, coefficients,
            x_mean, x_scale, y_mean, y_scale, x_explained_ratio, y_explained_ratio, n_iter)

namespace {

bool shape_matches(int64_t n_rows, int64_t n_features, std::size_t len) {
  if (n_rows < 0 || n_features < 0) return false;
  const auto r = static_cast<uint64_t>(n_rows), f = static_cast<uint64_t>(n_features);
  if (f != 0 && r > UINT64_MAX / f) return false;
  return r * f == len;
}

// Refuses data that is not an n_rows x n_features matrix, naming both.
void require_shape(const List& data, int64_t n_rows, int64_t n_features) {
  if (!shape_matches(n_rows, n_features, data.size()))
    fail("data holds " + std::to_string(data.size()) + " values, not n_rows * n_features = " +
         std::to_string(n_rows) + " * " + std::to_string(n_features));
}

// Refuses targets other than one per row, naming both lengths.
void require_targets(const List& targets, int64_t n_rows) {
  if (targets.size() != static_cast<uint64_t>(n_rows))
    fail("targets hold " + std::to_string(targets.size()) + " values for " + std::to_string(n_rows) + " rows");
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// From the second NIPALS iteration on, an iteration reads only u = c * r
// (the c of the one before) and the previous weights. Once c repeats bit for
// bit, c_it = c_j, the iterations from j + 1 on are periodic with period
// P = it - j: every weight vector, score vector, c and difference D repeats.
// Running P + 1 more iterations sees every D the cycle can give; if none
// converged, none ever will, and iteration M is the iteration of the same
// phase, reached once (M - it) is a multiple of P. So the answer equals
// running all M iterations.
struct Cycle {
  std::vector<double> seen;  // c of iterations 2, 3, ...
  int64_t repeat_at = 0;     // iteration where c first repeated
  int64_t period = 0;

  // Called after iteration it (it < M) did not converge; true when the last
  // iteration would be identical to this one.
  bool ends_at_last(int64_t it, double c, int64_t M) {
    if (period == 0) {
      if (it >= 2) {
        for (std::size_t q = 0; q < seen.size(); ++q)
          if (same_bits(seen[q], c)) {
            period = it - static_cast<int64_t>(q + 2);
            repeat_at = it;
            return false;
          }
        seen.push_back(c);
      }
      return false;
    }
    if (it - repeat_at <= period) return false;
    return (M - it) % period == 0;
  }
};

// Sample standard deviation with the 1e-12 floor (1.0 below two values).
double scale_of(const double* x, std::size_t n, std::size_t stride, double mean) {
  if (n < 2) return 1.0;
  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = x[i * stride] - mean;
    acc = rt::fma(d, d, acc);
  }
  const double s = std::sqrt(acc / static_cast<double>(n - 1));
  return s > 1e-12 ? s : 1.0;
}

double norm(const List& v) {
  double acc = 0.0;
  for (double x : v) acc = rt::fma(x, x, acc);
  return std::sqrt(acc);
}

// Component weights: 1e-14 from the diagonal, skipped before any exchange,
// fused, zero factors skipped.
constexpr numeric::EliminationPolicy kComponentElimination{1e-14, numeric::PivotScan::kFromDiagonal,
                                                           numeric::SmallPivot::kSkipBeforeSwap, true, true};

// Solves G z = h for the k components (partial pivoting, near-zero pivots
// skipped and their unknowns set to 0).
List solve(std::vector<List> G, const List& h) {
  const std::size_t k = h.size();
  std::vector<double*> rows(k);
  for (std::size_t i = 0; i < k; ++i) {
    G[i].resize(k);
    G[i].push_back(h[i]);
    rows[i] = G[i].data();
  }
  numeric::eliminate(rows, k + 1, kComponentElimination);
  return numeric::back_substitute(rows, numeric::ZeroDiagonal::kZeroBelow, 1e-14);
}

// A model from the caller must cover n_features in the lists predictions read.
void check_model(const PLSResult& m) {
  if (m.n_components < 0) fail("model n_components must not be negative, got " + std::to_string(m.n_components));
  if (m.n_rows < 0) fail("model n_rows must not be negative, got " + std::to_string(m.n_rows));
  if (m.n_features < 0) fail("model n_features must not be negative, got " + std::to_string(m.n_features));
  if (m.n_features == 0) return;
  const auto p = static_cast<uint64_t>(m.n_features);
  const auto require_covers = [&m, p](const char* name, std::size_t size) {
    if (size < p) {
      fail("model " + std::string(name) + " has " + std::to_string(size) + " values, short of n_features = " +
           std::to_string(m.n_features));
    }
  };
  require_covers("coefficients", m.coefficients.size());
  require_covers("x_mean", m.x_mean.size());
  require_covers("x_scale", m.x_scale.size());
}

double predict_row(const PLSResult& m, const double* x) {
  const auto p = static_cast<std::size_t>(m.n_features);
  double s = 0.0;
  for (std::size_t j = 0; j < p; ++j) s += ((x[j] - m.x_mean[j]) * m.coefficients[j]) / m.x_scale[j];
  return rt::fma(s, m.y_scale, m.y_mean);
}

}  // namespace

// Partial least squares regression of one response on the predictors by NIPALS (PLS1) on
// standardised data: data is a flat row-major n_rows x n_features matrix, targets one value per
// row. Columns and the response are centred and scaled by their sample standard deviations (1.0 for
// one row or a deviation below 1e-12). Up to min(max_components, n_features, n_rows - 1) components
// are extracted, each by at most max_iter iterations (at least 1) until the weights change by less
// than tol; extraction stops early once the residual covariance, a weight norm or a score norm
// falls below 1e-12. An n_rows or n_features below 1, data that is not n_rows x n_features, or
// targets other than one per row, are refused. The work counts against the call's budget.
// Returns: a PLSResult: n_components, n_features, n_rows, x_weights and x_loadings (n_components x
// n_features, component by component), x_scores (n_components x n_rows), y_loadings (one per
// component), coefficients (in standardised units, one per feature), x_mean, x_scale, y_mean,
// y_scale, x_explained_ratio and y_explained_ratio (the share of X and y variance each component
// explains) and n_iter (iterations per component).
PLSResult pls_fit(const List& data, int64_t n_rows, int64_t n_features, const List& targets, int64_t max_components,
                  int64_t max_iter, double tol) {
  if (n_rows < 1) fail("n_rows must be at least 1, got " + std::to_string(n_rows));
  if (n_features < 1) fail("n_features must be at least 1, got " + std::to_string(n_features));
  require_shape(data, n_rows, n_features);
  require_targets(targets, n_rows);
  PLSResult out;
  const auto n = static_cast<std::size_t>(n_rows), p = static_cast<std::size_t>(n_features);
  int64_t kmax = max_components;
  if (n_features < kmax) kmax = n_features;
  if (n_rows - 1 < kmax) kmax = n_rows - 1;
  const int64_t M = max_iter > 1 ? max_iter : 1;

  out.n_features = n_features;
  out.n_rows = n_rows;
  out.x_mean.assign(p, 0.0);
  out.x_scale.assign(p, 1.0);
  for (std::size_t j = 0; j < p; ++j) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += data[i * p + j];
    out.x_mean[j] = sum / static_cast<double>(n);
    out.x_scale[j] = scale_of(&data[j], n, p, out.x_mean[j]);
  }
  double ysum = 0.0;
  for (double v : targets) ysum += v;
  out.y_mean = ysum / static_cast<double>(n);
  out.y_scale = scale_of(targets.data(), n, 1, out.y_mean);

  List X(n * p);
  List r(n);
  double ssx = 0.0, ssy = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      const double v = (data[i * p + j] - out.x_mean[j]) / out.x_scale[j];
      X[i * p + j] = v;
      ssx = rt::fma(v, v, ssx);
    }
  for (std::size_t i = 0; i < n; ++i) {
    r[i] = (targets[i] - out.y_mean) / out.y_scale;
    ssy = rt::fma(r[i], r[i], ssy);
  }
  out.coefficients.assign(p, 0.0);
  if (kmax <= 0) return out;

  const uint64_t sweep = static_cast<uint64_t>(n) * p;
  std::vector<List> weights, loadings;
  List v(p), w(p), w_old(p), t(n), u(n), ld(p);
  for (int64_t comp = 0; comp < kmax; ++comp) {
    // Cell operations (each a fused step) are paid as each pass begins.
    guard::charge(sweep, guard::kFewOps);
    std::fill(v.begin(), v.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < p; ++j) v[j] = rt::fma(X[i * p + j], r[i], v[j]);
    if (norm(v) < 1e-12) break;

    u = r;
    std::fill(w_old.begin(), w_old.end(), 0.0);
    double c = 0.0, N = 0.0;
    int64_t iters = 0;
    bool dropped = false;
    Cycle cycle;
    for (int64_t it = 1; it <= M; ++it) {
      guard::charge(2 * sweep + n + p + 16 + cycle.seen.size(), guard::kFewOps);
      std::fill(w.begin(), w.end(), 0.0);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < p; ++j) w[j] = rt::fma(X[i * p + j], u[i], w[j]);
      const double nw = norm(w);
      if (nw < 1e-12) {
        dropped = true;
        break;
      }
      for (double& x : w) x = x / nw;
      N = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        double acc = 0.0;
        for (std::size_t j = 0; j < p; ++j) acc = rt::fma(X[i * p + j], w[j], acc);
        t[i] = acc;
        N = rt::fma(acc, acc, N);
      }
      if (N < 1e-12) {
        dropped = true;
        break;
      }
      double rt_sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) rt_sum = rt::fma(r[i], t[i], rt_sum);
      c = rt_sum / N;
      double dd = 0.0;
      for (std::size_t j = 0; j < p; ++j) {
        const double diff = w[j] - w_old[j];
        dd = rt::fma(diff, diff, dd);
      }
      const double D = std::sqrt(dd);
      w_old = w;
      iters = it;
      if (tol > D) break;
      for (std::size_t i = 0; i < n; ++i) u[i] = c * r[i];
      if (it < M && cycle.ends_at_last(it, c, M)) {
        iters = M;
        break;
      }
    }
    if (dropped) break;

    double Q = 0.0;
    std::fill(ld.begin(), ld.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < p; ++j) ld[j] = rt::fma(X[i * p + j], t[i], ld[j]);
    for (double& x : ld) {
      x = x / N;
      Q = rt::fma(x, x, Q);
    }
    out.x_weights.insert(out.x_weights.end(), w.begin(), w.end());
    out.x_loadings.insert(out.x_loadings.end(), ld.begin(), ld.end());
    out.x_scores.insert(out.x_scores.end(), t.begin(), t.end());
    out.y_loadings.push_back(c);
    out.n_iter.push_back(iters);
    out.x_explained_ratio.push_back(ssx > 0 ? (N * Q) / ssx : 0.0);
    out.y_explained_ratio.push_back(ssy > 0 ? ((c * c) * N) / ssy : 0.0);
    weights.push_back(w);
    loadings.push_back(ld);

    guard::charge(sweep, guard::kFewOps);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < p; ++j) X[i * p + j] = rt::fma(-t[i], ld[j], X[i * p + j]);
      r[i] = rt::fma(-c, t[i], r[i]);
    }
  }

  const std::size_t k = weights.size();
  out.n_components = static_cast<int64_t>(k);
  if (k == 0) return out;
  guard::charge(static_cast<uint64_t>(k) * k * p, guard::kFewOps);
  std::vector<List> G(k, List(k, 0.0));
  for (std::size_t a = 0; a < k; ++a)
    for (std::size_t b = 0; b < k; ++b) {
      double acc = 0.0;
      for (std::size_t j = 0; j < p; ++j) acc = rt::fma(loadings[a][j], weights[b][j], acc);
      G[a][b] = acc;
    }
  const List z = solve(std::move(G), out.y_loadings);
  for (std::size_t j = 0; j < p; ++j) {
    double acc = 0.0;
    for (std::size_t q = 0; q < k; ++q) acc = rt::fma(z[q], weights[q][j], acc);
    out.coefficients[j] = acc;
  }
  return out;
}

// Prediction of a fitted PLS model for one row of n_features predictors: y_mean + y_scale *
// sum((x_j - x_mean_j) * coefficients_j / x_scale_j); a model with no features answers y_mean for
// the empty row. A row of another length is refused, naming both lengths; so is a model whose lists
// are shorter than n_features or whose n_components, n_rows or n_features is negative.
// Returns: the predicted response.
double pls_predict(const PLSResult& model, const List& row) {
  check_model(model);
  if (row.size() != static_cast<uint64_t>(model.n_features))
    fail("row holds " + std::to_string(row.size()) + " values, n_features is " + std::to_string(model.n_features));
  if (model.n_features == 0) return model.y_mean;
  return predict_row(model, row.data());
}

// Predictions of a fitted PLS model (as `pls.pls_predict`) for each row of data, a flat row-major
// n_rows x n_features matrix (y_mean for every row of a model with no features); n_rows 0 answers
// []. A negative n_rows, data that is not n_rows x n_features, or a model refused by
// `pls.pls_predict`, is refused.
// Returns: one prediction per row, in row order.
List pls_predict_rows(const PLSResult& model, const List& data, int64_t n_rows) {
  check_model(model);
  if (n_rows < 0) fail("n_rows must not be negative, got " + std::to_string(n_rows));
  require_shape(data, n_rows, model.n_features);
  const auto n = static_cast<std::size_t>(n_rows), p = static_cast<std::size_t>(model.n_features);
  if (p == 0) {
    // No data bounds the rows of a model without features.
    guard::check_result_floats(n);
    guard::check_allocation(n, sizeof(double));
    return List(n, model.y_mean);
  }
  List out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = predict_row(model, &data[i * p]);
  return out;
}

// Coefficient of determination of a fitted PLS model on data (flat row-major, n_rows x n_features)
// and targets: 1 - SS_res / SS_tot. Constant targets answer 1.0 when the predictions are exact
// (residual sum at most 1e-12), else 0.0, as scikit-learn's r2_score does. An n_rows below 1,
// targets other than one per row, data that is not n_rows x n_features, or a model refused by
// `pls.pls_predict`, is refused.
// Returns: R^2 (may be negative for a poor fit).
double pls_r2(const PLSResult& model, const List& data, int64_t n_rows, const List& targets) {
  check_model(model);
  if (n_rows < 1) fail("n_rows must be at least 1, got " + std::to_string(n_rows));
  require_targets(targets, n_rows);
  const List pred = pls_predict_rows(model, data, n_rows);
  double sum = 0.0;
  for (double v : targets) sum += v;
  const double m = sum / static_cast<double>(n_rows);
  double T = 0.0, R = 0.0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const double d = targets[i] - m;
    T = rt::fma(d, d, T);
    const double e = targets[i] - pred[i];
    R = rt::fma(e, e, R);
  }
  if (T > 0) return 1.0 - R / T;
  return R <= 1e-12 ? 1.0 : 0.0;
}

const Module& module() {
  static const Module m{"pls",
                        {
                            fn("pls_fit", &pls_fit),
                            fn("pls_predict", &pls_predict),
                            fn("pls_predict_rows", &pls_predict_rows),
                            fn("pls_r2", &pls_r2),
                        }};
  return m;
}

}  // namespace vorn::lib::pls
