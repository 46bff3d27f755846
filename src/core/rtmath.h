// The runtime's own elementary functions.
//
// Replies print Float64 values to the last bit, and many of them pass through
// these routines, so they are reproduced step for step rather than taken from
// the C library:
//   exp  clamps its argument to [-709.436139303, 709.437], reduces by a
//        shortened ln 2 and builds 2^k in the exponent bits: +inf from
//        709.436139303104 on, exactly 0 at or below -708.7429921225441,
//        relative error up to about 3e-10 (exp(1) = 2.718281828459813).
//   ln   splits the bits into mantissa and exponent and evaluates a
//        single-precision polynomial: absolute error up to about 1.2e-9,
//        exact (fma(k, ln 2, 0)) at powers of two; ln(10) = 2.3025850927331404.
//   pow  whole exponents below 2^31 by square-and-multiply, everything else
//        as exp(y * ln x).
// Every fused step is std::fma; every other step rounds on its own. Callers
// must not compile this with contraction or fast-math.
//
// Edge values:
//   exp(NaN) = NaN; exp(+inf) = +inf; exp(-inf) = 0.
//   ln(NaN) = NaN; ln(+-0) = -inf; ln(x < 0) = NaN; ln(+inf) = +inf;
//   ln of a subnormal is its true logarithm to the routine's accuracy.
//   pow with a whole exponent of magnitude 2^31 or more (or an infinite one)
//   is computed as sign * exp(y * ln|x|), the sign negative only for a
//   negative base and an odd exponent; it is never a fixed 1.0 (but
//   pow(+-1, +-inf) = 1).
// These routines do not touch the floating-point environment: inside a task
// that runs with flush-to-zero / denormals-are-zero, exp's subnormal results
// flush to 0 and a subnormal argument of ln reads as 0.
#pragma once
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vorn::rt {

// Whether fma below runs the instruction: set before main from
// cpu::has_fma() (so VORN_CPU_BASELINE=1 answers false); false until then.
extern const bool fma_instruction;

// The fused multiply-add x * y + z, rounded once: one instruction where the
// CPU has FMA, the C library's fma otherwise. The same bits either way, NaN
// payloads included: the instruction is the form the C library's own FMA
// path runs (x the destination, y the multiplier, z the addend).
// Arguments convert as std::fma's do: whole numbers and doubles make a
// double; float or long double arguments are not taken here.
inline double fma(double x, double y, double z) {
#if defined(__x86_64__)
  if (__builtin_expect(fma_instruction, 1)) {
    __asm__("vfmadd213sd %2, %1, %0" : "+x"(x) : "x"(y), "x"(z));
    return x;
  }
#endif
  return std::fma(x, y, z);
}
template <class X, class Y, class Z>
  requires(std::is_arithmetic_v<X> && std::is_arithmetic_v<Y> && std::is_arithmetic_v<Z> &&
           !std::is_same_v<X, long double> && !std::is_same_v<Y, long double> &&
           !std::is_same_v<Z, long double> &&
           !(std::is_same_v<X, float> && std::is_same_v<Y, float> && std::is_same_v<Z, float>))
inline double fma(X x, Y y, Z z) {
  return fma(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
}

// The runtime's min and max: a comparison and a choice, so a tie or a NaN
// in either operand answers b. (std::min/std::max answer a instead.)
constexpr double min(double a, double b) { return a < b ? a : b; }
constexpr double max(double a, double b) { return a > b ? a : b; }

// Float64 to Int by truncation toward zero; NaN and values outside
// [-2^63, 2^63) give the most negative Int, as the hardware conversion does.
int64_t to_int64_trunc(double x);

// Rounding half away from zero; |v| >= 2^52 passes through.
double round_half_away(double v);

// Double to the 16-bit float formats, each rounded once, directly from the
// double, to nearest with ties to even: subnormals kept, overflow to the
// format's infinity, NaN to a quiet NaN keeping the sign and the top payload
// bits. bfloat16 is the upper half of a binary32 pattern; binary16 is IEEE
// half precision. The widenings are exact.
uint16_t to_bfloat16_bits(double x);
uint16_t to_binary16_bits(double x);
double from_bfloat16_bits(uint16_t bits);
double from_binary16_bits(uint16_t bits);

double exp(double x);
// y[i] = exp(x[i]) for i < n, the same bits as the scalar calls (x == y
// allowed), four at a time where the CPU has AVX2 and FMA.
void exp_n(const double* x, double* y, int64_t n);
double ln(double x);
// The C library's exp of the argument clamped to [-709.436139303, 709.437]:
// never +inf (largest about 1.2723e308) and never 0 (smallest about
// 7.8668e-309); NaN stays NaN. The exp of worker_s023's tensor, kernel, SVM
// and calculator modules.
double exp_clamped_libm(double x);
// A formula that counts a NaN exponent as the upper clamp end (so +inf)
// passes rt::min(x, 709.437) instead of x.

// Integral y with |y| < 2^31: square-and-multiply (so pow(b, 0) = 1 for every
// b, 0^-1 = +inf, negative bases keep their sign). Non-integral y (NaN
// included): NaN for x < 0, else exp(y * ln x). Used by every subsystem that
// takes a power through the runtime, except the formula modules below.
double pow(double x, double y);

// out[t] = pow(x, t) for t < count, the same bits as the single calls, one
// multiplication each: square-and-multiply takes the squares of x lowest bit
// first, so the power of t is the power of t without its top bit times that
// bit's square.
void pow_whole_run(double x, double* out, uint64_t count);

// The power of the formula modules of builds worker_s015, worker_s017 and
// worker_s018: every integral y, of any magnitude, by square-and-multiply
// over the exact bits of |y|; non-integral y as in pow. Differs from pow
// only for integral |y| >= 2^31.
double pow_squaring_unbounded(double x, double y);

// x^y as e^(y * ln x) with no whole-number path, a NaN y * ln x counting as
// the upper clamp end: so a negative base gives +inf, 0^0 gives +inf, 0 to a
// positive power 0, and (-8)^3 is not -512. The power of build worker_s012's
// formula modules (linguistics' heaps_law and zipfs_frequency, llm_sampling's
// pow_approx).
double pow_exp_ln(double x, double y);

// Derived forms, one division or multiplication each.
// ln 10 as the runtime's ln computes it, and ln 2, which it returns exactly.
inline constexpr double kLn10 = 2.3025850927331404;
inline constexpr double kLn2 = 0.6931471805599453;
// The correctly rounded ln 10, which some formula modules divide by instead.
inline constexpr double kLn10Exact = 2.302585092994046;

inline double log2(double x) { return ln(x) / kLn2; }
// log2 finished from ln's reduction: s * log2(e) + e as one fused
// multiply-add (exact at powers of two); edge values as ln's.
double log2_fused(double x);
// y[i] = log2_fused(x[i]) for i < n, the same bits as the scalar calls (x == y
// allowed), four at a time where the CPU has AVX2 and FMA.
void log2_fused_n(const double* x, double* y, int64_t n);
// total after total = fma(-w[i], log2_fused(x[i]), total) for each i < n
// with w[i] > 0, in ascending order (a NaN w[i] is skipped): the same bits as
// that loop, its logarithms four at a time where the CPU has AVX2 and FMA.
double accumulate_neg_log2(const double* w, const double* x, int64_t n, double total);
// log10 and 10^x with the runtime's own ln 10, so log10(10) is exactly 1.
// exp10 counts a NaN exponent as the upper clamp end: exp10(NaN) = +inf;
// every other argument gives exp(x * kLn10).
inline double log10(double x) { return ln(x) / kLn10; }
inline double exp10(double x) { return exp(min(x * kLn10, 709.437)); }
// log10 dividing by the correctly rounded ln 10 (the formula modules of
// builds worker_s015, worker_s017 and worker_s018).
inline double log10_exact_ln10(double x) { return ln(x) / kLn10Exact; }
// log10 and 10^y through the C library's natural logarithm and exponential
// with the one correctly rounded ln 10: log10_clib(x) = std::log(x) / ln 10,
// exp10_clib(y) = std::exp(y * ln 10), so log10_clib(10) is exactly 1. Edge
// values are the C library's (log10_clib(0) = -inf, exp10_clib(1e4) = +inf).
double log10_clib(double x);
double exp10_clib(double y);

}  // namespace vorn::rt
