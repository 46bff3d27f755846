// Module exactnum.eft: error-free transformations of sums and products,
// double-double arithmetic on the record DD, compensated sums and dot
// products that report a status (family 800..806), and a self-check of the
// floating-point environment. The arithmetic itself lives in eft.h.
#include "library/exactnum/eft.h"

#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/kahan.h"
#include "core/rtmath.h"

namespace vorn::lib::exactnum::eft {

struct EftReduction {
  double hi = 0;
  double lo = 0;
  int64_t status = EFT_OK;
  int64_t count = 0;
};
VORN_RECORD(EftReduction, hi, lo, status, count)

namespace {

constexpr int64_t kInvalidLength = 804;
constexpr int64_t kNonFiniteInput = 805;
constexpr int64_t kMaxReduction = int64_t{1} << 26;

// Invalid when negative, above 2^26 or longer than any of the lists.
bool length_ok(int64_t n, std::size_t available) {
  return n >= 0 && n <= kMaxReduction && static_cast<uint64_t>(n) <= available;
}

EftReduction refused(int64_t status) { return {0.0, 0.0, status, 0}; }

}  // namespace

// Tests this build's floating-point environment on values the compiler cannot fold: that fused
// multiply-add is exact (fma(1 + 2^-52, 1 + 2^-52, -p) = 2^-104) and that additions are evaluated
// as written, not reassociated.
// Returns: the status Int, 800 (ok) when both hold, 801 when fused multiply-add is not exact, 803
// when the compiler reassociates; codes: see the family's status table.
int64_t eft_selfcheck_code() {
  // The constants come from loops on a value the compiler cannot see, so the
  // tests run on this build's arithmetic rather than on folded constants.
  volatile double one_v = 1.0;
  const double one = one_v;
  double eps = one, tiny = one, big = one;
  for (int i = 0; i < 52; ++i) eps *= 0.5;
  for (int i = 0; i < 104; ++i) tiny *= 0.5;
  for (int i = 0; i < 53; ++i) big *= 2.0;

  const double a = one + eps;
  const double p = a * a;
  if (rt::fma(a, a, -p) != tiny) return EFT_NO_FUSED_MULTIPLY_ADD;
  if ((big + one) - big == one || (big + one) + one == big + 2.0) return EFT_COMPILER_REASSOCIATES;
  return EFT_OK;
}

// Names an exactnum.eft status code: 800 ok, 801 no_fused_multiply_add, 802 compiler_contracts_fma,
// 803 compiler_reassociates, 804 invalid_length, 805 non_finite_input, 806 negative_radicand; any
// other code answers "unknown_status".
// Returns: the code's snake_case name, or "unknown_status".
std::string eft_status_name(int64_t code) {
  static const char* const names[] = {
      "ok",                      // this build's arithmetic passed the self-check, or the sum or product was computed in
                                 // full
      "no_fused_multiply_add",   // fma(a, a, -a * a) does not give the exact rounding error: this build has no true
                                 // fused multiply-add
      "compiler_contracts_fma",  // kept for a compiler that fuses a * b + c on its own; no check answers it now
      "compiler_reassociates",   // (2^53 + 1) - 2^53 came out 1, or a similar test regrouped: the compiler reassociates
                                 // floating-point sums
      "invalid_length",          // the count is negative, past 2^26, or more than a list holds
      "non_finite_input",        // a value is NaN or an infinity
      "negative_radicand"};      // kept for square roots of negative values; no call answers it
  const uint64_t index = static_cast<uint64_t>(code) - 800u;
  return index < std::size(names) ? names[index] : "unknown_status";
}

// The product of a and b and its error by Dekker's split of each factor at 2^27 + 1, the four
// partial products accumulated with fused multiply-adds; agrees with `exactnum.eft.eft_two_product`
// wherever the split does not overflow (|x| up to about 2^996). A split that overflows gives NaN,
// refused (the generic failure).
// Returns: a DD record: hi (fl(a * b)) and lo (the product's rounding error).
DD eft_two_product_dekker(double a, double b) {
  const double p = a * b;
  const double ta = 134217729.0 * a;
  const double a_hi = ta - (ta - a);
  const double a_lo = a - a_hi;
  const double tb = 134217729.0 * b;
  const double b_hi = tb - (tb - b);
  const double b_lo = b - b_hi;
  double e = rt::fma(a_hi, b_hi, -p);
  e = rt::fma(a_hi, b_lo, e);
  e = rt::fma(a_lo, b_hi, e);
  e = rt::fma(a_lo, b_lo, e);
  return {p, e};
}

// Lifts a double to a double-double value with a zero low part.
// Returns: a DD record: hi = x and lo = 0.0.
DD dd_from(double x) { return {x, 0.0}; }

// Double-double addition from four plain doubles, (ah, al) + (bh, bl), exactly as
// `exactnum.eft.dd_add`. A non-finite result is refused (the generic failure).
// Returns: a DD record: the sum as hi + lo, normalised.
DD eft_dd_add(double ah, double al, double bh, double bl) { return dd_add({ah, al}, {bh, bl}); }

// Double-double multiplication from four plain doubles, (ah, al) * (bh, bl). It differs from
// `exactnum.eft.dd_mul` only in its cross term, fma(bh, al, ah * bl): ah * bl is rounded first, so
// the low part may differ in the last bit. A non-finite result is refused (the generic failure).
// Returns: a DD record: the product as hi + lo.
DD eft_dd_mul(double ah, double al, double bh, double bl) {
  const double p = ah * bh;
  const double e = rt::fma(ah, bh, -p);
  const double c = rt::fma(bh, al, ah * bl);
  return eft_fast_two_sum(p, e + c);
}

// Double-double division from four plain doubles, (ah, al) / (bh, bl), exactly as
// `exactnum.eft.dd_div`; a zero divisor gives NaN, refused (the generic failure).
// Returns: a DD record: the quotient as hi + lo.
DD eft_dd_div(double ah, double al, double bh, double bl) { return dd_div({ah, al}, {bh, bl}); }

// Double-double square root of (ah, al), exactly as `exactnum.eft.dd_sqrt`: zero answers (+0, +0),
// a negative high part is refused (the generic failure).
// Returns: a DD record: the root as hi + lo.
DD eft_dd_sqrt(double ah, double al) { return dd_sqrt({ah, al}); }

// Compensated sum of the first n values (Ogita, Rump and Oishi's Sum2): a TwoSum cascade whose
// errors are summed and added back once, as accurate as summing in twice the working precision. n
// must lie in 0..2^26 and within the list (else 804), and every value read must be finite (else
// 805); n = 0 sums to 0.
// Returns: an EftReduction record: hi and lo (the sum as hi + lo, FastTwoSum-normalised), status
// (800 ok; codes: see the family's status table) and count (values summed, 0 on refusal).
EftReduction eft_sum2(const std::vector<double>& x, int64_t n) {
  if (!length_ok(n, x.size())) return refused(kInvalidLength);
  const auto count = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(x[i])) return refused(kNonFiniteInput);
  if (count == 0) return {0.0, 0.0, EFT_OK, 0};
  double s = x[0], c = 0.0;
  for (std::size_t i = 1; i < count; ++i) {
    const DD t = eft_two_sum(s, x[i]);
    s = t.hi;
    c = c + t.lo;
  }
  const DD r = eft_fast_two_sum(s, c);
  return {r.hi, r.lo, EFT_OK, n};
}

// Compensated dot product of the first n elements of x and y (Ogita, Rump and Oishi's Dot2): each
// product split exactly by TwoProduct, the sums by TwoSum, and all error terms added back once, as
// accurate as twice the working precision. n must lie in 0..2^26 and within both lists (else 804),
// and every value read must be finite (else 805); n = 0 answers 0.
// Returns: an EftReduction record: hi and lo (the dot product as hi + lo), status (800 ok; codes:
// see the family's status table) and count (pairs used, 0 on refusal).
EftReduction eft_dot2(const std::vector<double>& x, const std::vector<double>& y, int64_t n) {
  if (!length_ok(n, x.size()) || !length_ok(n, y.size())) return refused(kInvalidLength);
  const auto count = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < count; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return refused(kNonFiniteInput);
  if (count == 0) return {0.0, 0.0, EFT_OK, 0};
  DD first = eft_two_product(x[0], y[0]);
  double s = first.hi, c = first.lo;
  for (std::size_t i = 1; i < count; ++i) {
    const DD h = eft_two_product(x[i], y[i]);
    const DD t = eft_two_sum(s, h.hi);
    s = t.hi;
    c = c + (h.lo + t.lo);
  }
  const DD r = eft_fast_two_sum(s, c);
  return {r.hi, r.lo, EFT_OK, n};
}

// Kahan compensated sum of the whole list in order, each step's rounding error carried into the
// next addend; an empty list answers 0.0.
// Returns: the compensated sum.
double eft_kahan_sum_f64(const std::vector<double>& x) { return kahan::kahan_sum(std::span<const double>(x)); }

const Module& module() {
  static const Module m{"exactnum.eft",
                        {
                            fn("eft_status_name", &eft_status_name),
                            fn("eft_two_sum", &eft_two_sum),
                            fn("eft_fast_two_sum", &eft_fast_two_sum),
                            fn("eft_two_product", &eft_two_product),
                            fn("eft_two_product_dekker", &eft_two_product_dekker),
                            fn("dd_from", &dd_from),
                            fn("dd_neg", &dd_neg),
                            fn("dd_add", &dd_add),
                            fn("dd_sub", &dd_sub),
                            fn("dd_add_d", &dd_add_d),
                            fn("dd_mul", &dd_mul),
                            fn("dd_mul_d", &dd_mul_d),
                            fn("dd_div", &dd_div),
                            fn("dd_sqrt", &dd_sqrt),
                            fn("eft_selfcheck_code", &eft_selfcheck_code),
                            fn("eft_two_sum_pair", &eft_two_sum),
                            fn("eft_two_product_pair", &eft_two_product),
                            fn("eft_dd_add", &eft_dd_add),
                            fn("eft_dd_mul", &eft_dd_mul),
                            fn("eft_dd_div", &eft_dd_div),
                            fn("eft_dd_sqrt", &eft_dd_sqrt),
                            fn("eft_dot2", &eft_dot2),
                            fn("eft_sum2", &eft_sum2),
                            fn("eft_kahan_sum_f64", &eft_kahan_sum_f64),
                        }};
  return m;
}

}  // namespace vorn::lib::exactnum::eft
