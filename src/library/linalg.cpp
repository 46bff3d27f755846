// Module "linalg": construction, elementwise arithmetic, products,
// determinants, inverses, solves, vector products, LU and 2 x 2 eigenvalues.
#include "library/linalg.h"

#include <cmath>
#include <algorithm>

#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/work_meter.h"

namespace vorn::lib::linalg {

namespace {

// The fused loops, built for the baseline target (std::fma is a library
// call there) and for AVX2 + FMA.
inline void axpy_body(double* __restrict y, const double* __restrict x, double a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) y[j] = std::fma(a, x[j], y[j]);
}
inline double dot_body(const double* a, const double* b, std::size_t n) {
  double s = 0.0;
  for (std::size_t k = 0; k < n; ++k) s = std::fma(a[k], b[k], s);
  return s;
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] void axpy_fma(double* y, const double* x, double a, std::size_t n) {
  axpy_body(y, x, a, n);
}
[[gnu::target("avx2,fma")]] double dot_fma(const double* a, const double* b, std::size_t n) {
  return dot_body(a, b, n);
}
#else
void axpy_fma(double* y, const double* x, double a, std::size_t n) { axpy_body(y, x, a, n); }
double dot_fma(const double* a, const double* b, std::size_t n) { return dot_body(a, b, n); }
#endif
void axpy_portable(double* y, const double* x, double a, std::size_t n) { axpy_body(y, x, a, n); }
double dot_portable(const double* a, const double* b, std::size_t n) { return dot_body(a, b, n); }

// Number of values to allocate for a rows x cols result: 0 when the true
// product is below 1, refused when it could not be sent back (every value
// takes at least four bytes of text, "0.0,").
std::size_t result_count(int64_t rows, int64_t cols) {
  int64_t p = 0;
  if (__builtin_mul_overflow(rows, cols, &p)) {
    if ((rows > 0) != (cols > 0)) return 0;
    fail("linalg: result too large");
  }
  if (p < 1) return 0;
  guard::check_result(static_cast<uint64_t>(p), 4);
  return static_cast<std::size_t>(p);
}

// Refuses a list that holds fewer than rows * cols values (a product below 1
// asks for nothing).
void require_values(const std::vector<double>& data, int64_t rows, int64_t cols) {
  int64_t p = 0;
  if (__builtin_mul_overflow(rows, cols, &p)) {
    if ((rows > 0) != (cols > 0)) return;
    fail("linalg: matrix data shorter than its shape");
  }
  if (p >= 1 && static_cast<uint64_t>(p) > data.size()) fail("linalg: matrix data shorter than its shape");
}

// Row-major n x n working copy with fixed row stride.
struct Work {
  std::size_t n = 0, w = 0;  // rows, row width
  std::vector<double> v;
  double& at(std::size_t i, std::size_t j) { return v[i * w + j]; }
  void swap_rows(std::size_t a, std::size_t b) {
    for (std::size_t j = 0; j < w; ++j) std::swap(v[a * w + j], v[b * w + j]);
  }
};

// First-maximum pivot of column k over rows k .. n-1: (row, magnitude).
std::pair<std::size_t, double> first_max_pivot(Work& m, std::size_t k) {
  std::size_t best = k;
  double mag = 0.0;
  for (std::size_t r = k; r < m.n; ++r) {
    double a = std::fabs(m.at(r, k));
    if (a > mag) {
      mag = a;
      best = r;
    }
  }
  return {best, mag};
}

double det3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
            double a22) {
  double m00 = std::fma(a11, a22, -(a12 * a21));
  double m01 = std::fma(a10, a22, -(a12 * a20));
  double m02 = std::fma(a10, a21, -(a11 * a20));
  double t = std::fma(a00, m00, -(a01 * m01));
  return std::fma(a02, m02, t);
}

Matrix elementwise(const Matrix& a, const Matrix& b, int op) {
  Matrix r{{}, a.rows, a.cols};
  std::size_t n = result_count(a.rows, a.cols);
  if (n == 0) return r;
  if (a.data.size() < n || b.data.size() < n) fail("linalg: operand data shorter than its shape");
  r.data.resize(n);
  for (std::size_t k = 0; k < n; ++k) r.data[k] = op > 0 ? a.data[k] + b.data[k] : a.data[k] - b.data[k];
  return r;
}

}  // namespace

void fused_axpy(double* y, const double* x, double a, std::size_t n) {
  if (cpu::has_avx2_fma())
    axpy_fma(y, x, a, n);
  else
    axpy_portable(y, x, a, n);
}

double fused_dot(const double* a, const double* b, std::size_t n) {
  return cpu::has_avx2_fma() ? dot_fma(a, b, n) : dot_portable(a, b, n);
}

double mat_get(const Matrix& m, int64_t i, int64_t j) {
  int64_t k = 0;
  if (__builtin_mul_overflow(i, m.cols, &k) || __builtin_add_overflow(k, j, &k) || k < 0 ||
      static_cast<uint64_t>(k) >= m.data.size())
    fail("mat_get: index outside the data");
  return m.data[static_cast<std::size_t>(k)];
}

Matrix mat_set(Matrix m, int64_t i, int64_t j, double value) {
  int64_t k = 0;
  if (__builtin_mul_overflow(i, m.cols, &k) || __builtin_add_overflow(k, j, &k) || k < 0 ||
      static_cast<uint64_t>(k) >= m.data.size())
    fail("mat_set: index outside the data");
  m.data[static_cast<std::size_t>(k)] = value;
  return m;
}

Matrix mat_zeros(int64_t rows, int64_t cols) { return Matrix{std::vector<double>(result_count(rows, cols), 0.0), rows, cols}; }

Matrix mat_identity(int64_t n) {
  Matrix m{std::vector<double>(result_count(n, n), 0.0), n, n};
  for (int64_t k = 0; k < n; ++k) m.data[static_cast<std::size_t>(k * n + k)] = 1.0;
  return m;
}

Matrix mat_from_list(const std::vector<double>& values, int64_t rows, int64_t cols) {
  Matrix m{std::vector<double>(result_count(rows, cols), 0.0), rows, cols};
  std::size_t k = std::min(m.data.size(), values.size());
  for (std::size_t i = 0; i < k; ++i) m.data[i] = values[i];
  return m;
}

Matrix mat_add(const Matrix& a, const Matrix& b) { return elementwise(a, b, 1); }
Matrix mat_sub(const Matrix& a, const Matrix& b) { return elementwise(a, b, -1); }

Matrix mat_scale(const Matrix& m, double s) {
  Matrix r{{}, m.rows, m.cols};
  std::size_t n = result_count(m.rows, m.cols);
  if (n == 0) return r;
  if (m.data.size() < n) fail("mat_scale: data shorter than its shape");
  r.data.resize(n);
  for (std::size_t k = 0; k < n; ++k) r.data[k] = s * m.data[k];
  return r;
}

Matrix mat_transpose(const Matrix& m) {
  Matrix t{std::vector<double>(result_count(m.rows, m.cols), 0.0), m.cols, m.rows};
  if (m.rows > 0 && m.cols > 0) {
    require_values(m.data, m.rows, m.cols);
    auto R = static_cast<std::size_t>(m.rows), C = static_cast<std::size_t>(m.cols);
    for (std::size_t i = 0; i < R; ++i)
      for (std::size_t j = 0; j < C; ++j) t.data[j * R + i] = m.data[i * C + j];
  }
  return t;
}

Matrix mat_mul(const Matrix& a, const Matrix& b) {
  Matrix c{std::vector<double>(result_count(a.rows, b.cols), 0.0), a.rows, b.cols};
  int64_t k = a.cols;
  if (a.rows < 1 || b.cols < 1 || k < 1) return c;
  require_values(a.data, a.rows, k);
  require_values(b.data, k, b.cols);
  auto R = static_cast<std::size_t>(a.rows), K = static_cast<std::size_t>(k), C = static_cast<std::size_t>(b.cols);
  guard::charge(axpy_steps(guard::saturating_product(R, K), C));
  // i-p-j order: each entry still adds its products in increasing p.
  for (std::size_t i = 0; i < R; ++i) {
    double* row = c.data.data() + i * C;
    for (std::size_t p = 0; p < K; ++p) fused_axpy(row, b.data.data() + p * C, a.data[i * K + p], C);
  }
  return c;
}

double mat_det(const Matrix& m) {
  if (m.rows != m.cols) return 0.0;
  int64_t n = m.rows;
  if (n <= 0) return 1.0;
  require_values(m.data, n, n);
  const auto& a = m.data;
  if (n == 1) return a[0];
  if (n == 2) return std::fma(a[0], a[3], -(a[1] * a[2]));
  if (n == 3) return det3(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  if (n == 4) {
    double acc = 0.0;
    for (int j = 0; j < 4; ++j) {
      double minor[9];
      int q = 0;
      for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          if (c != j) minor[q++] = a[static_cast<std::size_t>(r * 4 + c)];
      double term = a[static_cast<std::size_t>(j)] *
                    det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7], minor[8]);
      acc += (j % 2) ? -term : term;
    }
    return acc;
  }
  auto N = static_cast<std::size_t>(n);
  Work w{N, N, std::vector<double>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(N * N))};
  double sign = 1.0;
  for (std::size_t k = 0; k < N; ++k) {
    auto [p, mag] = first_max_pivot(w, k);
    if (mag < kPivotEps) return 0.0;
    if (p != k) {
      w.swap_rows(k, p);
      sign = -sign;
    }
    guard::charge(axpy_steps(N - k - 1, N - k));
    for (std::size_t i = k + 1; i < N; ++i) {
      double f = w.at(i, k) / w.at(k, k);
      fused_axpy(&w.at(i, k), &w.at(k, k), -f, N - k);
    }
  }
  double det = sign;
  for (std::size_t k = 0; k < N; ++k) det *= w.at(k, k);
  return det;
}

Matrix mat_inv(const Matrix& m) {
  int64_t n = m.rows;
  Matrix zero{std::vector<double>(result_count(n, n), 0.0), n, n};
  if (m.cols != n || n <= 0) return zero;
  require_values(m.data, n, n);
  auto N = static_cast<std::size_t>(n);
  Work w{N, 2 * N, std::vector<double>(2 * N * N, 0.0)};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) w.at(i, j) = m.data[i * N + j];
    w.at(i, N + i) = 1.0;
  }
  for (std::size_t t = 0; t < N; ++t) {
    auto [p, mag] = first_max_pivot(w, t);
    if (mag < kPivotEps) return zero;
    if (p != t) w.swap_rows(t, p);
    guard::charge(axpy_steps(N, 2 * N));
    double v = w.at(t, t);
    for (std::size_t j = 0; j < 2 * N; ++j) w.at(t, j) = w.at(t, j) / v;
    for (std::size_t i = 0; i < N; ++i) {
      if (i == t) continue;
      fused_axpy(&w.at(i, 0), &w.at(t, 0), -w.at(i, t), 2 * N);
    }
  }
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) zero.data[i * N + j] = w.at(i, N + j);
  return zero;
}

std::vector<double> mat_solve(const Matrix& a, const std::vector<double>& b) {
  int64_t n = a.rows;
  if (a.cols != n || n <= 0 || b.size() != static_cast<uint64_t>(n)) return {};
  require_values(a.data, n, n);
  auto N = static_cast<std::size_t>(n);
  Work w{N, N + 1, std::vector<double>(N * (N + 1))};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) w.at(i, j) = a.data[i * N + j];
    w.at(i, N) = b[i];
  }
  for (std::size_t t = 0; t < N; ++t) {
    auto [p, mag] = first_max_pivot(w, t);
    if (mag < kPivotEps) return std::vector<double>(N, 0.0);
    if (p != t) w.swap_rows(t, p);
    guard::charge(axpy_steps(N - t - 1, N + 1 - t));
    for (std::size_t i = t + 1; i < N; ++i) {
      double f = w.at(i, t) / w.at(t, t);
      fused_axpy(&w.at(i, t), &w.at(t, t), -f, N + 1 - t);
    }
  }
  guard::charge(dot_steps(N, N / 2));
  std::vector<double> x(N, 0.0);
  for (std::size_t i = N; i-- > 0;) {
    double s = w.at(i, N);
    for (std::size_t j = i + 1; j < N; ++j) s = std::fma(-x[j], w.at(i, j), s);
    x[i] = std::fabs(w.at(i, i)) < kPivotEps ? 0.0 : s / w.at(i, i);
  }
  return x;
}

double vec_dot(const std::vector<double>& a, const std::vector<double>& b) {
  return fused_dot(a.data(), b.data(), std::min(a.size(), b.size()));
}

double vec_norm(const std::vector<double>& v) { return std::sqrt(vec_dot(v, v)); }

std::vector<double> vec_cross(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 3 || b.size() < 3) return {0.0, 0.0, 0.0};
  return {std::fma(a[1], b[2], -(a[2] * b[1])), std::fma(a[2], b[0], -(a[0] * b[2])),
          std::fma(a[0], b[1], -(a[1] * b[0]))};
}

LUResult mat_lu(const Matrix& m) {
  int64_t n = m.rows;
  LUResult out{mat_identity(n), Matrix{{}, n, n}, {}};
  std::size_t count = result_count(n, n);
  if (count > m.data.size()) fail("mat_lu: data shorter than its shape");
  out.upper.data.assign(m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(count));
  if (n <= 0) return out;
  auto N = static_cast<std::size_t>(n);
  out.perm.resize(N);
  for (std::size_t i = 0; i < N; ++i) out.perm[i] = static_cast<int64_t>(i);
  Work u{N, N, std::move(out.upper.data)};
  Work l{N, N, std::move(out.lower.data)};
  for (std::size_t k = 0; k < N; ++k) {
    auto [p, mag] = first_max_pivot(u, k);
    if (mag < kPivotEps) continue;
    if (p != k) {
      u.swap_rows(k, p);
      for (std::size_t j = 0; j < k; ++j) std::swap(l.at(k, j), l.at(p, j));
      std::swap(out.perm[k], out.perm[p]);
    }
    guard::charge(axpy_steps(N - k - 1, N - k));
    for (std::size_t i = k + 1; i < N; ++i) {
      double f = u.at(i, k) / u.at(k, k);
      l.at(i, k) = f;
      fused_axpy(&u.at(i, k), &u.at(k, k), -f, N - k);
    }
  }
  out.upper.data = std::move(u.v);
  out.lower.data = std::move(l.v);
  return out;
}

EigResult2x2 mat_eigenvalues_2x2(const Matrix& m) {
  if (m.rows != 2 || m.cols != 2) return {0.0, 0.0};
  require_values(m.data, 2, 2);
  const auto& a = m.data;
  double tr = a[0] + a[3];
  double det = std::fma(a[0], a[3], -(a[1] * a[2]));
  double disc = std::fma(tr, tr, det * -4.0);
  if (disc < 0) return {tr * 0.5, tr * 0.5};
  double r = std::sqrt(disc);
  return {(tr + r) * 0.5, (tr - r) * 0.5};
}

std::vector<std::vector<double>> cholesky(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  for (std::size_t i = 0; i < n; ++i)
    if (rows[i].size() < i + 1) fail("cholesky: row shorter than its diagonal");
  if (n == 0) return {};
  guard::check_allocation(guard::saturating_product(n, n), sizeof(double));
  std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    guard::charge(dot_steps(i + 1, i / 2));
    for (std::size_t j = 0; j <= i; ++j) {
      double s = fused_dot(l[i].data(), l[j].data(), j);
      if (j == i) {
        double d = rows[i][i] - s;
        if (d <= 0.0) return {};
        l[i][i] = std::sqrt(d);
      } else {
        l[i][j] = (rows[i][j] - s) / l[j][j];
      }
    }
  }
  return l;
}

std::vector<double> zero_vector(int64_t n) {
  if (n <= 0) return {};
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));
  return std::vector<double>(static_cast<std::size_t>(n), 0.0);
}

const Module& module() {
  static const Module m{"linalg",
                        {
                            fn("mat_zeros", &mat_zeros),
                            fn("mat_identity", &mat_identity),
                            fn("mat_from_list", &mat_from_list),
                            fn("mat_add", &mat_add),
                            fn("mat_sub", &mat_sub),
                            fn("mat_scale", &mat_scale),
                            fn("mat_transpose", &mat_transpose),
                            fn("mat_mul", &mat_mul),
                            fn("mat_det", &mat_det),
                            fn("mat_inv", &mat_inv),
                            fn("mat_solve", &mat_solve),
                            fn("vec_dot", &vec_dot),
                            fn("vec_norm", &vec_norm),
                            fn("vec_cross", &vec_cross),
                            fn("mat_lu", &mat_lu),
                            fn("mat_eigenvalues_2x2", &mat_eigenvalues_2x2),
                        }};
  return m;
}

}  // namespace vorn::lib::linalg
