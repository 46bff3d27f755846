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

namespace vorn::lib::llmk::gemv_fast {

using Floats = std::vector<double>;

VORN_RECORD(ParallelGemvResult, output, length, status)

namespace {

// More matrix elements than this is refused even with both dimensions in range.
constexpr int64_t kMaxElements = int64_t{1} << 36;
// Below this many matrix elements the product stays on the calling thread.
constexpr int64_t kParallelElements = 65536;
// The record's text around its list is longer than this many values' text.
constexpr uint64_t kWrapperValues = 32;

// Columns [j0, j1) of y over every row with a non-zero x[i].
void columns_portable(const double* a, const double* x, int64_t k, int64_t n, int64_t j0, int64_t j1, double* y) {
  for (int64_t i = 0; i < k; ++i) {
    const double xi = x[i];
    if (xi == 0.0) continue;
    const double* row = a + i * n;
    for (int64_t j = j0; j < j1; ++j) y[j] = std::fma(xi, row[j], y[j]);
  }
}

#ifdef VORN_GEMV_AVX2
[[gnu::target("avx2,fma")]] void columns_avx2(const double* a, const double* x, int64_t k, int64_t n, int64_t j0,
                                              int64_t j1, double* y) {
  for (int64_t i = 0; i < k; ++i) {
    const double xi = x[i];
    if (xi == 0.0) continue;
    const double* row = a + i * n;
    const __m256d s = _mm256_set1_pd(xi);
    int64_t j = j0;
    for (; j + 4 <= j1; j += 4)
      _mm256_storeu_pd(y + j, _mm256_fmadd_pd(s, _mm256_loadu_pd(row + j), _mm256_loadu_pd(y + j)));
    for (; j < j1; ++j) y[j] = __builtin_fma(xi, row[j], y[j]);
  }
}
bool have_avx2() {
  return cpu::has_avx2_fma();
}
#endif

void columns(const double* a, const double* x, int64_t k, int64_t n, int64_t j0, int64_t j1, double* y) {
#ifdef VORN_GEMV_AVX2
  if (have_avx2()) return columns_avx2(a, x, k, n, j0, j1, y);
#endif
  columns_portable(a, x, k, n, j0, j1, y);
}

ParallelGemvResult refused(int64_t status) {
  ParallelGemvResult r;
  r.status = status;
  return r;
}

}  // namespace

ParallelGemvResult gemv_transposed_parallel_flat(const Floats& a, const Floats& x, int64_t k, int64_t n) {
  const int64_t status =
      contract::llmk_gemv_dims_check(k, n, static_cast<int64_t>(a.size()), static_cast<int64_t>(x.size()));
  if (status != kOk) return refused(status);
  if (n > kMaxElements / k) return refused(kDimensionTooLarge);
  guard::check_result(static_cast<uint64_t>(n) + kWrapperValues, 4);  // "0.0," per value at least
  guard::check_allocation(static_cast<uint64_t>(n), sizeof(double));

  ParallelGemvResult r;
  r.output.assign(static_cast<std::size_t>(n), 0.0);
  const int cores = parallel::physical_cores();
  const int64_t w = cores < 2 ? 1 : cores;
  double* y = r.output.data();
  if (n < w || k * n < kParallelElements) {
    columns(a.data(), x.data(), k, n, 0, n, y);
  } else {
    const int64_t c = n / w;
    parallel::parallel_for(
        w,
        [&](int64_t item) {
          const int64_t j0 = item * c;
          const int64_t j1 = item == w - 1 ? n : j0 + c;
          columns(a.data(), x.data(), k, n, j0, j1, y);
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
