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

// Dekker's split at 2^27 + 1, the partial products fused; NaN when the
// split overflows.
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

DD dd_from(double x) { return {x, 0.0}; }

DD eft_dd_add(double ah, double al, double bh, double bl) { return dd_add({ah, al}, {bh, bl}); }

// Differs from dd_mul only in its cross term: a.hi * b.lo is the product
// rounded first, so the low parts may differ in the last bit.
DD eft_dd_mul(double ah, double al, double bh, double bl) {
  const double p = ah * bh;
  const double e = rt::fma(ah, bh, -p);
  const double c = rt::fma(bh, al, ah * bl);
  return eft_fast_two_sum(p, e + c);
}

DD eft_dd_div(double ah, double al, double bh, double bl) { return dd_div({ah, al}, {bh, bl}); }

DD eft_dd_sqrt(double ah, double al) { return dd_sqrt({ah, al}); }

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
