// Module eigen_full: the eigen-decomposition of a real symmetric matrix by
// cyclic Jacobi rotations, and the thin SVD of a tall or square matrix from
// the eigen-decomposition of its Gram matrix.
//
// Matrices are flat row-major lists with their dimensions beside them. Shapes
// outside the accepted ones (n or cols outside 1..200, a length that does not
// match, rows < cols) answer the empty record, never a failure; sizes are
// checked by division, so no product of caller Ints is ever formed. Sums of
// products (the Frobenius and off-diagonal sums, the Gram entries, A v) are
// fused chains in index order; the rotation formulas are plain products.
// Eigenvalues are ordered by a swapping selection sort, so equal values need
// not keep their diagonal order. Non-convergence is no error, but sweeps past
// the work budget (only a huge max_sweeps on a matrix that never meets the
// tolerance) fail the call.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/work_meter.h"
#include "numeric/gemm.h"
#include "core/rtmath.h"

namespace vorn::lib::eigen_full {

using Floats = std::vector<double>;

struct EighResult {
  Floats eigenvalues;
  Floats eigenvectors;
  int64_t sweeps = 0;
  bool converged = false;
};
VORN_RECORD(EighResult, eigenvalues, eigenvectors, sweeps, converged)

struct SVDResult {
  Floats left_vectors;
  Floats singular_values;
  Floats right_vectors;
  bool converged = false;
};
VORN_RECORD(SVDResult, left_vectors, singular_values, right_vectors, converged)

namespace {

constexpr int64_t kMaxN = 200;
constexpr int64_t kDefaultSweeps = 50;
constexpr double kDefaultTol = 1e-12;

double offdiag_norm(const Floats& s, std::size_t n) {
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const double a = s[i * n + j];
      sum = rt::fma(2.0 * a, a, sum);
    }
  return std::sqrt(sum);
}

// Rows p and q of one rotation over `count` entries: y, z -> c y - sn z,
// sn y + c z.
void rotate_rows(double* __restrict y, double* __restrict z, std::size_t count, double c, double sn) {
  for (std::size_t k = 0; k < count; ++k) {
    const double a = y[k], b = z[k];
    y[k] = c * a - sn * b;
    z[k] = sn * a + c * b;
  }
}

// The rotation in the plane (p, q), p < q, of the symmetric s (n x n) and
// of the eigenvector rows vt. s stays exactly symmetric, so rows p and q
// stand for columns p and q: they are rotated in place, every entry but
// the p and q ones (set by the caller), and copied to the columns.
void rotate(double* s, double* vt, std::size_t n, std::size_t p, std::size_t q, double c, double sn) {
  double* const rp = s + p * n;
  double* const rq = s + q * n;
  rotate_rows(rp, rq, p, c, sn);
  rotate_rows(rp + p + 1, rq + p + 1, q - p - 1, c, sn);
  rotate_rows(rp + q + 1, rq + q + 1, n - q - 1, c, sn);
  const auto copy_to_columns = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      s[k * n + p] = rp[k];
      s[k * n + q] = rq[k];
    }
  };
  copy_to_columns(0, p);
  copy_to_columns(p + 1, q);
  copy_to_columns(q + 1, n);
  rotate_rows(vt + p * n, vt + q * n, n, c, sn);
}

// The decomposition of an n x n matrix, 1 <= n <= 200, length checked.
EighResult jacobi(const Floats& a, std::size_t n, int64_t max_sweeps, double tol) {
  if (max_sweeps < 1) max_sweeps = kDefaultSweeps;
  if (tol <= 0) tol = kDefaultTol;
  // vt holds the eigenvectors as rows (the transpose of V), so that a
  // rotation updates two contiguous rows.
  Floats s(n * n), vt(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) s[i * n + j] = (a[i * n + j] + a[j * n + i]) * 0.5;
  for (std::size_t i = 0; i < n; ++i) vt[i * n + i] = 1.0;

  EighResult r;
  double f2 = 0.0;
  for (double x : s) f2 = rt::fma(x, x, f2);
  bool converged = f2 == 0.0;
  int64_t sweeps = 0;
  if (!converged) {
    const double thresh = std::sqrt(f2) * tol;
    converged = offdiag_norm(s, n) <= thresh;
    // A sweep's rotations touch about 2 n^3 entries.
    const uint64_t per_sweep = 2 * static_cast<uint64_t>(n) * n * n * guard::kOp;
    for ([[maybe_unused]] int64_t sweep : guard::passes(converged ? 0 : max_sweeps, per_sweep)) {
      for (std::size_t p = 0; p + 1 < n; ++p)
        for (std::size_t q = p + 1; q < n; ++q) {
          const double x = s[p * n + q];
          if (x == 0.0) continue;
          const double theta = (s[q * n + q] - s[p * n + p]) / (2.0 * x);
          const double root = std::sqrt(theta * theta + 1.0);
          const double t = theta >= 0 ? 1.0 / (theta + root) : -1.0 / (root - theta);
          s[p * n + p] = s[p * n + p] - t * x;
          s[q * n + q] = s[q * n + q] + t * x;
          s[p * n + q] = 0.0;
          s[q * n + p] = 0.0;
          const double c = 1.0 / std::sqrt(t * t + 1.0);
          const double sn = t * c;
          rotate(s.data(), vt.data(), n, p, q, c, sn);
        }
      ++sweeps;
      if (offdiag_norm(s, n) <= thresh) {
        converged = true;
        break;
      }
    }
  }

  std::vector<std::size_t> perm(n);
  for (std::size_t i = 0; i < n; ++i) perm[i] = i;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j < n; ++j)
      if (s[perm[j] * n + perm[j]] > s[perm[best] * n + perm[best]]) best = j;
    if (best != i) std::swap(perm[i], perm[best]);
  }
  r.eigenvalues.resize(n);
  r.eigenvectors.resize(n * n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t k = perm[j];
    r.eigenvalues[j] = s[k * n + k];
    const double* vk = vt.data() + k * n;
    std::size_t big = 0;
    for (std::size_t row = 1; row < n; ++row)
      if (std::fabs(vk[row]) > std::fabs(vk[big])) big = row;
    const bool flip = vk[big] < 0;
    for (std::size_t row = 0; row < n; ++row) {
      const double x = vk[row];
      r.eigenvectors[row * n + j] = flip ? -x : x;
    }
  }
  r.sweeps = sweeps;
  r.converged = converged;
  return r;
}

}  // namespace

// Eigen-decomposition of a real symmetric n x n matrix (a flat row-major list of n * n values; it
// is symmetrised as (A + A^T) / 2) by cyclic Jacobi rotations, until the off-diagonal norm is at
// most tol (1e-12 by default; at or below 0 means the default) times the Frobenius norm or
// max_sweeps sweeps (50 by default; below 1 means the default) have run. Eigenvalues come in
// descending order, each eigenvector signed so that its largest-magnitude entry is positive. A
// negative n, or a list of another length than n * n, is refused; n of 0 or above 200 answers the
// empty record; non-convergence is reported, not refused.
// Returns: an EighResult: eigenvalues (descending), eigenvectors (n x n row-major, column j the
// unit eigenvector of eigenvalue j), sweeps (sweeps run) and converged.
EighResult eigh_symmetric(const Floats& matrix, int64_t n, int64_t max_sweeps, double tol) {
  argument_checks::require_count("n", n);
  if (n < 1 || n > kMaxN) return {};
  const auto un = static_cast<std::size_t>(n);
  if (matrix.size() != un * un)
    fail("matrix has " + std::to_string(matrix.size()) + " values, n * n = " + std::to_string(un * un));
  return jacobi(matrix, un, max_sweeps, tol);
}

// Thin SVD of a rows x cols matrix (flat row-major, rows >= cols) from the Jacobi
// eigen-decomposition of its Gram matrix A^T A (max_sweeps 50 and tol 1e-12 by default, as in
// `eigen_full.eigh_symmetric`): singular values are the square roots of its eigenvalues (negative
// ones read as 0), right vectors its eigenvectors, left vectors A v / sigma. Squaring the matrix
// costs accuracy on small singular values; left-vector columns whose sigma is at most 1e-12 times
// the largest are zero. A negative rows or cols, or a list of another length than rows * cols, is
// refused; cols of 0 or above 200, or rows below cols, answer the empty record.
// Returns: an SVDResult: left_vectors (rows x cols row-major, column j for singular value j),
// singular_values (descending), right_vectors (cols x cols row-major, column j the right singular
// vector) and converged.
SVDResult svd_via_eigh(const Floats& matrix, int64_t rows, int64_t cols, int64_t max_sweeps, double tol) {
  argument_checks::require_count("rows", rows);
  argument_checks::require_count("cols", cols);
  if (cols < 1 || cols > kMaxN || rows < cols) return {};
  const auto n = static_cast<std::size_t>(cols);
  if (matrix.size() % n != 0 || matrix.size() / n != static_cast<uint64_t>(rows))
    fail("matrix has " + std::to_string(matrix.size()) + " values, rows * cols = " + std::to_string(rows) + " * " +
         std::to_string(cols));
  const std::size_t m = matrix.size() / n;
  // The Gram matrix as the product of the transpose with the matrix: each
  // entry one fused chain over the rows in order (the two triangles agree,
  // a product's factors commuting).
  const auto sn = static_cast<int64_t>(n), sm = static_cast<int64_t>(m);
  Floats g(n * n, 0.0);
  {
    Floats t(n * m);
    for (std::size_t r = 0; r < m; ++r)
      for (std::size_t i = 0; i < n; ++i) t[i * m + r] = matrix[r * n + i];
    numeric::gemm::gemm_tile_worker(0, g, matrix, 1.0, t, sn, sm, 1, sn);
  }
  EighResult e = jacobi(g, n, max_sweeps, tol);
  SVDResult out;
  out.singular_values.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double lambda = e.eigenvalues[j];
    out.singular_values[j] = std::sqrt(lambda < 0.0 ? 0.0 : lambda);
  }
  out.left_vectors.assign(m * n, 0.0);
  const double cutoff = 1e-12 * out.singular_values[0];
  const Floats& v = e.eigenvectors;
  // A V, each entry one fused chain in index order; the columns of the
  // singular values past the cutoff are divided by them, the others zero.
  numeric::gemm::gemm_tile_worker(0, out.left_vectors, v, 1.0, matrix, sn, sn, 1, sm);
  for (std::size_t j = 0; j < n; ++j) {
    const double sigma = out.singular_values[j];
    const bool kept = sigma > cutoff && sigma != 0.0;
    for (std::size_t r = 0; r < m; ++r) {
      double& x = out.left_vectors[r * n + j];
      x = kept ? x / sigma : 0.0;
    }
  }
  out.right_vectors = std::move(e.eigenvectors);
  out.converged = e.converged;
  reply::check_record_reply(out, out.left_vectors, out.singular_values, out.right_vectors);
  return out;
}

const Module& module() {
  static const Module m{"eigen_full", {
      fn("eigh_symmetric", &eigh_symmetric, int64_t{50}, 1e-12),
      fn("svd_via_eigh", &svd_via_eigh, int64_t{50}, 1e-12),
  }};
  return m;
}

}  // namespace vorn::lib::eigen_full
