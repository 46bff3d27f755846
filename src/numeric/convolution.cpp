#include "numeric/convolution.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/cpu_features.h"
#include "core/rtmath.h"

namespace vorn::numeric {

namespace {

constexpr int64_t kBlock = 32;

// Convolution outputs t0 .. t0 + kBlock - 1 where every lane takes every
// kernel index: x points at x[t0]. The AVX2+FMA build keeps the 32
// accumulators in eight registers; each lane is the same chain of fused
// multiply-adds over j ascending, so both builds give the same bits.
inline void convolve_full_body(const double* __restrict x, const double* __restrict k, int64_t m,
                               double* __restrict acc) {
  for (int64_t j = 0; j < m; ++j) {
    const double kj = k[j];
    const double* xs = x - j;
    for (int64_t l = 0; l < kBlock; ++l) acc[l] = rt::fma(xs[l], kj, acc[l]);
  }
}
#if defined(__x86_64__) || defined(__i386__)
static_assert(kBlock == 32);
[[gnu::target("avx2,fma")]] void convolve_full_fma(const double* x, const double* k, int64_t m, double* acc) {
  __m256d a0 = _mm256_loadu_pd(acc), a1 = _mm256_loadu_pd(acc + 4), a2 = _mm256_loadu_pd(acc + 8),
          a3 = _mm256_loadu_pd(acc + 12), a4 = _mm256_loadu_pd(acc + 16), a5 = _mm256_loadu_pd(acc + 20),
          a6 = _mm256_loadu_pd(acc + 24), a7 = _mm256_loadu_pd(acc + 28);
  for (int64_t j = 0; j < m; ++j) {
    const __m256d kj = _mm256_broadcast_sd(k + j);
    const double* xs = x - j;
    a0 = _mm256_fmadd_pd(_mm256_loadu_pd(xs), kj, a0);
    a1 = _mm256_fmadd_pd(_mm256_loadu_pd(xs + 4), kj, a1);
    a2 = _mm256_fmadd_pd(_mm256_loadu_pd(xs + 8), kj, a2);
    a3 = _mm256_fmadd_pd(_mm256_loadu_pd(xs + 12), kj, a3);
    a4 = _mm256_fmadd_pd(_mm256_loadu_pd(xs + 16), kj, a4);
    a5 = _mm256_fmadd_pd(_mm256_loadu_pd(xs + 20), kj, a5);
    a6 = _mm256_fmadd_pd(_mm256_loadu_pd(xs + 24), kj, a6);
    a7 = _mm256_fmadd_pd(_mm256_loadu_pd(xs + 28), kj, a7);
  }
  _mm256_storeu_pd(acc, a0);
  _mm256_storeu_pd(acc + 4, a1);
  _mm256_storeu_pd(acc + 8, a2);
  _mm256_storeu_pd(acc + 12, a3);
  _mm256_storeu_pd(acc + 16, a4);
  _mm256_storeu_pd(acc + 20, a5);
  _mm256_storeu_pd(acc + 24, a6);
  _mm256_storeu_pd(acc + 28, a7);
}
#else
void convolve_full_fma(const double* x, const double* k, int64_t m, double* acc) { convolve_full_body(x, k, m, acc); }
#endif
void convolve_full_portable(const double* x, const double* k, int64_t m, double* acc) {
  convolve_full_body(x, k, m, acc);
}
void convolve_full(const double* x, const double* k, int64_t m, double* acc) {
  if (cpu::has_avx2_fma())
    convolve_full_fma(x, k, m, acc);
  else
    convolve_full_portable(x, k, m, acc);
}

// Any block of convolution outputs: lane l takes j in [lo[l], hi[l]]. xp is x
// with zeros around it, so every read is in range; the lanes outside their
// range keep their value.
__attribute__((target_clones("fma", "default"))) void convolve_masked(const double* xp_t0, const double* k,
                                                                       const int64_t* lo, const int64_t* hi,
                                                                       int64_t jmin, int64_t jmax, double* acc) {
  for (int64_t j = jmin; j <= jmax; ++j) {
    const double kj = k[j];
    const double* xs = xp_t0 - j;
    for (int64_t l = 0; l < kBlock; ++l) {
      const double v = std::fma(xs[l], kj, acc[l]);
      acc[l] = (j >= lo[l] && j <= hi[l]) ? v : acc[l];
    }
  }
}

}  // namespace

uint64_t convolution_scratch(uint64_t n, uint64_t m) {
  // x at offset pad, zeros before and after, so that a block reads in range.
  return n + 2 * (m - 1 + kBlock) + kBlock;
}

std::vector<double> full_convolution(const double* x, std::size_t xn, const double* k, std::size_t km) {
  const auto n = static_cast<int64_t>(xn), m = static_cast<int64_t>(km);
  const int64_t total = n + m - 1;
  const int64_t pad = m - 1 + kBlock;
  std::vector<double> xp(static_cast<std::size_t>(convolution_scratch(xn, km)), 0.0);
  std::copy(x, x + n, xp.begin() + pad);
  std::vector<double> y(static_cast<std::size_t>(total));
  int64_t lo[kBlock], hi[kBlock];
  double acc[kBlock];
  const bool fused = cpu::has_avx2_fma();
  for (int64_t t0 = 0; t0 < total; t0 += kBlock) {
    const int64_t count = total - t0 < kBlock ? total - t0 : kBlock;
    for (int64_t l = 0; l < kBlock; ++l) acc[l] = 0.0;
    if (t0 >= m - 1 && t0 + kBlock - 1 <= n - 1) {
      convolve_full(xp.data() + pad + t0, k, m, acc);
    } else {
      for (int64_t l = 0; l < kBlock; ++l) {
        const int64_t t = t0 + l;
        lo[l] = t - n + 1 > 0 ? t - n + 1 : 0;
        hi[l] = l < count ? (t < m - 1 ? t : m - 1) : -1;  // lanes past the end take nothing
      }
      // Every lane takes j in [lo[count - 1], hi[0]]: with the FMA kernel,
      // those run unmasked.
      const double* xt = xp.data() + pad + t0;
      const int64_t a = lo[count - 1], b = hi[0];
      if (fused && b - a + 1 >= kBlock) {
        convolve_masked(xt, k, lo, hi, lo[0], a - 1, acc);
        convolve_full(xt - a, k + a, b - a + 1, acc);
        convolve_masked(xt, k, lo, hi, b + 1, hi[count - 1], acc);
      } else {
        convolve_masked(xt, k, lo, hi, lo[0], hi[count - 1], acc);
      }
    }
    std::copy(acc, acc + count, y.begin() + t0);
  }
  return y;
}

}  // namespace vorn::numeric
