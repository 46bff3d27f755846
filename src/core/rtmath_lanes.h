// The runtime's ln, log2_fused and exp (core/rtmath_inline.h) four lanes at
// a time, for kernels built with target("avx2,fma"): every lane takes the
// same steps as the scalar body (the same fused steps, the same rounding),
// so the bits are those of rt::ln, rt::log2_fused and rt::exp.
#pragma once
#if defined(__x86_64__)
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <iterator>

#include "core/rtmath_inline.h"

namespace vorn::rt::lanes {

// True when every lane is a positive normal finite double, the inputs
// ln4_normal takes (the scalar body's special cases do not arise).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline bool all_positive_normal(__m256d x) {
  const __m256i field = _mm256_srli_epi64(_mm256_castpd_si256(x), 52);  // sign bit included
  const __m256i ok = _mm256_and_si256(_mm256_cmpgt_epi64(field, _mm256_setzero_si256()),
                                      _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x7FF), field));
  return _mm256_movemask_pd(_mm256_castsi256_pd(ok)) == 0xF;
}

// ln's reduction of four positive normal finite doubles, lane by lane as
// ln_parts_inline: x = 2^e * (1 + f), s the polynomial's ln(1 + f).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void ln4_parts_normal(__m256d x, __m256d& e_out,
                                                                            __m256d& s_out) {
  const __m256i b = _mm256_castpd_si256(x);
  const __m256i field = _mm256_srli_epi64(b, 52);
  const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(
      _mm256_and_si256(b, _mm256_set1_epi64x(static_cast<int64_t>(detail::kFractionMask))),
      _mm256_set1_epi64x(static_cast<int64_t>(uint64_t{0x3FE} << 52))));
  const __m256d low = _mm256_cmp_pd(m, _mm256_set1_pd(detail::kSqrtHalf), _CMP_LT_OQ);
  const __m256d one = _mm256_set1_pd(1.0);
  // e = field - 1023 below sqrt(1/2) (the mask lanes are -1), else field - 1022.
  const __m256i e = _mm256_add_epi64(_mm256_sub_epi64(field, _mm256_set1_epi64x(1022)), _mm256_castpd_si256(low));
  const __m256d f = _mm256_blendv_pd(_mm256_sub_pd(m, one), _mm256_sub_pd(_mm256_add_pd(m, m), one), low);
  __m256d p = _mm256_set1_pd(detail::kLnPoly[0]);
#pragma GCC unroll 16
  for (std::size_t i = 1; i < std::size(detail::kLnPoly); ++i) p = _mm256_fmadd_pd(p, f, _mm256_set1_pd(detail::kLnPoly[i]));
  const __m256d z = _mm256_mul_pd(f, f);
  __m256d t = _mm256_mul_pd(_mm256_mul_pd(f, z), p);
  t = _mm256_fmadd_pd(z, _mm256_set1_pd(-0.5), t);
  s_out = _mm256_add_pd(f, t);
  // |e| < 2^11: the low 32 bits of each lane convert exactly.
  const __m128i e32 =
      _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(e, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  e_out = _mm256_cvtepi32_pd(e32);
}

// ln of four positive normal finite doubles: ln_parts_inline and the final
// fma(e, ln 2, s), lane by lane.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d ln4_normal(__m256d x) {
  __m256d e, s;
  ln4_parts_normal(x, e, s);
  return _mm256_fmadd_pd(e, _mm256_set1_pd(kLn2), s);
}

// log2_fused of four positive normal finite doubles: the same reduction,
// then fma(s, log2(e), e), lane by lane.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d log2_fused4_normal(__m256d x) {
  __m256d e, s;
  ln4_parts_normal(x, e, s);
  return _mm256_fmadd_pd(s, _mm256_set1_pd(detail::kLog2e), e);
}

// exp of any four doubles: exp_inline lane by lane (min and max keep the
// runtime's rule, a < b ? a : b and a > b ? a : b; NaN lanes stay NaN).
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256d exp4(__m256d x0) {
  const __m256d nan = _mm256_cmp_pd(x0, x0, _CMP_UNORD_Q);
  __m256d x = _mm256_min_pd(x0, _mm256_set1_pd(detail::kExpHigh));
  x = _mm256_max_pd(x, _mm256_set1_pd(detail::kExpLow));
  const __m256d kd = _mm256_floor_pd(_mm256_fmadd_pd(x, _mm256_set1_pd(detail::kLog2e), _mm256_set1_pd(0.5)));
  const __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(-detail::kLn2Short), x);
  __m256d p = _mm256_set1_pd(detail::kExpPoly[0]);
#pragma GCC unroll 16
  for (std::size_t i = 1; i < std::size(detail::kExpPoly); ++i)
    p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(detail::kExpPoly[i]));
  // kd is whole and within -1023 ... 1024 (the clamp): exact as int32, then int64.
  const __m256i k = _mm256_cvtepi32_epi64(_mm256_cvttpd_epi32(kd));
  const __m256d s = _mm256_castsi256_pd(_mm256_add_epi64(
      _mm256_set1_epi64x(static_cast<int64_t>(std::bit_cast<uint64_t>(1.0))), _mm256_slli_epi64(k, 52)));
  return _mm256_blendv_pd(_mm256_mul_pd(p, s), x0, nan);
}

}  // namespace vorn::rt::lanes
#endif
