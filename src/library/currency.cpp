// currency: money and time-value-of-money formulas. Rates are fractions per
// period (0.05 for five per cent); period counts are Ints, converted to
// Float64 for the runtime's power (whole exponents by square-and-multiply).
// The annuity, loan and effective-rate factors at a rate above -1 are
// numeric/compound.h's (log1p and expm1: a rate near 0 keeps its digits); at
// -1 or below they are formed from the power. A zero rate is tested exactly
// and takes the closed form without a power.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "numeric/compound.h"

namespace vorn::lib::currency {

namespace {

// The schedule is built whole and then encoded; 500,000 rows of about 85
// bytes keep the reply well inside one frame.
constexpr int64_t kMaxSchedulePeriods = 500'000;

double growth(double rate, double periods) { return rt::pow(1.0 + rate, periods); }

// P r (1 + r)^n / ((1 + r)^n - 1), which is P over the annuity factor.
double level_payment(double principal, double rate, double periods) {
  if (rate == 0.0) return principal / periods;
  if (rate > -1.0) return principal / numeric::annuity_factor(rate, periods);
  const double w = growth(rate, periods);
  return (w * (rate * principal)) / (w - 1.0);
}

double snap(double value) { return std::fabs(value) < 1e-6 ? 0.0 : value; }

}  // namespace

// Rounds an amount to `decimals` places (2 by default) half up: floor(amount * 10^decimals + 0.5) /
// 10^decimals, so ties go toward +infinity (-2.5 gives -2). decimals at or below 0 round to whole
// units; a scale that overflows fails the call as non-finite.
// Returns: the rounded amount.
//
// The sum is fused; the scale is formed by repeated multiplication, and once infinite it stays so.
double round_currency(double amount, int64_t decimals) {
  double scale = 1.0;
  for (int64_t i = 0; i < decimals && std::isfinite(scale); ++i) scale *= 10.0;
  return std::floor(rt::fma(amount, scale, 0.5)) / scale;
}

// Value after n periods of compound growth: principal * (1 + rate)^n, rate a fraction per period.
// Returns: the future value, in the principal's currency.
double compound_interest(double principal, double rate, int64_t n) {
  return growth(rate, static_cast<double>(n)) * principal;
}

// Value under continuous compounding: principal * e^(rate * time).
// Returns: the future value, in the principal's currency.
double continuous_compound(double principal, double rate, double time) {
  const double x = time * rate;
  return rt::exp(x) * principal;
}

// Level payment of a loan repaid over n periods: P r (1 + r)^n / ((1 + r)^n - 1), rate r a fraction
// per period; a rate of exactly 0 gives P / n. n = 0 fails the call as non-finite; a negative n
// (no count of payments) is refused with the generic failure.
// Returns: the payment per period.
double amortization_payment(double principal, double rate, int64_t n) {
  argument_checks::require_count("n", n);
  return level_payment(principal, rate, static_cast<double>(n));
}

// Period-by-period amortisation of a loan at the level payment of `currency.amortization_payment`;
// a balance below 1e-6 in magnitude is carried on as 0. n = 0 answers an empty list; a negative n
// or more than 500,000 periods are refused.
// Returns: one row per period in order: [payment, interest, principal repaid, balance after the
// payment].
std::vector<std::vector<double>> amortization_schedule(double principal, double rate, int64_t n) {
  if (n < 0) fail("n must not be negative, got " + num::format_int(n));
  if (n == 0) return {};
  if (n > kMaxSchedulePeriods) fail("too many periods");
  const double payment = level_payment(principal, rate, static_cast<double>(n));
  std::vector<std::vector<double>> rows;
  rows.reserve(static_cast<std::size_t>(n));
  double b = principal;
  for (int64_t k = 0; k < n; ++k) {
    const double interest = rate * b;
    const double part = payment - interest;
    b = snap(b - part);
    rows.push_back({payment, interest, part, b});
  }
  return rows;
}

// Present value of one amount due after n periods: amount / (1 + rate)^n.
// Returns: the present value.
double present_value(double amount, double rate, int64_t n) { return amount / growth(rate, static_cast<double>(n)); }

// Present value of n end-of-period payments: payment (1 - (1 + r)^-n) / r; a rate of exactly 0
// gives n * payment. A negative n (no count of payments) is refused with the generic failure.
// Returns: the present value of the annuity.
double present_value_annuity(double payment, double rate, int64_t n) {
  argument_checks::require_count("n", n);
  const double nf = static_cast<double>(n);
  if (rate == 0.0) return nf * payment;
  if (rate > -1.0) return numeric::annuity_factor(rate, nf) * payment;
  return ((1.0 - 1.0 / growth(rate, nf)) * payment) / rate;
}

// Future value of n end-of-period payments: payment ((1 + r)^n - 1) / r; a rate of exactly 0 gives
// n * payment. A negative n (no count of payments) is refused with the generic failure.
// Returns: the future value of the annuity.
double future_value_annuity(double payment, double rate, int64_t n) {
  argument_checks::require_count("n", n);
  const double nf = static_cast<double>(n);
  if (rate == 0.0) return nf * payment;
  if (rate > -1.0) return numeric::accumulation_factor(rate, nf) * payment;
  return ((growth(rate, nf) - 1.0) * payment) / rate;
}

// Effective annual rate of a nominal rate compounded m times a year: (1 + nominal / m)^m - 1. m
// below 1 (no compounding in the year) is refused with the generic failure.
// Returns: the effective rate as a fraction.
double effective_annual_rate(double nominal_rate, int64_t m) {
  if (m < 1) fail("m must be at least 1 compounding a year, got " + num::format_int(m));
  const double mf = static_cast<double>(m);
  const double r = nominal_rate / mf;
  if (r > -1.0) return numeric::growth_minus_one(r, mf);
  return rt::pow(1.0 + r, mf) - 1.0;
}

// Discount factor 1 / (1 + rate)^n.
// Returns: the factor.
double discount_factor(double rate, int64_t n) { return 1.0 / growth(rate, static_cast<double>(n)); }

// Rule-of-72 doubling time 72 / (100 * rate), rate a fraction per period. A rate at or below 0
// is refused: such a rate never doubles, and no finite time stands for never.
// Returns: the approximate number of periods to double.
double rule_of_72(double rate) {
  if (!(rate > 0.0)) fail("a rate at or below 0 never doubles");
  return 72.0 / (rate * 100.0);
}

// Balance left after k of n level payments: P (1 + r)^k - payment ((1 + r)^k - 1) / r with the
// payment of `currency.amortization_payment`, at a rate above -1 in the form P (1 + r)^k ((1 +
// r)^(n - k) - 1) / ((1 + r)^n - 1), which does not cancel; a rate of exactly 0 gives P - k P / n.
// A balance below 1e-6 in magnitude answers 0.0. A negative n or k (no count of payments) is
// refused with the generic failure.
// Returns: the outstanding balance.
double loan_balance_after(double principal, double rate, int64_t n, int64_t k) {
  argument_checks::require_count("n", n);
  argument_checks::require_count("k", k);
  const double nf = static_cast<double>(n), kf = static_cast<double>(k);
  if (rate == 0.0) return snap(rt::fma(-kf, principal / nf, principal));
  if (rate > -1.0) {
    const double grown = numeric::growth_minus_one(rate, kf) + 1.0;
    const double left = numeric::growth_minus_one(rate, nf - kf) / numeric::growth_minus_one(rate, nf);
    return snap((principal * grown) * left);
  }
  const double payment = level_payment(principal, rate, nf);
  const double u = growth(rate, kf);
  return snap(rt::fma(u, principal, -((payment * (u - 1.0)) / rate)));
}

const Module& module() {
  static const Module m{"currency", {
      fn("round_currency", &round_currency, int64_t{2}),
      fn("compound_interest", &compound_interest),
      fn("continuous_compound", &continuous_compound),
      fn("amortization_payment", &amortization_payment),
      fn("amortization_schedule", &amortization_schedule),
      fn("present_value", &present_value),
      fn("present_value_annuity", &present_value_annuity),
      fn("future_value_annuity", &future_value_annuity),
      fn("effective_annual_rate", &effective_annual_rate),
      fn("discount_factor", &discount_factor),
      fn("rule_of_72", &rule_of_72),
      fn("loan_balance_after", &loan_balance_after),
  }};
  return m;
}

}  // namespace vorn::lib::currency
