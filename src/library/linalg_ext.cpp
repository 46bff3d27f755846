// Module "linalg_ext": QR, norms, trace, symmetry and positive-definiteness
// tests, power iteration and the condition number of a Matrix.
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu_features.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/work_meter.h"
#include "library/linalg_ext.h"
#include "numeric/dense.h"
#include "numeric/matrix.h"
#include "core/rtmath.h"

namespace vorn::lib::linalg_ext {

using numeric::fused_axpy;
using numeric::fused_dot;
using numeric::kPivotEps;
using numeric::require_full;

namespace {

// A matrix with a negative dimension holds no values at all.
void require_shape(const char* function, const Matrix& m) {
  const auto refuse = [function](const char* dim, int64_t n) {
    refuse_invalid(std::string("linalg_ext.") + function + ": m." + dim + " = " + num::format_int(n) +
                   " must not be negative");
  };
  if (m.rows < 0) refuse("rows", m.rows);
  if (m.cols < 0) refuse("cols", m.cols);
}

std::size_t result_count(int64_t rows, int64_t cols) {
  int64_t p = 0;
  if (__builtin_mul_overflow(rows, cols, &p)) {
    if ((rows > 0) != (cols > 0)) return 0;
    fail("linalg_ext: result too large");
  }
  if (p < 1) return 0;
  guard::check_result_at_least(static_cast<uint64_t>(p), 4);  // "0.0," per value at least
  return static_cast<std::size_t>(p);
}

// Largest absolute row sum over rows x cols values at stride cols; a running
// maximum from 0.0 replaced only by a strictly greater sum.
double max_row_sum(const std::vector<double>& d, std::size_t rows, std::size_t cols) {
  double best = 0.0;
  for (std::size_t i = 0; i < rows; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < cols; ++j) s += std::fabs(d[i * cols + j]);
    if (s > best) best = s;
  }
  return best;
}

// y[j] = fma(b, z[j], fma(a, x[j], y[j])) for j < n: two elimination steps
// in one pass over a row.
inline void two_steps_body(double* __restrict y, const double* __restrict x, double a, const double* __restrict z,
                           double b, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) y[j] = std::fma(b, z[j], std::fma(a, x[j], y[j]));
}
#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void two_steps_fma(double* y, const double* x, double a, const double* z, double b,
                                               std::size_t n) {
  two_steps_body(y, x, a, z, b, n);
}
#endif
void two_steps(double* y, const double* x, double a, const double* z, double b, std::size_t n) {
#if defined(__x86_64__)
  if (cpu::has_avx2_fma()) {
    two_steps_fma(y, x, a, z, b, n);
    return;
  }
#endif
  two_steps_body(y, x, a, z, b, n);
}

// Row and magnitude of the first largest |column[r]| for r in from .. n - 1
// (from itself when all are 0).
std::pair<std::size_t, double> first_largest(const double* column, std::size_t from, std::size_t n) {
  std::size_t p = from;
  double mag = 0.0;
  for (std::size_t r = from; r < n; ++r) {
    const double a = std::fabs(column[r]);
    if (a > mag) {
      mag = a;
      p = r;
    }
  }
  return {p, mag};
}

// The inverse of mat_inv_checked's Gauss-Jordan on [A | I], worked in place
// on one n x n block: a column of A is read for the last time as its pivot
// is taken, and the inverse's column of the pivot's row, zero until then in
// every other row, takes its place. Every stored value sees the same
// division and fused updates in the same order as there; the steps left out
// are those adding f * 0 to a value, which change nothing while every
// factor and pivot is finite. Columns go two at a time: the second pivot is
// chosen from its column as the first step leaves it, and every other row
// then takes both steps in one pass. Answers false when a factor or pivot
// is not finite (the caller then takes the full elimination); singular
// reports a pivot below kPivotEps. inv receives the inverse, row-major, in
// A's column order.
bool invert_in_place(const Matrix& m, std::vector<double>& inv, bool& singular) {
  singular = false;
  const auto n = static_cast<std::size_t>(m.rows);
  guard::check_result_at_least(static_cast<uint64_t>(n) * n, 4);
  std::vector<double> block(m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(n * n));
  std::vector<double*> rows = numeric::row_pointers(block, n, n);
  std::vector<std::size_t> origin(n), slot_row(n);
  std::vector<double> first(n), second(n), column(n);
  for (std::size_t i = 0; i < n; ++i) origin[i] = i;
  bool finite = true;
  // Takes row p as the pivot of column c: exchanged into place, its slot
  // set, divided by its pivot.
  const auto take_pivot = [&](std::size_t c, std::size_t p) {
    std::swap(rows[c], rows[p]);
    std::swap(origin[c], origin[p]);
    slot_row[c] = origin[c];
    double* pivot_row = rows[c];
    const double v = pivot_row[c];
    finite = finite && std::isfinite(v);
    pivot_row[c] = 1.0;
    for (std::size_t j = 0; j < n; ++j) pivot_row[j] = pivot_row[j] / v;
  };
  // A column's updates of every row, about a seventh of axpy_steps(n, 2 n)
  // with two columns a pass (measured beside the yardstick).
  const uint64_t column_steps = numeric::axpy_steps(n, 2 * n) / 7 + 1;
  std::size_t c = 0;
  while (c < n) {
    guard::charge(column_steps);
    for (std::size_t r = c; r < n; ++r) column[r] = rows[r][c];
    const auto [p, mag] = first_largest(column.data(), c, n);
    if (mag < kPivotEps) {
      singular = true;
      return true;
    }
    take_pivot(c, p);
    const double* pivot_row = rows[c];
    if (c + 1 == n) {
      for (std::size_t r = 0; r < n; ++r) {
        if (r == c) continue;
        double* row = rows[r];
        const double f = row[c];
        finite = finite && std::isfinite(f);
        row[c] = 0.0;
        fused_axpy(row, pivot_row, -f, n);
      }
      break;
    }
    // Column c + 1 as step c leaves it.
    const std::size_t d = c + 1;
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) {
        second[r] = pivot_row[d];
        continue;
      }
      first[r] = rows[r][c];
      second[r] = std::fma(-first[r], pivot_row[d], rows[r][d]);
    }
    guard::charge(column_steps);
    const auto [q, mag2] = first_largest(second.data(), d, n);
    if (mag2 < kPivotEps) {
      singular = true;
      return true;
    }
    std::swap(first[d], first[q]);
    std::swap(second[d], second[q]);
    // Row q takes step c, then becomes the pivot of column d.
    {
      double* row = rows[q];
      const double f = first[d];
      finite = finite && std::isfinite(f);
      row[c] = 0.0;
      fused_axpy(row, pivot_row, -f, n);
    }
    take_pivot(d, q);
    const double* next_row = rows[d];
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || r == d) continue;
      double* row = rows[r];
      const double f = first[r], g = second[r];
      finite = finite && std::isfinite(f) && std::isfinite(g);
      row[c] = 0.0;
      two_steps(row, pivot_row, -f, next_row, -g, n);
      row[d] = std::fma(-g, next_row[d], 0.0);
    }
    // The first pivot row takes the second step last: the other rows read
    // it as the first step left it.
    finite = finite && std::isfinite(second[c]);
    rows[c][d] = 0.0;
    fused_axpy(rows[c], next_row, -second[c], n);
    c += 2;
  }
  if (!finite) return false;
  inv.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t s = 0; s < n; ++s) inv[i * n + slot_row[s]] = rows[i][s];
  return true;
}

}  // namespace

// Thin QR decomposition of a rows x cols matrix (data row-major) by modified Gram-Schmidt: A = Q R
// with Q rows x cols with orthonormal columns and R cols x cols upper triangular. A column whose
// remaining norm is at most 1e-15 (linearly dependent) is left unnormalised, its residual norm on
// R's diagonal. A cols of 0 answers zero-sized matrices; a negative dimension is refused as
// invalid_arguments, data shorter than rows * cols with the generic failure.
// Returns: a QRResult record: q, the Matrix Q (rows x cols, row-major); r, the Matrix R (cols x
// cols, row-major, zeros below the diagonal).
QRResult mat_qr(const Matrix& m) {
  require_shape("mat_qr", m);
  int64_t M = m.rows, N = m.cols;
  const std::size_t q_count = result_count(M, N), r_count = result_count(N, N);
  if (N > 0) require_full(m, M, N);
  // Q and R as Matrix records: values at "0.0", rows and cols at "0" at least.
  const auto matrix_text = [](uint64_t count) {
    return guard::least_record_text(6, 3, guard::saturating_sum(guard::least_list_text(count, guard::kLeastFloatText),
                                                                2 * guard::kLeastIntText));
  };
  guard::check_result_text(guard::least_record_text(8, 2, guard::saturating_sum(matrix_text(q_count), matrix_text(r_count))));
  QRResult out{Matrix{std::vector<double>(q_count, 0.0), M, N}, Matrix{std::vector<double>(r_count, 0.0), N, N}};
  if (N <= 0) return out;
  auto nc = static_cast<std::size_t>(N);
  std::size_t nr = M > 0 ? static_cast<std::size_t>(M) : 0;
  // Column j takes j projections (a sum and a row update of nr values each)
  // and one norm; nothing stops early.
  const uint64_t pairs = guard::saturating_product(nc, nc + 1) / 2;
  guard::charge(numeric::dot_steps(pairs, nr));
  guard::charge(numeric::axpy_steps(pairs, nr));
  std::vector<std::vector<double>> q(nc);
  for (std::size_t j = 0; j < nc; ++j) {
    std::vector<double> v(nr);
    for (std::size_t i = 0; i < nr; ++i) v[i] = m.data[i * nc + j];
    for (std::size_t k = 0; k < j; ++k) {
      double r = fused_dot(q[k].data(), v.data(), nr);
      out.r.data[k * nc + j] = r;
      fused_axpy(v.data(), q[k].data(), -r, nr);
    }
    double ss = fused_dot(v.data(), v.data(), nr);
    double norm = std::sqrt(ss);
    out.r.data[j * nc + j] = norm;
    if (norm > kPivotEps)
      for (double& x : v) x = x / norm;
    q[j] = std::move(v);
  }
  for (std::size_t i = 0; i < nr; ++i)
    for (std::size_t j = 0; j < nc; ++j) out.q.data[i * nc + j] = q[j][i];
  return out;
}

// Frobenius norm of a matrix, the square root of the sum of squares of its rows * cols values (data
// row-major). An empty shape answers 0.0; a negative dimension is refused as invalid_arguments,
// data shorter than the shape with the generic failure.
// Returns: the Frobenius norm.
double mat_norm_frobenius(const Matrix& m) {
  require_shape("mat_norm_frobenius", m);
  int64_t count = 0;
  if (__builtin_mul_overflow(m.rows, m.cols, &count)) count = (m.rows > 0) == (m.cols > 0) ? INT64_MAX : 0;
  if (count < 1) return 0.0;
  if (static_cast<uint64_t>(count) > m.data.size()) fail("mat_norm_frobenius: data shorter than its shape");
  auto n = static_cast<std::size_t>(count);
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s = rt::fma(m.data[k], m.data[k], s);
  return std::sqrt(s);
}

// Infinity norm of a matrix: the largest absolute row sum over its rows (data row-major). An empty
// shape answers 0.0; a negative dimension is refused as invalid_arguments, data shorter than the
// shape with the generic failure.
// Returns: the maximum absolute row sum.
double mat_norm_inf(const Matrix& m) {
  require_shape("mat_norm_inf", m);
  if (m.rows < 1 || m.cols < 1) return 0.0;
  require_full(m, m.rows, m.cols);
  return max_row_sum(m.data, static_cast<std::size_t>(m.rows), static_cast<std::size_t>(m.cols));
}

// Trace of a matrix, the sum of its diagonal elements data[i * (cols + 1)] for i below min(rows,
// cols) (so also for a rectangular matrix). An empty shape answers 0.0; a negative dimension, or
// data shorter than rows * cols, is refused as invalid_arguments.
// Returns: the sum of the diagonal.
double mat_trace(const Matrix& m) {
  require_shape("mat_trace", m);
  if (static_cast<unsigned __int128>(m.rows) * static_cast<uint64_t>(m.cols) > m.data.size())
    refuse_invalid("linalg_ext.mat_trace: m.data has " + num::format_int(static_cast<int64_t>(m.data.size())) +
                   " values, rows * cols = " + num::format_int(m.rows) + " * " + num::format_int(m.cols));
  int64_t k = std::min(m.rows, m.cols);
  if (k < 1) return 0.0;
  // The last diagonal element read sits at (k - 1) * (cols + 1).
  int64_t last = 0;
  if (__builtin_mul_overflow(k - 1, m.cols + 1, &last) || static_cast<uint64_t>(last) >= m.data.size())
    fail("mat_trace: data shorter than its shape");
  auto stride = static_cast<std::size_t>(m.cols) + 1;
  double s = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(k); ++i) s += m.data[i * stride];
  return s;
}

// Condition number of a square matrix in the infinity norm, ||A||_inf * ||A^-1||_inf, with the
// inverse by Gauss-Jordan elimination with partial pivoting. A singular matrix (a pivot below
// 1e-15) has an infinite condition number and answers non_finite_result; a non-square or empty
// matrix has none and is refused.
// Returns: the condition number.
double mat_condition_number(const Matrix& m) {
  if (m.rows != m.cols) {
    fail("mat_condition_number: m is not square, m.rows = " + num::format_int(m.rows) + " and m.cols = " +
         num::format_int(m.cols));
  }
  if (m.rows < 1) fail("mat_condition_number: m.rows = m.cols = " + num::format_int(m.rows) + " must be at least 1");
  double norm_a = mat_norm_inf(m);
  bool singular = false;
  auto n = static_cast<std::size_t>(m.rows);
  std::vector<double> inv;
  if (!invert_in_place(m, inv, singular)) inv = numeric::mat_inv_checked(m, singular).data;
  if (singular) return std::numeric_limits<double>::infinity();
  return norm_a * max_row_sum(inv, n, n);
}

// Whether a matrix is square and symmetric within a tolerance: |a[i][j] - a[j][i]| <= tol for every
// pair above the diagonal (tol defaults to 1e-10; data row-major). A 0 x 0 matrix counts as
// symmetric; a non-square one is not; a negative dimension is refused as invalid_arguments, data
// shorter than the shape with the generic failure.
// Returns: true when the matrix is symmetric within tol.
bool is_symmetric(const Matrix& m, double tol) {
  require_shape("mat_is_symmetric", m);
  return mat_is_symmetric(m, tol);
}

// Whether a matrix is symmetric positive definite: square, symmetric within 1e-10, and a Cholesky
// factorisation succeeds (every pivot positive, none below 1e-15). A 0 x 0 matrix counts as
// positive definite; a non-square or non-symmetric matrix answers false; a negative dimension is
// refused as invalid_arguments.
// Returns: true when the matrix is symmetric positive definite.
bool is_positive_definite(const Matrix& m) {
  require_shape("mat_is_positive_definite", m);
  return mat_is_positive_definite(m);
}

// Dominant eigenvalue and eigenvector of an n x n matrix (n = rows; cols is the row stride of data)
// by power iteration: max_iter passes (default 100) from the normalised all-ones vector, with no
// convergence test (a pass that leaves the vector unchanged ends early), the eigenvalue the
// Rayleigh quotient of the last pass. A rows of 0 answers 0.0 and an empty vector; a negative rows
// is refused as invalid_arguments, data too short for the rows with the generic failure.
// Returns: a PowerIterResult record: eigenvalue, the estimate of the largest-magnitude eigenvalue;
// eigenvector, the unit-length iterate, n values.
PowerIterResult power_iteration(const Matrix& m, int64_t max_iter) {
  if (m.rows < 0)
    refuse_invalid("linalg_ext.mat_power_iteration: m.rows = " + num::format_int(m.rows) + " must not be negative");
  if (m.rows > 0) {
    // Element (i, j) = data[i * cols + j] for every i, j < rows lies inside data.
    if (m.cols < 0 && m.rows > 1) {
      fail("mat_power_iteration: m.cols = " + num::format_int(m.cols) + " must not be negative with m.rows = " +
           num::format_int(m.rows));
    }
    const __int128 reach = static_cast<__int128>(m.rows - 1) * m.cols + m.rows;
    if (reach > static_cast<__int128>(m.data.size())) {
      fail("mat_power_iteration: m.data has " + num::format_int(static_cast<int64_t>(m.data.size())) +
           " values, short of the m.rows = " + num::format_int(m.rows) + " rows at stride m.cols = " +
           num::format_int(m.cols));
    }
  }
  return mat_power_iteration(m, max_iter);
}

const Module& module() {
  static const Module m{"linalg_ext",
                        {
                            fn("mat_qr", &mat_qr),
                            fn("mat_norm_frobenius", &mat_norm_frobenius),
                            fn("mat_norm_inf", &mat_norm_inf),
                            fn("mat_trace", &mat_trace),
                            fn("mat_is_symmetric", &is_symmetric, 1e-10),
                            fn("mat_is_positive_definite", &is_positive_definite),
                            fn("mat_power_iteration", &power_iteration, int64_t{100}),
                            fn("mat_condition_number", &mat_condition_number),
                        }};
  return m;
}

}  // namespace vorn::lib::linalg_ext
