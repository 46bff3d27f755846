/*
 * Factors an n x p column-major matrix as QR by Householder reflections and solves with the
 * triangular factor. The constructor overwrites the matrix: R stays strictly above the diagonal,
 * each reflection vector sits from the diagonal down, and R's diagonal and the reflection factors
 * go to separate arrays. Every later method reads that packed form. The solves and the inverse
 * divide by the diagonal, so they need a factorisation that found no dependent column.
 */
#include "numeric/householder_qr.h"

#include <cmath>
#include <utility>

#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/dense.h"

namespace vorn::numeric {

double scaled_norm(const double* x, std::size_t m) {
  double big = 0.0;
  for (std::size_t i = 0; i < m; ++i) big = std::fmax(big, std::fabs(x[i]));
  if (big == 0.0) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    // Dividing by the largest magnitude keeps the squares in range: (3e200, 4e200) sums to 1.5625,
    // and 4e200 * 1.25 = 5e200.
    const double t = x[i] / big;
    s = rt::fma(t, t, s);
  }
  return big * std::sqrt(s);
}

namespace {

// w = (I - tau v v^T) w over m values, v[0] = 1 (the stored v[0] is not read).
void reflect(const double* v, double tau, double* w, std::size_t m) {
  const double s = w[0] + fused_dot(v + 1, w + 1, m - 1);
  const double f = -tau * s;
  w[0] += f;
  fused_axpy(w + 1, v + 1, f, m - 1);
}

}  // namespace

// Saturation makes huge sizes clamp rather than wrap to a small count. For n = 4, p = 2 the sum is
// 22, within the bound of 24.
uint64_t householder_qr_steps(uint64_t n, uint64_t p) {
  // sum over k < p of 2 (n - k)(p - k) is at most 2 n p (p + 1) / 2.
  return guard::saturating_sum(guard::saturating_product(guard::saturating_product(n, p), guard::kFewOps),
                               guard::saturating_product(guard::saturating_product(n, p), p + 1));
}

// Needs n >= p and n * p values in `a`. The norms are taken before any reflection changes the
// later columns.
HouseholderQr::HouseholderQr(std::vector<double> a, std::size_t n, std::size_t p, double tolerance)
    : a_(std::move(a)), diag_(p, 0.0), beta_(p, 0.0), n_(n), p_(p) {
  std::vector<double> norms(p);
  for (std::size_t j = 0; j < p; ++j) norms[j] = scaled_norm(&a_[j * n], n);
  for (std::size_t k = 0; k < p; ++k) {
    double* x = &a_[k * n + k];
    const std::size_t m = n - k;
    const double sigma = scaled_norm(x, m);
    // sigma is what remains of column k once the earlier reflections are applied; a small share of
    // its original norm marks it dependent. Stopping here leaves diag_ and beta_ at zero from k
    // on.
    if (norms[k] == 0.0 || sigma <= tolerance * norms[k]) {
      dependent_ = static_cast<int64_t>(k);
      return;
    }
    const double x0 = x[0];
    // The sign opposite to x0 makes x0 - alpha a sum of magnitudes, so nothing cancels. Column (3,
    // 4) gives alpha = -5, v = (1, 0.5) and beta = 1.6.
    const double alpha = x0 >= 0 ? -sigma : sigma;
    const double scale = 1.0 / (x0 - alpha);
    for (std::size_t i = 1; i < m; ++i) x[i] *= scale;
    beta_[k] = (sigma + std::fabs(x0)) / sigma;
    diag_[k] = alpha;
    x[0] = 1.0;
    for (std::size_t j = k + 1; j < p; ++j) reflect(x, beta_[k], &a_[j * n + k], m);
  }
}

double HouseholderQr::min_abs_diagonal() const {
  double m = INFINITY;
  // Starting from infinity means p = 0 returns infinity.
  for (double d : diag_) m = std::fmin(m, std::fabs(d));
  return m;
}

void HouseholderQr::apply_qt(std::vector<double>& v) const {
  guard::charge(n_, 2 * p_ * guard::kOp);
  // Ascending order applies Q^T; apply_q runs the same reflections backwards, which undoes it
  // because each one is its own inverse.
  for (std::size_t k = 0; k < p_; ++k) reflect(&a_[k * n_ + k], beta_[k], &v[k], n_ - k);
}

void HouseholderQr::apply_q(std::vector<double>& v) const {
  guard::charge(n_, 2 * p_ * guard::kOp);
  for (std::size_t k = p_; k-- > 0;) reflect(&a_[k * n_ + k], beta_[k], &v[k], n_ - k);
}

std::vector<double> HouseholderQr::solve_rt(const std::vector<double>& b) const {
  guard::charge(p_, p_ * guard::kOp);
  std::vector<double> x(p_);
  for (std::size_t i = 0; i < p_; ++i) {
    double s = b[i];
    // Forward substitution: R^T is lower triangular, and its entry (i, j) is R's (j, i), stored at
    // a_[i * n_ + j].
    for (std::size_t j = 0; j < i; ++j) s = rt::fma(-a_[i * n_ + j], x[j], s);
    x[i] = s / diag_[i];
  }
  return x;
}

std::vector<double> HouseholderQr::solve_r(const std::vector<double>& b) const {
  guard::charge(p_, p_ * guard::kOp);
  std::vector<double> x(p_);
  for (std::size_t i = p_; i-- > 0;) {
    double s = b[i];
    for (std::size_t j = i + 1; j < p_; ++j) s = rt::fma(-a_[j * n_ + i], x[j], s);
    x[i] = s / diag_[i];
  }
  return x;
}

std::vector<double> HouseholderQr::r_inverse() const {
  guard::check_allocation(guard::saturating_product(p_, p_), sizeof(double));
  guard::charge(p_, guard::saturating_product(p_, p_) * guard::kOp);
  std::vector<double> inv(p_ * p_, 0.0);
  // Column c of R^-1 solves R x = e_c; its rows below c are 0.
  for (std::size_t c = 0; c < p_; ++c) {
    inv[c * p_ + c] = 1.0 / diag_[c];
    for (std::size_t i = c; i-- > 0;) {
      double s = 0.0;
      // The sum stops at c because column c of the inverse is zero below that row. Unlike a_, inv
      // is row-major.
      for (std::size_t j = i + 1; j <= c; ++j) s = rt::fma(-a_[j * n_ + i], inv[j * p_ + c], s);
      inv[i * p_ + c] = s / diag_[i];
    }
  }
  return inv;
}

}  // namespace vorn::numeric
