/*
 * Reduces a row of doubles to its sum or its sum of squared deviations. Both public reductions
 * check the processor on each call and hand over to an AVX2 or a portable twin. Twins must round
 * alike step for step, so a change to one belongs in the other too, or results would vary by
 * machine.
 */
#include "numeric/four_lanes.h"

#include <cmath>
#include <cstdint>

#include "core/cpu_features.h"
#include "core/rtmath.h"
#include "numeric/four_lanes_transpose.h"

namespace vorn::numeric {

namespace {

double sum_portable(const double* x, int64_t n) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int64_t j = 0;
  for (; j + 4 <= n; j += 4)
    for (int i = 0; i < 4; ++i) s[i] = s[i] + x[j + i];
  // With n = 6, x[0] to x[3] fill the lanes, then x[4] and x[5] both join lane 0.
  for (; j < n; ++j) s[0] = s[0] + x[j];
  return ((s[0] + s[1]) + s[2]) + s[3];
}

double square_sum_portable(const double* x, int64_t n, double center) {
  double s[4] = {0.0, 0.0, 0.0, 0.0};
  int64_t j = 0;
  for (; j + 4 <= n; j += 4)
    for (int i = 0; i < 4; ++i) {
      const double d = x[j + i] - center;
      // Fused, so d * d is not rounded before the addition, matching the vector twin.
      s[i] = rt::fma(d, d, s[i]);
    }
  for (; j < n; ++j) {
    const double d = x[j] - center;
    s[0] = rt::fma(d, d, s[0]);
  }
  return ((s[0] + s[1]) + s[2]) + s[3];
}

#ifdef VORN_FOUR_LANES_AVX2
[[gnu::target("avx2,fma")]] double sum_avx2(const double* x, int64_t n) {
  __m256d acc = _mm256_setzero_pd();
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) acc = _mm256_add_pd(acc, _mm256_loadu_pd(x + j));
  // The aligned store below faults unless the address is a multiple of 32.
  alignas(32) double s[4];
  _mm256_store_pd(s, acc);
  for (; j < n; ++j) s[0] = s[0] + x[j];
  return ((s[0] + s[1]) + s[2]) + s[3];
}

[[gnu::target("avx2,fma")]] double square_sum_avx2(const double* x, int64_t n, double center) {
  const __m256d c = _mm256_set1_pd(center);
  __m256d acc = _mm256_setzero_pd();
  int64_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m256d d = _mm256_sub_pd(_mm256_loadu_pd(x + j), c);
    acc = _mm256_fmadd_pd(d, d, acc);
  }
  alignas(32) double s[4];
  _mm256_store_pd(s, acc);
  for (; j < n; ++j) {
    const double d = x[j] - center;
    s[0] = __builtin_fma(d, d, s[0]);
  }
  return ((s[0] + s[1]) + s[2]) + s[3];
}
#endif

}  // namespace

bool have_avx2() {
#ifdef VORN_FOUR_LANES_AVX2
  // The macro only tells that the vector code was built; whether this processor can run it is
  // asked here.
  return cpu::has_avx2_fma();
#else
  return false;
#endif
}

double four_lane_sum(const double* x, int64_t n) {
#ifdef VORN_FOUR_LANES_AVX2
  if (have_avx2()) return sum_avx2(x, n);
#endif
  return sum_portable(x, n);
}

double four_lane_square_sum(const double* x, int64_t n, double center) {
#ifdef VORN_FOUR_LANES_AVX2
  if (have_avx2()) return square_sum_avx2(x, n, center);
#endif
  return square_sum_portable(x, n, center);
}

}  // namespace vorn::numeric
