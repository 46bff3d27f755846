// The register tile of the blocked products whose every output keeps its own
// chain: c[i][j] continues with a[i][k] x b[k][j] for k ascending, one step
// each, so any blocking around it gives the plain loop's bits. The step is
// fused (kFused) or the product rounded, then added. AVX2 and FMA: callers
// are [[gnu::target("avx2,fma")]] functions chosen by cpu::has_avx2_fma().
//
// Shape: MR rows (1 to 4) by NV vectors of 4 columns (1 to 3), at most 12
// accumulators. a[i][k] is a[i * ars + k * aks], b[k][j] is b[k * bks + j],
// c[i][j] is c[i * ldc + j]; kLoad false starts every chain from 0.0
// instead of c. The loops have constant bounds, so the compiler keeps the
// accumulators in registers.
#pragma once
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>

namespace vorn::numeric::fma_tile {

// c + a * b, fused or with the product rounded.
template <bool kFused>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d step(__m256d a, __m256d b, __m256d c) {
  if constexpr (kFused)
    return _mm256_fmadd_pd(a, b, c);
  else
    return _mm256_add_pd(c, _mm256_mul_pd(a, b));
}

template <int MR, int NV, bool kLoad, bool kFused = true>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void tile(std::size_t kc, const double* a, std::size_t ars,
                                                                std::size_t aks, const double* b, std::size_t bks,
                                                                double* c, std::size_t ldc) {
  static_assert(MR >= 1 && MR <= 4 && NV >= 1 && NV <= 3);
  const auto at = [](int v) { return static_cast<std::size_t>(v); };
  if constexpr (MR == 4 && NV == 3) {
    // Named accumulators: an array of twelve, GCC sometimes stores back to
    // the stack on every step.
    double* const r0 = c;
    double* const r1 = c + ldc;
    double* const r2 = c + 2 * ldc;
    double* const r3 = c + 3 * ldc;
    const __m256d z = _mm256_setzero_pd();
    __m256d c00 = kLoad ? _mm256_loadu_pd(r0) : z, c01 = kLoad ? _mm256_loadu_pd(r0 + 4) : z,
            c02 = kLoad ? _mm256_loadu_pd(r0 + 8) : z;
    __m256d c10 = kLoad ? _mm256_loadu_pd(r1) : z, c11 = kLoad ? _mm256_loadu_pd(r1 + 4) : z,
            c12 = kLoad ? _mm256_loadu_pd(r1 + 8) : z;
    __m256d c20 = kLoad ? _mm256_loadu_pd(r2) : z, c21 = kLoad ? _mm256_loadu_pd(r2 + 4) : z,
            c22 = kLoad ? _mm256_loadu_pd(r2 + 8) : z;
    __m256d c30 = kLoad ? _mm256_loadu_pd(r3) : z, c31 = kLoad ? _mm256_loadu_pd(r3 + 4) : z,
            c32 = kLoad ? _mm256_loadu_pd(r3 + 8) : z;
    const double* a1 = a + ars;
    const double* a2 = a + 2 * ars;
    const double* a3 = a + 3 * ars;
    for (std::size_t k = 0; k < kc; ++k) {
      const double* bk = b + k * bks;
      const std::size_t ak = k * aks;
      const __m256d b0 = _mm256_loadu_pd(bk), b1 = _mm256_loadu_pd(bk + 4), b2 = _mm256_loadu_pd(bk + 8);
      __m256d x = _mm256_broadcast_sd(a + ak);
      c00 = step<kFused>(x, b0, c00);
      c01 = step<kFused>(x, b1, c01);
      c02 = step<kFused>(x, b2, c02);
      x = _mm256_broadcast_sd(a1 + ak);
      c10 = step<kFused>(x, b0, c10);
      c11 = step<kFused>(x, b1, c11);
      c12 = step<kFused>(x, b2, c12);
      x = _mm256_broadcast_sd(a2 + ak);
      c20 = step<kFused>(x, b0, c20);
      c21 = step<kFused>(x, b1, c21);
      c22 = step<kFused>(x, b2, c22);
      x = _mm256_broadcast_sd(a3 + ak);
      c30 = step<kFused>(x, b0, c30);
      c31 = step<kFused>(x, b1, c31);
      c32 = step<kFused>(x, b2, c32);
    }
    _mm256_storeu_pd(r0, c00);
    _mm256_storeu_pd(r0 + 4, c01);
    _mm256_storeu_pd(r0 + 8, c02);
    _mm256_storeu_pd(r1, c10);
    _mm256_storeu_pd(r1 + 4, c11);
    _mm256_storeu_pd(r1 + 8, c12);
    _mm256_storeu_pd(r2, c20);
    _mm256_storeu_pd(r2 + 4, c21);
    _mm256_storeu_pd(r2 + 8, c22);
    _mm256_storeu_pd(r3, c30);
    _mm256_storeu_pd(r3 + 4, c31);
    _mm256_storeu_pd(r3 + 8, c32);
    return;
  }
  __m256d acc[MR][NV];
  for (int i = 0; i < MR; ++i)
    for (int j = 0; j < NV; ++j)
      acc[i][j] = kLoad ? _mm256_loadu_pd(c + at(i) * ldc + at(4 * j)) : _mm256_setzero_pd();
  for (std::size_t k = 0; k < kc; ++k) {
    __m256d bv[NV];
    for (int j = 0; j < NV; ++j) bv[j] = _mm256_loadu_pd(b + k * bks + at(4 * j));
    for (int i = 0; i < MR; ++i) {
      const __m256d av = _mm256_broadcast_sd(a + at(i) * ars + k * aks);
      for (int j = 0; j < NV; ++j) acc[i][j] = step<kFused>(av, bv[j], acc[i][j]);
    }
  }
  for (int i = 0; i < MR; ++i)
    for (int j = 0; j < NV; ++j) _mm256_storeu_pd(c + at(i) * ldc + at(4 * j), acc[i][j]);
}

}  // namespace vorn::numeric::fma_tile
#endif
