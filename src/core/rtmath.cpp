#include "core/rtmath.h"

#include "core/rtmath_inline.h"
#include "core/rtmath_lanes.h"
#include "core/cpu_features.h"

#include <bit>
#include <cmath>
#include <iterator>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#define VORN_RTMATH_AVX2 1
#endif

namespace vorn::rt {

extern const bool fma_instruction = cpu::has_fma();
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using detail::kExpHigh;
using detail::kExpLow;
using detail::kFractionMask;
using detail::kLog2e;
using detail::kExpPoly;
using detail::kLn2Short;

double from_bits(uint64_t b) { return std::bit_cast<double>(b); }
uint64_t to_bits(double x) { return std::bit_cast<uint64_t>(x); }

// Square-and-multiply, lowest bit first: h = a·h when the bit is set, then
// a = a·a. The final squaring may overflow; it is never used.
double power_by_bits(double x, uint64_t k) {
  double h = 1.0;
  double a = x;
  while (k > 0) {
    if (k & 1) h = a * h;
    a = a * a;
    k >>= 1;
  }
  return h;
}

bool is_integral(double y) { return y == std::trunc(y); }  // false for NaN

// A whole exponent too large for the square-and-multiply path (or infinite):
// the magnitude through exp and ln, the sign from the exponent's parity.
// Every double of magnitude 2^53 or more is even. ±1 to an infinite power is
// 1, the limit of every finite whole power, not exp(inf·0).
double power_huge_whole(double x, double y) {
  double ay = std::fabs(y);
  if (ay == kInf && std::fabs(x) == 1.0) return 1.0;
  double m = exp(y * ln(std::fabs(x)));
  bool odd = ay < 0x1p53 && (static_cast<uint64_t>(ay) & 1) != 0;
  return std::signbit(x) && odd ? -m : m;
}

double power_non_integral(double x, double y) {
  if (x < 0) return kNaN;
  return exp(y * ln(x));
}

// Rounds x once to a binary format with `mant` stored fraction bits and
// `expo` exponent bits. With q the exponent of the target quantum (ulp) and
// qmin its value in the subnormal range, the encoding of n·2^q is
// ((q - qmin) << mant) + n: n < 2^mant gives a subnormal, and a carry out of
// the fraction lands in the exponent field by itself.
uint16_t round_to_narrow(double x, int mant, int expo) {
  const uint64_t b = to_bits(x);
  const auto sign = static_cast<uint16_t>((b >> 63) << 15);
  const uint64_t inf_bits = ((uint64_t{1} << expo) - 1) << mant;
  const uint64_t frac = b & kFractionMask;
  const uint64_t field = (b >> 52) & 0x7FF;
  if (field == 0x7FF) {
    if (frac == 0) return static_cast<uint16_t>(sign | inf_bits);
    uint64_t payload = frac >> (52 - mant);
    return static_cast<uint16_t>(sign | inf_bits | payload | (uint64_t{1} << (mant - 1)));
  }
  if (field == 0 && frac == 0) return sign;
  // x = m53·2^lsb with unbiased exponent ue of its leading bit.
  const uint64_t m53 = field == 0 ? frac : (frac | (uint64_t{1} << 52));
  const int lsb = field == 0 ? -1074 : static_cast<int>(field) - 1075;
  const int ue = lsb + 63 - std::countl_zero(m53);
  const int bias = (1 << (expo - 1)) - 1;
  const int qmin = 1 - bias - mant;
  const int q = ue - mant > qmin ? ue - mant : qmin;
  const int shift = q - lsb;  // > 0: the double always has more precision
  uint64_t n = 0;
  if (shift < 64) {
    n = m53 >> shift;
    const uint64_t rem = m53 & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rem > half || (rem == half && (n & 1))) ++n;
  }  // else x is far below half the smallest subnormal: n stays 0
  uint64_t bits = (static_cast<uint64_t>(q - qmin) << mant) + n;
  if (bits > inf_bits) bits = inf_bits;
  return static_cast<uint16_t>(sign | bits);
}

}  // namespace

uint16_t to_bfloat16_bits(double x) { return round_to_narrow(x, 7, 8); }
uint16_t to_binary16_bits(double x) { return round_to_narrow(x, 10, 5); }

double from_bfloat16_bits(uint16_t bits) {
  return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits) << 16));
}

double from_binary16_bits(uint16_t bits) {
  const bool negative = (bits & 0x8000) != 0;
  const int field = (bits >> 10) & 0x1F;
  const int frac = bits & 0x3FF;
  double v;
  if (field == 0x1F) {
    if (frac == 0) {
      v = kInf;
    } else {
      return from_bits((uint64_t{negative} << 63) | (uint64_t{0x7FF} << 52) |
                       (static_cast<uint64_t>(frac) << 42) | (uint64_t{1} << 51));
    }
  } else if (field == 0) {
    v = std::ldexp(static_cast<double>(frac), -24);
  } else {
    v = std::ldexp(static_cast<double>(frac | 0x400), field - 25);
  }
  return negative ? -v : v;
}

int64_t to_int64_trunc(double x) {
  // NaN fails both tests.
  if (x >= -0x1p63 && x < 0x1p63) return static_cast<int64_t>(x);
  return std::numeric_limits<int64_t>::min();
}

double round_half_away(double v) {
  if (std::fabs(v) >= 0x1p52) return v;
  return v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
}

#ifdef VORN_RTMATH_AVX2
namespace {
bool have_avx2_fma() { return cpu::has_avx2_fma(); }

// exp and ln with their fused steps as instructions (the baseline build
// calls the C library's fma for each): the same bits.
[[gnu::target("avx2,fma")]] double exp_fma(double x) { return detail::exp_inline(x); }
[[gnu::target("avx2,fma")]] double ln_fma(double x) { return detail::ln_inline(x); }
[[gnu::target("avx2,fma")]] double log2_fused_fma(double x) { return detail::log2_fused_inline(x); }

// Four lanes at a time while all four are positive normal numbers; a block
// with any other value, and the tail, one by one.
[[gnu::target("avx2,fma")]] void log2_fused_n_avx2(const double* x, double* y, int64_t n) {
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    if (lanes::all_positive_normal(v)) {
      _mm256_storeu_pd(y + i, lanes::log2_fused4_normal(v));
    } else {
      for (int64_t k = i; k < i + 4; ++k) y[k] = detail::log2_fused_inline(x[k]);
    }
  }
  for (; i < n; ++i) y[i] = detail::log2_fused_inline(x[i]);
}

// The sum is one chain of fused steps; a block's four logarithms do not
// depend on it, so they are worked out ahead while the chain runs.
[[gnu::target("avx2,fma")]] double accumulate_neg_log2_avx2(const double* w, const double* x, int64_t n,
                                                             double total) {
  const __m256d zero = _mm256_setzero_pd();
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d wv = _mm256_loadu_pd(w + i), xv = _mm256_loadu_pd(x + i);
    if (_mm256_movemask_pd(_mm256_cmp_pd(wv, zero, _CMP_GT_OQ)) == 0xF && lanes::all_positive_normal(xv)) {
      alignas(32) double lg[4];
      _mm256_store_pd(lg, lanes::log2_fused4_normal(xv));
      for (int k = 0; k < 4; ++k) total = std::fma(-w[i + k], lg[k], total);
    } else {
      for (int64_t k = i; k < i + 4; ++k)
        if (w[k] > 0) total = std::fma(-w[k], detail::log2_fused_inline(x[k]), total);
    }
  }
  for (; i < n; ++i)
    if (w[i] > 0) total = std::fma(-w[i], detail::log2_fused_inline(x[i]), total);
  return total;
}
}  // namespace
#endif

double exp(double x) {
#ifdef VORN_RTMATH_AVX2
  if (have_avx2_fma()) return exp_fma(x);
#endif
  return detail::exp_inline(x);
}

#ifdef VORN_RTMATH_AVX2
namespace {
// exp's steps on four lanes: the same clamps (a NaN lane is put back at the
// end), fused steps, floor and exponent-bit construction.
[[gnu::target("avx2,fma")]] void exp_n_avx2(const double* x, double* y, int64_t n) {
  const __m256d hi = _mm256_set1_pd(kExpHigh), lo = _mm256_set1_pd(kExpLow);
  const __m256d log2e = _mm256_set1_pd(kLog2e), half = _mm256_set1_pd(0.5), neg_ln2 = _mm256_set1_pd(-kLn2Short);
  const __m256i one = _mm256_set1_epi64x(static_cast<long long>(to_bits(1.0)));
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    __m256d c = _mm256_blendv_pd(hi, v, _mm256_cmp_pd(v, hi, _CMP_LT_OQ));
    c = _mm256_blendv_pd(lo, c, _mm256_cmp_pd(c, lo, _CMP_GT_OQ));
    const __m256d kd = _mm256_floor_pd(_mm256_fmadd_pd(c, log2e, half));
    const __m256d r = _mm256_fmadd_pd(kd, neg_ln2, c);
    __m256d p = _mm256_set1_pd(kExpPoly[0]);
    for (std::size_t t = 1; t < std::size(kExpPoly); ++t) p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(kExpPoly[t]));
    const __m256i k = _mm256_cvtepi32_epi64(_mm256_cvtpd_epi32(kd));
    const __m256d s = _mm256_castsi256_pd(_mm256_add_epi64(one, _mm256_slli_epi64(k, 52)));
    const __m256d e = _mm256_mul_pd(p, s);
    _mm256_storeu_pd(y + i, _mm256_blendv_pd(e, v, _mm256_cmp_pd(v, v, _CMP_UNORD_Q)));
  }
  for (; i < n; ++i) y[i] = exp(x[i]);
}
}  // namespace
#endif

void exp_n(const double* x, double* y, int64_t n) {
#ifdef VORN_RTMATH_AVX2
  if (have_avx2_fma()) return exp_n_avx2(x, y, n);
#endif
  for (int64_t i = 0; i < n; ++i) y[i] = exp(x[i]);
}

double exp_clamped_libm(double x) {
  if (x < kExpLow) x = kExpLow;
  if (x > kExpHigh) x = kExpHigh;
  return std::exp(x);
}

double log10_clib(double x) { return std::log(x) / kLn10Exact; }

double exp10_clib(double y) { return std::exp(y * kLn10Exact); }

double ln(double x) {
#ifdef VORN_RTMATH_AVX2
  if (have_avx2_fma()) return ln_fma(x);
#endif
  return detail::ln_inline(x);
}

double log2_fused(double x) {
#ifdef VORN_RTMATH_AVX2
  if (have_avx2_fma()) return log2_fused_fma(x);
#endif
  return detail::log2_fused_inline(x);
}

void log2_fused_n(const double* x, double* y, int64_t n) {
#ifdef VORN_RTMATH_AVX2
  if (have_avx2_fma()) return log2_fused_n_avx2(x, y, n);
#endif
  for (int64_t i = 0; i < n; ++i) y[i] = detail::log2_fused_inline(x[i]);
}

double accumulate_neg_log2(const double* w, const double* x, int64_t n, double total) {
#ifdef VORN_RTMATH_AVX2
  if (have_avx2_fma()) return accumulate_neg_log2_avx2(w, x, n, total);
#endif
  for (int64_t i = 0; i < n; ++i)
    if (w[i] > 0) total = fma(-w[i], log2_fused(x[i]), total);
  return total;
}

double pow(double x, double y) {
  if (!is_integral(y)) return power_non_integral(x, y);
  double ay = std::fabs(y);
  if (ay < 0x1p31) {
    double h = power_by_bits(x, static_cast<uint64_t>(ay));
    return y < 0 ? 1.0 / h : h;
  }
  return power_huge_whole(x, y);
}

void pow_whole_run(double x, double* out, uint64_t count) {
  if (count == 0) return;
  out[0] = 1.0;
  const uint64_t table = count < (uint64_t{1} << 31) ? count : uint64_t{1} << 31;
  double a = x;
  for (uint64_t bit = 1; bit < table; bit <<= 1) {
    const uint64_t end = table - bit < bit ? table : 2 * bit;
    for (uint64_t t = bit; t < end; ++t) out[t] = a * out[t - bit];
    a = a * a;
  }
  for (uint64_t t = table; t < count; ++t) out[t] = pow(x, static_cast<double>(t));
}

double pow_squaring_unbounded(double x, double y) {
  if (!is_integral(y)) return power_non_integral(x, y);
  double ay = std::fabs(y);
  if (ay == kInf) return power_huge_whole(x, y);
  double h;
  if (ay < 0x1p64) {
    h = power_by_bits(x, static_cast<uint64_t>(ay));
  } else {
    // |y| = M·2^s with M < 2^53: the s low bits are zero, so the base is
    // squared s times before M's bits are walked.
    int exponent = 0;
    double frac = std::frexp(ay, &exponent);  // ay = frac·2^exponent
    auto mant = static_cast<uint64_t>(std::ldexp(frac, 53));
    double a = x;
    for (int i = 0; i < exponent - 53; ++i) a = a * a;
    h = power_by_bits(a, mant);
  }
  return y < 0 ? 1.0 / h : h;
}

double pow_exp_ln(double x, double y) { return exp(min(y * ln(x), kExpHigh)); }

}  // namespace vorn::rt
