// Row-interleaved reductions: four rows of a row-major matrix read as four
// lanes, so that a kernel can run each row's sequential sum in its own lane,
// in the row's own index order, four rows at a time.
#pragma once
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_FOUR_LANES_AVX2 1

namespace vorn::numeric {

// c[k] = (p[k], p[stride + k], p[2 stride + k], p[3 stride + k]) for k < 4.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void load_columns4(const double* p, int64_t stride,
                                                                            __m256d c[4]) {
  const __m256d r0 = _mm256_loadu_pd(p), r1 = _mm256_loadu_pd(p + stride);
  const __m256d r2 = _mm256_loadu_pd(p + 2 * stride), r3 = _mm256_loadu_pd(p + 3 * stride);
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// (p[0], p[stride], p[2 stride], p[3 stride]).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d load_column(const double* p, int64_t stride) {
  return _mm256_set_pd(p[3 * stride], p[2 * stride], p[stride], p[0]);
}

// For rows 0..7 of dy and x (row stride s), in index order j = 0 .. cols - 1:
// step(dy_a, x_a, dy_b, x_b, j) with the lanes of rows 0..3 (a) and 4..7 (b)
// in column j. Step's call operator carries the same target attribute.
template <class Step>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void for_columns8(const double* dy, const double* x, int64_t s,
                                                                           int64_t cols, Step& step) {
  const double* dyb = dy + 4 * s;
  const double* xb = x + 4 * s;
  int64_t j = 0;
  for (; j + 4 <= cols; j += 4) {
    __m256d da[4], xa[4], db[4], xbj[4];
    load_columns4(dy + j, s, da);
    load_columns4(x + j, s, xa);
    load_columns4(dyb + j, s, db);
    load_columns4(xb + j, s, xbj);
    for (int k = 0; k < 4; ++k) step(da[k], xa[k], db[k], xbj[k], j + k);
  }
  for (; j < cols; ++j) step(load_column(dy + j, s), load_column(x + j, s), load_column(dyb + j, s), load_column(xb + j, s), j);
}

}  // namespace vorn::numeric
#endif
