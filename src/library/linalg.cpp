// Module "linalg": construction, elementwise arithmetic, products,
// determinants, inverses, solves, vector products, LU and 2 x 2 eigenvalues
// (the kernels are numeric/matrix.h's, with the pivot tests a matrix's scale
// does not decide: relative to its largest entry for inverses and solves,
// exact zeros for determinants and LU).
#include "library/linalg.h"

#include <string>

#include "core/error.h"
#include "core/numtext.h"

namespace vorn::lib::linalg {

namespace {

// Refuses a matrix argument that is not n x n for some n >= 0: a
// function of a square matrix has no answer for another shape.
void require_square(const char* function, const char* arg, const Matrix& m) {
  const std::string what = std::string(function) + ": " + arg;
  if (m.rows < 0 || m.cols < 0)
    fail(what + "'s shape must not be negative, got rows = " + num::format_int(m.rows) +
         " and cols = " + num::format_int(m.cols));
  if (m.rows != m.cols)
    fail(what + " must be square, got rows = " + num::format_int(m.rows) + " and cols = " + num::format_int(m.cols));
}

// Inverse of a square matrix by Gauss-Jordan elimination with partial pivoting. A matrix singular to
// working precision (a pivot below 1e-15 times its largest entry in magnitude, so whatever its
// scale: diag(1e-16) is inverted) is refused with the generic failure: it has no inverse, and zeros
// would read as one. A matrix that is not square (rows and cols unequal, or negative) has no inverse
// and is refused too. 0 x 0 answers the 0 x 0 matrix.
// Returns: a Matrix record: the n x n inverse, row-major.
Matrix mat_inv_wire(const Matrix& m) {
  require_square("mat_inv", "m", m);
  bool singular = false;
  Matrix inv = numeric::mat_inv_scaled_checked(m, singular);
  if (singular) fail("mat_inv: singular matrix (to working precision)");
  return inv;
}

// Solution x of a * x = b for a square matrix a, by Gaussian elimination with partial pivoting and
// back substitution. An a singular to working precision (a pivot below 1e-15 times its largest entry
// in magnitude, whatever its scale) is refused with the generic failure: there is no unique
// solution, and zeros would read as one. A non-square a, or a b whose length is not n, is refused
// (there is no system to solve); a 0 x 0 a with an empty b answers the empty solution.
// Returns: x, n values.
std::vector<double> mat_solve_wire(const Matrix& a, const std::vector<double>& b) {
  require_square("mat_solve", "a", a);
  if (b.size() != static_cast<uint64_t>(a.rows))
    fail("mat_solve: b must hold one value per row of a, got " + num::format_int(static_cast<int64_t>(b.size())) +
         " values for " + num::format_int(a.rows) + " rows");
  bool singular = false;
  std::vector<double> x = numeric::mat_solve_scaled_checked(a, b, singular);
  if (singular) fail("mat_solve: singular matrix a (to working precision)");
  return x;
}

// Determinant of a square matrix: closed forms up to 4 x 4, Gaussian elimination with partial
// pivoting from 5 x 5 on, the product of the pivots, and 0.0 where a pivot is exactly 0. A matrix
// that is not square has no determinant and is refused; 0 x 0 answers 1.0; a singular matrix gives
// 0 or round-off, as the closed forms leave it.
// Returns: the determinant.
double mat_det_wire(const Matrix& m) {
  require_square("mat_det", "m", m);
  return numeric::mat_det_zero_pivot(m);
}

// LU factorisation with partial pivoting, P * m = L * U, of a square n x n matrix; one that is not
// square is refused. A column with no nonzero pivot (nothing left to eliminate) is skipped, so a
// singular matrix still answers, with a zero or round-off on U's diagonal. Entries below U's
// diagonal are left as the elimination computed them (round-off near 0, not set to exactly 0).
// Returns: an LUResult: lower (unit lower triangular L), upper (U), perm (perm[i] is the 0-based row
// of m that stands at row i of P * m).
LUResult mat_lu_wire(const Matrix& m) {
  require_square("mat_lu", "m", m);
  return numeric::mat_lu_zero_pivot(m);
}

// Eigenvalues of a 2 x 2 matrix from its trace and determinant. When they are complex it answers the
// real part twice (trace/2, trace/2); a matrix that is not 2 x 2 is refused.
// Returns: an EigResult2x2: lambda1 >= lambda2 when real (the larger first), else both trace/2.
EigResult2x2 mat_eigenvalues_2x2_wire(const Matrix& m) {
  if (m.rows != 2 || m.cols != 2)
    fail("mat_eigenvalues_2x2: m must be 2 x 2, got rows = " + num::format_int(m.rows) +
         " and cols = " + num::format_int(m.cols));
  return mat_eigenvalues_2x2(m);
}

}  // namespace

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
                            fn("mat_det", &mat_det_wire),
                            fn("mat_inv", &mat_inv_wire),
                            fn("mat_solve", &mat_solve_wire),
                            fn("vec_dot", &vec_dot),
                            fn("vec_norm", &vec_norm),
                            fn("vec_cross", &vec_cross),
                            fn("mat_lu", &mat_lu_wire),
                            fn("mat_eigenvalues_2x2", &mat_eigenvalues_2x2_wire),
                        }};
  return m;
}

}  // namespace vorn::lib::linalg
