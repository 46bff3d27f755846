// Module gemm.blocked: dense Float64 products on flat row-major lists. The
// untransposed matrix product runs the blocked tile worker on the CPU pool
// with denormals flushed; a transposed operand takes a plain loop on the
// calling thread (alpha applied after the sum). The matrix-vector product
// splits rows over the pool and sums each row in sixteen lanes; its
// transposed form adds scaled rows on the calling thread, skipping zero
// entries of x. Refused shapes answer a status, never a failure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/gemm/contract.h"
#include "numeric/gemm.h"

namespace vorn::lib::gemm::blocked {

using Floats = std::vector<double>;

struct TilePlan {
  int64_t tile_m = 0;
  int64_t tile_n = 0;
  int64_t tile_k = 0;
  double arithmetic_intensity = 0;
  int64_t status = 0;
};
VORN_RECORD(TilePlan, tile_m, tile_n, tile_k, arithmetic_intensity, status)

struct RefDelta {
  double max_abs_diff = 0;
  double tol_at_max = 0;
  bool within = false;
  int64_t elements = 0;
  int64_t status = 0;
};
VORN_RECORD(RefDelta, max_abs_diff, tol_at_max, within, elements, status)

namespace {

constexpr int64_t kGemvMax = int64_t{1} << 36;
constexpr int64_t kReferenceWork = 4194304;
constexpr double kEpsilon = 2.220446049250313e-16;

GemmResult refused(int64_t status) {
  GemmResult r;
  r.status = status;
  return r;
}

// The row dot product of gemv: four 4-lane fused accumulators over 16
// columns, a 4-column tail into the first, the lanes combined as
// t = ((a0 + a1) + a2) + a3 and (t0 + t2) + (t1 + t3), then the last columns.
[[gnu::always_inline]] inline double row_dot(const double* a, const double* x, int64_t n) {
  double acc[4][4] = {};
  int64_t c = 0;
  for (; c + 16 <= n; c += 16)
    for (int v = 0; v < 4; ++v)
      for (int l = 0; l < 4; ++l) acc[v][l] = __builtin_fma(a[c + 4 * v + l], x[c + 4 * v + l], acc[v][l]);
  for (; c + 4 <= n; c += 4)
    for (int l = 0; l < 4; ++l) acc[0][l] = __builtin_fma(a[c + l], x[c + l], acc[0][l]);
  double t[4];
  for (int l = 0; l < 4; ++l) t[l] = ((acc[0][l] + acc[1][l]) + acc[2][l]) + acc[3][l];
  double sum = (t[0] + t[2]) + (t[1] + t[3]);
  for (; c < n; ++c) sum = __builtin_fma(a[c], x[c], sum);
  return sum;
}

void rows_portable(const double* a, const double* x, int64_t n, int64_t r0, int64_t r1, double* y) {
  for (int64_t r = r0; r < r1; ++r) y[r] = row_dot(a + r * n, x, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("avx2,fma")]] void rows_fma(const double* a, const double* x, int64_t n, int64_t r0, int64_t r1,
                                          double* y) {
  for (int64_t r = r0; r < r1; ++r) y[r] = row_dot(a + r * n, x, n);
}
bool have_fma() {
  return cpu::has_avx2_fma();
}
#else
void rows_fma(const double* a, const double* x, int64_t n, int64_t r0, int64_t r1, double* y) {
  rows_portable(a, x, n, r0, r1, y);
}
bool have_fma() { return false; }
#endif

}  // namespace

// Cache-blocking plan for a product of m x k by k x n: tile_m = min(m, 64), tile_k = min(k, 128)
// and tile_n the largest power of two not above sqrt(cache_bytes / 24) (at least 8; 256 when that
// is 1 or 4,096 and more), capped at n, with the arithmetic intensity 2 m n k / (8 (m n + m k + n
// k)) flops per byte of the three operands. A size or cache_bytes below 1 answers the default plan
// (64, 256, 128), intensity 0 and status 321.
// Returns: a TilePlan record: tile_m, tile_n, tile_k, arithmetic_intensity (flops per byte) and
// status (320 ok; codes: see the family's status table).
TilePlan gemm_tile_plan(int64_t m, int64_t n, int64_t k, int64_t cache_bytes) {
  if (m < 1 || n < 1 || k < 1 || cache_bytes < 1) return {64, 256, 128, 0.0, kEmptyDimension};
  TilePlan plan;
  plan.tile_m = std::min<int64_t>(m, 64);
  plan.tile_k = std::min<int64_t>(k, 128);
  const auto s = static_cast<int64_t>(std::sqrt(static_cast<double>(cache_bytes) / 24.0));
  double p = 1.0;
  while (p * 2.0 <= static_cast<double>(s)) p *= 2.0;
  const int64_t pi = static_cast<int64_t>(p);
  const int64_t t = (pi <= 1 || pi >= 4096) ? 256 : std::max<int64_t>(pi, 8);
  plan.tile_n = std::min(t, n);
  const double dm = static_cast<double>(m), dn = static_cast<double>(n), dk = static_cast<double>(k);
  const double bytes = 8.0 * rt::fma(dm, dn, rt::fma(dm, dk, dn * dk));
  const double flops = ((2.0 * dm) * dn) * dk;
  plan.arithmetic_intensity = bytes > 0 ? flops / bytes : 1e9;
  plan.status = kOk;
  return plan;
}

// Dense Float64 matrix product C = alpha op(A) op(B) on flat row-major lists, A m x k and B k x n
// after the optional transposes (a transposed A is given as k x m, a transposed B as n x k). There
// is no C operand: beta must be finite but takes no part. The untransposed product runs the blocked
// tile kernel on the CPU pool (backend 1), a transposed one a plain fused loop (backend 0). Refused
// with a status, as `gemm.contract.gemm_dims_check` orders them, then a C too large for a reply
// (324) and a non-finite alpha or beta (326).
// Returns: a GemmResult record: out (C, m x n flat row-major), m, n, backend (0 cpu_scalar or 1
// cpu_simd), flops (2 m n k) and status (320 ok; codes: see the family's status table); a refusal
// leaves out empty and the sizes 0.
GemmResult sgemm_flat(const Floats& a, const Floats& b, int64_t m, int64_t n, int64_t k, double alpha, double beta,
                      bool transpose_a, bool transpose_b) {
  const int64_t status = dims_check(m, n, k, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
  if (status != kOk) return refused(status);
  // C itself is not limited by the shape rules; one that could not fit a
  // reply is refused like an oversized operand.
  if (guard::saturating_product(static_cast<uint64_t>(m) * static_cast<uint64_t>(n), 4) > guard::kMaxReplyBytes)
    return refused(kDimensionTooLarge);
  if (!std::isfinite(alpha) || !std::isfinite(beta)) return refused(kNonFiniteScalar);
  GemmResult r;
  r.flops = ((2.0 * static_cast<double>(m)) * static_cast<double>(n)) * static_cast<double>(k);
  // Both paths write every entry.
  r.out.resize(static_cast<std::size_t>(m * n));
  if (transpose_a || transpose_b) {
    // Row i of A is gathered first, so every operand is read along its rows;
    // each element of C still takes its products in ascending p from 0.0.
    // A product is one fused multiply-add (2.5 ns measured as the C
    // library's fma, which the baseline path calls); each row of C pays as
    // it begins.
    const auto nn = static_cast<std::size_t>(n), kk = static_cast<std::size_t>(k);
    std::vector<double> row(kk), acc(nn);
    for (int64_t i : guard::passes(m, guard::saturating_product(static_cast<uint64_t>(n) * static_cast<uint64_t>(k),
                                                                 guard::kFewOps))) {
      for (std::size_t p = 0; p < kk; ++p)
        row[p] = transpose_a ? a[p * static_cast<std::size_t>(m) + static_cast<std::size_t>(i)]
                             : a[static_cast<std::size_t>(i) * kk + p];
      if (transpose_b) {
        for (std::size_t j = 0; j < nn; ++j) {
          const double* bj = b.data() + j * kk;
          double s = 0.0;
          for (std::size_t p = 0; p < kk; ++p) s = rt::fma(row[p], bj[p], s);
          acc[j] = s;
        }
      } else {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (std::size_t p = 0; p < kk; ++p) {
          const double* bp = b.data() + p * nn;
          for (std::size_t j = 0; j < nn; ++j) acc[j] = rt::fma(row[p], bp[j], acc[j]);
        }
      }
      double* c = r.out.data() + static_cast<std::size_t>(i) * nn;
      for (std::size_t j = 0; j < nn; ++j) c[j] = alpha * acc[j];
    }
    r.backend = kBackendCpuScalar;
  } else {
    // Within the contract's 2^36 multiply-adds the pool's blocked kernel
    // takes under a second (5e10 of them: 0.75 s measured).
    numeric::gemm::blocked_product_unset(a, b, alpha, m, n, k, r.out);
    r.backend = kBackendCpuSimd;
  }
  r.m = m;
  r.n = n;
  r.status = kOk;
  return r;
}

// Matrix-vector product of a flat row-major m x n matrix: y = A x (x at least n long, m values
// out), or y = A^T x when transpose (x at least m long, n values out; zero entries of x skipped).
// Sizes below 1 or m * n above 2^36 answer 321; a not m * n long or x too short answer 322.
// Returns: a GemmResult record: out (y), m (the length of y), n (1), backend (1 for A x on the
// pool, 0 for the transposed loop), flops (2 m n) and status (320 ok; codes: see the family's
// status table).
GemmResult gemv_flat(const Floats& a, const Floats& x, int64_t m, int64_t n, bool transpose) {
  if (n < 1 || m < 1 || m > kGemvMax) return refused(kEmptyDimension);
  if (n > kGemvMax / m) return refused(kEmptyDimension);
  if (static_cast<int64_t>(a.size()) != m * n) return refused(kALengthMismatch);
  if (static_cast<int64_t>(x.size()) < (transpose ? m : n)) return refused(kALengthMismatch);
  GemmResult r;
  r.flops = (2.0 * static_cast<double>(m)) * static_cast<double>(n);
  const int64_t out_len = transpose ? n : m;
  r.out.assign(static_cast<std::size_t>(out_len), 0.0);
  if (transpose) {
    for (int64_t i = 0; i < m; ++i) {
      const double s = x[static_cast<std::size_t>(i)];
      if (s == 0.0) continue;
      const double* row = a.data() + i * n;
      for (int64_t c = 0; c < n; ++c) r.out[static_cast<std::size_t>(c)] = rt::fma(row[c], s, r.out[static_cast<std::size_t>(c)]);
    }
    r.backend = kBackendCpuScalar;
  } else {
    const int64_t cores = std::max(1, parallel::physical_cores());
    const int64_t workers = (m * n < numeric::gemm::kParallelElements || m < cores) ? 1 : cores;
    const int64_t q = m / workers;
    const bool fast = have_fma();
    double* y = r.out.data();
    parallel::parallel_for(
        workers,
        [&](int64_t w) {
          const int64_t r0 = w * q, r1 = w == workers - 1 ? m : r0 + q;
          if (fast)
            rows_fma(a.data(), x.data(), n, r0, r1, y);
          else
            rows_portable(a.data(), x.data(), n, r0, r1, y);
        },
        parallel::FpMode::flush_denormals);
    r.backend = kBackendCpuSimd;
  }
  r.m = out_len;
  r.n = 1;
  r.status = kOk;
  return r;
}

// Checks the blocked product against a naive reference: C = A B (A m x k, B k x n, flat row-major)
// is computed by `gemm.blocked.sgemm_flat` and by a plain ascending fused loop, and every element
// compared within 4 k eps |ref| (eps = 2^-52). Shapes are checked as
// `gemm.contract.gemm_dims_check`, and m * n * k above 4,194,304 answers 321.
// Returns: a RefDelta record: max_abs_diff (largest |blocked - reference|), tol_at_max (the
// tolerance at the first element with that difference; 0.0 when every element agrees exactly), within (every element within its tolerance), elements (m n) and
// status (320 ok; codes: see the family's status table).
RefDelta gemm_reference_delta_flat(const Floats& a, const Floats& b, int64_t m, int64_t n, int64_t k) {
  RefDelta d;
  int64_t status = dims_check(m, n, k, static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
  if (status == kOk && (m > kReferenceWork || n > kReferenceWork / m || k > (kReferenceWork / m) / n))
    status = kEmptyDimension;
  if (status != kOk) {
    d.status = status;
    return d;
  }
  const GemmResult blocked = sgemm_flat(a, b, m, n, k, 1.0, 0.0, false, false);
  if (blocked.status != kOk) {
    d.status = blocked.status;
    return d;
  }
  double best = 0.0, tol_at_max = 0.0;
  bool within = true;
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) {
      double ref = 0.0;
      for (int64_t p = 0; p < k; ++p)
        ref = rt::fma(a[static_cast<std::size_t>(i * k + p)], b[static_cast<std::size_t>(p * n + j)], ref);
      const double tol = std::isfinite(ref) ? ((kEpsilon * std::fabs(ref)) * static_cast<double>(k)) * 4.0 : 0.0;
      const double diff = std::fabs(blocked.out[static_cast<std::size_t>(i * n + j)] - ref);
      if (diff > tol) within = false;
      if (diff > best) {
        best = diff;
        tol_at_max = tol;
      }
    }
  d.max_abs_diff = best;
  d.tol_at_max = tol_at_max;
  d.within = within;
  d.elements = m * n;
  d.status = kOk;
  return d;
}

const Module& module() {
  static const Module m{"gemm.blocked",
                        {
                            fn("gemm_tile_plan", &gemm_tile_plan),
                            fn("sgemm_flat", &sgemm_flat),
                            fn("gemv_flat", &gemv_flat),
                            fn("gemm_reference_delta_flat", &gemm_reference_delta_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::gemm::blocked
