// Module normk.layernorm: LayerNorm forward and backward passes on flat
// row-major matrices, a one-pass against two-pass variance check and a
// finite-difference check of the backward pass.
//
// Forward, per row: mean = (four-lane sum) / n as a product with 1 / n, var =
// (1 / n) (four-lane fused sum of squared deviations), y = fma((x - mean) /
// sqrt(var + eps), gamma, beta); rstd = 1 / sqrt(var + eps). Backward, per
// row: the sums of g = dy gamma and of g x-hat in index order, then dx; per
// column, dgamma and dbeta over the rows in order. Rows and columns are the
// units of the blocks (blocks.h), so the bits do not depend on the pool.
#include "library/normk/layernorm.h"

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

namespace vorn::lib::normk::layernorm {

namespace {

using std::size_t;

size_t sz(int64_t v) { return static_cast<size_t>(v); }

// The least text of n Float64 values, and of a record of three such lists
// and three Ints (rows, cols, status) tagged tag.
uint64_t least_floats(uint64_t n) { return guard::least_list_text(n, guard::kLeastFloatText); }
uint64_t least_norm_record(std::string_view tag, uint64_t a, uint64_t b, uint64_t c) {
  const uint64_t lists =
      guard::saturating_sum(least_floats(a), guard::saturating_sum(least_floats(b), least_floats(c)));
  return guard::least_record_text(tag.size(), 6, guard::saturating_sum(lists, 3 * guard::kLeastIntText));
}

// y = fma((x - mean) / den, gamma, beta) over one row.
void scale_shift_portable(const double* x, const double* gamma, const double* beta, int64_t n, double mean,
                          double den, double* y) {
  for (int64_t j = 0; j < n; ++j) y[j] = rt::fma((x[j] - mean) / den, gamma[j], beta[j]);
}

// dx of one row from its sums: rho fma(-mean_gx, x-hat, fma(dy, gamma, -mean_g)).
void row_dx_portable(const double* dy, const double* x, const double* gamma, int64_t n, double mu, double rho,
                     double mean_g, double mean_gx, double* dx) {
  for (int64_t j = 0; j < n; ++j) {
    const double xh = rho * (x[j] - mu);
    double t = rt::fma(dy[j], gamma[j], -mean_g);
    t = rt::fma(-mean_gx, xh, t);
    dx[j] = rho * t;
  }
}

// Columns [j0, j1) of dgamma and dbeta gain row i.
void column_step_portable(const double* dy, const double* x, double mu, double rho, int64_t j0, int64_t j1,
                          double* dgamma, double* dbeta) {
  for (int64_t j = j0; j < j1; ++j) {
    dgamma[j] = rt::fma(dy[j] * (x[j] - mu), rho, dgamma[j]);
    dbeta[j] = dbeta[j] + dy[j];
  }
}

#ifdef VORN_FOUR_LANES_AVX2
[[gnu::target("avx2,fma")]] void scale_shift_avx2(const double* x, const double* gamma, const double* beta, int64_t n,
                                                  double mean, double den, double* y) {
  const __m256d m = _mm256_set1_pd(mean), d = _mm256_set1_pd(den);
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d v = _mm256_div_pd(_mm256_sub_pd(_mm256_loadu_pd(x + j), m), d);
    _mm256_storeu_pd(y + j, _mm256_fmadd_pd(v, _mm256_loadu_pd(gamma + j), _mm256_loadu_pd(beta + j)));
  }
  for (; j < n; ++j) y[j] = __builtin_fma((x[j] - mean) / den, gamma[j], beta[j]);
}

[[gnu::target("avx2,fma")]] void row_dx_avx2(const double* dy, const double* x, const double* gamma, int64_t n,
                                             double mu, double rho, double mean_g, double mean_gx, double* dx) {
  const __m256d vmu = _mm256_set1_pd(mu), vrho = _mm256_set1_pd(rho);
  const __m256d neg_g = _mm256_set1_pd(-mean_g), neg_gx = _mm256_set1_pd(-mean_gx);
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d xh = _mm256_mul_pd(vrho, _mm256_sub_pd(_mm256_loadu_pd(x + j), vmu));
    __m256d t = _mm256_fmadd_pd(_mm256_loadu_pd(dy + j), _mm256_loadu_pd(gamma + j), neg_g);
    t = _mm256_fmadd_pd(neg_gx, xh, t);
    _mm256_storeu_pd(dx + j, _mm256_mul_pd(vrho, t));
  }
  for (; j < n; ++j) {
    const double xh = rho * (x[j] - mu);
    double t = __builtin_fma(dy[j], gamma[j], -mean_g);
    t = __builtin_fma(-mean_gx, xh, t);
    dx[j] = rho * t;
  }
}

[[gnu::target("avx2,fma")]] void column_step_avx2(const double* dy, const double* x, double mu, double rho,
                                                  int64_t j0, int64_t j1, double* dgamma, double* dbeta) {
  const __m256d vmu = _mm256_set1_pd(mu), vrho = _mm256_set1_pd(rho);
  int64_t j = j0;
  for (; j + 4 <= j1; j += 4) {
    const __m256d g = _mm256_loadu_pd(dy + j);
    const __m256d p = _mm256_mul_pd(g, _mm256_sub_pd(_mm256_loadu_pd(x + j), vmu));
    _mm256_storeu_pd(dgamma + j, _mm256_fmadd_pd(p, vrho, _mm256_loadu_pd(dgamma + j)));
    _mm256_storeu_pd(dbeta + j, _mm256_add_pd(_mm256_loadu_pd(dbeta + j), g));
  }
  for (; j < j1; ++j) {
    dgamma[j] = __builtin_fma(dy[j] * (x[j] - mu), rho, dgamma[j]);
    dbeta[j] = dbeta[j] + dy[j];
  }
}

// One step of the phase-1 sums for eight rows: g = dy gamma, x-hat =
// rho (x - mu), sum_g += g, sum_gx = fma(g, x-hat, sum_gx).
struct RowSumStep {
  const double* gamma;
  __m256d mu_a, mu_b, rho_a, rho_b;
  __m256d g_a, g_b, gx_a, gx_b;
  [[gnu::target("avx2,fma"), gnu::always_inline]] void operator()(__m256d dya, __m256d xa, __m256d dyb, __m256d xb,
                                                                  int64_t j) {
    const __m256d gm = _mm256_set1_pd(gamma[j]);
    const __m256d ga = _mm256_mul_pd(dya, gm), gb = _mm256_mul_pd(dyb, gm);
    const __m256d ha = _mm256_mul_pd(rho_a, _mm256_sub_pd(xa, mu_a));
    const __m256d hb = _mm256_mul_pd(rho_b, _mm256_sub_pd(xb, mu_b));
    g_a = _mm256_add_pd(g_a, ga);
    g_b = _mm256_add_pd(g_b, gb);
    gx_a = _mm256_fmadd_pd(ga, ha, gx_a);
    gx_b = _mm256_fmadd_pd(gb, hb, gx_b);
  }
};

// The sums of phase 1 for rows [r0, r1): sum_g[r - r0] and sum_gx[r - r0]
// over j in index order, eight rows in vector lanes at a time.
[[gnu::target("avx2,fma")]] void row_sums_avx2(const double* dy, const double* x, const double* gamma, int64_t cols,
                                               const double* mean, const double* rstd, int64_t r0, int64_t r1,
                                               double* sum_g, double* sum_gx) {
  int64_t r = r0;
  for (; r + 8 <= r1; r += 8) {
    const __m256d zero = _mm256_setzero_pd();
    RowSumStep step{gamma, _mm256_loadu_pd(mean + r), _mm256_loadu_pd(mean + r + 4), _mm256_loadu_pd(rstd + r),
                    _mm256_loadu_pd(rstd + r + 4), zero, zero, zero, zero};
    numeric::for_columns8(dy + r * cols, x + r * cols, cols, cols, step);
    _mm256_storeu_pd(sum_g + (r - r0), step.g_a);
    _mm256_storeu_pd(sum_g + (r - r0) + 4, step.g_b);
    _mm256_storeu_pd(sum_gx + (r - r0), step.gx_a);
    _mm256_storeu_pd(sum_gx + (r - r0) + 4, step.gx_b);
  }
  for (; r < r1; ++r) {
    const double mu = mean[r], rho = rstd[r];
    double sg = 0.0, sgx = 0.0;
    for (int64_t j = 0; j < cols; ++j) {
      const double g = dy[r * cols + j] * gamma[j];
      const double xh = rho * (x[r * cols + j] - mu);
      sg = sg + g;
      sgx = __builtin_fma(g, xh, sgx);
    }
    sum_g[r - r0] = sg;
    sum_gx[r - r0] = sgx;
  }
}
#endif

void scale_shift(const double* x, const double* gamma, const double* beta, int64_t n, double mean, double den,
                 double* y) {
#ifdef VORN_FOUR_LANES_AVX2
  if (numeric::have_avx2()) return scale_shift_avx2(x, gamma, beta, n, mean, den, y);
#endif
  scale_shift_portable(x, gamma, beta, n, mean, den, y);
}

void row_dx(const double* dy, const double* x, const double* gamma, int64_t n, double mu, double rho, double mean_g,
            double mean_gx, double* dx) {
#ifdef VORN_FOUR_LANES_AVX2
  if (numeric::have_avx2()) return row_dx_avx2(dy, x, gamma, n, mu, rho, mean_g, mean_gx, dx);
#endif
  row_dx_portable(dy, x, gamma, n, mu, rho, mean_g, mean_gx, dx);
}

void column_step(const double* dy, const double* x, double mu, double rho, int64_t j0, int64_t j1, double* dgamma,
                 double* dbeta) {
#ifdef VORN_FOUR_LANES_AVX2
  if (numeric::have_avx2()) return column_step_avx2(dy, x, mu, rho, j0, j1, dgamma, dbeta);
#endif
  column_step_portable(dy, x, mu, rho, j0, j1, dgamma, dbeta);
}

struct RowStats {
  double mean;
  double rstd;
};

RowStats forward_row(const double* x, const double* gamma, const double* beta, int64_t n, double inv_n, double eps,
                     double* y) {
  const double mean = numeric::four_lane_sum(x, n) * inv_n;
  const double var = inv_n * numeric::four_lane_square_sum(x, n, mean);
  const double den = std::sqrt(var + eps);
  scale_shift(x, gamma, beta, n, mean, den, y);
  return {mean, 1.0 / den};
}

// Phase 1 of the backward pass for rows [r0, r1): the sums of g = dy gamma
// and of g x-hat in index order, then dx.
void backward_rows(const double* dy, const double* x, const double* gamma, int64_t cols, const double* mean,
                   const double* rstd, int64_t r0, int64_t r1, double inv_n, double* dx) {
  const size_t width = sz(cols);
  constexpr int64_t kChunk = 64;
  double sum_g[kChunk], sum_gx[kChunk];
  for (int64_t c0 = r0; c0 < r1; c0 += kChunk) {
    const int64_t c1 = c0 + kChunk < r1 ? c0 + kChunk : r1;
#ifdef VORN_FOUR_LANES_AVX2
    if (numeric::have_avx2()) {
      row_sums_avx2(dy, x, gamma, cols, mean, rstd, c0, c1, sum_g, sum_gx);
    } else
#endif
    {
      for (int64_t r = c0; r < c1; ++r) {
        const double mu = mean[r], rho = rstd[r];
        double sg = 0.0, sgx = 0.0;
        for (size_t j = 0; j < width; ++j) {
          const double g = dy[sz(r) * width + j] * gamma[j];
          const double xh = rho * (x[sz(r) * width + j] - mu);
          sg = sg + g;
          sgx = rt::fma(g, xh, sgx);
        }
        sum_g[r - c0] = sg;
        sum_gx[r - c0] = sgx;
      }
    }
    for (int64_t r = c0; r < c1; ++r) {
      const size_t at = sz(r) * width;
      row_dx(dy + at, x + at, gamma, cols, mean[r], rstd[r], sum_g[r - c0] * inv_n, sum_gx[r - c0] * inv_n, dx + at);
    }
  }
}

int64_t forward_status(const Floats& x, const Floats& gamma, const Floats& beta, int64_t rows, int64_t cols,
                       double eps) {
  const int64_t s = shape_status(rows, cols, eps);
  if (s != kOk) return s;
  if (x.size() < sz(rows) * sz(cols) || gamma.size() < sz(cols) || beta.size() < sz(cols)) return kLengthMismatch;
  return kOk;
}

int64_t backward_status(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& mean,
                        const Floats& rstd, int64_t rows, int64_t cols) {
  const int64_t s = shape_status(rows, cols);
  if (s != kOk) return s;
  const size_t n = sz(rows) * sz(cols);
  if (gamma.size() < sz(cols) || dy.size() < n || x.size() < n || mean.size() < sz(rows) || rstd.size() < sz(rows))
    return kLengthMismatch;
  return kOk;
}

}  // namespace

LayerNormOut layernorm_fwd_flat(const Floats& x, const Floats& gamma, const Floats& beta, int64_t rows, int64_t cols,
                                double eps) {
  LayerNormOut out;
  out.status = forward_status(x, gamma, beta, rows, cols, eps);
  if (out.status != kOk) return out;
  const size_t n = sz(rows) * sz(cols);
  guard::check_allocation(n, sizeof(double));
  huge_pages::assign_zeros(out.y, n);
  out.mean.assign(sz(rows), 0.0);
  out.rstd.assign(sz(rows), 0.0);
  const double inv_n = 1.0 / static_cast<double>(cols);
  const size_t width = sz(cols);
  norm_parallel_blocks(rows, norm_block_count(rows, static_cast<int64_t>(n)), [&](int64_t r0, int64_t r1) {
    for (size_t r = sz(r0); r < sz(r1); ++r) {
      const RowStats st = forward_row(x.data() + r * width, gamma.data(), beta.data(), cols, inv_n, eps,
                                      out.y.data() + r * width);
      out.mean[r] = st.mean;
      out.rstd[r] = st.rstd;
    }
  });
  out.rows = rows;
  out.cols = cols;
  return out;
}

LayerNormGrad layernorm_bwd_flat(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& mean,
                                 const Floats& rstd, int64_t rows, int64_t cols) {
  LayerNormGrad out;
  out.status = backward_status(dy, x, gamma, mean, rstd, rows, cols);
  if (out.status != kOk) return out;
  const size_t n = sz(rows) * sz(cols);
  guard::check_allocation(n, sizeof(double));
  huge_pages::assign_zeros(out.dx, n);
  out.dgamma.assign(sz(cols), 0.0);
  out.dbeta.assign(sz(cols), 0.0);
  const double inv_n = 1.0 / static_cast<double>(cols);
  const size_t width = sz(cols);
  const auto total = static_cast<int64_t>(n);
  norm_parallel_blocks(rows, norm_block_count(rows, total), [&](int64_t r0, int64_t r1) {
    backward_rows(dy.data(), x.data(), gamma.data(), cols, mean.data(), rstd.data(), r0, r1, inv_n, out.dx.data());
  });
  norm_parallel_blocks(cols, norm_block_count(cols, total), [&](int64_t j0, int64_t j1) {
    for (size_t i = 0; i < sz(rows); ++i)
      column_step(dy.data() + i * width, x.data() + i * width, mean[i], rstd[i], j0, j1, out.dgamma.data(),
                  out.dbeta.data());
  });
  out.rows = rows;
  out.cols = cols;
  return out;
}

// Checks, row by row of the flat row-major rows x cols matrix x, that the one-pass variance (mean
// of squares minus squared mean) agrees with the two-pass variance (mean of squared deviations),
// each divided by cols, within `normk.contract.norm_tol_for` of the two-pass value. A bad shape or
// x too short answers the status with zeros and agrees false.
// Returns: a LayerNormAgreement: max_abs_diff (the largest difference over the rows), tol (the
// tolerance at that row, 1e-14 * (cols + 1) when no difference is positive), agrees (false also
// when a difference is NaN), compared (the number of rows) and status 380 (ok) or a refusal code
// (codes: see the family's status table).
LayerNormAgreement layernorm_variance_agrees_flat(const Floats& x, int64_t rows, int64_t cols) {
  const int64_t status = shape_status(rows, cols);
  if (status != kOk) return refused_agreement<LayerNormAgreement>(status);
  if (x.size() < sz(rows) * sz(cols)) return refused_agreement<LayerNormAgreement>(kLengthMismatch);
  const double inv_n = 1.0 / static_cast<double>(cols);
  const size_t width = sz(cols);
  AgreementReduction red;
  for (size_t r = 0; r < sz(rows); ++r) {
    const double* row = x.data() + r * width;
    double s = 0.0, q = 0.0;
    for (size_t j = 0; j < width; ++j) {
      s = s + row[j];
      q = rt::fma(row[j], row[j], q);
    }
    const double m = s * inv_n;
    const double var_one = rt::fma(q, inv_n, -(m * m));
    double ss = 0.0;
    for (size_t j = 0; j < width; ++j) {
      const double d = row[j] - m;
      ss = rt::fma(d, d, ss);
    }
    const double var_two = ss * inv_n;
    red.add(std::fabs(var_one - var_two), lossk::contract::tol_for(var_two, cols));
  }
  return agreement_record<LayerNormAgreement>(red.finish(lossk::contract::tol_for(0.0, cols)), rows);
}

// Checks the LayerNorm backward pass against central finite differences: for L = the sum of all
// forward outputs, each analytic dL/dx (from `normk.layernorm.layernorm_bwd_flat` with dy all ones)
// is compared with (L(x + step e) - L(x - step e)) / (2 step), tolerance (|fd| + 1) * (step^2 +
// 1e-9). Arguments as for `normk.layernorm.layernorm_fwd_flat`; a step that is not finite and
// positive answers status 382, other refusals as the forward pass. Its 2 * rows * cols forward
// passes count against the call's budget; past it the call fails with the generic failure.
// Returns: a LayerNormAgreement: max_abs_diff (the largest difference), tol (the tolerance at that
// position, 1e-9 when no difference is positive), agrees, compared (rows * cols) and status 380
// (ok) or a refusal code (codes: see the family's status table).
LayerNormAgreement layernorm_gradcheck_flat(const Floats& x, const Floats& gamma, const Floats& beta, int64_t rows,
                                            int64_t cols, double eps, double step) {
  const int64_t status = forward_status(x, gamma, beta, rows, cols, eps);
  if (status != kOk) return refused_agreement<LayerNormAgreement>(status);
  if (!(std::isfinite(step) && step > 0.0)) return refused_agreement<LayerNormAgreement>(kLengthMismatch);
  const size_t n = sz(rows) * sz(cols);
  check_gradient_work(static_cast<int64_t>(n));
  const LayerNormOut fwd = layernorm_fwd_flat(x, gamma, beta, rows, cols, eps);
  const Floats ones(n, 1.0);
  const LayerNormGrad grad = layernorm_bwd_flat(ones, x, gamma, fwd.mean, fwd.rstd, rows, cols);
  const double inv_n = 1.0 / static_cast<double>(cols);
  const AgreementSums sums = gradient_check(
      std::span<const double>(x.data(), n), fwd.y, grad.dx, rows, cols, step,
      [&](const double* row, int64_t, double* y) { forward_row(row, gamma.data(), beta.data(), cols, inv_n, eps, y); });
  return agreement_record<LayerNormAgreement>(sums, static_cast<int64_t>(n));
}

namespace {

// LayerNorm forward pass over each row of x, a flat row-major rows x cols matrix: the row's mean
// and population variance (divided by cols), then y = (x - mean) / sqrt(var + eps) * gamma + beta,
// gamma and beta holding one value per column. Lists longer than required are read only as far as
// the shape needs. A bad shape or epsilon (the `normk.contract.norm_dims_check` rule) or a list too
// short (382) answers the status with empty lists and rows = cols = 0; a result too large for one
// reply is refused with the generic failure. The bits do not depend on the pool size.
// Returns: a LayerNormOut: y (rows x cols, row-major), mean and rstd = 1 / sqrt(var + eps) (one per
// row, the inputs of `normk.layernorm.layernorm_bwd_flat`), rows, cols, and status 380 (ok) or a
// refusal code (codes: see the family's status table).
//
// The calls on the wire: a result whose text could not fit one reply is refused once the statuses
// pass, before anything is computed.
LayerNormOut fwd_reply(const Floats& x, const Floats& gamma, const Floats& beta, int64_t rows, int64_t cols,
                       double eps) {
  if (forward_status(x, gamma, beta, rows, cols, eps) == kOk)
    guard::check_result_text(least_norm_record("LayerNormOut", sz(rows) * sz(cols), sz(rows), sz(rows)));
  return layernorm_fwd_flat(x, gamma, beta, rows, cols, eps);
}

// LayerNorm backward pass: from the upstream gradient dy and the forward pass's x, gamma and
// per-row mean and rstd (all flat row-major, rows x cols for dy and x), the gradients of the loss
// with respect to x, gamma and beta. A bad shape (381, 383, 384; no epsilon here) or a list too
// short (382) answers the status with empty lists; a result too large for one reply is refused with
// the generic failure.
// Returns: a LayerNormGrad: dx (rows x cols, row-major), dgamma and dbeta (one per column, summed
// over the rows), rows, cols, and status 380 (ok) or a refusal code (codes: see the family's status
// table).
//
// The calls on the wire: a result whose text could not fit one reply is refused once the statuses
// pass, before anything is computed.
LayerNormGrad bwd_reply(const Floats& dy, const Floats& x, const Floats& gamma, const Floats& mean, const Floats& rstd,
                        int64_t rows, int64_t cols) {
  if (backward_status(dy, x, gamma, mean, rstd, rows, cols) == kOk)
    guard::check_result_text(least_norm_record("LayerNormGrad", sz(rows) * sz(cols), sz(cols), sz(cols)));
  return layernorm_bwd_flat(dy, x, gamma, mean, rstd, rows, cols);
}

}  // namespace

const Module& module() {
  static const Module m{"normk.layernorm", {
      fn("layernorm_fwd_flat", &fwd_reply),
      fn("layernorm_bwd_flat", &bwd_reply),
      fn("layernorm_variance_agrees_flat", &layernorm_variance_agrees_flat),
      fn("layernorm_gradcheck_flat", &layernorm_gradcheck_flat),
  }};
  return m;
}

}  // namespace vorn::lib::normk::layernorm
