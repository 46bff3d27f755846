// Dense linear algebra kernels shared across the tree: the fused row update
// and dot product, the product, partial-pivot elimination (LU multipliers
// recorded on request), back and forward substitution, Gauss-Jordan
// inversion and Cholesky.
//
// Matrices are seen as row pointers (a row swap exchanges two pointers), so
// callers with flat row-major storage and callers with one vector per row
// share the same kernels. Every variant differs from the others in a detail
// that changes bits or charges; each setting is named once below and callers
// pass the one their rule fixes.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/guard.h"
#include "core/rtmath.h"

namespace vorn::numeric {

// The fused inner loops, run with the processor's FMA instruction where it
// has one (one rounding per step either way, so the bits do not depend on the
// path). y and x must not overlap.
// y[j] = fma(a, x[j], y[j]) for j < n.
void fused_axpy(double* y, const double* x, double a, std::size_t n);
// From 0.0, s = fma(a[k], b[k], s) for k < n in increasing order.
double fused_dot(const double* a, const double* b, std::size_t n);

// fused_dot(v, v, n), fused_dot(v, w, n) and fused_dot(w, w, n) in one sweep.
struct FusedSquares {
  double vv, vw, ww;
};
FusedSquares fused_squares(const double* v, const double* w, std::size_t n);
// w[i] = fused_dot(row i, x, n) for the n rows of an n x n matrix held as
// its entries (CSR: row i's columns cols[row_ptr[i] .. row_ptr[i + 1]),
// ascending and distinct), every other entry +0.0, with the bits the dense
// rows give: a skipped +0.0 product still turns a -0.0 sum into +0.0 when x's
// entry has its sign bit clear, and 0 times an infinite or NaN x is NaN
// (rows then run those columns one by one, charged as they go).
void fused_csr_product(std::span<const int64_t> row_ptr, std::span<const int64_t> cols,
                       std::span<const double> vals, const double* x, double* w);
// fused_csr_product, and fused_squares(x, w, n) of its x and w, in one sweep.
FusedSquares fused_csr_product_squares(std::span<const int64_t> row_ptr, std::span<const int64_t> cols,
                                       std::span<const double> vals, const double* x, double* w);
// v[i] = w[i] / norm for i < n; whether every v[i] came out with the bits it had.
bool scale_unchanged(double* v, const double* w, double norm, std::size_t n);
// Call-meter steps of one fused_csr_product of n rows and `entries` entries.
inline uint64_t csr_product_steps(uint64_t n, uint64_t entries) {
  return guard::saturating_sum(guard::saturating_product(n, 10), guard::saturating_product(entries, 2));
}

// Call-meter steps of `rows` row updates of n values each (fused_axpy
// vectorises, but the rows of a large matrix come from memory: about a step
// a value, plus the row's own overhead), and of `count` sums of n products
// each (fused_dot runs one dependent FMA after another: about 2 steps each).
inline uint64_t axpy_steps(uint64_t rows, uint64_t n) { return guard::saturating_product(rows, n + 8); }
inline uint64_t dot_steps(uint64_t count, uint64_t n) {
  return guard::saturating_product(count, guard::saturating_product(n, 2) + 8);
}

// C += A * B for the rows of A (k values each used), the k rows of B and the
// rows of C (cols values each, usually zeros on entry): each entry adds its
// products in increasing inner index with one fma each (i-p-j order). The
// call is charged axpy_steps(rows * k, cols) up front; each row settles as
// it ends (guard::settle_paid).
void matmul_accumulate(std::span<const double* const> a, std::span<const double* const> b,
                       std::span<double* const> c, std::size_t k, std::size_t cols);

// Row pointers of a flat row-major block of `rows` rows of `width` values.
std::vector<double*> row_pointers(std::vector<double>& flat, std::size_t rows, std::size_t width);
std::vector<const double*> row_pointers(const std::vector<double>& flat, std::size_t rows, std::size_t width);

// ---- Partial-pivot elimination -------------------------------------------

// How the pivot of column c is searched over rows c .. n-1.
enum class PivotScan {
  // From magnitude 0.0, replaced only by a strictly greater one: ties keep
  // the earliest row and a NaN never becomes the pivot.
  kFromZero,
  // From |a[c][c]| at row c, replaced only by a strictly greater one: a NaN
  // on the diagonal stays the pivot.
  kFromDiagonal,
};

// What a pivot magnitude below the tolerance does.
enum class SmallPivot {
  kFail,            // the elimination stops and reports failure
  kSkipAfterSwap,   // the pivot row is swapped into place, then the column is skipped
  kSkipBeforeSwap,  // the column is skipped with its rows where they are
};

struct EliminationPolicy {
  double pivot_tolerance = 0.0;  // a pivot magnitude below this is small
  PivotScan scan = PivotScan::kFromZero;
  SmallPivot small = SmallPivot::kFail;
  bool fused_update = true;       // y = fma(-f, x, y), else y = y - f * x
  bool skip_zero_factor = false;  // a row whose factor is 0 (either sign) is not updated
};

// The dense library's solves and determinants: 1e-15, first maximum from
// zero, fail, fused.
inline constexpr EliminationPolicy kStrictElimination{1e-15, PivotScan::kFromZero, SmallPivot::kFail, true, false};

// The multipliers and row order of an LU factorisation: lower (identity on
// entry) receives f at lower[r][c]; a row exchange at column c also swaps
// lower's first c entries of the two rows and the two perm entries (when
// perm is not empty).
struct LuRecord {
  std::span<double* const> lower;
  std::span<int64_t> perm;
};

// Forward elimination of the n x width block (width >= n) to upper
// triangular form, column by column; the factor of row r is a[r][c] /
// a[c][c] and the update runs over columns c .. width-1. Row exchanges swap
// the pointers in rows (`swaps` counts them). False when a small pivot stops
// it (SmallPivot::kFail). Column c pays axpy_steps(n - c - 1, width - c) as
// it begins.
bool eliminate(std::span<double*> rows, std::size_t width, const EliminationPolicy& policy,
               std::size_t* swaps = nullptr, const LuRecord* lu = nullptr);

// A tolerance under which only an exact zero magnitude falls (no NaN does).
inline constexpr double kOnlyZero = std::numeric_limits<double>::denorm_min();

// How substitution treats the diagonal d of row i (s the right-hand side
// less the known terms).
enum class ZeroDiagonal {
  kDivide,          // x = s / d always
  kZeroBelow,       // x = |d| < tol ? 0 : s / d (a NaN diagonal divides)
  kZeroUnlessAbove  // x = |d| > tol ? s / d : 0 (a NaN diagonal gives 0)
};

enum class Triangle { kLower, kUpper };

// Substitution from the right-hand side: for each row i in order of
// solution, s starts from rhs(i) and takes one fma(-at(i, j), x[j], s) per
// solved j in increasing order; x[i] from s and d = at(i, i) by the diagonal
// rule. at(i, j) and rhs(i) read the caller's storage. No charge.
template <class At, class Rhs>
std::vector<double> substitute(std::size_t n, Triangle triangle, At at, Rhs rhs, ZeroDiagonal diagonal, double tol) {
  std::vector<double> x(n, 0.0);
  auto row = [&](std::size_t i, std::size_t from, std::size_t to) {
    double s = rhs(i);
    for (std::size_t j = from; j < to; ++j) s = rt::fma(-at(i, j), x[j], s);
    const double d = at(i, i);
    switch (diagonal) {
      case ZeroDiagonal::kDivide: x[i] = s / d; break;
      case ZeroDiagonal::kZeroBelow: x[i] = std::fabs(d) < tol ? 0.0 : s / d; break;
      case ZeroDiagonal::kZeroUnlessAbove: x[i] = std::fabs(d) > tol ? s / d : 0.0; break;
    }
  };
  if (triangle == Triangle::kLower)
    for (std::size_t i = 0; i < n; ++i) row(i, 0, i);
  else
    for (std::size_t i = n; i-- > 0;) row(i, i + 1, n);
  return x;
}

// substitute() on the upper-triangular n x (n + 1) block whose column n is
// the right-hand side (the form eliminate() leaves).
std::vector<double> back_substitute(std::span<double* const> rows, ZeroDiagonal diagonal, double tol);

// Substitution with the known terms summed first: for each row i in order of
// solution, s = sum of fma(at(i, j), x[j], s) from 0.0 over the solved j in
// increasing order, then x[i] = d == 0 ? 0 : (rhs(i) - s) / d with d =
// at(i, i). at(i, j) and rhs(i) read the caller's storage. No charge.
template <class At, class Rhs>
std::vector<double> substitute_summed(std::size_t n, Triangle triangle, At at, Rhs rhs) {
  std::vector<double> x(n, 0.0);
  auto row = [&](std::size_t i, std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t j = from; j < to; ++j) s = rt::fma(at(i, j), x[j], s);
    const double d = at(i, i);
    x[i] = d == 0.0 ? 0.0 : (rhs(i) - s) / d;
  };
  if (triangle == Triangle::kLower)
    for (std::size_t i = 0; i < n; ++i) row(i, 0, i);
  else
    for (std::size_t i = n; i-- > 0;) row(i, i + 1, n);
  return x;
}

// ---- Gauss-Jordan ----------------------------------------------------------

// Which rows other than the pivot row Gauss-Jordan leaves alone.
enum class ZeroFactor {
  kUpdate,                // none: every row takes the update
  kSkip,                  // a row whose factor is 0 (either sign)
  kSkipWhenPivotRowFinite  // the same, but only when the divided pivot row is all finite
};

struct GaussJordanPolicy {
  double pivot_tolerance = 0.0;  // a pivot magnitude below this fails
  PivotScan scan = PivotScan::kFromZero;
  bool fused_update = true;  // y = fma(-f, x, y), else y = y - f * x
  ZeroFactor zero_factor = ZeroFactor::kUpdate;
};

// Gauss-Jordan on the n x width block (width >= n, usually [A | I]): per
// column the pivot row is divided by the pivot over all width values, then
// every other row takes factor a[r][c] times it away over all width values.
// False at the first small pivot (row swaps exchange the pointers in rows).
// Each column pays axpy_steps(n, width) as it begins.
bool gauss_jordan(std::span<double*> rows, std::size_t width, const GaussJordanPolicy& policy);

// ---- Cholesky --------------------------------------------------------------

// A = L * L^T from the entries on and below the diagonal of A; each entry is
// the chain below whatever order the entries are made in (numeric/cholesky.cpp).
enum class CholeskyRule {
  // s = fused_dot(L[i], L[j], j), d = A[i][i] - s; d <= 0 fails; L[i][j] =
  // (A[i][j] - s) / L[j][j].
  kStrict,
  // As kStrict, and an entry below the diagonal whose divisor L[j][j] is
  // below 1e-15 in magnitude fails.
  kStrictFloored,
  // The same sums; L[i][i] = sqrt(d > 0 ? d : 0) (NaN and negatives give 0)
  // and L[i][j] = L[j][j] > 1e-10 ? (A[i][j] - s) / L[j][j] : 0. Never fails.
  kClamped,
  // x starts from A[i][j] and takes one fma(-L[i][k], L[j][k], x) per k in
  // increasing order; x <= 0 on the diagonal fails; L[i][j] = x / L[j][j].
  kDowndate,
};

// Fills the n rows of `lower` (n values each, zeros on entry; nothing above
// the diagonal is written) from the rows of `a` (row i holds at least i + 1
// values). Works in blocks of four columns, each paying its chains as it
// begins (3/8 of a step per product, 8 per entry); kClamped row by row, row i
// paying dot_steps(i + 1, i / 2). False when the rule fails (lower then holds
// a partial factor).
bool cholesky(std::span<const double* const> a, std::span<double* const> lower, CholeskyRule rule);

}  // namespace vorn::numeric
