// The dense Matrix and its operations: construction, elementwise
// arithmetic, products, determinants, inverses, solves, vector products, LU,
// Cholesky of a list of rows, 2 x 2 eigenvalues, the symmetry and
// positive-definiteness tests and power iteration. The "linalg" and
// "linalg_ext" modules answer them on the wire (library/linalg.h declares
// the records); other modules call them directly.
//
// What every function here guarantees:
// - Element (i, j) of a Matrix is data[i * cols + j]. Nothing ties the length
//   of data to rows * cols: each function reads only the flat positions its
//   rule names, and an argument whose data is too short for them is refused
//   with vorn::fail before anything is read (the library call then answers
//   the generic failure). Shape products are computed with overflow checks.
// - A result whose rows * cols product is below 1 has an empty data list and
//   keeps the dimensions its rule names, zero or negative ones included.
// - Sums of products start at 0.0 and add each product with one std::fma in
//   index order; other steps marked fused are one std::fma each.
// - Pivots use kPivotEps: the first-maximum pivot of a column starts from
//   magnitude 0.0 and is replaced only by a strictly greater magnitude, so
//   ties keep the earliest row and a NaN never becomes the pivot.
// - No function changes its arguments; results are fresh values.
// - Products, eliminations, factorisations, solves and iterations charge
//   their work to the running call's meter (axpy_steps, dot_steps): a
//   product up front, an elimination per pivot column, an iteration per
//   pass. A call whose work passes the budget fails (generic failure).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/guard.h"
#include "numeric/dense.h"

namespace vorn::numeric {

inline constexpr double kPivotEps = 1e-15;

struct Matrix {
  std::vector<double> data;
  int64_t rows = 0;
  int64_t cols = 0;
};

struct LUResult {
  Matrix lower;
  Matrix upper;
  std::vector<int64_t> perm;  // perm[i]: input row standing at row i
};

struct EigResult2x2 {
  double lambda1 = 0;
  double lambda2 = 0;
};

struct PowerIterResult {
  double eigenvalue = 0;
  std::vector<double> eigenvector;
};

// Element access by flat index i * cols + j; fails when that index lies
// outside data (i and j are not compared with rows and cols on their own).
double mat_get(const Matrix& m, int64_t i, int64_t j);
Matrix mat_set(Matrix m, int64_t i, int64_t j, double value);

Matrix mat_zeros(int64_t rows, int64_t cols);
Matrix mat_identity(int64_t n);
Matrix mat_from_list(const std::vector<double>& values, int64_t rows, int64_t cols);
Matrix mat_add(const Matrix& a, const Matrix& b);
Matrix mat_sub(const Matrix& a, const Matrix& b);
Matrix mat_scale(const Matrix& m, double s);
Matrix mat_transpose(const Matrix& m);
Matrix mat_mul(const Matrix& a, const Matrix& b);
// Closed forms up to 4 x 4, elimination from 5 x 5 on; 0.0 when not square
// or singular, 1.0 for 0 x 0.
double mat_det(const Matrix& m);
// Gauss-Jordan; the n x n zero matrix when not square or singular.
Matrix mat_inv(const Matrix& m);
// Empty when the shapes misfit or n = 0; n zeros when singular.
std::vector<double> mat_solve(const Matrix& a, const std::vector<double>& b);
// mat_inv and mat_solve with the same answers, bits and charges, and
// singular set to whether a pivot fell below kPivotEps (the answer is then
// the zeros); a shape the rules above turn away leaves it false.
Matrix mat_inv_checked(const Matrix& m, bool& singular);
std::vector<double> mat_solve_checked(const Matrix& a, const std::vector<double>& b, bool& singular);
// The "linalg" module's pivot tests, which a matrix's scale does not decide.
// As mat_inv_checked and mat_solve_checked, but a pivot is small below
// kPivotEps times the largest finite magnitude of the matrix's n x n values
// (only 0 for a zero matrix): singular means singular to working precision.
// The scan of the values is paid.
Matrix mat_inv_scaled_checked(const Matrix& m, bool& singular);
std::vector<double> mat_solve_scaled_checked(const Matrix& a, const std::vector<double>& b, bool& singular);
// As mat_det and mat_lu, but only a pivot of exactly 0 (a column with
// nothing left to eliminate) is small: mat_det answers 0.0 there and the
// product of the pivots otherwise, mat_lu skips only such a column.
double mat_det_zero_pivot(const Matrix& m);
LUResult mat_lu_zero_pivot(const Matrix& m);
double vec_dot(const std::vector<double>& a, const std::vector<double>& b);
double vec_norm(const std::vector<double>& v);
std::vector<double> vec_cross(const std::vector<double>& a, const std::vector<double>& b);
// P * A = L * U; a column whose pivot is below kPivotEps is skipped.
LUResult mat_lu(const Matrix& m);
EigResult2x2 mat_eigenvalues_2x2(const Matrix& m);

// Cholesky factor of a matrix given as its n rows: L with A = L * L^T, read
// from the entries on and below the diagonal only (no symmetry test). The
// answer is n rows of n values, zeros above the diagonal; a pivot
// A[i][i] - sum L[i][k]^2 that is <= 0 gives the empty list (callers test for
// fewer than n rows), as does n = 0. Sums start at 0.0 and add one std::fma
// per k in increasing order. Fails when row i holds fewer than i + 1 values.
std::vector<std::vector<double>> cholesky_rows(const std::vector<std::vector<double>>& rows);

// n zeros (empty for n <= 0); refused above the allocation guard.
std::vector<double> zero_vector(int64_t n);

// Refuses a matrix whose data cannot hold rows * cols values (nothing is
// required when rows or cols is below 1).
void require_full(const Matrix& m, int64_t rows, int64_t cols);

// Square and |a[i][j] - a[j][i]| <= tol above the diagonal (0 x 0 is).
bool mat_is_symmetric(const Matrix& m, double tol = 1e-10);
// Symmetric within 1e-10 and a Cholesky factorisation succeeds
// (CholeskyRule::kStrictFloored, rows charged).
bool mat_is_positive_definite(const Matrix& m);
// max_iter passes without a convergence test (a pass that leaves the iterate
// unchanged ends the loop early, which cannot change the result). Every pass
// is paid as it begins.
PowerIterResult mat_power_iteration(const Matrix& m, int64_t max_iter = 100);
// The same passes over any n x n product: product(v, w) sets w = M v (n
// values each). Every pass pays steps_per_pass as it begins.
PowerIterResult power_iteration(std::size_t n, int64_t max_iter, uint64_t steps_per_pass,
                                const std::function<void(const double* v, double* w)>& product);
// The same with a product that also gives fused_squares(v, w, n).
PowerIterResult power_iteration_squares(std::size_t n, int64_t max_iter, uint64_t steps_per_pass,
                                        const std::function<FusedSquares(const double* v, double* w)>& product);

}  // namespace vorn::numeric
