// Householder QR of a tall matrix (rows >= columns), without pivoting, for
// least-squares fits that also report their inference: the factor applies
// Q^T to vectors, solves with R and inverts R.
//
// Columns are reduced in their given order. Column k is taken as dependent
// on the columns before it when the norm of its part orthogonal to them,
// |R[k][k]|, is at most tolerance times its own norm (a zero column always
// is); the factorisation stops there and dependent_column() names it. The
// reflector of each column is scaled so that squares neither overflow nor
// underflow. The factorisation is paid for by the caller, up front, before it
// allocates the copy (householder_qr_steps); the other operations pay for
// themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::numeric {

// sqrt(sum x[i]^2) over m values, scaled by the largest |x[i]| so that no
// square overflows or underflows.
double scaled_norm(const double* x, std::size_t m);

// The steps of factoring an n x p matrix: the column norms and, for each
// column k, its reflection applied to the p - k columns from it on.
uint64_t householder_qr_steps(uint64_t n, uint64_t p);

class HouseholderQr {
 public:
  // a holds the n x p matrix column by column (a[i + j * n] = A[i][j]).
  HouseholderQr(std::vector<double> a, std::size_t n, std::size_t p, double tolerance);

  // The first column found dependent on the ones before it, or -1.
  int64_t dependent_column() const { return dependent_; }

  // min |R[k][k]| (only when no column is dependent).
  double min_abs_diagonal() const;

  // v = Q^T v for a vector of n values (only when no column is dependent).
  void apply_qt(std::vector<double>& v) const;

  // v = Q v for a vector of n values (only when no column is dependent).
  void apply_q(std::vector<double>& v) const;

  // x with R^T x = b[0..p) by forward substitution.
  std::vector<double> solve_rt(const std::vector<double>& b) const;

  // x with R x = b[0..p) by back substitution.
  std::vector<double> solve_r(const std::vector<double>& b) const;

  // R^-1, upper triangular, row by row (p x p, inv[i * p + j]).
  std::vector<double> r_inverse() const;

 private:
  std::vector<double> a_;     // reflectors below the diagonal, R above it
  std::vector<double> diag_;  // R's diagonal
  std::vector<double> beta_;  // 2 / (v^T v) of each reflector, v stored from its diagonal down
  std::size_t n_, p_;
  int64_t dependent_ = -1;
};

}  // namespace vorn::numeric
