// Module sparse_numerics.iterative: Krylov solvers on CSR matrices (CG and
// PCG, CGLS on the normal equations, restarted GMRES) and their building
// blocks (diagonal, Jacobi inverse, symmetric Gauss-Seidel, symmetry test).
//
// What the answers guarantee:
// - Bad parameters, invalid arrays, wrong shapes, non-finite input and every
//   numerical breakdown are a status inside the record, never a failed call.
//   A solver answer whose status is not 0 (converged), 1 (iteration_limit) or
//   7 (zero_rhs) holds only its status and breakdown flag: converged false,
//   iterations 0, every Float64 0 and an empty x.
// - Checks run in a fixed order: parameters, CSR validation, shapes,
//   finiteness of the stored values and of b, then the solver's own.
// - Inner products are numeric::vec_dot (one std::fma per term, from 0.0, in
//   index order); updates are one std::fma per element in index order; A * x
//   is csr_matvec's storage-order product and A^T * x the transposed product
//   of sparse_numerics.spmv, which adds each column's contributions in row
//   order.
// - Every iteration is charged to the call meter before it runs: its
//   products with A and A^T charge themselves (csr_matvec_values,
//   spmv_transpose_values), the iteration its vector work (a formula per
//   element; a GMRES step its orthogonalisation against every basis vector,
//   a cycle its update of x) and a fixed overhead; once the call's
//   budget is spent it fails (generic failure).
//   A GMRES cycle whose basis would pass the allocation guard is refused with
//   invalid_parameter once the order is known. A solution or vector that
//   could not fit one reply fails the call before it is computed.
// - The structure flags of a matrix argument are not read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/kahan.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/matrix.h"
#include "numeric/dense.h"
#include "library/sparse_numerics/csr.h"
#include "library/sparse_numerics/diagnostics.h"
#include "library/sparse_numerics/spmv.h"

namespace vorn::lib::sparse_numerics::iterative {

using csr::CSRMatrix;
using IntList = std::vector<int64_t>;
using Vec = std::vector<double>;

// Status family (iter_status_name).
inline constexpr int64_t kConverged = 0;
inline constexpr int64_t kIterationLimit = 1;
inline constexpr int64_t kInvalidCsr = 2;
inline constexpr int64_t kShapeMismatch = 3;
inline constexpr int64_t kNotSymmetric = 4;
inline constexpr int64_t kCurvatureBreakdown = 5;
inline constexpr int64_t kNonFinite = 6;
inline constexpr int64_t kZeroRhs = 7;
inline constexpr int64_t kKrylovBreakdown = 8;
inline constexpr int64_t kZeroDiagonal = 9;
inline constexpr int64_t kPreconditionerNotSpd = 10;
inline constexpr int64_t kInvalidParameter = 11;

inline constexpr double kZeroDiagonalEps = 1e-300;
// The least text of one Float64 of a result list ("0.0,").
inline constexpr uint64_t kMinValueBytes = 4;
// An iteration pays a formula per element of its vector work (its updates,
// inner products and preconditioner) and, for its allocations and scalar
// steps, which a tiny system still pays, the price of an elementary
// function; a GMRES cycle's own allocations and least-squares solve are one
// scattered visit.
inline constexpr double kSolverSymmetryTol = 1e-10;

struct IterativeResult {
  int64_t status = 0;
  bool converged = false;
  bool breakdown = false;
  int64_t iterations = 0;
  double residual_norm = 0;
  double relative_residual = 0;
  double rhs_norm = 0;
  Vec x;
};
VORN_RECORD(IterativeResult, status, converged, breakdown, iterations, residual_norm, relative_residual, rhs_norm, x)

struct LeastSquaresResult {
  int64_t status = 0;
  bool converged = false;
  bool breakdown = false;
  int64_t iterations = 0;
  double residual_norm = 0;
  double normal_residual_norm = 0;
  double relative_normal_residual = 0;
  double normal_rhs_norm = 0;
  Vec x;
};
VORN_RECORD(LeastSquaresResult, status, converged, breakdown, iterations, residual_norm, normal_residual_norm,
            relative_normal_residual, normal_rhs_norm, x)

struct IterativeVectorResult {
  int64_t status = 0;
  int64_t n = 0;
  int64_t zero_diagonal_count = 0;
  Vec values;
};
VORN_RECORD(IterativeVectorResult, status, n, zero_diagonal_count, values)

struct SymmetryResult {
  int64_t status = 0;
  bool symmetric = false;
  double max_asymmetry = 0;
  double tolerance_used = 0;
  int64_t nnz = 0;
};
VORN_RECORD(SymmetryResult, status, symmetric, max_asymmetry, tolerance_used, nnz)

namespace {

// Refuses a CSR argument that fails validation, naming the check it fails
// (csr_status_name) and the record's sizes.
void require_valid(const char* function, const char* arg, const CSRMatrix& m) {
  const int64_t status = csr::csr_validate(m);
  if (status == csr::kCsrOk) return;
  const auto count = [](std::size_t n) { return num::format_int(static_cast<int64_t>(n)); };
  refuse_invalid(std::string("sparse_numerics.iterative.") + function + ": " + arg +
                 " is not a valid CSR matrix (status " + num::format_int(status) + ", " + csr::csr_status_name(status) +
                 "; nrows = " + num::format_int(m.nrows) + ", ncols = " + num::format_int(m.ncols) +
                 ", len(indptr) = " + count(m.indptr.size()) + ", len(indices) = " + count(m.indices.size()) +
                 ", len(values) = " + count(m.values.size()) + ")");
}

bool values_all_finite(std::span<const double> v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

bool parameters_ok(double tol, int64_t max_iter) { return std::isfinite(tol) && tol >= 0.0 && max_iter >= 0; }

// A norm taken from an inner product: usable unless the product is negative
// or NaN or its square root overflows.
bool norm_ok(double dot, double norm) { return dot >= 0.0 && !std::isinf(norm); }

IterativeResult solver_failure(int64_t status, bool breakdown = false) {
  IterativeResult r;
  r.status = status;
  r.breakdown = breakdown;
  return r;
}

LeastSquaresResult ls_failure(int64_t status, bool breakdown = false) {
  LeastSquaresResult r;
  r.status = status;
  r.breakdown = breakdown;
  return r;
}

std::size_t size_of(int64_t n) { return static_cast<std::size_t>(n); }

// A * x for a validated matrix and x of ncols values (nrows values).
Vec times(const CSRMatrix& a, const Vec& x) { return csr::csr_matvec_values(a, x); }

// A^T * x for a validated matrix and x of nrows values (ncols values).
Vec times_transpose(const CSRMatrix& a, const Vec& x) { return spmv::spmv_transpose_values(a, x); }

// b - A x (plain subtraction), or empty when the product misfits b.
Vec residual_vector(const CSRMatrix& a, const Vec& x, const Vec& b) {
  Vec y = times(a, x);
  if (y.size() != b.size()) return {};
  for (std::size_t i = 0; i < b.size(); ++i) y[i] = b[i] - y[i];
  return y;
}

using numeric::vec_dot;

// p[i] = fma(f, p[i], z[i]) in index order: the baseline build (std::fma a
// library call) and AVX2+FMA (one instruction), the same bits.
inline void scale_add_body(double* __restrict p, const double* __restrict z, double f, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) p[i] = std::fma(f, p[i], z[i]);
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] void scale_add_fma(double* p, const double* z, double f, std::size_t n) {
  scale_add_body(p, z, f, n);
}
#else
void scale_add_fma(double* p, const double* z, double f, std::size_t n) { scale_add_body(p, z, f, n); }
#endif
void scale_add_portable(double* p, const double* z, double f, std::size_t n) { scale_add_body(p, z, f, n); }
void scale_add(double* p, const double* z, double f, std::size_t n) {
  if (cpu::has_avx2_fma())
    scale_add_fma(p, z, f, n);
  else
    scale_add_portable(p, z, f, n);
}

// One Gram-Schmidt pass: w[l] = fma(a, x[l], w[l]) and, from 0.0, s =
// fma(w[l], z[l], s) with the updated w[l], for l ascending: the update of
// one projection and the inner product of the next (z == w gives the norm of
// the updated w) in one sweep, the same bits as fused_axpy then fused_dot.
inline double update_then_dot_body(double* w, const double* x, double a, const double* z, std::size_t n) {
  double s = 0.0;
  for (std::size_t l = 0; l < n; ++l) {
    const double wl = std::fma(a, x[l], w[l]);
    w[l] = wl;
    s = std::fma(wl, z[l], s);
  }
  return s;
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] double update_then_dot_fma(double* w, const double* x, double a, const double* z,
                                                       std::size_t n) {
  return update_then_dot_body(w, x, a, z, n);
}
#else
double update_then_dot_fma(double* w, const double* x, double a, const double* z, std::size_t n) {
  return update_then_dot_body(w, x, a, z, n);
}
#endif
double update_then_dot_portable(double* w, const double* x, double a, const double* z, std::size_t n) {
  return update_then_dot_body(w, x, a, z, n);
}
double update_then_dot(double* w, const double* x, double a, const double* z, std::size_t n) {
  return cpu::has_avx2_fma() ? update_then_dot_fma(w, x, a, z, n) : update_then_dot_portable(w, x, a, z, n);
}

// out[l] = w[l] / d for l < n.
void divide_into(double* __restrict out, const double* __restrict w, double d, std::size_t n) {
  for (std::size_t l = 0; l < n; ++l) out[l] = w[l] / d;
}

// x[z] = x[z] + the compensated sum (kahan::kahan_sum, from 0.0) of
// y[l] * v[l * n + z] over l ascending, for every z < n: the sums of a block
// of z run side by side, each over its own terms in the same order.
void add_combination(double* __restrict x, const double* __restrict v, std::size_t n, std::span<const double> y) {
  constexpr std::size_t kLanes = 64;
  double sum[kLanes], comp[kLanes];
  for (std::size_t z0 = 0; z0 < n; z0 += kLanes) {
    const std::size_t nz = std::min(kLanes, n - z0);
    std::fill(sum, sum + nz, 0.0);
    std::fill(comp, comp + nz, 0.0);
    for (std::size_t l = 0; l < y.size(); ++l) {
      const double yl = y[l];
      const double* vl = v + l * n + z0;
      for (std::size_t b = 0; b < nz; ++b) kahan::kahan_add(sum[b], comp[b], yl * vl[b]);
    }
    for (std::size_t b = 0; b < nz; ++b) x[z0 + b] = x[z0 + b] + sum[b];
  }
}

// ---- Diagonal, preconditioners, symmetry ----------------------------------------

// As the call's whole reply the diagonal is held to its exact least text:
// three Ints and the values. Inside other calls, which may answer a short
// refusal instead, only values past the frame alone are refused.
IterativeVectorResult diagonal_of(const CSRMatrix& m, bool whole_reply = false) {
  if (csr::csr_validate(m) != 0) return {kInvalidCsr, 0, 0, {}};
  if (m.nrows != m.ncols) return {kShapeMismatch, 0, 0, {}};
  const std::size_t n = size_of(m.nrows);
  if (whole_reply)
    guard::check_result_text(guard::least_record_text(
        21, 4, guard::saturating_sum(guard::least_list_text(n, guard::kLeastFloatText), 3 * guard::kLeastIntText)));
  else
    guard::check_result_at_least(n, kMinValueBytes);
  Vec d(n, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (auto k = size_of(m.indptr[i]); k < size_of(m.indptr[i + 1]); ++k)
      if (m.indices[k] == static_cast<int64_t>(i)) d[i] = d[i] + m.values[k];
  int64_t zeros = 0;
  for (double v : d)
    if (std::fabs(v) <= kZeroDiagonalEps) ++zeros;
  return {kConverged, m.nrows, zeros, std::move(d)};
}

IterativeVectorResult jacobi_inverse_of(const CSRMatrix& m) {
  IterativeVectorResult d = diagonal_of(m);
  if (d.status != kConverged) return {d.status, 0, 0, {}};
  if (d.zero_diagonal_count > 0) return {kZeroDiagonal, 0, d.zero_diagonal_count, {}};
  for (double& v : d.values) v = 1.0 / v;
  return d;
}

// z = (D+U)^-1 D (D+L)^-1 r over the strictly lower and upper stored entries.
Vec sgs_sweep(const CSRMatrix& m, const Vec& d, const Vec& r) {
  const std::size_t n = d.size();
  Vec y(n, 0.0), z(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double s = r[i];
    for (auto k = size_of(m.indptr[i]); k < size_of(m.indptr[i + 1]); ++k) {
      auto j = m.indices[k];
      if (j < static_cast<int64_t>(i)) s = rt::fma(-m.values[k], y[size_of(j)], s);
    }
    y[i] = s / d[i];
  }
  for (std::size_t i = n; i-- > 0;) {
    double s = d[i] * y[i];
    for (auto k = size_of(m.indptr[i]); k < size_of(m.indptr[i + 1]); ++k) {
      auto j = m.indices[k];
      if (j > static_cast<int64_t>(i)) s = rt::fma(-m.values[k], z[size_of(j)], s);
    }
    z[i] = s / d[i];
  }
  return z;
}

// The preconditioner of PCG: kind 2 the sweep with the diagonal d, kind 1 the
// product with the inverse diagonal inv, otherwise a copy of r.
Vec precond_apply(const CSRMatrix& m, int64_t kind, const Vec& inv, const Vec& d, const Vec& r) {
  if (kind == 2) return sgs_sweep(m, d, r);
  if (kind == 1) {
    Vec z;
    z.reserve(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) z.push_back(r[i] * inv[i]);
    return z;
  }
  return r;
}

SymmetryResult symmetry_test(const CSRMatrix& m, double tol) {
  if (csr::csr_validate(m) != 0) return {kInvalidCsr, false, 0, 0, 0};
  if (m.nrows != m.ncols) return {kShapeMismatch, false, 0, 0, 0};
  if (!values_all_finite(m.values)) return {kNonFinite, false, 0, 0, 0};
  double largest = 0.0;
  for (double v : m.values)
    if (std::fabs(v) > largest) largest = std::fabs(v);
  const double tau = tol * (largest + 1.0);
  const diagnostics::SparseHealthReport report = diagnostics::sparse_health(m, kSolverSymmetryTol);
  if (!report.diagnosable || !report.has_symmetry_defect || !report.all_finite) return {kInvalidCsr, false, 0, 0, 0};
  const double delta = report.symmetry_defect;
  return {kConverged, tau >= delta, delta, tau, static_cast<int64_t>(m.values.size())};
}

// ---- Solvers ---------------------------------------------------------------------

IterativeResult pcg_solve(const CSRMatrix& a, const Vec& b, double tol, int64_t max_iter, int64_t kind) {
  if (!parameters_ok(tol, max_iter) || kind < 0 || kind > 2) return solver_failure(kInvalidParameter);
  if (csr::csr_validate(a) != 0) return solver_failure(kInvalidCsr);
  if (a.nrows != a.ncols || b.size() != size_of(a.nrows)) return solver_failure(kShapeMismatch);
  if (!values_all_finite(a.values) || !values_all_finite(b)) return solver_failure(kNonFinite);
  const SymmetryResult sym = symmetry_test(a, kSolverSymmetryTol);
  if (sym.status != kConverged) return solver_failure(sym.status);
  if (!sym.symmetric) return solver_failure(kNotSymmetric);
  const int64_t n = a.nrows;
  guard::check_result_at_least(size_of(n), kMinValueBytes);
  const double beta = vec_dot(b, b);
  if (beta == 0.0) {
    IterativeResult r;
    r.status = kZeroRhs;
    r.converged = true;
    r.x = numeric::zero_vector(n);
    return r;
  }
  Vec inv, diag;
  if (kind == 2) {
    IterativeVectorResult d = diagonal_of(a);
    if (d.status != kConverged) return solver_failure(d.status);
    if (d.zero_diagonal_count > 0) return solver_failure(kZeroDiagonal);
    for (double v : d.values)
      if (v <= 0.0) return solver_failure(kPreconditionerNotSpd);
    diag = std::move(d.values);
  } else if (kind == 1) {
    IterativeVectorResult j = jacobi_inverse_of(a);
    if (j.status != kConverged) return solver_failure(j.status);
    for (double v : j.values)
      if (v <= 0.0) return solver_failure(kPreconditionerNotSpd);
    inv = std::move(j.values);
  }

  const std::size_t N = size_of(n);
  // The symmetric Gauss-Seidel sweep passes over the entries twice more.
  const uint64_t step_cost = guard::saturating_product(N, guard::kFormula) + guard::kElementary +
                             (kind == 2 ? 2 * csr::entry_pass_steps(a.values.size(), N) : 0);
  Vec x = numeric::zero_vector(n);
  Vec r = b;
  Vec z = precond_apply(a, kind, inv, diag, r);
  if (z.size() != N) return solver_failure(kInvalidCsr);
  Vec p = z;
  double rho = vec_dot(r, z);
  if (!std::isfinite(rho)) return solver_failure(kNonFinite, true);
  if (rho <= 0.0) return solver_failure(kPreconditionerNotSpd, true);
  const double bnorm = std::sqrt(beta);
  int64_t k = 0;
  const double tau = bnorm * tol;
  for ([[maybe_unused]] int64_t pass : guard::passes(max_iter, step_cost)) {
    Vec q = times(a, p);
    if (q.size() != N) return solver_failure(kInvalidCsr);
    const double c = vec_dot(p, q);
    if (!std::isfinite(c)) return solver_failure(kNonFinite, true);
    if (c <= 0.0) return solver_failure(kCurvatureBreakdown, true);
    const double alpha = rho / c;
    if (!std::isfinite(alpha)) return solver_failure(kNonFinite, true);
    numeric::fused_axpy(x.data(), p.data(), alpha, N);
    numeric::fused_axpy(r.data(), q.data(), -alpha, N);
    const double rr = vec_dot(r, r);
    const double s = std::sqrt(rr);
    if (!norm_ok(rr, s)) return solver_failure(kNonFinite, true);
    ++k;
    const bool confirm = s <= tau;
    if (confirm) {
      Vec t = residual_vector(a, x, b);
      if (t.size() != N) return solver_failure(kInvalidCsr);
      const double tt = vec_dot(t, t);
      const double sigma = std::sqrt(tt);
      if (!norm_ok(tt, sigma)) return solver_failure(kNonFinite, true);
      if (sigma <= tau) return {kConverged, true, false, k, sigma, sigma / bnorm, bnorm, std::move(x)};
      r = std::move(t);
    }
    z = precond_apply(a, kind, inv, diag, r);
    if (z.size() != N) return solver_failure(kInvalidCsr);
    const double rho_next = vec_dot(r, z);
    if (!std::isfinite(rho_next)) return solver_failure(kNonFinite, true);
    if (rho_next <= 0.0) return solver_failure(kPreconditionerNotSpd, true);
    if (confirm) {
      p = z;
    } else {
      const double gamma = rho_next / rho;
      scale_add(p.data(), z.data(), gamma, N);
    }
    rho = rho_next;
  }
  Vec t = residual_vector(a, x, b);
  if (t.size() != N) return solver_failure(kInvalidCsr);
  const double tt = vec_dot(t, t);
  const double sigma = std::sqrt(tt);
  if (!norm_ok(tt, sigma)) return solver_failure(kNonFinite, true);
  return {kIterationLimit, false, false, k, sigma, sigma / bnorm, bnorm, std::move(x)};
}

LeastSquaresResult cgls_solve(const CSRMatrix& a, const Vec& b, double tol, int64_t max_iter) {
  if (!parameters_ok(tol, max_iter)) return ls_failure(kInvalidParameter);
  if (csr::csr_validate(a) != 0) return ls_failure(kInvalidCsr);
  if (b.size() != size_of(a.nrows)) return ls_failure(kShapeMismatch);
  if (!values_all_finite(a.values) || !values_all_finite(b)) return ls_failure(kNonFinite);
  guard::check_result_at_least(size_of(a.ncols), kMinValueBytes);
  const double beta = vec_dot(b, b);
  Vec x = numeric::zero_vector(a.ncols);
  if (beta == 0.0) {
    LeastSquaresResult r;
    r.status = kZeroRhs;
    r.converged = true;
    r.x = std::move(x);
    return r;
  }
  const std::size_t rows = size_of(a.nrows), cols = size_of(a.ncols);
  const uint64_t step_cost = guard::saturating_product(rows + cols, guard::kFormula) + guard::kElementary;

  Vec r = b;
  Vec s = times_transpose(a, r);
  if (s.size() != cols) return ls_failure(kInvalidCsr);
  double gamma = vec_dot(s, s);
  if (gamma == 0.0) return {kConverged, true, false, 0, std::sqrt(beta), 0, 0, 0, std::move(x)};
  Vec p = s;
  const double nu = std::sqrt(gamma);
  int64_t k = 0;
  bool converged = false;
  const double tau = nu * tol;
  for ([[maybe_unused]] int64_t pass : guard::passes(max_iter, step_cost)) {
    Vec q = times(a, p);
    if (q.size() != rows) return ls_failure(kInvalidCsr);
    const double c = vec_dot(q, q);
    if (!std::isfinite(c)) return ls_failure(kNonFinite, true);
    if (c <= 0.0) return ls_failure(kCurvatureBreakdown, true);
    const double alpha = gamma / c;
    if (!std::isfinite(alpha)) return ls_failure(kNonFinite, true);
    numeric::fused_axpy(x.data(), p.data(), alpha, cols);
    numeric::fused_axpy(r.data(), q.data(), -alpha, rows);
    s = times_transpose(a, r);
    if (s.size() != cols) return ls_failure(kInvalidCsr);
    const double ss = vec_dot(s, s);
    const double sigma = std::sqrt(ss);
    if (!norm_ok(ss, sigma)) return ls_failure(kNonFinite, true);
    ++k;
    const bool confirm = sigma <= tau;
    if (confirm) {
      Vec t = residual_vector(a, x, b);
      if (t.size() != rows) return ls_failure(kInvalidCsr);
      Vec u = times_transpose(a, t);
      if (u.size() != cols) return ls_failure(kInvalidCsr);
      const double uu = vec_dot(u, u);
      const double sigma2 = std::sqrt(uu);
      if (!norm_ok(uu, sigma2)) return ls_failure(kNonFinite, true);
      if (sigma2 <= tau) {
        converged = true;
        break;
      }
      r = std::move(t);
      s = std::move(u);
    }
    const double gamma_next = vec_dot(s, s);
    if (!std::isfinite(gamma_next)) return ls_failure(kNonFinite, true);
    if (confirm) {
      p = s;
    } else {
      const double factor = gamma > 0.0 ? gamma_next / gamma : 0.0;
      scale_add(p.data(), s.data(), factor, cols);
    }
    gamma = gamma_next;
  }
  Vec t = residual_vector(a, x, b);
  if (t.size() != rows) return ls_failure(kInvalidCsr);
  const double rho = vec_dot(t, t);
  Vec u = times_transpose(a, t);
  if (u.size() != cols) return ls_failure(kInvalidCsr);
  const double mu = vec_dot(u, u);
  const double rnorm = std::sqrt(rho), unorm = std::sqrt(mu);
  if (!norm_ok(rho, rnorm) || !norm_ok(mu, unorm)) return ls_failure(kNonFinite, true);
  return {converged ? kConverged : kIterationLimit, converged, false, k, rnorm, unorm, unorm / nu, nu, std::move(x)};
}

IterativeResult gmres_solve(const CSRMatrix& a, const Vec& b, double tol, int64_t max_iter, int64_t restart) {
  if (!parameters_ok(tol, max_iter) || restart < 1) return solver_failure(kInvalidParameter);
  if (csr::csr_validate(a) != 0) return solver_failure(kInvalidCsr);
  if (a.nrows != a.ncols || b.size() != size_of(a.nrows)) return solver_failure(kShapeMismatch);
  const int64_t n = a.nrows;
  const int64_t m = std::min(restart, n);
  // The first cycle is the largest: its basis holds (k + 1) * n values.
  const int64_t k_first = std::min(m, max_iter);
  if (!guard::allocation_ok(guard::saturating_product(static_cast<uint64_t>(k_first) + 1, static_cast<uint64_t>(n)),
                            sizeof(double)))
    return solver_failure(kInvalidParameter);
  if (!values_all_finite(a.values) || !values_all_finite(b)) return solver_failure(kNonFinite);
  guard::check_result_at_least(size_of(n), kMinValueBytes);
  if (vec_dot(b, b) == 0.0) {
    IterativeResult r;
    r.status = kZeroRhs;
    r.converged = true;
    r.x = numeric::zero_vector(n);
    return r;
  }

  const std::size_t N = size_of(n);
  Vec x = numeric::zero_vector(n);
  Vec r = residual_vector(a, x, b);
  if (r.size() != N) return solver_failure(kInvalidCsr);
  const double bnorm = std::sqrt(vec_dot(b, b));
  const double tau = bnorm * tol;
  int64_t steps = 0;
  bool converged = false;
  double beta = 0.0;
  // The basis of the first cycle, the largest, serves every cycle: each
  // vector is written in full before it is read.
  Vec v;
  while (true) {
    const double rr = vec_dot(r, r);
    beta = std::sqrt(rr);
    if (!norm_ok(rr, beta)) return solver_failure(kNonFinite, true);
    if (beta <= tau) {
      converged = true;
      break;
    }
    if (steps >= max_iter) break;
    const std::size_t k = size_of(std::min(m, max_iter - steps));
    if (v.size() < (k + 1) * N) {
      // A long basis takes a while to zero: it reports as it goes.
      const std::size_t want = (k + 1) * N;
      v.clear();
      v.reserve(want);
      while (v.size() < want) {
        const std::size_t part = std::min<std::size_t>(want - v.size(), std::size_t{1} << 16);
        v.insert(v.end(), part, 0.0);
        guard::settle_paid(part);
      }
    }
    Vec h((k + 1) * k, 0.0), cs(k, 0.0), sn(k, 0.0), g(k + 1, 0.0);
    g[0] = beta;
    for (std::size_t l = 0; l < N; ++l) v[l] = r[l] / beta;
    std::size_t cols = k;
    for (std::size_t j = 0; j < k; ++j) {
      guard::charge(numeric::dot_steps(j + 2, N) + numeric::axpy_steps(j + 2, N) + guard::kElementary);
      Vec w = csr::csr_matvec_values(a, std::span<const double>(v.data() + j * N, N));
      if (w.size() != N) return solver_failure(kInvalidCsr);
      // Modified Gram-Schmidt: each projection's update of w runs in one
      // sweep with the next inner product, the last with w's own.
      double hij = numeric::fused_dot(w.data(), v.data(), N);
      for (std::size_t i = 0; i <= j; ++i) {
        h[i * k + j] = hij;
        const double* z = i < j ? v.data() + (i + 1) * N : w.data();
        hij = update_then_dot(w.data(), v.data() + i * N, -hij, z, N);
      }
      const double ww = hij;
      const double eta = std::sqrt(ww);
      if (!norm_ok(ww, eta)) return solver_failure(kNonFinite, true);
      h[(j + 1) * k + j] = eta;
      double* next = v.data() + (j + 1) * N;
      if (ww > 0.0)
        divide_into(next, w.data(), eta, N);
      else
        std::fill(next, next + N, 0.0);
      for (std::size_t i = 0; i < j; ++i) {
        const double hi = h[i * k + j], hn = h[(i + 1) * k + j];
        h[i * k + j] = cs[i] * hi + sn[i] * hn;
        h[(i + 1) * k + j] = cs[i] * hn - sn[i] * hi;
      }
      const double ha = h[j * k + j], hc = h[(j + 1) * k + j];
      const double d2 = ha * ha + hc * hc;
      if (!(d2 > 0.0)) return solver_failure(kKrylovBreakdown, true);
      const double d = std::sqrt(d2);
      cs[j] = ha / d;
      sn[j] = hc / d;
      h[j * k + j] = d;
      h[(j + 1) * k + j] = 0.0;
      ++steps;
      g[j + 1] = -sn[j] * g[j];
      g[j] = cs[j] * g[j];
      if (std::fabs(g[j + 1]) <= tau) {
        cols = j + 1;
        break;
      }
    }
    Vec y(cols, 0.0);
    for (std::size_t i = cols; i-- > 0;) {
      double s = g[i];
      for (std::size_t l = i + 1; l < cols; ++l) s = rt::fma(-h[i * k + l], y[l], s);
      const double hii = h[i * k + i];
      if (hii == 0.0 || std::isnan(hii)) return solver_failure(kKrylovBreakdown, true);
      y[i] = s / hii;
    }
    guard::charge(guard::saturating_product(cols + 1, guard::saturating_product(N, guard::kFormula)) +
                  guard::kScattered);
    add_combination(x.data(), v.data(), N, y);
    r = residual_vector(a, x, b);
    if (r.size() != N) return solver_failure(kInvalidCsr);
  }
  return {converged ? kConverged : kIterationLimit, converged, false, steps, beta, beta / bnorm, bnorm, std::move(x)};
}

}  // namespace

// ---- Library functions -----------------------------------------------------------

// Names a status code of the sparse_numerics.iterative family.
// Returns: the name: 0 converged, 1 iteration_limit, 2 invalid_csr, 3 shape_mismatch, 4 not_symmetric, 5
// curvature_breakdown, 6 non_finite_encountered, 7 zero_rhs, 8 krylov_breakdown, 9 zero_diagonal, 10
// preconditioner_not_spd, 11 invalid_parameter; any other code gives "unknown_status".
std::string iter_status_name(int64_t code) {
  static constexpr const char* kNames[] = {
      "converged",               // the residual met the tolerance: x solves the system to it
      "iteration_limit",         // the solver stopped at its iteration cap before meeting the tolerance: the answer is
                                 // the last iterate
      "invalid_csr",             // the matrix fails the CSR checks (see sparse_numerics.csr.csr_status_name)
      "shape_mismatch",          // the matrix is not square, or b's length is not its order
      "not_symmetric",           // conjugate gradients was asked of a matrix that is not symmetric
      "curvature_breakdown",     // p^T A p came out 0 or below: the matrix is not positive definite along a search
                                 // direction
      "non_finite_encountered",  // a matrix value or a value of b is NaN or an infinity
      "zero_rhs",                // b is all zeros: the answer is x = 0, with no iteration
      "krylov_breakdown",        // the Krylov basis collapsed (a zero or NaN norm or Hessenberg pivot) before the
                                 // tolerance
      "zero_diagonal",           // a diagonal entry is 0: the Jacobi preconditioner cannot divide by it
      "preconditioner_not_spd",  // a diagonal entry is 0 or below: the preconditioner is not positive definite
      "invalid_parameter"};      // the tolerance is negative, NaN or an infinity, the iteration cap negative, or the
                                 // preconditioner kind none of 0, 1, 2
  auto c = static_cast<uint64_t>(code);
  return c < std::size(kNames) ? kNames[c] : "unknown_status";
}

// Tests whether a square CSR matrix is symmetric within a tolerance scaled by its size: the largest |a_ij - a_ji|
// over the coalesced matrix (duplicates summed) is compared with tol * (largest |stored value| + 1). Invalid arrays
// answer status 2, a non-square matrix 3, a non-finite stored value 6.
// Returns: the SymmetryResult: status (see `sparse_numerics.iterative.iter_status_name`), symmetric, max_asymmetry
// (the largest |a_ij - a_ji|), tolerance_used (the scaled tolerance) and nnz (stored entries); a refused call holds
// zeros and false.
SymmetryResult csr_symmetry(const CSRMatrix& m, double tol) { return symmetry_test(m, tol); }

// Tests a square CSR matrix for symmetry as `sparse_numerics.iterative.csr_symmetry` does (largest |a_ij - a_ji|
// against tol * (largest |stored value| + 1)), default tol 1e-10.
// An invalid matrix is refused as invalid_arguments, naming the check it fails.
// Returns: true when the matrix is square, finite and symmetric within the scaled tolerance; false otherwise.
bool csr_is_symmetric(const CSRMatrix& m, double tol) {
  require_valid("csr_is_symmetric", "m", m);
  SymmetryResult r = symmetry_test(m, tol);
  return r.status == kConverged && r.symmetric;
}

// Extracts the main diagonal of a square CSR matrix, summing duplicate diagonal entries; a missing diagonal element
// is 0.0. Invalid arrays answer status 2, a non-square matrix 3.
// Returns: the IterativeVectorResult: status, n (the order), zero_diagonal_count (diagonal elements of magnitude at
// most 1e-300) and the n diagonal values.
IterativeVectorResult csr_diagonal(const CSRMatrix& m) { return diagonal_of(m, true); }

// Computes the Jacobi preconditioner of a square CSR matrix, the reciprocal of each diagonal element (duplicates
// summed). Any diagonal element of magnitude at most 1e-300 answers status 9 (zero_diagonal) with their count;
// invalid arrays give status 2, a non-square matrix 3.
// Returns: the IterativeVectorResult: status, n (the order, 0 when refused), zero_diagonal_count and the n values 1
// / a_ii.
IterativeVectorResult csr_jacobi_inverse(const CSRMatrix& m) { return jacobi_inverse_of(m); }

// Applies one symmetric Gauss-Seidel preconditioner step to r: z = (D + U)^-1 D (D + L)^-1 r, with D the diagonal
// and L, U the strictly lower and upper stored entries of a square CSR matrix. A diagonal element of magnitude at
// most 1e-300 answers status 9, r not holding n values 3, a non-finite r 6, invalid arrays 2.
// Returns: the IterativeVectorResult: status, n (the order, 0 when refused), zero_diagonal_count and the n values
// of z.
IterativeVectorResult csr_sgs_apply(const CSRMatrix& m, const Vec& r) {
  IterativeVectorResult d = diagonal_of(m);
  if (d.status != kConverged) return {d.status, 0, 0, {}};
  if (d.zero_diagonal_count > 0) return {kZeroDiagonal, 0, d.zero_diagonal_count, {}};
  if (r.size() != d.values.size()) return {kShapeMismatch, 0, 0, {}};
  if (!values_all_finite(r)) return {kNonFinite, 0, 0, {}};
  return {kConverged, d.n, 0, sgs_sweep(m, d.values, r)};
}

// Solves A x = b for a symmetric positive definite CSR matrix by the conjugate gradient method from x = 0, stopping
// when the Euclidean norm of b - A x (confirmed on the true residual) is at most tol times that of b, or after
// max_iter iterations (defaults 1e-10 and 1000). A matrix that is not symmetric within 1e-10 * (largest |value| +
// 1) answers status 4, non-positive curvature 5; a negative tol or max_iter gives 11, invalid arrays 2, wrong
// shapes 3, non-finite input 6.
// Returns: the IterativeResult: status (see `sparse_numerics.iterative.iter_status_name`), converged, breakdown
// (the solver stopped on a breakdown), iterations, residual_norm (norm of b - A x), relative_residual
// (residual_norm / norm of b), rhs_norm and x; status 7 (b = 0) gives converged true and x all zeros, and any
// status other than 0, 1 and 7 gives zeros and an empty x.
IterativeResult csr_cg(const CSRMatrix& m, const Vec& b, double tol, int64_t max_iter) {
  return pcg_solve(m, b, tol, max_iter, 0);
}

// Solves A x = b for a symmetric positive definite CSR matrix by preconditioned conjugate gradients from x = 0;
// preconditioner 0 is none, 1 (default) Jacobi (inverse diagonal), 2 symmetric Gauss-Seidel. It stops when the norm
// of b - A x (confirmed on the true residual) is at most tol times that of b, or after max_iter iterations
// (defaults 1e-10 and 1000). A zero diagonal answers status 9, a non-positive diagonal or preconditioned residual
// product 10, other refusals as for `sparse_numerics.iterative.csr_cg`; another preconditioner code gives 11.
// Returns: the IterativeResult: status (see `sparse_numerics.iterative.iter_status_name`), converged, breakdown,
// iterations, residual_norm (norm of b - A x), relative_residual (residual_norm / norm of b), rhs_norm and x;
// status 7 (b = 0) gives converged true and x all zeros, and any status other than 0, 1 and 7 gives zeros and an
// empty x.
IterativeResult csr_pcg(const CSRMatrix& m, const Vec& b, double tol, int64_t max_iter, int64_t preconditioner) {
  return pcg_solve(m, b, tol, max_iter, preconditioner);
}

// Finds the least-squares x of A x = b for any nrows x ncols CSR matrix by conjugate gradients on the normal
// equations (CGLS) from x = 0, stopping when the norm of A^T (b - A x) (confirmed on the true residual) is at most
// tol times that of A^T b, or after max_iter iterations (defaults 1e-10 and 1000). When A^T b = 0 it answers x = 0
// as converged. A negative tol or max_iter gives status 11, invalid arrays 2, b not holding nrows values 3, non-
// finite input 6.
// Returns: the LeastSquaresResult: status (see `sparse_numerics.iterative.iter_status_name`), converged, breakdown,
// iterations, residual_norm (norm of b - A x), normal_residual_norm (norm of A^T (b - A x)),
// relative_normal_residual (over the norm of A^T b), normal_rhs_norm (norm of A^T b) and the ncols values of x;
// status 7 (b = 0) gives x all zeros, other failures zeros and an empty x.
LeastSquaresResult csr_cgls(const CSRMatrix& m, const Vec& b, double tol, int64_t max_iter) {
  return cgls_solve(m, b, tol, max_iter);
}

// Solves A x = b for a square CSR matrix (symmetry not needed) by GMRES restarted every restart steps (modified
// Gram-Schmidt, Givens rotations) from x = 0, stopping when the norm of b - A x is at most tol times that of b, or
// after max_iter inner steps in all (defaults 1e-10, 1000, 30). A restart below 1, a negative tol or max_iter, or a
// basis too large to allocate answers status 11; a Krylov breakdown 8, invalid arrays 2, wrong shapes 3, non-finite
// input 6.
// Returns: the IterativeResult: status (see `sparse_numerics.iterative.iter_status_name`), converged, breakdown,
// iterations (inner steps), residual_norm (norm of b - A x), relative_residual (residual_norm / norm of b),
// rhs_norm and x; status 7 (b = 0) gives converged true and x all zeros, and any status other than 0, 1 and 7 gives
// zeros and an empty x.
IterativeResult csr_gmres(const CSRMatrix& m, const Vec& b, double tol, int64_t max_iter, int64_t restart) {
  return gmres_solve(m, b, tol, max_iter, restart);
}

// Flat forms: the arrays packed as csr_from_arrays packs them (not validated,
// both flags false), then the record form.

// Flat form of `sparse_numerics.iterative.csr_cg`: conjugate gradients from x = 0 on a symmetric positive definite
// matrix given as CSR arrays, stopping at a residual norm of tol times the norm of b or after max_iter iterations.
// Returns: the IterativeResult: status, converged, breakdown, iterations, residual_norm, relative_residual,
// rhs_norm and x, as for `sparse_numerics.iterative.csr_cg`.
IterativeResult csr_cg_driver(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                              int64_t ncols, const Vec& b, double tol, int64_t max_iter) {
  return csr_cg(csr::csr_from_arrays(indptr, indices, values, nrows, ncols), b, tol, max_iter);
}

// Flat form of `sparse_numerics.iterative.csr_pcg`: preconditioned conjugate gradients on a symmetric positive
// definite matrix given as CSR arrays; preconditioner 0 none, 1 Jacobi, 2 symmetric Gauss-Seidel.
// Returns: the IterativeResult: status, converged, breakdown, iterations, residual_norm, relative_residual,
// rhs_norm and x, as for `sparse_numerics.iterative.csr_pcg`.
IterativeResult csr_pcg_driver(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                               int64_t ncols, const Vec& b, double tol, int64_t max_iter, int64_t preconditioner) {
  return csr_pcg(csr::csr_from_arrays(indptr, indices, values, nrows, ncols), b, tol, max_iter, preconditioner);
}

// Flat form of `sparse_numerics.iterative.csr_cgls`: the least-squares x of A x = b for a matrix given as CSR
// arrays, by conjugate gradients on the normal equations.
// Returns: the LeastSquaresResult: status, converged, breakdown, iterations, residual_norm, normal_residual_norm,
// relative_normal_residual, normal_rhs_norm and x, as for `sparse_numerics.iterative.csr_cgls`.
LeastSquaresResult csr_cgls_driver(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                                   int64_t ncols, const Vec& b, double tol, int64_t max_iter) {
  return csr_cgls(csr::csr_from_arrays(indptr, indices, values, nrows, ncols), b, tol, max_iter);
}

// Flat form of `sparse_numerics.iterative.csr_gmres`: restarted GMRES on a square matrix given as CSR arrays.
// Returns: the IterativeResult: status, converged, breakdown, iterations, residual_norm, relative_residual,
// rhs_norm and x, as for `sparse_numerics.iterative.csr_gmres`.
IterativeResult csr_gmres_driver(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                                 int64_t ncols, const Vec& b, double tol, int64_t max_iter, int64_t restart) {
  return csr_gmres(csr::csr_from_arrays(indptr, indices, values, nrows, ncols), b, tol, max_iter, restart);
}

// Flat form of `sparse_numerics.iterative.csr_symmetry`: compares the largest |a_ij - a_ji| of the matrix given as
// CSR arrays with tol * (largest |stored value| + 1).
// Returns: the SymmetryResult: status, symmetric, max_asymmetry, tolerance_used (the scaled tolerance) and nnz.
SymmetryResult csr_symmetry_driver(const IntList& indptr, const IntList& indices, const Vec& values, int64_t nrows,
                                   int64_t ncols, double tol) {
  return csr_symmetry(csr::csr_from_arrays(indptr, indices, values, nrows, ncols), tol);
}

// Flat form of `sparse_numerics.iterative.csr_diagonal`: the main diagonal of a square matrix given as CSR arrays,
// duplicates summed, 0.0 where none is stored.
// Returns: the IterativeVectorResult: status (0, 2 invalid arrays, 3 not square), n, zero_diagonal_count (elements
// of magnitude at most 1e-300) and the diagonal values.
IterativeVectorResult csr_diagonal_driver(const IntList& indptr, const IntList& indices, const Vec& values,
                                          int64_t nrows, int64_t ncols) {
  return csr_diagonal(csr::csr_from_arrays(indptr, indices, values, nrows, ncols));
}

// Flat form of `sparse_numerics.iterative.csr_jacobi_inverse`: the reciprocals of the diagonal of a square matrix
// given as CSR arrays; a zero diagonal element answers status 9.
// Returns: the IterativeVectorResult: status, n (0 when refused), zero_diagonal_count and the values 1 / a_ii.
IterativeVectorResult csr_jacobi_inverse_driver(const IntList& indptr, const IntList& indices, const Vec& values,
                                                int64_t nrows, int64_t ncols) {
  return csr_jacobi_inverse(csr::csr_from_arrays(indptr, indices, values, nrows, ncols));
}

// Flat form of `sparse_numerics.iterative.csr_sgs_apply`: one symmetric Gauss-Seidel step z = (D + U)^-1 D (D +
// L)^-1 r for a square matrix given as CSR arrays.
// Returns: the IterativeVectorResult: status, n (0 when refused), zero_diagonal_count and the values of z.
IterativeVectorResult csr_sgs_apply_driver(const IntList& indptr, const IntList& indices, const Vec& values,
                                           int64_t nrows, int64_t ncols, const Vec& r) {
  return csr_sgs_apply(csr::csr_from_arrays(indptr, indices, values, nrows, ncols), r);
}

const Module& module() {
  static const Module m{"sparse_numerics.iterative",
                        {
                            fn("iter_status_name", &iter_status_name),
                            fn("csr_symmetry", &csr_symmetry, 1e-10),
                            fn("csr_is_symmetric", &csr_is_symmetric, 1e-10),
                            fn("csr_diagonal", &csr_diagonal),
                            fn("csr_jacobi_inverse", &csr_jacobi_inverse),
                            fn("csr_sgs_apply", &csr_sgs_apply),
                            fn("csr_cg", &csr_cg, 1e-10, int64_t{1000}),
                            fn("csr_pcg", &csr_pcg, 1e-10, int64_t{1000}, int64_t{1}),
                            fn("csr_cgls", &csr_cgls, 1e-10, int64_t{1000}),
                            fn("csr_gmres", &csr_gmres, 1e-10, int64_t{1000}, int64_t{30}),
                            fn("csr_cg_driver", &csr_cg_driver),
                            fn("csr_pcg_driver", &csr_pcg_driver),
                            fn("csr_cgls_driver", &csr_cgls_driver),
                            fn("csr_gmres_driver", &csr_gmres_driver),
                            fn("csr_symmetry_driver", &csr_symmetry_driver),
                            fn("csr_diagonal_driver", &csr_diagonal_driver),
                            fn("csr_jacobi_inverse_driver", &csr_jacobi_inverse_driver),
                            fn("csr_sgs_apply_driver", &csr_sgs_apply_driver),
                        }};
  return m;
}

}  // namespace vorn::lib::sparse_numerics::iterative
