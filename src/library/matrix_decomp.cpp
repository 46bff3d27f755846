// Module matrix_decomp: small dense linear algebra on matrices given as
// lists of rows (ragged rows allowed; each function says what it reads).
//
// Shapes that a function tests answer a value (0.0, false, an empty list);
// a row too short for an entry that a function reads without testing is
// refused with the generic failure. Fused steps are one std::fma each and
// sums run in index order, so the last bits are fixed.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "numeric/matrix.h"
#include "numeric/dense.h"
#include "core/rtmath.h"

namespace vorn::lib::matrix_decomp {

using Vec = std::vector<double>;
using Rows = std::vector<Vec>;

namespace {

// Every one of the first n rows holds at least n entries.
bool rows_hold(const Rows& a, std::size_t n, std::size_t width) {
  if (a.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i].size() < width) return false;
  return true;
}

// The shape test shared by the three solvers: b non-empty, enough rows,
// row i of at least i + 1 entries (lower) or len(b) entries, and every b[i]
// finite, tested row by row.
bool solver_shape_ok(const Rows& a, const Vec& b, bool lower) {
  const std::size_t m = b.size();
  if (m == 0 || a.size() < m) return false;
  for (std::size_t i = 0; i < m; ++i)
    if (a[i].size() < (lower ? i + 1 : m) || !std::isfinite(b[i])) return false;
  return true;
}

// The decompositions and solves: the first strictly largest magnitude from
// the diagonal, exchanged, and only an exact zero pivot skipped; fused.
constexpr numeric::EliminationPolicy kDecompElimination{numeric::kOnlyZero, numeric::PivotScan::kFromDiagonal,
                                                        numeric::SmallPivot::kSkipAfterSwap, true, false};

// Row pointers of the rows.
std::vector<double*> row_view(Rows& m) {
  std::vector<double*> out(m.size());
  for (std::size_t i = 0; i < m.size(); ++i) out[i] = m[i].data();
  return out;
}

}  // namespace

// Determinant ad - bc of the leading 2 x 2 block of a matrix given as a list of rows; further rows
// and entries are ignored. Fewer than 2 rows of 2 entries hold no 2 x 2 block and are refused.
// Returns: the determinant.
double det_2x2(const Rows& a) {
  if (!rows_hold(a, 2, 2)) fail("det_2x2: a must hold 2 rows of at least 2 entries");
  const Vec& r0 = a[0];
  const Vec& r1 = a[1];
  return rt::fma(r0[0], r1[1], -(r0[1] * r1[0]));
}

// Determinant of the leading 3 x 3 block of a matrix given as a list of rows, by cofactor expansion
// along the first row; further rows and entries are ignored. Fewer than 3 rows of 3 entries hold no
// 3 x 3 block and are refused.
// Returns: the determinant.
double det_3x3(const Rows& a) {
  if (!rows_hold(a, 3, 3)) fail("det_3x3: a must hold 3 rows of at least 3 entries");
  const Vec& x = a[0];
  const Vec& y = a[1];
  const Vec& z = a[2];
  double m1 = rt::fma(y[1], z[2], -(y[2] * z[1]));
  double m2 = rt::fma(y[0], z[2], -(y[2] * z[0]));
  double t = rt::fma(m1, x[0], -(x[1] * m2));
  double m3 = rt::fma(z[1], y[0], -(y[1] * z[0]));
  return rt::fma(m3, x[2], t);
}

// Sum of the diagonal entries A[i][i] over all rows of a matrix given as a list of rows. An empty
// matrix answers 0.0; a row shorter than its diagonal position is refused.
// Returns: the trace.
double trace(const Rows& a) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() < i + 1) fail("trace: row shorter than its diagonal");
    s += a[i][i];
  }
  return s;
}

// Tests whether a square matrix (list of rows) equals its transpose, each pair A[i][j], A[j][i]
// within `tolerance` (absolute). A non-square or ragged matrix answers false; an empty one true.
// Returns: true when the matrix is symmetric within the tolerance.
bool is_symmetric(const Rows& a, double tolerance) {
  const std::size_t n = a.size();
  for (const Vec& row : a)
    if (row.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (std::fabs(a[i][j] - a[j][i]) > tolerance) return false;
  return true;
}

// Cholesky factor L (lower triangular, A = L L^T) of a matrix given as a list of rows; only the
// lower triangle is read and symmetry is not checked. A non-positive pivot (not positive definite)
// or an empty matrix answers []; a row shorter than its diagonal position is refused.
// Returns: L as n rows of n entries, zeros above the diagonal.
Rows cholesky(const Rows& a) {
  guard::check_result_at_least(guard::saturating_product(a.size(), a.size()), 4);
  return numeric::cholesky_rows(a);
}

// Tests positive definiteness by attempting `matrix_decomp.cholesky`: only the lower triangle is
// read, so symmetry is assumed, not checked. An empty matrix answers false.
// Returns: true when the Cholesky factorisation succeeds.
bool is_positive_definite(const Rows& a) { return !numeric::cholesky_rows(a).empty(); }

// LU factorisation of a square matrix (list of rows; n = number of rows, the first n entries of
// each row read) by Gaussian elimination with partial pivoting (rows exchanged for the largest
// pivot); a column whose pivot is exactly zero is skipped, so a singular matrix gives a U with a
// zero on its diagonal. The row permutation is not returned: L U equals A with its rows reordered,
// not A itself, whenever an exchange happened. An empty matrix answers [[], []]; a short row is
// refused.
// Returns: [L, U]: L unit lower triangular and U upper triangular, each a list of n rows.
std::vector<Rows> lu_decompose(const Rows& a) {
  const std::size_t n = a.size();
  if (n == 0) return {Rows{}, Rows{}};
  if (!rows_hold(a, n, n)) fail("lu_decompose: row shorter than the row count");
  guard::check_allocation(guard::saturating_product(n, n), 2 * sizeof(double));
  // L and U, n rows of n values each.
  const uint64_t matrix = guard::least_list_text(n, guard::least_list_text(n, guard::kLeastFloatText));
  guard::check_result_text(guard::least_list_of_texts(2, guard::saturating_product(2, matrix)));
  Rows u(n);
  Rows l(n, Vec(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    u[i].assign(a[i].begin(), a[i].begin() + static_cast<std::ptrdiff_t>(n));
    l[i][i] = 1.0;
  }
  std::vector<double*> upper = row_view(u);
  const std::vector<double*> lower = row_view(l);
  const numeric::LuRecord record{lower, {}};
  numeric::eliminate(upper, n, kDecompElimination, nullptr, &record);
  Rows ordered(n);
  for (std::size_t i = 0; i < n; ++i) ordered[i].assign(upper[i], upper[i] + n);
  u = std::move(ordered);
  return {std::move(l), std::move(u)};
}

// Eigenvalues and unit eigenvectors of the leading 2 x 2 block of a matrix (list of rows), from the
// trace and determinant. A negative discriminant (complex eigenvalues) is taken as zero, so both
// values are then the real part tr/2. Fewer than 2 rows of 2 entries answers [].
// Returns: [[l1, l2], v1, v2]: the eigenvalues with l1 >= l2, then the unit eigenvector of each
// (the axes when the matrix is diagonal).
Rows eigen_2x2(const Rows& m) {
  if (!rows_hold(m, 2, 2)) return {};
  const double a = m[0][0], b = m[0][1], c = m[1][0], d = m[1][1];
  const double tr = a + d;
  const double det = rt::fma(a, d, -(b * c));
  double disc = rt::fma(tr, tr, det * -4.0);
  if (disc < 0) disc = 0.0;
  const double s = std::sqrt(disc);
  const double l1 = (tr + s) * 0.5;
  const double l2 = (tr - s) * 0.5;
  Vec e1, e2;
  if (std::fabs(b) > 1e-15) {
    e1 = {b, l1 - a};
    e2 = {b, l2 - a};
  } else if (std::fabs(c) > 1e-15) {
    e1 = {l1 - d, c};
    e2 = {l2 - d, c};
  } else {
    e1 = {1.0, 0.0};
    e2 = {0.0, 1.0};
  }
  for (Vec* e : {&e1, &e2}) {
    Vec& v = *e;
    double norm = std::sqrt(rt::fma(v[0], v[0], v[1] * v[1]));
    if (norm > 1e-15) {
      v[0] = v[0] / norm;
      v[1] = v[1] / norm;
    }
  }
  return {{l1, l2}, std::move(e1), std::move(e2)};
}

// Solves L x = b for lower-triangular L (list of rows; row i needs i + 1 entries, entries above the
// diagonal ignored) by forward substitution. A zero on the diagonal (among the first len(b)) makes L
// singular, with no unique solution, and is refused with the generic failure; an empty b, too few or
// too short rows, or a non-finite b answers [].
// Returns: x, one value per entry of b.
Vec forward_substitution(const Rows& l, const Vec& b) {
  if (!solver_shape_ok(l, b, true)) return {};
  const std::size_t m = b.size();
  for (std::size_t i = 0; i < m; ++i)
    if (l[i][i] == 0) fail("forward_substitution: zero on the diagonal (singular)");
  guard::charge(numeric::dot_steps(m, m / 2));
  return numeric::substitute_summed(
      m, numeric::Triangle::kLower, [&](std::size_t i, std::size_t j) { return l[i][j]; },
      [&](std::size_t i) { return b[i]; });
}

// Solves U x = b for upper-triangular U (list of rows, each at least len(b) entries; entries below
// the diagonal ignored) by back substitution. A zero on the diagonal (among the first len(b)) makes
// U singular, with no unique solution, and is refused with the generic failure; an empty b, too few
// or too short rows, or a non-finite b answers [].
// Returns: x, one value per entry of b.
Vec back_substitution(const Rows& u, const Vec& b) {
  const std::size_t m = b.size();
  if (!solver_shape_ok(u, b, false)) return {};
  for (std::size_t i = 0; i < m; ++i)
    if (u[i][i] == 0) fail("back_substitution: zero on the diagonal (singular)");
  guard::charge(numeric::dot_steps(m, m / 2));
  return numeric::substitute_summed(
      m, numeric::Triangle::kUpper, [&](std::size_t i, std::size_t j) { return u[i][j]; },
      [&](std::size_t i) { return b[i]; });
}

// Solves A x = b for square A (list of rows; the first len(b) rows and entries read) by Gaussian
// elimination with partial pivoting and back substitution. A column with no nonzero pivot makes A
// singular, with no unique solution, and is refused with the generic failure; an empty b, too few
// or too short rows, or a non-finite b answers [].
// Returns: x, one value per entry of b.
Vec solve_lu(const Rows& a, const Vec& b) {
  const std::size_t m = b.size();
  if (!solver_shape_ok(a, b, false)) return {};
  guard::check_allocation(guard::saturating_product(m, m + 1), sizeof(double));
  Rows w(m);
  for (std::size_t i = 0; i < m; ++i) {
    w[i].reserve(m + 1);
    w[i].assign(a[i].begin(), a[i].begin() + static_cast<std::ptrdiff_t>(m));
    w[i].push_back(b[i]);
  }
  std::vector<double*> rows = row_view(w);
  numeric::eliminate(rows, m + 1, kDecompElimination);
  // A skipped column leaves its zero on the diagonal.
  for (std::size_t i = 0; i < m; ++i)
    if (rows[i][i] == 0) fail("solve_lu: singular matrix");
  guard::charge(numeric::dot_steps(m, m / 2));
  return numeric::substitute_summed(
      m, numeric::Triangle::kUpper, [&](std::size_t i, std::size_t j) { return rows[i][j]; },
      [&](std::size_t i) { return rows[i][m]; });
}

const Module& module() {
  static const Module m{"matrix_decomp",
                        {
                            fn("det_2x2", &det_2x2),
                            fn("det_3x3", &det_3x3),
                            fn("trace", &trace),
                            fn("is_symmetric", &is_symmetric, 1e-10),
                            fn("cholesky", &cholesky),
                            fn("is_positive_definite", &is_positive_definite),
                            fn("lu_decompose", &lu_decompose),
                            fn("eigen_2x2", &eigen_2x2),
                            fn("forward_substitution", &forward_substitution),
                            fn("back_substitution", &back_substitution),
                            fn("solve_lu", &solve_lu),
                        }};
  return m;
}

}  // namespace vorn::lib::matrix_decomp
