// Module llmk.gemv_fast: y = A^T x for a row-major k x n matrix.
//
// Every y[j] is the sum over the rows with a non-zero x[i], in ascending row
// order, accumulated from 0.0 by one fused multiply-add per row. Large
// products split the columns into W contiguous ranges (c = n / W each, the
// last also taking the remainder) run on the CPU pool with the caller's
// floating-point mode, so the serial and parallel paths agree bit for bit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_GEMV_AVX2 1
#endif

#include "core/bind.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "library/llmk/contract.h"
#include "library/llmk/gemv_fast.h"
#include "core/cpu_features.h"
#include "core/rtmath.h"

namespace vorn::lib::llmk::gemv_fast {

using Floats = std::vector<double>;

VORN_RECORD(ParallelGemvResult, output, length, status)

namespace {

// More matrix elements than this is refused even with both dimensions in range.
constexpr int64_t kMaxElements = int64_t{1} << 36;
// Below this many matrix elements the product stays on the calling thread.
constexpr int64_t kParallelElements = 65536;

// Rows taken together in one pass over the columns.
constexpr std::size_t kRowsPerPass = 8;

// The rows with a non-zero x[i], in ascending order, and their x values.
struct Rows {
  std::vector<const double*> row;
  std::vector<double> x;
  std::size_t per_pass = kRowsPerPass;
};

Rows nonzero_rows(const double* a, const double* x, int64_t k, int64_t n) {
  Rows r;
  // Rows a multiple of 4 KiB apart fall in one set of the L1 cache: eight of
  // them and y overflow its eight ways, so such rows go four to a pass.
  if ((static_cast<uint64_t>(n) * sizeof(double)) % 4096 == 0) r.per_pass = 4;
  for (int64_t i = 0; i < k; ++i)
    if (x[i] != 0.0) {
      r.row.push_back(a + i * n);
      r.x.push_back(x[i]);
    }
  return r;
}

// Columns [j0, j1) of y over the listed rows, one row after another.
void columns_portable(const Rows& rows, int64_t j0, int64_t j1, double* y) {
  const std::size_t m = rows.row.size();
  for (std::size_t r = 0; r < m; ++r) {
    const double xi = rows.x[r];
    const double* row = rows.row[r];
    for (int64_t j = j0; j < j1; ++j) y[j] = rt::fma(xi, row[j], y[j]);
  }
}

#ifdef VORN_GEMV_AVX2
// R rows at once: each block of y stays in registers across the R fused
// multiply-adds, taken in the rows' order, so every y[j] is the same chain
// as one row at a time.
template <int R>
[[gnu::target("avx2,fma")]] void group_avx2(const double* const* rows, const double* xs, int64_t j0, int64_t j1,
                                            double* y) {
  __m256d s[R];
  const double* p[R];
  for (int r = 0; r < R; ++r) {
    s[r] = _mm256_set1_pd(xs[r]);
    p[r] = rows[r];
  }
  int64_t j = j0;
  for (; j + 16 <= j1; j += 16) {
    __m256d y0 = _mm256_loadu_pd(y + j), y1 = _mm256_loadu_pd(y + j + 4);
    __m256d y2 = _mm256_loadu_pd(y + j + 8), y3 = _mm256_loadu_pd(y + j + 12);
    for (int r = 0; r < R; ++r) {
      const double* q = p[r] + j;
      y0 = _mm256_fmadd_pd(s[r], _mm256_loadu_pd(q), y0);
      y1 = _mm256_fmadd_pd(s[r], _mm256_loadu_pd(q + 4), y1);
      y2 = _mm256_fmadd_pd(s[r], _mm256_loadu_pd(q + 8), y2);
      y3 = _mm256_fmadd_pd(s[r], _mm256_loadu_pd(q + 12), y3);
    }
    _mm256_storeu_pd(y + j, y0);
    _mm256_storeu_pd(y + j + 4, y1);
    _mm256_storeu_pd(y + j + 8, y2);
    _mm256_storeu_pd(y + j + 12, y3);
  }
  for (; j + 4 <= j1; j += 4) {
    __m256d v = _mm256_loadu_pd(y + j);
    for (int r = 0; r < R; ++r) v = _mm256_fmadd_pd(s[r], _mm256_loadu_pd(p[r] + j), v);
    _mm256_storeu_pd(y + j, v);
  }
  for (; j < j1; ++j) {
    double v = y[j];
    for (int r = 0; r < R; ++r) v = __builtin_fma(xs[r], p[r][j], v);
    y[j] = v;
  }
}

[[gnu::target("avx2,fma")]] void columns_avx2(const Rows& rows, int64_t j0, int64_t j1, double* y) {
  const std::size_t m = rows.row.size();
  const double* const* row = rows.row.data();
  const double* xs = rows.x.data();
  std::size_t r = 0;
  if (rows.per_pass == kRowsPerPass)
    for (; r + kRowsPerPass <= m; r += kRowsPerPass) group_avx2<kRowsPerPass>(row + r, xs + r, j0, j1, y);
  for (; r + 4 <= m; r += 4) group_avx2<4>(row + r, xs + r, j0, j1, y);
  if (r + 2 <= m) {
    group_avx2<2>(row + r, xs + r, j0, j1, y);
    r += 2;
  }
  if (r < m) group_avx2<1>(row + r, xs + r, j0, j1, y);
}
#endif

void columns(const Rows& rows, int64_t j0, int64_t j1, double* y) {
#ifdef VORN_GEMV_AVX2
  if (cpu::has_avx2_fma()) return columns_avx2(rows, j0, j1, y);
#endif
  columns_portable(rows, j0, j1, y);
}

ParallelGemvResult refused(int64_t status) {
  ParallelGemvResult r;
  r.status = status;
  return r;
}

}  // namespace

// Transposed matrix-vector product y = A^T x for a k x n matrix given as a flat row-major list a (k
// * n values) and a vector x of k values: y[j] sums a[i * n + j] * x[i] over the rows with a
// non-zero x[i], in ascending row order with one fused multiply-add per row (so a non-finite value
// in a row whose x is zero does not spread). Large products split the columns over the CPU pool
// with results identical to the serial path. Sizes are checked as
// `llmk.contract.llmk_gemv_dims_check`, and more than 2^36 matrix elements are refused with status
// 564.
// Returns: a ParallelGemvResult record: output, the n values of y; length, n; status, 560 (llmk_ok)
// or a refusal code with an empty output and length 0 (codes: see the family's status table).
ParallelGemvResult gemv_transposed_parallel_flat(const Floats& a, const Floats& x, int64_t k, int64_t n) {
  const int64_t status =
      contract::llmk_gemv_dims_check(k, n, static_cast<int64_t>(a.size()), static_cast<int64_t>(x.size()));
  if (status != kOk) return refused(status);
  if (n > kMaxElements / k) return refused(kDimensionTooLarge);
  // The record: n values at "0.0", the length and the status at "0" at least.
  guard::check_result_text(guard::least_record_text(
      18, 3,
      guard::saturating_sum(guard::least_list_text(static_cast<uint64_t>(n), guard::kLeastFloatText),
                            2 * guard::kLeastIntText)));
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));

  ParallelGemvResult r;
  r.output.assign(static_cast<std::size_t>(n), 0.0);
  const int cores = parallel::physical_cores();
  const int64_t w = cores < 2 ? 1 : cores;
  double* y = r.output.data();
  const Rows rows = nonzero_rows(a.data(), x.data(), k, n);
  if (n < w || k * n < kParallelElements) {
    columns(rows, 0, n, y);
  } else {
    const int64_t c = n / w;
    parallel::parallel_for(
        w,
        [&](int64_t item) {
          const int64_t j0 = item * c;
          const int64_t j1 = item == w - 1 ? n : j0 + c;
          columns(rows, j0, j1, y);
        },
        parallel::FpMode::keep);
  }
  r.length = n;
  r.status = kOk;
  return r;
}

const Module& module() {
  static const Module m{"llmk.gemv_fast", {
      fn("gemv_transposed_parallel_flat", &gemv_transposed_parallel_flat),
  }};
  return m;
}

}  // namespace vorn::lib::llmk::gemv_fast
