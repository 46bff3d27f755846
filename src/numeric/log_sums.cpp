#include "numeric/log_sums.h"

#include "core/cpu_features.h"
#include "core/rtmath.h"
#include "core/rtmath_lanes.h"

namespace vorn::numeric {

namespace {

double add_ln_run_scalar(double s, uint64_t i, uint64_t to) {
  for (; i <= to; ++i) s += rt::ln(static_cast<double>(i));
  return s;
}

#if defined(__x86_64__)
// Whole numbers from 1 up are positive normal doubles, as ln4_normal takes;
// the four logarithms of a block go into the sum in order.
[[gnu::target("avx2,fma")]] double add_ln_run_avx2(double s, uint64_t i, uint64_t to) {
  if (to - i + 1 >= 4) {
    __m256d x = _mm256_setr_pd(static_cast<double>(i), static_cast<double>(i + 1), static_cast<double>(i + 2),
                               static_cast<double>(i + 3));
    const __m256d step = _mm256_set1_pd(4.0);
    for (; i + 3 <= to; i += 4) {
      alignas(32) double l[4];
      _mm256_store_pd(l, rt::lanes::ln4_normal(x));
      x = _mm256_add_pd(x, step);
      s += l[0];
      s += l[1];
      s += l[2];
      s += l[3];
    }
  }
  return add_ln_run_scalar(s, i, to);
}
#endif

}  // namespace

double add_ln_run(double s, uint64_t from, uint64_t to) {
  if (to <= from) return s;
#if defined(__x86_64__)
  if (cpu::has_avx2_fma()) return add_ln_run_avx2(s, from + 1, to);
#endif
  return add_ln_run_scalar(s, from + 1, to);
}

}  // namespace vorn::numeric
