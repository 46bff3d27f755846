// Module normk.rmsnorm: RMSNorm forward and backward passes on flat
// row-major matrices, a comparison with a frozen scalar reference and a
// finite-difference check of the backward pass.
//
// Forward, per row: ms = (four-lane fused sum of squares) / n, rstd =
// 1 / sqrt(ms + eps), y = (x / sqrt(sqrt(ms)^2 + eps)) gamma with
// sqrt(ms)^2 rounded once. Backward, per row: dot = the fused sum of
// (dy gamma) x in index order, c = ((rho dot) rho) rho / n, dx =
// fma(rho gamma, dy, -(c x)); per column, dgamma over the rows in order.
// Rows and columns are the units of the blocks (blocks.h), so the bits do
// not depend on the pool.
#include "library/normk/rmsnorm.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/rtmath.h"
#include "library/lossk/contract.h"
#include "library/normk/contract.h"
#include "library/normk/detail/blocks.h"
#include "library/normk/detail/checks.h"
#include "numeric/four_lanes.h"
#include "numeric/four_lanes_transpose.h"

namespace vorn::lib::normk::rmsnorm {

namespace {

using std::size_t;

size_t sz(int64_t v) { return static_cast<size_t>(v); }

// The least text of n Float64 values, and of a record of two such lists
// and three Ints (rows, cols, status) tagged tag.
uint64_t least_floats(uint64_t n) { return guard::least_list_text(n, guard::kLeastFloatText); }
uint64_t least_norm_record(std::string_view tag, uint64_t a, uint64_t b) {
  const uint64_t lists = guard::saturating_sum(least_floats(a), least_floats(b));
  return guard::least_record_text(tag.size(), 5, guard::saturating_sum(lists, 3 * guard::kLeastIntText));
}

void scale_portable(const double* x, const double* gamma, int64_t n, double den, double* y) {
  for (int64_t j = 0; j < n; ++j) y[j] = (x[j] / den) * gamma[j];
}

void row_dx_portable(const double* dy, const double* x, const double* gamma, int64_t n, double rho, double c,
                     double* dx) {
  for (int64_t j = 0; j < n; ++j) dx[j] = rt::fma(rho * gamma[j], dy[j], -(c * x[j]));
}

void column_step_portable(const double* dy, const double* x, double rho, int64_t j0, int64_t j1, double* dgamma) {
  for (int64_t j = j0; j < j1; ++j) dgamma[j] = rt::fma(dy[j] * x[j], rho, dgamma[j]);
}

#ifdef VORN_FOUR_LANES_AVX2
[[gnu::target("avx2,fma")]] void scale_avx2(const double* x, const double* gamma, int64_t n, double den, double* y) {
  const __m256d d = _mm256_set1_pd(den);
  int64_t j = 0;
  for (; j + 4 <= n; j += 4)
    _mm256_storeu_pd(y + j, _mm256_mul_pd(_mm256_div_pd(_mm256_loadu_pd(x + j), d), _mm256_loadu_pd(gamma + j)));
  for (; j < n; ++j) y[j] = (x[j] / den) * gamma[j];
}

[[gnu::target("avx2,fma")]] void row_dx_avx2(const double* dy, const double* x, const double* gamma, int64_t n,
                                             double rho, double c, double* dx) {
  const __m256d vr = _mm256_set1_pd(rho), vc = _mm256_set1_pd(c);
  const __m256d sign = _mm256_set1_pd(-0.0);
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d neg = _mm256_xor_pd(_mm256_mul_pd(vc, _mm256_loadu_pd(x + j)), sign);
    _mm256_storeu_pd(dx + j,
                     _mm256_fmadd_pd(_mm256_mul_pd(vr, _mm256_loadu_pd(gamma + j)), _mm256_loadu_pd(dy + j), neg));
  }
  for (; j < n; ++j) dx[j] = __builtin_fma(rho * gamma[j], dy[j], -(c * x[j]));
}

[[gnu::target("avx2,fma")]] void column_step_avx2(const double* dy, const double* x, double rho, int64_t j0,
                                                  int64_t j1, double* dgamma) {
  const __m256d vr = _mm256_set1_pd(rho);
  int64_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    const __m256d p = _mm256_mul_pd(_mm256_loadu_pd(dy + j), _mm256_loadu_pd(x + j));
    _mm256_storeu_pd(dgamma + j, _mm256_fmadd_pd(p, vr, _mm256_loadu_pd(dgamma + j)));
  }
  for (; j < j1; ++j) dgamma[j] = __builtin_fma(dy[j] * x[j], rho, dgamma[j]);
}

// One step of the dot products of eight rows: dot = fma(dy gamma, x, dot).
struct RowDotStep {
  const double* gamma;
  __m256d acc_a, acc_b;
  [[gnu::target("avx2,fma"), gnu::always_inline]] void operator()(__m256d dya, __m256d xa, __m256d dyb, __m256d xb,
                                                                  int64_t j) {
    const __m256d gm = _mm256_set1_pd(gamma[j]);
    acc_a = _mm256_fmadd_pd(_mm256_mul_pd(dya, gm), xa, acc_a);
    acc_b = _mm256_fmadd_pd(_mm256_mul_pd(dyb, gm), xb, acc_b);
  }
};

// dot[r - r0] for rows [r0, r1): the fused sum of (dy gamma) x over j in
// index order, eight rows in vector lanes at a time.
[[gnu::target("avx2,fma")]] void row_dots_avx2(const double* dy, const double* x, const double* gamma, int64_t cols,
                                               int64_t r0, int64_t r1, double* dot) {
  int64_t r = r0;
  for (; r + 8 <= r1; r += 8) {
    RowDotStep step{gamma, _mm256_setzero_pd(), _mm256_setzero_pd()};
    numeric::for_columns8(dy + r * cols, x + r * cols, cols, cols, step);
    _mm256_storeu_pd(dot + (r - r0), step.acc_a);
    _mm256_storeu_pd(dot + (r - r0) + 4, step.acc_b);
  }
  for (; r < r1; ++r) {
    double d = 0.0;
    for (int64_t j = 0; j < cols; ++j) d = __builtin_fma(dy[r * cols + j] * gamma[j], x[r * cols + j], d);
    dot[r - r0] = d;
  }
}
#endif

void scale(const double* x, const double* gamma, int64_t n, double den, double* y) {
#ifdef VORN_FOUR_LANES_AVX2
  if (numeric::have_avx2()) return scale_avx2(x, gamma, n, den, y);
#endif
  scale_portable(x, gamma, n, den, y);
}

void row_dx(const double* dy, const double* x, const double* gamma, int64_t n, double rho, double c, double* dx) {
#ifdef VORN_FOUR_LANES_AVX2
  if (numeric::have_avx2()) return row_dx_avx2(dy, x, gamma, n, rho, c, dx);
#endif
  row_dx_portable(dy, x, gamma, n, rho, c, dx);
}

void column_step(const double* dy, const double* x, double rho, int64_t j0, int64_t j1, double* dgamma) {
#ifdef VORN_FOUR_LANES_AVX2
  if (numeric::have_avx2()) return column_step_avx2(dy, x, rho, j0, j1, dgamma);
#endif
  column_step_portable(dy, x, rho, j0, j1, dgamma);
}

// One row of the forward pass; returns its rstd.
double forward_row(const double* x, const double* gamma, int64_t n, double eps, double* y) {
  const double ms = numeric::four_lane_square_sum(x, n, 0.0) / static_cast<double>(n);
  const double root = std::sqrt(ms);
  const double s2 = root * root;
  scale(x, gamma, n, std::sqrt(s2 + eps), y);
  return 1.0 / std::sqrt(ms + eps);
}

// Phase 1 of the backward pass for rows [r0, r1): dot = the fused sum of
// (dy gamma) x in index order, c = ((rho dot) rho) rho / n, then dx.
void backward_rows(const double* dy, const double* x, const double* gamma, int64_t cols, const double* rstd,
                   int64_t r0, int64_t r1, double inv_n, double* dx) {
  const size_t width = sz(cols);
  constexpr int64_t kChunk = 64;
  double dot[kChunk];
  for (int64_t c0 = r0; c0 < r1; c0 += kChunk) {
    const int64_t c1 = c0 + kChunk < r1 ? c0 + kChunk : r1;
#ifdef VORN_FOUR_LANES_AVX2
    if (numeric::have_avx2()) {
      row_dots_avx2(dy, x, gamma, cols, c0, c1, dot);
    } else
#endif
    {
      for (int64_t r = c0; r < c1; ++r) {
        double d = 0.0;
        for (size_t j = 0; j < width; ++j) d = rt::fma(dy[sz(r) * width + j] * gamma[j], x[sz(r) * width + j], d);
        dot[r - c0] = d;
      }
    }
    for (int64_t r = c0; r < c1; ++r) {
      const double rho = rstd[r];
      const double c = (((rho * dot[r - c0]) * rho) * rho) * inv_n;
      const size_t at = sz(r) * width;
      row_dx(dy + at, x + at, gamma, cols, rho, c, dx + at);
    }
  }
}

int64_t forward_status(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols, double eps) {
  const int64_t s = shape_status(rows, cols, eps);
  if (s != kOk) return s;
  if (x.size() < sz(rows) * sz(cols) || gamma.size() < sz(cols)) return kLengthMismatch;
  return kOk;
}

int64_t backward_status(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& rstd, int64_t rows,
                        int64_t cols) {
  const int64_t s = shape_status(rows, cols);
  if (s != kOk) return s;
  const size_t n = sz(rows) * sz(cols);
  if (dy.size() < n || x.size() < n || gamma.size() < sz(cols) || rstd.size() < sz(rows)) return kLengthMismatch;
  return kOk;
}

}  // namespace

NormOut rmsnorm_fwd_flat(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols, double eps) {
  NormOut out;
  out.status = forward_status(x, gamma, rows, cols, eps);
  if (out.status != kOk) return out;
  const size_t n = sz(rows) * sz(cols);
  guard::check_allocation(n, sizeof(double));
  huge_pages::assign_zeros(out.y, n);
  out.rstd.assign(sz(rows), 0.0);
  const size_t width = sz(cols);
  norm_parallel_blocks(rows, norm_block_count(rows, static_cast<int64_t>(n)), [&](int64_t r0, int64_t r1) {
    for (size_t r = sz(r0); r < sz(r1); ++r)
      out.rstd[r] = forward_row(x.data() + r * width, gamma.data(), cols, eps, out.y.data() + r * width);
  });
  out.rows = rows;
  out.cols = cols;
  return out;
}

NormGrad rmsnorm_bwd_flat(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& rstd, int64_t rows,
                          int64_t cols) {
  NormGrad out;
  out.status = backward_status(dy, x, gamma, rstd, rows, cols);
  if (out.status != kOk) return out;
  const size_t n = sz(rows) * sz(cols);
  guard::check_allocation(n, sizeof(double));
  huge_pages::assign_zeros(out.dx, n);
  out.dgamma.assign(sz(cols), 0.0);
  const double inv_n = 1.0 / static_cast<double>(cols);
  const size_t width = sz(cols);
  const auto total = static_cast<int64_t>(n);
  norm_parallel_blocks(rows, norm_block_count(rows, total), [&](int64_t r0, int64_t r1) {
    backward_rows(dy.data(), x.data(), gamma.data(), cols, rstd.data(), r0, r1, inv_n, out.dx.data());
  });
  norm_parallel_blocks(cols, norm_block_count(cols, total), [&](int64_t j0, int64_t j1) {
    for (size_t i = 0; i < sz(rows); ++i)
      column_step(dy.data() + i * width, x.data() + i * width, rstd[i], j0, j1, out.dgamma.data());
  });
  out.rows = rows;
  out.cols = cols;
  return out;
}

// Compares `normk.rmsnorm.rmsnorm_fwd_flat` element by element with a plain scalar evaluation of
// the same formula (sequential sum of squares, x / sqrt(rms^2 + eps) * gamma), each within
// `normk.contract.norm_tol_for` of the reference value. Arguments and refusals as for the forward
// pass (a refusal answers zeros and agrees false).
// Returns: a NormAgreement: max_abs_diff (the largest difference), tol (the tolerance at that
// element, 1e-14 * (cols + 1) when no difference is positive), agrees (false also on a NaN
// difference), compared (rows * cols) and status 380 (ok) or a refusal code (codes: see the
// family's status table).
NormAgreement rmsnorm_agrees_with_frozen_flat(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols,
                                              double eps) {
  const int64_t status = forward_status(x, gamma, rows, cols, eps);
  if (status != kOk) return refused_agreement<NormAgreement>(status);
  const NormOut fwd = rmsnorm_fwd_flat(x, gamma, rows, cols, eps);
  const size_t width = sz(cols);
  const double n = static_cast<double>(cols);
  AgreementReduction red;
  for (size_t r = 0; r < sz(rows); ++r) {
    const double* row = x.data() + r * width;
    double ss = 0.0;
    for (size_t j = 0; j < width; ++j) ss = rt::fma(row[j], row[j], ss);
    const double s = std::sqrt(ss / n);
    const double den = std::sqrt(rt::fma(s, s, eps));
    for (size_t j = 0; j < width; ++j) {
      const double ref = (row[j] / den) * gamma[j];
      red.add(std::fabs(fwd.y[r * width + j] - ref), lossk::contract::tol_for(ref, cols));
    }
  }
  return agreement_record<NormAgreement>(red.finish(lossk::contract::tol_for(0.0, cols)), rows * cols);
}

// Checks the RMSNorm backward pass against central finite differences: for L = the sum of all
// forward outputs, each analytic dL/dx (from `normk.rmsnorm.rmsnorm_bwd_flat` with dy all ones) is
// compared with (L(x + step e) - L(x - step e)) / (2 step), tolerance (|fd| + 1) * (step^2 + 1e-9).
// Arguments as for the forward pass; a step that is not finite and positive answers status 382,
// other refusals as the forward pass. Its 2 * rows * cols forward passes count against the call's
// budget; past it the call fails with the generic failure.
// Returns: a NormAgreement: max_abs_diff (the largest difference), tol (the tolerance at that
// position, 1e-9 when no difference is positive), agrees, compared (rows * cols) and status 380
// (ok) or a refusal code (codes: see the family's status table).
NormAgreement rmsnorm_gradcheck_flat(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols, double eps,
                                     double step) {
  const int64_t status = forward_status(x, gamma, rows, cols, eps);
  if (status != kOk) return refused_agreement<NormAgreement>(status);
  if (!(std::isfinite(step) && step > 0.0)) return refused_agreement<NormAgreement>(kLengthMismatch);
  const size_t n = sz(rows) * sz(cols);
  check_gradient_work(static_cast<int64_t>(n));
  const NormOut fwd = rmsnorm_fwd_flat(x, gamma, rows, cols, eps);
  const Floats ones(n, 1.0);
  const NormGrad grad = rmsnorm_bwd_flat(ones, x, gamma, fwd.rstd, rows, cols);
  const AgreementSums sums =
      gradient_check(std::span<const double>(x.data(), n), fwd.y, grad.dx, rows, cols, step,
                     [&](const double* row, int64_t, double* y) { forward_row(row, gamma.data(), cols, eps, y); });
  return agreement_record<NormAgreement>(sums, static_cast<int64_t>(n));
}

namespace {

// RMSNorm forward pass over each row of x, a flat row-major rows x cols matrix: ms = the mean of
// the row's squares, y = x / sqrt(ms + eps) * gamma, gamma holding one value per column (no mean is
// removed and there is no bias). A bad shape or epsilon (the `normk.contract.norm_dims_check` rule)
// or a list too short (382) answers the status with empty lists and rows = cols = 0; a result too
// large for one reply is refused with the generic failure. The bits do not depend on the pool size.
// Returns: a NormOut: y (rows x cols, row-major), rstd = 1 / sqrt(ms + eps) (one per row, an input
// of `normk.rmsnorm.rmsnorm_bwd_flat`), rows, cols, and status 380 (ok) or a refusal code (codes:
// see the family's status table).
//
// The calls on the wire: a result whose text could not fit one reply is refused once the statuses
// pass, before anything is computed.
NormOut fwd_reply(const Floats& x, const Floats& gamma, int64_t rows, int64_t cols, double eps) {
  if (forward_status(x, gamma, rows, cols, eps) == kOk)
    guard::check_result_text(least_norm_record("NormOut", sz(rows) * sz(cols), sz(rows)));
  return rmsnorm_fwd_flat(x, gamma, rows, cols, eps);
}

// RMSNorm backward pass: from the upstream gradient dy, the forward input x (both flat row-major
// rows x cols), gamma and the forward pass's per-row rstd, the gradients with respect to x and
// gamma. A bad shape (381, 383, 384; no epsilon here) or a list too short (382) answers the status
// with empty lists; a result too large for one reply is refused with the generic failure.
// Returns: a NormGrad: dx (rows x cols, row-major), dgamma (one per column, summed over the rows),
// rows, cols, and status 380 (ok) or a refusal code (codes: see the family's status table).
//
// The calls on the wire: a result whose text could not fit one reply is refused once the statuses
// pass, before anything is computed.
NormGrad bwd_reply(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& rstd, int64_t rows,
                   int64_t cols) {
  if (backward_status(dy, x, gamma, rstd, rows, cols) == kOk)
    guard::check_result_text(least_norm_record("NormGrad", sz(rows) * sz(cols), sz(cols)));
  return rmsnorm_bwd_flat(dy, x, gamma, rstd, rows, cols);
}

}  // namespace

const Module& module() {
  static const Module m{"normk.rmsnorm", {
      fn("rmsnorm_fwd_flat", &fwd_reply),
      fn("rmsnorm_bwd_flat", &bwd_reply),
      fn("rmsnorm_agrees_with_frozen_flat", &rmsnorm_agrees_with_frozen_flat),
      fn("rmsnorm_gradcheck_flat", &rmsnorm_gradcheck_flat),
  }};
  return m;
}

}  // namespace vorn::lib::normk::rmsnorm
