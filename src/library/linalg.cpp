// Module "linalg": construction, elementwise arithmetic, products,
// determinants, inverses, solves, vector products, LU and 2 x 2 eigenvalues
// (the kernels are numeric/matrix.h's).
#include "library/linalg.h"

namespace vorn::lib::linalg {

namespace {

// Inverse of a square matrix by Gauss-Jordan elimination with partial pivoting. A singular matrix (a
// pivot below 1e-15 in magnitude) is refused with the generic failure: it has no inverse, and zeros
// would read as one. A matrix that is not square answers the n x n zero matrix (n = rows), the
// shape's fixed fallback.
// Returns: a Matrix record: the n x n inverse, row-major.
Matrix mat_inv_wire(const Matrix& m) {
  bool singular = false;
  Matrix inv = numeric::mat_inv_checked(m, singular);
  if (singular) fail("mat_inv: singular matrix");
  return inv;
}

// Solution x of a * x = b for a square matrix a, by Gaussian elimination with partial pivoting and
// back substitution. A singular a (a pivot below 1e-15 in magnitude) is refused with the generic
// failure: there is no unique solution, and zeros would read as one. A non-square a, an empty one,
// or len(b) different from n answers an empty list.
// Returns: x, n values.
std::vector<double> mat_solve_wire(const Matrix& a, const std::vector<double>& b) {
  bool singular = false;
  std::vector<double> x = numeric::mat_solve_checked(a, b, singular);
  if (singular) fail("mat_solve: singular matrix");
  return x;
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
                            fn("mat_det", &mat_det),
                            fn("mat_inv", &mat_inv_wire),
                            fn("mat_solve", &mat_solve_wire),
                            fn("vec_dot", &vec_dot),
                            fn("vec_norm", &vec_norm),
                            fn("vec_cross", &vec_cross),
                            fn("mat_lu", &mat_lu),
                            fn("mat_eigenvalues_2x2", &mat_eigenvalues_2x2),
                        }};
  return m;
}

}  // namespace vorn::lib::linalg
