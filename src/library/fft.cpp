// Module fft: a radix-2 Fourier transform and its inverse over Complex
// lists, the spectra derived from them, and padding to a power of two.
//
// The twiddles are the correctly rounded cosines and sines of 2 pi k / n,
// computed once per stage length in double-double; the transform then
// differs from an exact one only by the rounding of its butterflies (about
// 4e-16 root-mean-square relative up to 2^19 values).
//
// The transform is the recursive decimation in time, run here as its
// iterative equivalent: after the bit-reversal permutation, the stage of
// length L combines the halves of each block exactly as the recursion's call
// of length L does, with the twiddles of the angles 2 pi k / L, so every
// output bit is the recursion's. Only lengths 0, 1 and powers of two are
// transformed; other lengths are refused.
#include <cmath>
#include <cstdint>
#include <vector>

#include "library/exactnum/eft.h"
#include "library/fft.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORN_FFT_AVX2 1
#endif

#include "core/bind.h"
#include "core/cpu_features.h"
#include "core/guard.h"
#include "core/huge_pages.h"
#include "core/rtmath.h"

namespace vorn::lib::fft {

using Vec = std::vector<double>;
using Spectrum = std::vector<Complex>;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Shortest text of one Complex in a reply, comma included.
constexpr uint64_t kComplexTextBytes = 45;
// Shortest text of one Float64 in a reply list ("0.0,").
constexpr uint64_t kFloatTextBytes = 4;

bool is_power_of_two(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Refuses, before any allocation, a length the transform does not take.
void check_transform_length(std::size_t n) {
  if (n >= 3 && !is_power_of_two(n)) fail("length is not a power of two");
  guard::check_allocation(n, 2 * sizeof(Complex));
}

namespace dd = exactnum::eft;

// cos and sin of 2 pi r in double-double (about 2^-104 relative), for r in
// [0, 1/8] a multiple of a power of two (so exact): the angle is 2 pi r
// from 2 pi in two parts, then both Taylor series to the 29th power (the
// first term left out is below 2^-110 at pi/4).
void turn_cos_sin_dd(double r, dd::DD& c, dd::DD& s) {
  constexpr double kTwoPiLo = 2.4492935982947064e-16;  // 2 pi - kTwoPi
  dd::DD x = dd::eft_two_product(kTwoPi, r);
  x = dd::eft_fast_two_sum(x.hi, x.lo + kTwoPiLo * r);
  const dd::DD x2 = dd::dd_mul(x, x);
  dd::DD ts = x, tc{1.0, 0.0};
  s = ts;
  c = tc;
  for (int j = 1; j <= 14; ++j) {
    const auto m = static_cast<double>(2 * j);
    tc = dd::dd_div(dd::dd_mul(tc, x2), {(m - 1) * m, 0.0});
    ts = dd::dd_div(dd::dd_mul(ts, x2), {m * (m + 1), 0.0});
    c = j % 2 ? dd::dd_sub(c, tc) : dd::dd_add(c, tc);
    s = j % 2 ? dd::dd_sub(s, ts) : dd::dd_add(s, ts);
  }
}

// w[k] = (cos, sin) of 2 pi k / len for k < len / 2, len a power of two of at
// least 2, each the correctly rounded value (short of a value within about
// 2^-48 ulp of a tie between two doubles). Only the first eighth of a turn
// is computed; the other three are its values swapped and negated (exact), so
// w[0] is (1, 0) and w[len/4] is (0, 1). In the eighth, k = a B + b and the
// angle's cos and sin come from those of a B and of b (double-double tables
// of about 2 sqrt(len / 8) entries) by the sum formulas in double-double.
void compute_twiddles(std::size_t len, Complex* w) {
  w[0] = {1.0, 0.0};
  if (len < 4) return;
  const std::size_t q = len / 4, e = len / 8;
  w[q] = {0.0, 1.0};
  if (e == 0) return;
  int bits = 0;
  while ((std::size_t{1} << bits) < e) ++bits;
  const std::size_t b_count = std::size_t{1} << ((bits + 1) / 2);
  const std::size_t a_count = e / b_count + 1;
  const auto nd = static_cast<double>(len);
  std::vector<dd::DD> ac(a_count), as(a_count), bc(b_count), bs(b_count);
  for (std::size_t a = 0; a < a_count; ++a) turn_cos_sin_dd(static_cast<double>(a * b_count) / nd, ac[a], as[a]);
  for (std::size_t b = 0; b < b_count; ++b) turn_cos_sin_dd(static_cast<double>(b) / nd, bc[b], bs[b]);
  for (std::size_t k = 1; k <= e; ++k) {
    const std::size_t a = k / b_count, b = k % b_count;
    const double c = dd::dd_sub(dd::dd_mul(ac[a], bc[b]), dd::dd_mul(as[a], bs[b])).hi;
    const double s = dd::dd_add(dd::dd_mul(as[a], bc[b]), dd::dd_mul(ac[a], bs[b])).hi;
    w[k] = {c, s};
    w[q + k] = {-s, c};  // a quarter turn on
    if (k == e) continue;  // the eighth is its own reflection
    w[q - k] = {s, c};    // a quarter turn back
    w[2 * q - k] = {-c, s};
  }
}

// Stages up to kCachedStage read a table of their own, kept per thread (1
// MiB for all of them). A longer transform reads one table of its own length
// with a stride at each long stage; the latest such table up to kCachedLong
// (4 MiB) is kept, a longer one lives for the call.
constexpr std::size_t kCachedStage = std::size_t{1} << 16;
constexpr std::size_t kCachedLong = std::size_t{1} << 19;

const Complex* stage_table(std::size_t len) {
  thread_local std::vector<Complex> tables[17];
  std::size_t level = 0;
  while ((std::size_t{2} << level) < len) ++level;
  std::vector<Complex>& t = tables[level];
  if (t.empty()) {
    t.resize(len / 2);
    compute_twiddles(len, t.data());
  }
  return t.data();
}

// The table of the long stages of a transform of length n > kCachedStage.
const Complex* long_table(std::size_t n, std::vector<Complex>& scratch) {
  thread_local std::vector<Complex> kept;
  std::vector<Complex>& t = n <= kCachedLong ? kept : scratch;
  if (t.size() != n / 2) {
    t.assign(n / 2, Complex{});
    compute_twiddles(n, t.data());
  }
  return t.data();
}

// The butterflies of every stage, on data already in bit-reversed order.
// Built for the baseline target and for AVX2 with FMA (two butterflies per
// vector); both round every operation the same way, so the bits agree. The
// tables hold the inverse's twiddles; the forward transform negates their
// sines as 0 - sin (exact, and the sine of w[0] stays +0).
[[gnu::always_inline]] inline void butterfly(double c, double t, Complex& lo, Complex& hi) {
  const Complex e = lo, o = hi;
  const double pre = std::fma(c, o.re, -(t * o.im));
  const double pim = std::fma(t, o.re, o.im * c);
  lo = {pre + e.re, pim + e.im};
  hi = {e.re - pre, e.im - pim};
}

// The twiddles of the stage of length len: a table and the stride to read
// it with.
struct StageTwiddles {
  const Complex* w;
  std::size_t stride;
};

StageTwiddles stage_twiddles(std::size_t len, std::size_t n, const Complex* long_w) {
  if (len <= kCachedStage) return {stage_table(len), 1};
  return {long_w, n / len};
}

// The stages of lengths len0, 2 len0, ..., len1 over a[0, n), of a transform
// of length total.
void stages_portable(Complex* a, std::size_t n, std::size_t len0, std::size_t len1, bool inverse,
                     std::size_t total, const Complex* long_w) {
  for (std::size_t len = len0; len <= len1; len <<= 1) {
    const std::size_t h = len / 2;
    const StageTwiddles tw = stage_twiddles(len, total, long_w);
    for (std::size_t b = 0; b < n; b += len)
      for (std::size_t k = 0; k < h; ++k) {
        const Complex& w = tw.w[k * tw.stride];
        butterfly(w.re, inverse ? w.im : 0.0 - w.im, a[b + k], a[b + k + h]);
      }
  }
}

#ifdef VORN_FFT_AVX2
// One stage of length len >= 4 over a[0, n): kForward takes the sines'
// lanes of 0 - w, kUnit reads consecutive twiddles (stride 1) in one load.
template <bool kForward, bool kUnit>
[[gnu::target("avx2,fma")]] void stage_avx2(double* d, std::size_t n, std::size_t len, const double* wd,
                                            std::size_t step) {
  const __m256d neg_even = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
  const __m256d zero = _mm256_setzero_pd();
  const std::size_t h = len / 2;
  for (std::size_t b = 0; b < n; b += len) {
    double* lo = d + 2 * b;
    double* hi = lo + 2 * h;
    const double* wk = wd;
    for (std::size_t k = 0; k < 2 * h; k += 4, wk += 2 * step) {
      // Lanes (c, t) of two twiddles against (o.re, o.im) of two odd terms.
      const __m256d wr = kUnit ? _mm256_loadu_pd(wk) : _mm256_loadu2_m128d(wk + step, wk);
      const __m256d wv = kForward ? _mm256_blend_pd(wr, _mm256_sub_pd(zero, wr), 0xA) : wr;
      const __m256d o = _mm256_loadu_pd(hi + k);
      const __m256d e = _mm256_loadu_pd(lo + k);
      const __m256d ore = _mm256_movedup_pd(o);
      const __m256d oim = _mm256_permute_pd(o, 0xF);
      // (-(t * o.im), o.im * c), then (fma(c, o.re, .), fma(t, o.re, .)).
      const __m256d cross = _mm256_xor_pd(_mm256_mul_pd(oim, _mm256_permute_pd(wv, 0x5)), neg_even);
      const __m256d p = _mm256_fmadd_pd(wv, ore, cross);
      _mm256_storeu_pd(lo + k, _mm256_add_pd(p, e));
      _mm256_storeu_pd(hi + k, _mm256_sub_pd(e, p));
    }
  }
}

[[gnu::target("avx2,fma")]] void stages_avx2(Complex* a, std::size_t n, std::size_t len0, std::size_t len1,
                                             bool inverse, std::size_t total, const Complex* long_w) {
  auto* d = reinterpret_cast<double*>(a);
  for (std::size_t len = len0; len <= len1; len <<= 1) {
    const StageTwiddles tw = stage_twiddles(len, total, long_w);
    if (len == 2) {
      const double t = inverse ? tw.w[0].im : 0.0 - tw.w[0].im;
      for (std::size_t b = 0; b < n; b += 2) butterfly(tw.w[0].re, t, a[b], a[b + 1]);
      continue;
    }
    const auto* wd = reinterpret_cast<const double*>(tw.w);
    const std::size_t step = 2 * tw.stride;  // doubles between consecutive twiddles
    if (tw.stride == 1)
      inverse ? stage_avx2<false, true>(d, n, len, wd, step) : stage_avx2<true, true>(d, n, len, wd, step);
    else
      inverse ? stage_avx2<false, false>(d, n, len, wd, step) : stage_avx2<true, false>(d, n, len, wd, step);
  }
}
#endif

void stage_range(Complex* a, std::size_t n, std::size_t len0, std::size_t len1, bool inverse, std::size_t total,
                 const Complex* long_w) {
#ifdef VORN_FFT_AVX2
  if (cpu::has_avx2_fma()) return stages_avx2(a, n, len0, len1, inverse, total, long_w);
#endif
  stages_portable(a, n, len0, len1, inverse, total, long_w);
}

// The stages up to kBlock touch only their own block of kBlock values, so
// they run block by block while the block is in cache; the longer stages
// then run over the whole array. Each butterfly is the same either way.
constexpr std::size_t kBlock = std::size_t{1} << 13;

void stages(Complex* a, std::size_t n, bool inverse) {
  std::vector<Complex> scratch;
  const Complex* long_w = n > kCachedStage ? long_table(n, scratch) : nullptr;
  if (n <= kBlock) return stage_range(a, n, 2, n, inverse, n, long_w);
  for (std::size_t b = 0; b < n; b += kBlock) stage_range(a + b, kBlock, 2, kBlock, inverse, n, long_w);
  stage_range(a, n, 2 * kBlock, n, inverse, n, long_w);
}

// In place; a.size() is 1 or a power of two.
void radix2(Spectrum& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  stages(a.data(), n, inverse);
}

// The low `bits` bits of i reversed, without branches, so that reads
// indexed by it overlap.
inline std::size_t reverse_bits(std::size_t i, int bits) {
  uint64_t r = i;
  r = ((r >> 1) & 0x5555555555555555u) | ((r & 0x5555555555555555u) << 1);
  r = ((r >> 2) & 0x3333333333333333u) | ((r & 0x3333333333333333u) << 2);
  r = ((r >> 4) & 0x0F0F0F0F0F0F0F0Fu) | ((r & 0x0F0F0F0F0F0F0F0Fu) << 4);
  return static_cast<std::size_t>(__builtin_bswap64(r) >> (64 - bits));
}

// a[i] = {x[rev(i)], 0} for the n = 2^bits values, bits >= 2 kTileBits. The
// index splits as (hi, mid, lo), lo and hi of kTileBits bits each, and
// rev(hi, mid, lo) = (rev lo, rev mid, rev hi): each tile of one mid reads
// 2^kTileBits runs of consecutive signal values and writes as many runs of
// the spectrum, instead of one scattered read per value.
constexpr int kTileBits = 5;
// From 2^16 values (half a megabyte of signal) the scattered reads miss.
constexpr int kTiledReadBits = 16;

void read_bit_reversed_tiled(const double* x, Complex* a, int bits) {
  constexpr std::size_t t = std::size_t{1} << kTileBits;
  const int mid_bits = bits - 2 * kTileBits;
  const std::size_t mids = std::size_t{1} << mid_bits;
  // Index of (hi, mid, lo) is (hi << (bits - kTileBits)) | (mid << kTileBits) | lo.
  const int hi_shift = bits - kTileBits;
  std::size_t rev_t[t];
  for (std::size_t k = 0; k < t; ++k) rev_t[k] = reverse_bits(k, kTileBits);
  for (std::size_t mid = 0; mid < mids; ++mid) {
    const std::size_t rmid = reverse_bits(mid, mid_bits);
    for (std::size_t lo = 0; lo < t; ++lo) {
      // Source (rev lo, rev mid, rev hi): consecutive over rev hi.
      const double* src = x + (rev_t[lo] << hi_shift) + (rmid << kTileBits);
      Complex* dst = a + (mid << kTileBits) + lo;
      for (std::size_t hi = 0; hi < t; ++hi) dst[hi << hi_shift] = {src[rev_t[hi]], 0.0};
    }
  }
}

// The signal read straight into bit-reversed order (the permutation is its
// own inverse: a[i] = signal[rev(i)]), then transformed.
Spectrum forward(const Vec& signal) {
  check_transform_length(signal.size());
  const std::size_t n = signal.size();
  Spectrum a;
  if (n == 0) return a;
  int bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  if (bits >= kTiledReadBits) {
    huge_pages::assign_zeros(a, n);
    read_bit_reversed_tiled(signal.data(), a.data(), bits);
  } else {
    a.reserve(n);
    a.push_back({signal[0], 0.0});
    for (std::size_t i = 1; i < n; ++i) a.push_back({signal[reverse_bits(i, bits)], 0.0});
  }
  stages(a.data(), n, false);
  return a;
}

}  // namespace

// Discrete Fourier transform of a real signal, X[k] = sum of x[j] * exp(-2 pi i j k / n), unscaled,
// by radix-2 decimation in time. Only lengths 0, 1 and powers of two are taken (pad with
// `fft.zero_pad`); any other length is refused with the generic failure. The twiddles are the
// correctly rounded cosines and sines of 2 pi k / n, so only the butterflies' roundings remain:
// against an exact transform (and `numpy.fft.fft`), root-mean-square relative, about 1e-16 at
// length 64, 3e-16 at 4,096 and 4e-16 at 2^19; no bin is off by more than 1e-16 * log2(n) * sum
// of |x|.
// Returns: n Complex values, X[0] to X[n - 1] in frequency order (the full spectrum, not one-sided).
Spectrum fft(const Vec& signal) {
  guard::check_result(signal.size(), kComplexTextBytes);
  return forward(signal);
}

// Inverse discrete Fourier transform, x[j] = (1/n) * sum of X[k] * exp(+2 pi i j k / n), with the same
// radix-2 steps, length rule (0, 1 or a power of two, else the generic failure) and correctly rounded
// twiddles as `fft.fft`: within about 4e-16 root-mean-square relative of `numpy.fft.ifft` up to 2^19
// values, and a round trip ifft(fft(x)) returns x to within about 2e-15 of its largest value.
// Returns: n Complex values in time order, scaled by 1/n.
Spectrum ifft(const Spectrum& spectrum) {
  guard::check_result(spectrum.size(), kComplexTextBytes);
  check_transform_length(spectrum.size());
  Spectrum a = spectrum;
  if (a.empty()) return a;
  radix2(a, true);
  const auto n = static_cast<double>(a.size());
  for (Complex& z : a) z = {z.re / n, z.im / n};
  return a;
}

// Modulus of each Complex value of a spectrum, sqrt(re^2 + im^2), unscaled; any length.
// Returns: one magnitude per value, in the spectrum's order.
Vec fft_magnitude(const Spectrum& spectrum) {
  Vec out(spectrum.size());
  for (std::size_t k = 0; k < spectrum.size(); ++k) {
    const Complex& z = spectrum[k];
    out[k] = std::sqrt(rt::fma(z.re, z.re, z.im * z.im));
  }
  return out;
}

// Argument of each Complex value in radians by the C library's atan2(im, re), correctly rounded in
// practice (within one unit in the last place): in [-pi, pi], 0 for 0, and the sign of a zero im
// kept (-3 - 0i gives -pi, as numpy.angle).
// Returns: one angle per value, in the spectrum's order.
Vec fft_phase(const Spectrum& spectrum) {
  Vec out(spectrum.size());
  for (std::size_t k = 0; k < spectrum.size(); ++k) out[k] = std::atan2(spectrum[k].im, spectrum[k].re);
  return out;
}

// Periodogram of a real signal: |X[k]|^2 / n for every bin of `fft.fft` of the signal (two-sided,
// so the total is sum of x^2), with that transform's length rule and correctly rounded twiddles:
// within about 4e-16 root-mean-square relative of |numpy.fft.fft(x)|^2 / n up to 2^19 values.
// Returns: n values, bin 0 to n - 1 in frequency order.
Vec power_spectrum(const Vec& signal) {
  guard::check_result(signal.size(), kFloatTextBytes);
  const Spectrum x = forward(signal);
  const auto n = static_cast<double>(signal.size());
  Vec out(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) out[k] = rt::fma(x[k].re, x[k].re, x[k].im * x[k].im) / n;
  return out;
}

// The smallest power of two at or above n; n <= 1 (zero and negatives included) gives 1, and n above
// 2^62 (no Int power of two reaches it) is refused with the generic failure.
// Returns: the power of two.
int64_t next_power_of_2(int64_t n) {
  if (n > (int64_t{1} << 62)) fail("no power of two fits");
  uint64_t result = 1;
  if (n >= 2) {
    uint64_t candidate = 1;
    do {
      result = candidate;
      candidate *= 2;
    } while (result < static_cast<uint64_t>(n));
  }
  return static_cast<int64_t>(result);
}

// The signal extended with zeros at its end to length target, as `fft.fft` needs a power-of-two
// length; it never truncates: a target at or below the signal's length answers the signal unchanged.
// Returns: the padded signal, max(len(signal), target) values.
Vec zero_pad(const Vec& signal, int64_t target) {
  Vec out = signal;
  if (target > 0 && static_cast<uint64_t>(target) > signal.size()) {
    const auto n = static_cast<uint64_t>(target);
    guard::check_result(n, kFloatTextBytes);
    guard::check_allocation(n, sizeof(double));
    out.resize(n, 0.0);
  }
  return out;
}

const Module& module() {
  static const Module m{"fft", {
      fn("fft", &fft),
      fn("ifft", &ifft),
      fn("fft_magnitude", &fft_magnitude),
      fn("fft_phase", &fft_phase),
      fn("power_spectrum", &power_spectrum),
      fn("next_power_of_2", &next_power_of_2),
      fn("zero_pad", &zero_pad),
  }};
  return m;
}

}  // namespace vorn::lib::fft
