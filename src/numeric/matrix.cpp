// The dense Matrix record's operations (see numeric/matrix.h).
#include "numeric/matrix.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::numeric {

namespace {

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
  guard::check_result_at_least(static_cast<uint64_t>(p), 4);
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

// Row-major working copy of n rows of width w and its row pointers (the
// kernels exchange pointers, not values).
struct Work {
  std::vector<double> v;
  std::vector<double*> rows;
  Work(std::size_t n, std::size_t w, std::vector<double> values)
      : v(std::move(values)), rows(row_pointers(v, n, w)) {}
};

double det3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
            double a22) {
  double m00 = rt::fma(a11, a22, -(a12 * a21));
  double m01 = rt::fma(a10, a22, -(a12 * a20));
  double m02 = rt::fma(a10, a21, -(a11 * a20));
  double t = rt::fma(a00, m00, -(a01 * m01));
  return rt::fma(a02, m02, t);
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

// The inverse's Gauss-Jordan: kPivotEps, first maximum from zero, fused.
constexpr GaussJordanPolicy kInverse{kPivotEps, PivotScan::kFromZero, true, ZeroFactor::kUpdate};
// LU: as the solves, but a small pivot skips its column before any exchange.
constexpr EliminationPolicy kLu{kPivotEps, PivotScan::kFromZero, SmallPivot::kSkipBeforeSwap, true, false};

// The scaled pivot test's tolerance: kPivotEps times the largest finite
// magnitude among the first count values, or kOnlyZero where that is 0 (so
// only an exact zero pivot is small). Pays for its scan.
double scaled_pivot_tolerance(const std::vector<double>& a, std::size_t count) {
  guard::charge(count, guard::kOp);
  double s = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    const double v = std::fabs(a[k]);
    if (v > s && std::isfinite(v)) s = v;
  }
  const double t = kPivotEps * s;
  return t > kOnlyZero ? t : kOnlyZero;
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

// A rows x cols Matrix of zeros. A zero or negative dimension gives empty data with the dimensions as
// given; a size whose reply could not fit the reply cap is refused with the generic failure.
// Returns: a Matrix record: data (rows*cols zeros, row-major), rows, cols.
Matrix mat_zeros(int64_t rows, int64_t cols) { return Matrix{std::vector<double>(result_count(rows, cols), 0.0), rows, cols}; }

// The n x n identity matrix; n <= 0 gives empty data with rows = cols = n.
// Returns: a Matrix record: data (row-major, ones on the diagonal), rows = cols = n.
Matrix mat_identity(int64_t n) {
  Matrix m{std::vector<double>(result_count(n, n), 0.0), n, n};
  for (int64_t k = 0; k < n; ++k) m.data[static_cast<std::size_t>(k * n + k)] = 1.0;
  return m;
}

// A rows x cols Matrix filled row by row from the flat list `values`: a short list is padded with
// zeros and values past rows*cols are dropped.
// Returns: a Matrix record: data (rows*cols values, row-major), rows, cols.
Matrix mat_from_list(const std::vector<double>& values, int64_t rows, int64_t cols) {
  Matrix m{std::vector<double>(result_count(rows, cols), 0.0), rows, cols};
  std::size_t k = std::min(m.data.size(), values.size());
  for (std::size_t i = 0; i < k; ++i) m.data[i] = values[i];
  return m;
}

// Elementwise sum a + b, taking a's shape. The two data lists are added position by position over
// a.rows*a.cols values, so b's own rows and cols are not compared with a's; a data list shorter than
// that is refused with the generic failure.
// Returns: a Matrix record with a's rows and cols and data[k] = a.data[k] + b.data[k].
Matrix mat_add(const Matrix& a, const Matrix& b) { return elementwise(a, b, 1); }
// Elementwise difference a - b, taking a's shape. As for `linalg.mat_add`, position by position over
// a.rows*a.cols values, b's own rows and cols not compared; a data list shorter than that is refused.
// Returns: a Matrix record with a's rows and cols and data[k] = a.data[k] - b.data[k].
Matrix mat_sub(const Matrix& a, const Matrix& b) { return elementwise(a, b, -1); }

// Every entry of m multiplied by the scalar s; data shorter than rows*cols is refused with the generic
// failure.
// Returns: a Matrix record with m's rows and cols and data[k] = s * m.data[k].
Matrix mat_scale(const Matrix& m, double s) {
  Matrix r{{}, m.rows, m.cols};
  std::size_t n = result_count(m.rows, m.cols);
  if (n == 0) return r;
  if (m.data.size() < n) fail("mat_scale: data shorter than its shape");
  r.data.resize(n);
  for (std::size_t k = 0; k < n; ++k) r.data[k] = s * m.data[k];
  return r;
}

// The transpose of m (entry (i, j) moves to (j, i)); data shorter than rows*cols is refused with the
// generic failure.
// Returns: a Matrix record with rows = m.cols, cols = m.rows and the transposed data, row-major.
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

// Matrix product a * b with a.cols as the inner dimension: b's data is read as a.cols rows of width
// b.cols and b.rows is not read, so mismatched shapes are not refused (extra rows of b are ignored);
// only data too short for those reads is refused, with the generic failure. a.cols below 1 gives
// zeros.
// Returns: a Matrix record with rows = a.rows, cols = b.cols and the product, row-major.
Matrix mat_mul(const Matrix& a, const Matrix& b) {
  Matrix c{std::vector<double>(result_count(a.rows, b.cols), 0.0), a.rows, b.cols};
  int64_t k = a.cols;
  if (a.rows < 1 || b.cols < 1 || k < 1) return c;
  require_values(a.data, a.rows, k);
  require_values(b.data, k, b.cols);
  auto R = static_cast<std::size_t>(a.rows), K = static_cast<std::size_t>(k), C = static_cast<std::size_t>(b.cols);
  matmul_accumulate(row_pointers(a.data, R, K), row_pointers(b.data, K, C),
                             row_pointers(c.data, R, C), K, C);
  return c;
}

// The determinant rules of mat_det with a pivot tolerance (1e-15 there).
namespace {

double det_with(const Matrix& m, double tolerance) {
  if (m.rows != m.cols) return 0.0;
  int64_t n = m.rows;
  if (n <= 0) return 1.0;
  require_values(m.data, n, n);
  const auto& a = m.data;
  if (n == 1) return a[0];
  if (n == 2) return rt::fma(a[0], a[3], -(a[1] * a[2]));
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
  Work w(N, N, std::vector<double>(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(N * N)));
  std::size_t swaps = 0;
  EliminationPolicy policy = kStrictElimination;
  policy.pivot_tolerance = tolerance;
  if (!eliminate(w.rows, N, policy, &swaps)) return 0.0;
  double det = swaps % 2 ? -1.0 : 1.0;
  for (std::size_t k = 0; k < N; ++k) det *= w.rows[k][k];
  return det;
}

}  // namespace

// Determinant of a square matrix: closed forms up to 4 x 4, Gaussian elimination with partial
// pivoting from 5 x 5 on, where a pivot below 1e-15 in magnitude answers 0.0 (singular). A matrix that
// is not square answers 0.0 and 0 x 0 answers 1.0; a singular matrix up to 4 x 4 gives what the
// closed form leaves, 0 or round-off.
// Returns: the determinant.
double mat_det(const Matrix& m) { return det_with(m, kPivotEps); }

double mat_det_zero_pivot(const Matrix& m) { return det_with(m, kOnlyZero); }

// The inverse and the solve of mat_inv_checked and mat_solve_checked, the
// pivot test absolute (kPivotEps) or scaled (scaled_pivot_tolerance of the
// matrix).
namespace {

Matrix inv_with(const Matrix& m, bool& singular, bool scaled) {
  singular = false;
  int64_t n = m.rows;
  Matrix zero{std::vector<double>(result_count(n, n), 0.0), n, n};
  if (m.cols != n || n <= 0) return zero;
  require_values(m.data, n, n);
  auto N = static_cast<std::size_t>(n);
  std::vector<double> v(2 * N * N, 0.0);
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) v[i * 2 * N + j] = m.data[i * N + j];
    v[i * 2 * N + N + i] = 1.0;
  }
  GaussJordanPolicy policy = kInverse;
  if (scaled) policy.pivot_tolerance = scaled_pivot_tolerance(m.data, N * N);
  Work w(N, 2 * N, std::move(v));
  if (!gauss_jordan(w.rows, 2 * N, policy)) {
    singular = true;
    return zero;
  }
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) zero.data[i * N + j] = w.rows[i][N + j];
  return zero;
}

std::vector<double> solve_with(const Matrix& a, const std::vector<double>& b, bool& singular, bool scaled) {
  singular = false;
  int64_t n = a.rows;
  if (a.cols != n || n <= 0 || b.size() != static_cast<uint64_t>(n)) return {};
  require_values(a.data, n, n);
  auto N = static_cast<std::size_t>(n);
  std::vector<double> v(N * (N + 1));
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) v[i * (N + 1) + j] = a.data[i * N + j];
    v[i * (N + 1) + N] = b[i];
  }
  EliminationPolicy policy = kStrictElimination;
  if (scaled) policy.pivot_tolerance = scaled_pivot_tolerance(a.data, N * N);
  Work w(N, N + 1, std::move(v));
  if (!eliminate(w.rows, N + 1, policy)) {
    singular = true;
    return std::vector<double>(N, 0.0);
  }
  guard::charge(dot_steps(N, N / 2));
  return back_substitute(w.rows, ZeroDiagonal::kZeroBelow, policy.pivot_tolerance);
}

}  // namespace

// Inverse of a square matrix by Gauss-Jordan elimination with partial pivoting. A singular matrix (a
// pivot below 1e-15 in magnitude) answers the n x n zero matrix, not an error; so does a matrix that
// is not square (n = rows).
// Returns: a Matrix record: the n x n inverse (all zeros when singular), row-major.
Matrix mat_inv(const Matrix& m) {
  bool singular = false;
  return mat_inv_checked(m, singular);
}

Matrix mat_inv_checked(const Matrix& m, bool& singular) { return inv_with(m, singular, false); }

Matrix mat_inv_scaled_checked(const Matrix& m, bool& singular) { return inv_with(m, singular, true); }

// Solution x of a * x = b for a square matrix a, by Gaussian elimination with partial pivoting and
// back substitution. A singular a (a pivot below 1e-15 in magnitude) answers n zeros, not an error;
// a non-square a, an empty one, or len(b) different from n answers an empty list.
// Returns: x, n values (all zeros when a is singular).
std::vector<double> mat_solve(const Matrix& a, const std::vector<double>& b) {
  bool singular = false;
  return mat_solve_checked(a, b, singular);
}

std::vector<double> mat_solve_checked(const Matrix& a, const std::vector<double>& b, bool& singular) {
  return solve_with(a, b, singular, false);
}

std::vector<double> mat_solve_scaled_checked(const Matrix& a, const std::vector<double>& b, bool& singular) {
  return solve_with(a, b, singular, true);
}

// Dot product of a and b over the shorter length (the longer list's extra values are ignored); empty
// gives 0.0.
// Returns: the sum of a[i] * b[i].
double vec_dot(const std::vector<double>& a, const std::vector<double>& b) {
  return fused_dot(a.data(), b.data(), std::min(a.size(), b.size()));
}

// Euclidean (L2) length of v; empty gives 0.0.
// Returns: sqrt of the sum of v[i]^2.
double vec_norm(const std::vector<double>& v) { return std::sqrt(vec_dot(v, v)); }

// Cross product of two 3-vectors a x b, read from the first three values of each list (more are
// ignored); a list of fewer than three values answers [0, 0, 0].
// Returns: [x, y, z] of a x b.
std::vector<double> vec_cross(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() < 3 || b.size() < 3) return {0.0, 0.0, 0.0};
  return {rt::fma(a[1], b[2], -(a[2] * b[1])), rt::fma(a[2], b[0], -(a[0] * b[2])),
          rt::fma(a[0], b[1], -(a[1] * b[0]))};
}

// The factorisation of mat_lu with a pivot tolerance (kPivotEps there).
namespace {

LUResult lu_with(const Matrix& m, double tolerance) {
  int64_t n = m.rows;
  LUResult out{mat_identity(n), Matrix{{}, n, n}, {}};
  std::size_t count = result_count(n, n);
  if (count > m.data.size()) fail("mat_lu: data shorter than its shape");
  out.upper.data.assign(m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(count));
  if (n <= 0) return out;
  auto N = static_cast<std::size_t>(n);
  out.perm.resize(N);
  for (std::size_t i = 0; i < N; ++i) out.perm[i] = static_cast<int64_t>(i);
  Work u(N, N, std::move(out.upper.data));
  std::vector<double*> lower = row_pointers(out.lower.data, N, N);
  const LuRecord record{lower, out.perm};
  EliminationPolicy policy = kLu;
  policy.pivot_tolerance = tolerance;
  eliminate(u.rows, N, policy, nullptr, &record);
  out.upper.data.resize(N * N);
  for (std::size_t i = 0; i < N; ++i)
    std::copy(u.rows[i], u.rows[i] + N, out.upper.data.begin() + static_cast<std::ptrdiff_t>(i * N));
  return out;
}

}  // namespace

// LU factorisation with partial pivoting, P * m = L * U, of the n x n matrix held in the first n*n
// data values, n = m.rows (m.cols is not read, so a non-square m is not refused). A column
// whose pivot is below 1e-15 in magnitude is skipped, so a singular matrix still answers, with a zero
// on U's diagonal. Entries below U's diagonal are left as the elimination computed them (round-off
// near 0, not set to exactly 0).
// Returns: an LUResult: lower (unit lower triangular L), upper (U), perm (perm[i] is the 0-based row
// of m that stands at row i of P * m).
LUResult mat_lu(const Matrix& m) { return lu_with(m, kPivotEps); }

LUResult mat_lu_zero_pivot(const Matrix& m) { return lu_with(m, kOnlyZero); }

// Eigenvalues of a 2 x 2 matrix from its trace and determinant. When they are complex it answers the
// real part twice (trace/2, trace/2); a matrix that is not 2 x 2 answers (0, 0).
// Returns: an EigResult2x2: lambda1 >= lambda2 when real (the larger first), else both trace/2.
EigResult2x2 mat_eigenvalues_2x2(const Matrix& m) {
  if (m.rows != 2 || m.cols != 2) return {0.0, 0.0};
  require_values(m.data, 2, 2);
  const auto& a = m.data;
  double tr = a[0] + a[3];
  double det = rt::fma(a[0], a[3], -(a[1] * a[2]));
  double disc = rt::fma(tr, tr, det * -4.0);
  if (disc < 0) return {tr * 0.5, tr * 0.5};
  double r = std::sqrt(disc);
  return {(tr + r) * 0.5, (tr - r) * 0.5};
}

std::vector<std::vector<double>> cholesky_rows(const std::vector<std::vector<double>>& rows) {
  const std::size_t n = rows.size();
  for (std::size_t i = 0; i < n; ++i)
    if (rows[i].size() < i + 1) fail("cholesky: row shorter than its diagonal");
  if (n == 0) return {};
  guard::check_allocation(guard::saturating_product(n, n), sizeof(double));
  std::vector<std::vector<double>> l(n, std::vector<double>(n, 0.0));
  std::vector<const double*> a(n);
  std::vector<double*> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    a[i] = rows[i].data();
    out[i] = l[i].data();
  }
  if (!cholesky(a, out, CholeskyRule::kStrict)) return {};
  return l;
}

std::vector<double> zero_vector(int64_t n) {
  if (n <= 0) return {};
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));
  return std::vector<double>(static_cast<std::size_t>(n), 0.0);
}

void require_full(const Matrix& m, int64_t rows, int64_t cols) {
  if (rows < 1 || cols < 1) return;
  int64_t p = 0;
  if (__builtin_mul_overflow(rows, cols, &p) || static_cast<uint64_t>(p) > m.data.size())
    fail("linalg_ext: matrix data shorter than its shape");
}

// Whether a matrix is square and symmetric within a tolerance: |a[i][j] - a[j][i]| <= tol for every
// pair above the diagonal (tol defaults to 1e-10; data row-major). A 0 x 0 matrix counts as
// symmetric; a non-square one is not; data shorter than the shape is refused.
// Returns: true when the matrix is symmetric within tol.
bool mat_is_symmetric(const Matrix& m, double tol) { return symmetric_within(m, tol); }

// Whether a matrix is symmetric positive definite: square, symmetric within 1e-10, and a Cholesky
// factorisation succeeds (every pivot positive, none below 1e-15). A 0 x 0 matrix counts as
// positive definite; a non-square or non-symmetric matrix answers false.
// Returns: true when the matrix is symmetric positive definite.
bool mat_is_positive_definite(const Matrix& m) {
  if (m.rows != m.cols) return false;
  if (!symmetric_within(m, 1e-10)) return false;
  if (m.rows <= 0) return true;
  auto n = static_cast<std::size_t>(m.rows);
  std::vector<double> L(n * n, 0.0);
  return cholesky(row_pointers(m.data, n, n), row_pointers(L, n, n), CholeskyRule::kStrictFloored);
}

// Dominant eigenvalue and eigenvector of an n x n matrix (n = rows; cols is the row stride of data)
// by power iteration: max_iter passes (default 100) from the normalised all-ones vector, with no
// convergence test (a pass that leaves the vector unchanged ends early), the eigenvalue the
// Rayleigh quotient of the last pass. A rows at or below 0 answers 0.0 and an empty vector; data
// too short for the rows is refused.
// Returns: a PowerIterResult record: eigenvalue, the estimate of the largest-magnitude eigenvalue;
// eigenvector, the unit-length iterate, n values.
PowerIterResult mat_power_iteration(const Matrix& m, int64_t max_iter) {
  int64_t n = m.rows;
  if (n <= 0) return PowerIterResult{0.0, {}};
  // cols is only the row stride: element (i, j) = data[i * cols + j] must lie
  // inside data for every i, j < n.
  int64_t lo = 0, hi = 0;
  if (__builtin_mul_overflow(n - 1, m.cols, &hi) || __builtin_add_overflow(hi, n - 1, &hi)) fail("stride");
  if (m.cols < 0) {
    lo = hi - (n - 1);  // (n - 1) * cols
    hi = n - 1;
  }
  if (lo < 0 || static_cast<uint64_t>(hi) >= m.data.size()) fail("mat_power_iteration: data shorter than its shape");
  const auto N = static_cast<std::size_t>(n);
  const auto stride = static_cast<std::ptrdiff_t>(m.cols);
  // A pass is its n row sums (1.0-1.5 ns a product, measured) and a few
  // short sweeps over v and w with a square root: 28-42 ns at n = 2.
  return power_iteration(N, max_iter, dot_steps(N, N) + guard::kFormula, [&](const double* v, double* w) {
    for (std::size_t i = 0; i < N; ++i) w[i] = fused_dot(m.data.data() + static_cast<std::ptrdiff_t>(i) * stride, v, N);
  });
}

PowerIterResult power_iteration_squares(std::size_t n, int64_t max_iter, uint64_t steps_per_pass,
                                        const std::function<FusedSquares(const double* v, double* w)>& product) {
  PowerIterResult out{0.0, {}};
  if (n == 0) return out;
  std::vector<double> v(n, 1.0 / std::sqrt(static_cast<double>(n))), w(n);
  for ([[maybe_unused]] int64_t it : guard::passes(max_iter, steps_per_pass)) {
    const FusedSquares sq = product(v.data(), w.data());
    if (sq.vv > kPivotEps) out.eigenvalue = sq.vw / sq.vv;
    const double norm = std::sqrt(sq.ww);
    if (norm < kPivotEps) break;
    // An unchanged iterate repeats every later pass exactly.
    if (scale_unchanged(v.data(), w.data(), norm, n)) break;
  }
  out.eigenvector = std::move(v);
  return out;
}

PowerIterResult power_iteration(std::size_t n, int64_t max_iter, uint64_t steps_per_pass,
                                const std::function<void(const double* v, double* w)>& product) {
  return power_iteration_squares(n, max_iter, steps_per_pass, [&](const double* v, double* w) {
    product(v, w);
    return fused_squares(v, w, n);
  });
}

}  // namespace vorn::numeric
