// Module dimensionality: principal components of dense data by power
// iteration with deflation, each step also callable on its own.
//
// Data is one row per observation; the first row's length is the column
// count p and longer rows are read only up to p. A row too short for what a
// function indexes is refused (generic failure), as are covariance and
// iteration work past the budget. Products added to running sums are one
// fused multiply-add each, in ascending index order; the column sums and the
// covariance trace are plain additions.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/cross_products.h"
#include "numeric/matrix.h"

namespace vorn::lib::dimensionality {

using Vec = std::vector<double>;
using Rows = std::vector<Vec>;

struct PCAResult {
  Rows components;
  Vec eigenvalues;
  Vec explained_variance_ratio;
  Vec means;
};
VORN_RECORD(PCAResult, components, eigenvalues, explained_variance_ratio, means)

namespace {

// Power-iteration passes of each principal component.
constexpr int64_t kPcaPasses = 200;

// a * b * c multiply-adds of projections, certain before they start.
void check_work(uint64_t a, uint64_t b, uint64_t c) {
  guard::charge(guard::saturating_product(a, b), c, guard::kFewOps);
}

// Every row holds at least `width` values.
void require_width(const Rows& rows, std::size_t width) {
  for (const Vec& r : rows)
    if (r.size() < width) fail("row shorter than the column count");
}

// The leading n x n block of a square matrix, row-major, for the shared
// power iteration.
numeric::Matrix leading_block(const Rows& m, std::size_t n) {
  guard::check_allocation(guard::saturating_product(n, n), sizeof(double));
  numeric::Matrix out;
  out.rows = out.cols = static_cast<int64_t>(n);
  out.data.reserve(n * n);
  for (std::size_t i = 0; i < n; ++i)
    out.data.insert(out.data.end(), m[i].begin(), m[i].begin() + static_cast<std::ptrdiff_t>(n));
  return out;
}

// The power iteration shared with linalg_ext, which pays for its passes.
Vec iterate(const Rows& m, int64_t steps) {
  const std::size_t n = m.size();
  if (n == 0) return {};
  require_width(m, n);
  return numeric::mat_power_iteration(leading_block(m, n), steps).eigenvector;
}

}  // namespace

// Mean of each column of data given one row per observation; the column count p is the length of
// the first row and longer rows are read only to p. Empty data or an empty first row answers []; a
// shorter row is refused.
// Returns: the p column means, in column order.
Vec column_means(const Rows& data) {
  const std::size_t n = data.size();
  if (n == 0) return {};
  const std::size_t p = data[0].size();
  if (p == 0) return {};
  require_width(data, p);
  guard::check_result_floats(p);  // pca's reply holds the means too
  Vec sums(p, 0.0);
  for (const Vec& r : data)
    for (std::size_t j = 0; j < p; ++j) sums[j] += r[j];
  const double count = static_cast<double>(n);
  for (double& s : sums) s /= count;
  return sums;
}

namespace {

// for_reply: the matrix is the reply and is refused at its least text;
// inside pca, whose reply does not hold it, the rough bound stays.
void check_matrix(std::size_t rows, std::size_t cols, uint64_t rough_count, bool for_reply) {
  if (for_reply)
    guard::check_result_text(guard::least_list_text(rows, guard::least_list_text(cols, guard::kLeastFloatText)));
  else
    guard::check_result_at_least(rough_count, 4);
}

Rows centered(const Rows& data, bool for_reply) {
  const std::size_t n = data.size();
  if (n == 0) return {};
  const Vec means = column_means(data);
  const std::size_t p = means.size();
  check_matrix(n, p, guard::saturating_product(n, p) + n, for_reply);
  Rows out(n, Vec(p));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j) out[i][j] = data[i][j] - means[j];
  return out;
}

Rows covariance(const Rows& x, bool for_reply) {
  const std::size_t n = x.size();
  if (n < 2) return {};
  const std::size_t p = x[0].size();
  if (p == 0) return {};
  require_width(x, p);
  // The sums and a division for each entry of the upper triangle; the
  // lower one is its mirror (the products commute exactly).
  const uint64_t entries = guard::saturating_product(p, p + 1) / 2;
  guard::charge(guard::saturating_sum(numeric::cross_product_steps(n, p),
                                      guard::saturating_product(entries, guard::kFewOps)));
  check_matrix(p, p, guard::saturating_product(p, p), for_reply);
  const numeric::UpperSums sums = numeric::upper_cross_products(x, p);
  const double divisor = static_cast<double>(n - 1);
  // Square blocks of the triangle at a time, so that the mirror's column
  // stays in cache.
  constexpr std::size_t kSide = 32;
  Rows s(p, Vec(p));
  for (std::size_t i0 = 0; i0 < p; i0 += kSide)
    for (std::size_t j0 = i0; j0 < p; j0 += kSide)
      for (std::size_t i = i0; i < std::min(p, i0 + kSide); ++i)
        for (std::size_t j = std::max(i, j0); j < std::min(p, j0 + kSide); ++j)
          s[i][j] = s[j][i] = sums.at(i, j) / divisor;
  return s;
}

}  // namespace

// Subtracts each column's mean (as `dimensionality.column_means`) from every row of data given one
// row per observation, p columns from the first row. Empty data answers []; a shorter row is
// refused.
// Returns: the centred data, one row of p values per observation.
Rows center_data(const Rows& data) { return centered(data, true); }

// Sample cross-product matrix X^T X / (n - 1) of data given one row per observation (p columns from
// the first row). The data is not centred here: pass it through `dimensionality.center_data` first
// to get the sample covariance. Fewer than 2 rows or an empty first row answers []; a shorter row
// is refused.
// Returns: the symmetric p x p matrix as a list of rows.
Rows covariance_matrix(const Rows& x) { return covariance(x, true); }

// Estimates the dominant eigenvector of a square matrix (list of rows; n = number of rows, the
// first n entries of each read) by power iteration from the vector of equal entries, for
// `iterations` passes (stopping early once the iterate no longer changes or the product vanishes).
// Deterministic; the sign is whatever the iteration reaches. An empty matrix answers []; a short
// row is refused.
// Returns: the unit-length eigenvector estimate, n values.
Vec power_iteration(const Rows& matrix, int64_t iterations) {
  if (matrix.empty()) return {};
  return iterate(matrix, iterations);
}

// Rayleigh quotient v^T A v / v^T v of vector v and the leading k x k block of A (list of rows), k
// = len(v). An empty v, or a matrix with too few or too short rows, is refused; a vector of (near)
// zero length or a non-finite quotient answers 0.0.
// Returns: the eigenvalue estimate.
double eigenvalue_from_vector(const Rows& matrix, const Vec& v) {
  const std::size_t k = v.size();
  if (k == 0) fail("v is empty: no vector to take the quotient of");
  const auto text = [](std::size_t n) { return num::format_int(static_cast<int64_t>(n)); };
  if (matrix.size() < k) fail("matrix has " + text(matrix.size()) + " rows, v has " + text(k) + " values");
  for (std::size_t i = 0; i < k; ++i)
    if (matrix[i].size() < k)
      fail("row " + text(i) + " of matrix has " + text(matrix[i].size()) + " values, v has " + text(k));
  double vv = 0.0, vw = 0.0;
  for (std::size_t i = 0; i < k; ++i) {
    double w = 0.0;
    for (std::size_t j = 0; j < k; ++j) w = std::fma(matrix[i][j], v[j], w);
    vv = std::fma(v[i], v[i], vv);
    vw = std::fma(v[i], w, vw);
  }
  if (vv < 1e-30) return 0.0;
  const double q = vw / vv;
  return std::isfinite(q) ? q : 0.0;
}

// Deflation A - eigenvalue * v v^T of a square matrix (list of rows, n = number of rows) by an
// eigenpair; v is used as given (expected unit length) and entries past n are ignored. An empty
// matrix, a v shorter than n or a short row answers [].
// Returns: the deflated n x n matrix as a list of rows.
Rows deflate_matrix(const Rows& matrix, double eigenvalue, const Vec& v) {
  const std::size_t n = matrix.size();
  if (n == 0 || v.size() < n) return {};
  for (const Vec& r : matrix)
    if (r.size() < n) return {};
  Rows out(n, Vec(n));
  for (std::size_t c = 0; c < n; ++c) {
    const double t = v[c] * eigenvalue;
    for (std::size_t b = 0; b < n; ++b) out[c][b] = std::fma(-v[b], t, matrix[c][b]);
  }
  return out;
}

// Principal component analysis of data given one row per observation (p columns from the first
// row): centres the columns, forms the sample covariance (divisor n - 1), and finds
// min(n_components, p) components by power iteration (200 passes each, from equal entries;
// deterministic) with deflation; a negative eigenvalue estimate is kept as 0. A negative
// n_components is refused (the generic failure); fewer than 2 rows answers every field empty, and
// n_components of 0 no components. Component signs are not normalised.
// Returns: a record: components (unit vectors of p values, largest variance first), eigenvalues
// (variance along each), explained_variance_ratio (each eigenvalue over the total variance, the
// covariance trace; all 0.0 when that is zero) and means (the column means).
PCAResult pca(const Rows& data, int64_t n_components) {
  argument_checks::require_count("n_components", n_components);
  PCAResult out;
  const std::size_t n = data.size();
  if (n < 2) return out;
  const std::size_t p = data[0].size();
  const std::size_t k = n_components <= 0 ? 0 : std::min(static_cast<std::size_t>(n_components), p);
  require_width(data, p);
  // covariance_matrix pays for its sums; each component's iteration pays
  // its passes, and its quotient and deflation as it begins.
  out.means = column_means(data);
  const Rows c = covariance(centered(data, false), false);
  double total = 0.0;
  for (std::size_t i = 0; i < p; ++i) total += c[i][i];

  Rows m = c;
  for ([[maybe_unused]] std::size_t comp : guard::passes(k, guard::saturating_product(p, 3 * p))) {
    Vec v = iterate(m, kPcaPasses);
    const double lambda = eigenvalue_from_vector(m, v);
    const double kept = lambda > 0 ? lambda : 0.0;
    out.eigenvalues.push_back(kept);
    m = deflate_matrix(m, kept, v);
    out.components.push_back(std::move(v));
  }
  if (k >= 1) {
    if (total > 1e-15)
      for (double e : out.eigenvalues) out.explained_variance_ratio.push_back(e / total);
    else
      out.explained_variance_ratio.assign(k, 0.0);
  }
  return out;
}

// Projects data (one row per observation) onto a `dimensionality.pca` model: each row is centred by
// the model's means and dotted with each component, reading len(means) columns. Empty data or a
// model without components answers []; a row or component shorter than the means is refused.
// Returns: one row per observation holding its score on each component, in component order.
Rows transform_pca(const Rows& data, const PCAResult& model) {
  if (data.empty() || model.components.empty()) return {};
  const std::size_t rows = data.size(), comps = model.components.size(), m = model.means.size();
  guard::check_result_text(guard::least_list_text(rows, guard::least_list_text(comps, guard::kLeastFloatText)));
  check_work(rows, comps, m);
  require_width(data, m);
  require_width(model.components, m);
  Rows out(rows, Vec(comps, 0.0));
  if (m == 0) return out;
  Vec centred(m);
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < m; ++j) centred[j] = data[i][j] - model.means[j];
    for (std::size_t c = 0; c < comps; ++c) {
      const Vec& comp = model.components[c];
      double s = 0.0;
      for (std::size_t j = 0; j < m; ++j) s = std::fma(centred[j], comp[j], s);
      out[i][c] = s;
    }
  }
  return out;
}

const Module& module() {
  static const Module m{"dimensionality",
                        {
                            fn("column_means", &column_means),
                            fn("center_data", &center_data),
                            fn("covariance_matrix", &covariance_matrix),
                            fn("power_iteration", &power_iteration, int64_t{100}),
                            fn("eigenvalue_from_vector", &eigenvalue_from_vector),
                            fn("deflate_matrix", &deflate_matrix),
                            fn("pca", &pca),
                            fn("transform_pca", &transform_pca),
                        }};
  return m;
}

}  // namespace vorn::lib::dimensionality
