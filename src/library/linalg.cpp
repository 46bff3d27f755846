// Module "linalg": construction, elementwise arithmetic, products,
// determinants, inverses, solves, vector products, LU and 2 x 2 eigenvalues
// (the kernels are numeric/matrix.h's, with the pivot tests a matrix's scale
// does not decide: relative to its largest entry for inverses and solves,
// exact zeros for determinants and LU).
#include "library/linalg.h"

#include <string>
#include <vector>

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

// A dimension below 0 describes no matrix.
void require_dimension(const char* function, const std::string& name, int64_t n) {
  if (n < 0) fail(std::string(function) + ": " + name + " = " + num::format_int(n) + " must not be negative");
}

void require_shape(const char* function, const char* arg, const Matrix& m) {
  require_dimension(function, std::string(arg) + ".rows", m.rows);
  require_dimension(function, std::string(arg) + ".cols", m.cols);
}

// A matrix whose data holds every one of its rows * cols values.
void require_filled(const char* function, const char* arg, const Matrix& m) {
  if (static_cast<unsigned __int128>(m.rows) * static_cast<uint64_t>(m.cols) > m.data.size())
    fail(std::string(function) + ": " + arg + ".data has " + num::format_int(static_cast<int64_t>(m.data.size())) +
         " values, rows * cols = " + num::format_int(m.rows) + " * " + num::format_int(m.cols));
}

// A rows x cols Matrix of zeros. A zero dimension gives empty data with the dimensions as given; a
// negative dimension is refused, and so is a size whose reply could not fit the reply cap.
// Returns: a Matrix record: data (rows*cols zeros, row-major), rows, cols.
Matrix mat_zeros_wire(int64_t rows, int64_t cols) {
  require_dimension("mat_zeros", "rows", rows);
  require_dimension("mat_zeros", "cols", cols);
  return mat_zeros(rows, cols);
}

// The n x n identity matrix; n = 0 gives the empty 0 x 0 matrix, a negative n is refused.
// Returns: a Matrix record: data (row-major, ones on the diagonal), rows = cols = n.
Matrix mat_identity_wire(int64_t n) {
  require_dimension("mat_identity", "n", n);
  return mat_identity(n);
}

// A rows x cols Matrix filled row by row from the flat list `values`: a short list is padded with
// zeros and values past rows*cols are dropped; a negative dimension is refused.
// Returns: a Matrix record: data (rows*cols values, row-major), rows, cols.
Matrix mat_from_list_wire(const std::vector<double>& values, int64_t rows, int64_t cols) {
  require_dimension("mat_from_list", "rows", rows);
  require_dimension("mat_from_list", "cols", cols);
  return mat_from_list(values, rows, cols);
}

// Elementwise sum a + b, taking a's shape. The two data lists are added position by position over
// a.rows*a.cols values, so b's own rows and cols are not compared with a's; a negative dimension of
// either, or a data list shorter than its own rows * cols or than a's, is refused.
// Returns: a Matrix record with a's rows and cols and data[k] = a.data[k] + b.data[k].
Matrix mat_add_wire(const Matrix& a, const Matrix& b) {
  require_shape("mat_add", "a", a);
  require_shape("mat_add", "b", b);
  require_filled("mat_add", "b", b);
  return mat_add(a, b);
}

// Elementwise difference a - b, taking a's shape. As for `linalg.mat_add`, position by position over
// a.rows*a.cols values, b's own rows and cols not compared; a negative dimension of either, or a
// data list shorter than its own rows * cols or than a's, is refused.
// Returns: a Matrix record with a's rows and cols and data[k] = a.data[k] - b.data[k].
Matrix mat_sub_wire(const Matrix& a, const Matrix& b) {
  require_shape("mat_sub", "a", a);
  require_shape("mat_sub", "b", b);
  require_filled("mat_sub", "b", b);
  return mat_sub(a, b);
}

// Every entry of m multiplied by the scalar s; a negative dimension, or data shorter than rows*cols,
// is refused.
// Returns: a Matrix record with m's rows and cols and data[k] = s * m.data[k].
Matrix mat_scale_wire(const Matrix& m, double s) {
  require_shape("mat_scale", "m", m);
  return mat_scale(m, s);
}

// The transpose of m (entry (i, j) moves to (j, i)); a negative dimension, or data shorter than
// rows*cols, is refused.
// Returns: a Matrix record with rows = m.cols, cols = m.rows and the transposed data, row-major.
Matrix mat_transpose_wire(const Matrix& m) {
  require_shape("mat_transpose", "m", m);
  return mat_transpose(m);
}

// Matrix product a * b with a.cols as the inner dimension: b's data is read as a.cols rows of width
// b.cols and b.rows is not read, so mismatched shapes are not refused (extra rows of b are ignored);
// a negative dimension of a or b is refused, and so is data too short for those reads. a.cols of 0
// gives zeros.
// Returns: a Matrix record with rows = a.rows, cols = b.cols and the product, row-major.
Matrix mat_mul_wire(const Matrix& a, const Matrix& b) {
  require_shape("mat_mul", "a", a);
  require_shape("mat_mul", "b", b);
  return mat_mul(a, b);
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
  if (singular) fail("mat_inv: matrix m (argument 0) is singular to working precision");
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
  if (singular) fail("mat_solve: matrix a (argument 0) is singular to working precision");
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
                            fn("mat_zeros", &mat_zeros_wire),
                            fn("mat_identity", &mat_identity_wire),
                            fn("mat_from_list", &mat_from_list_wire),
                            fn("mat_add", &mat_add_wire),
                            fn("mat_sub", &mat_sub_wire),
                            fn("mat_scale", &mat_scale_wire),
                            fn("mat_transpose", &mat_transpose_wire),
                            fn("mat_mul", &mat_mul_wire),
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
