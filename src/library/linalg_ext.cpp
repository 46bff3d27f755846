// Module "linalg_ext": QR, norms, trace, symmetry and positive-definiteness
// tests, power iteration and the condition number of a Matrix.
#include <cmath>
#include <cstring>

#include "core/guard.h"
#include "core/work_meter.h"
#include "library/linalg.h"
#include "numeric/dense.h"

namespace vorn::lib::linalg_ext {

using numeric::fused_axpy;
using numeric::fused_dot;
using linalg::kPivotEps;

namespace {

std::size_t result_count(int64_t rows, int64_t cols) {
  int64_t p = 0;
  if (__builtin_mul_overflow(rows, cols, &p)) {
    if ((rows > 0) != (cols > 0)) return 0;
    fail("linalg_ext: result too large");
  }
  if (p < 1) return 0;
  guard::check_result(static_cast<uint64_t>(p), 4);  // "0.0," per value at least
  return static_cast<std::size_t>(p);
}

// Refuses a matrix whose data cannot hold rows * cols values.
void require_full(const Matrix& m, int64_t rows, int64_t cols) {
  if (rows < 1 || cols < 1) return;
  int64_t p = 0;
  if (__builtin_mul_overflow(rows, cols, &p) || static_cast<uint64_t>(p) > m.data.size())
    fail("linalg_ext: matrix data shorter than its shape");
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

bool symmetric_within(const Matrix& m, double tol) {
  if (m.rows != m.cols) return false;
  if (m.rows <= 0) return true;
  require_full(m, m.rows, m.cols);
  auto n = static_cast<std::size_t>(m.rows);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (std::fabs(m.data[i * n + j] - m.data[j * n + i]) > tol) return false;
  return true;
}

}  // namespace

QRResult mat_qr(const Matrix& m) {
  int64_t M = m.rows, N = m.cols;
  QRResult out{Matrix{std::vector<double>(result_count(M, N), 0.0), M, N},
               Matrix{std::vector<double>(result_count(N, N), 0.0), N, N}};
  if (N <= 0) return out;
  auto nc = static_cast<std::size_t>(N);
  std::size_t nr = M > 0 ? static_cast<std::size_t>(M) : 0;
  require_full(m, M, N);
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

double mat_norm_frobenius(const Matrix& m) {
  int64_t count = 0;
  if (__builtin_mul_overflow(m.rows, m.cols, &count)) count = (m.rows > 0) == (m.cols > 0) ? INT64_MAX : 0;
  if (count < 1) return 0.0;
  if (static_cast<uint64_t>(count) > m.data.size()) fail("mat_norm_frobenius: data shorter than its shape");
  auto n = static_cast<std::size_t>(count);
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s = std::fma(m.data[k], m.data[k], s);
  return std::sqrt(s);
}

double mat_norm_inf(const Matrix& m) {
  if (m.rows < 1 || m.cols < 1) return 0.0;
  require_full(m, m.rows, m.cols);
  return max_row_sum(m.data, static_cast<std::size_t>(m.rows), static_cast<std::size_t>(m.cols));
}

double mat_trace(const Matrix& m) {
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

bool mat_is_symmetric(const Matrix& m, double tol) { return symmetric_within(m, tol); }

bool mat_is_positive_definite(const Matrix& m) {
  if (m.rows != m.cols) return false;
  if (!symmetric_within(m, 1e-10)) return false;
  if (m.rows <= 0) return true;
  auto n = static_cast<std::size_t>(m.rows);
  std::vector<double> L(n * n, 0.0);
  return numeric::cholesky(numeric::row_pointers(m.data, n, n), numeric::row_pointers(L, n, n),
                           numeric::CholeskyRule::kStrictFloored, true);
}

PowerIterResult mat_power_iteration(const Matrix& m, int64_t max_iter) {
  return mat_power_iteration_within(m, max_iter, UINT64_MAX);
}

PowerIterResult mat_power_iteration_within(const Matrix& m, int64_t max_iter, uint64_t budget) {
  int64_t n = m.rows;
  PowerIterResult out{0.0, {}};
  if (n <= 0) return out;
  // cols is only the row stride: element (i, j) = data[i * cols + j] must lie
  // inside data for every i, j < n.
  int64_t lo = 0, hi = 0;
  if (__builtin_mul_overflow(n - 1, m.cols, &hi) || __builtin_add_overflow(hi, n - 1, &hi)) fail("stride");
  if (m.cols < 0) {
    lo = hi - (n - 1);  // (n - 1) * cols
    hi = n - 1;
  }
  if (lo < 0 || static_cast<uint64_t>(hi) >= m.data.size()) fail("mat_power_iteration: data shorter than its shape");
  auto N = static_cast<std::size_t>(n);
  auto stride = static_cast<std::ptrdiff_t>(m.cols);
  std::vector<double> v(N, 1.0 / std::sqrt(static_cast<double>(n))), w(N);
  // A pass costs n^2 + 4n multiply-adds plus a fixed overhead.
  uint64_t pass_cost = static_cast<uint64_t>(N) * N + 4 * N + 64;
  const uint64_t pass_steps = numeric::dot_steps(N + 4, N);
  for (int64_t it = 0; it < max_iter; ++it) {
    if (pass_cost > budget) fail("mat_power_iteration: work budget exceeded");
    budget -= pass_cost;
    guard::charge(pass_steps);
    for (std::size_t i = 0; i < N; ++i) w[i] = fused_dot(m.data.data() + static_cast<std::ptrdiff_t>(i) * stride, v.data(), N);
    double vv = 0.0, vw = 0.0;
    for (std::size_t i = 0; i < N; ++i) {
      vv = std::fma(v[i], v[i], vv);
      vw = std::fma(v[i], w[i], vw);
    }
    if (vv > kPivotEps) out.eigenvalue = vw / vv;
    double ww = 0.0;
    for (std::size_t i = 0; i < N; ++i) ww = std::fma(w[i], w[i], ww);
    double norm = std::sqrt(ww);
    if (norm < kPivotEps) break;
    bool same = true;
    for (std::size_t i = 0; i < N; ++i) {
      double x = w[i] / norm;
      same = same && std::memcmp(&x, &v[i], sizeof x) == 0;
      v[i] = x;
    }
    // An unchanged iterate repeats every later pass exactly.
    if (same) break;
  }
  out.eigenvector = std::move(v);
  return out;
}

double mat_condition_number(const Matrix& m) {
  if (m.rows != m.cols) return 1e18;
  double norm_a = mat_norm_inf(m);
  Matrix inv = linalg::mat_inv(m);
  bool any = false;
  for (double x : inv.data)
    if (std::fabs(x) > kPivotEps) {
      any = true;
      break;
    }
  if (!any) return 1e18;
  auto n = static_cast<std::size_t>(m.rows);
  return norm_a * max_row_sum(inv.data, n, n);
}

const Module& module() {
  static const Module m{"linalg_ext",
                        {
                            fn("mat_qr", &mat_qr),
                            fn("mat_norm_frobenius", &mat_norm_frobenius),
                            fn("mat_norm_inf", &mat_norm_inf),
                            fn("mat_trace", &mat_trace),
                            fn("mat_is_symmetric", &mat_is_symmetric, 1e-10),
                            fn("mat_is_positive_definite", &mat_is_positive_definite),
                            fn("mat_power_iteration", &mat_power_iteration, int64_t{100}),
                            fn("mat_condition_number", &mat_condition_number),
                        }};
  return m;
}

}  // namespace vorn::lib::linalg_ext
