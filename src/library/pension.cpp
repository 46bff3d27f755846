// pension: replacement and funding ratios, annuity and accumulation factors,
// a three-tier benefit formula and vesting. Products and quotients go left to
// right as written; fused steps are std::fma, min and max the runtime's. The
// annuity and accumulation factors at a rate above -1 are numeric/compound.h's
// (log1p and expm1: a rate near 0 keeps its digits), a rate of 0 answering the
// formula's limit; at a rate of -1 or below they are formed from the period
// power. A zero salary or contribution base is refused, and a ratio over zero
// liabilities, income or portfolio is infinite (non_finite_result).
//
// The period power P(x, n) multiplies 1.0 by a step factor s (x, or 1 / x
// formed once for n < 0) |n| times, each step rounded. |n| is an unsigned
// magnitude (INT64_MIN included). The loop returns as soon as later steps
// can change P only by sign (P at 0, +-inf or NaN: the sign follows by
// parity) or not at all (s * P == P), and s = -1 goes by parity: the results
// are those of the plain loop, bit for bit. Each step is paid as it begins,
// so a count that no fixed point cuts short ends in the generic failure once
// the call's budget is spent.
#include <cmath>
#include <cstdint>

#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/formula.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/compound.h"

namespace vorn::lib::pension {


namespace {

uint64_t magnitude(int64_t n) { return n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

// x^n as |n| rounded steps; `inverse` selects the step factor 1 / x.
double period_power(double x, bool inverse, uint64_t steps) {
  if (steps == 0) return 1.0;
  const double s = inverse ? 1.0 / x : x;
  if (s == -1.0) return (steps & 1) ? -1.0 : 1.0;
  double p = 1.0;
  // A step is a dependent multiply and its tests (about 2.3 ns).
  for (uint64_t i : guard::passes(uint64_t{1}, steps + 1, guard::kFewOps)) {
    const double next = s * p;
    if (next == p && next != 0) return p;  // a finite nonzero fixed point: s * P == P, bit for bit
    p = next;
    if (p == 0 || std::isinf(p) || std::isnan(p)) {
      // Further steps keep the magnitude; a negative s flips the sign each time.
      if (s < 0 && ((steps - i) & 1)) p = -p;
      return p;
    }
  }
  return p;
}

// P(x, n) for an Int n: s = x for n > 0, 1 / x for n < 0.
double period_power(double x, int64_t n) { return period_power(x, n < 0, magnitude(n)); }

}  // namespace

// Income replacement ratio: retirement income a1 over pre-retirement income a2, times 100. An a2 of
// 0 makes it infinite (non_finite_result).
// Returns: the ratio in percent.
double replacement_ratio(double a1, double a2) { return (a1 / a2) * 100.0; }

// Defined-benefit pension as the product a1 * a2 * a3 (accrual rate times years of service times
// final salary).
// Returns: the annual pension, in the salary's currency.
double defined_benefit_pension(double a1, double a2, double a3) { return (a1 * a2) * a3; }

// Future value of a level contribution paid each period for periods periods at a return rate per
// period: contribution * ((1 + rate)^periods - 1) / rate, accurate for every rate above -1 (through
// log1p and expm1). A rate of 0 answers periods * contribution. At a rate of -1 or below the power
// is formed by repeated multiplication, whose steps count against the call's budget.
// Returns: the accumulated value, in the contribution's currency.
double defined_contribution_value(double contribution, double rate, int64_t periods) {
  if (rate == 0) return static_cast<double>(periods) * contribution;
  if (rate > -1) return numeric::accumulation_factor(rate, static_cast<double>(periods)) * contribution;
  const double g = period_power(1.0 + rate, periods) - 1.0;
  return (g * contribution) / rate;
}

// Present-value factor of an annuity-immediate: (1 - (1 + rate)^-periods) / rate, accurate for
// every rate above -1 (through log1p and expm1). A rate of 0 answers periods. At a rate of -1 or
// below the power is formed by repeated multiplication, whose steps count against the call's
// budget.
// Returns: the factor (the present value of 1 per period).
//
// At a rate of -1 or below, v = P(1 + rate, -periods): |periods| steps of 1 / (1 + rate) for
// positive periods, of 1 + rate for negative ones (the negation never formed as an Int).
double annuity_factor(double rate, int64_t periods) {
  if (rate == 0) return static_cast<double>(periods);
  if (rate > -1) return numeric::annuity_factor(rate, static_cast<double>(periods));
  const double v = period_power(1.0 + rate, periods > 0, magnitude(periods));
  return (1.0 - v) / rate;
}

// Lump sum equivalent of an annuity: a1 * a2 (the annual payment times the annuity factor, say).
// Returns: the lump sum, in the payment's currency.
double pension_lump_sum_from_annuity(double a1, double a2) { return a1 * a2; }

// Funding ratio of a pension plan, assets / liabilities * 100. No liabilities make it infinite
// (non_finite_result).
// Returns: the ratio in percent.
double funding_ratio(double assets, double liabilities) { return (assets / liabilities) * 100.0; }

// Share of salary to contribute each period to reach a target: target / (salary * ((1 +
// rate)^periods - 1) / rate) * 100, the accumulation factor accurate for every rate above -1
// (through log1p and expm1), or target / (salary * periods) * 100 for a rate of 0. A salary of 0 or
// no periods is refused. At a rate of -1 or below the power is formed by repeated multiplication,
// whose steps count against the call's budget, and a factor of 0 is refused.
// Returns: the required contribution in percent of salary.
double contribution_rate_required(double target, int64_t periods, double salary, double rate) {
  if (salary == 0) fail("salary must not be zero");
  double d;
  if (rate > -1) {
    if (periods == 0) fail("periods must not be zero: no contribution accumulates");
    d = salary * numeric::accumulation_factor(rate, static_cast<double>(periods));
  } else {
    const double g = period_power(1.0 + rate, periods) - 1.0;
    d = salary * (g / rate);
    if (d == 0) fail("the contribution base salary * accumulation factor must not be zero");
  }
  return (target / d) * 100.0;
}

// Real value of a pension amount after periods periods of inflation: amount / (1 +
// inflation)^periods. A power of 0 makes it infinite (non_finite_result). The power's steps count
// against the call's budget.
// Returns: the amount in today's money.
double inflation_adjusted_pension(double amount, double inflation, int64_t periods) {
  const double p = period_power(1.0 + inflation, periods);
  return amount / p;
}

// Pension gap a1 - a2 (the needed minus the expected income, say).
// Returns: a1 - a2 (negative for a surplus).
double pension_gap(double a1, double a2) { return a1 - a2; }

// US Social Security primary insurance amount from average monthly earnings by the three-tier
// formula: 90% of the earnings up to bend1, 32% between bend1 and bend2, 15% above bend2.
// Returns: the monthly benefit, in the earnings' currency.
//
// Tiers at 90 %, 32 % and 15 %; bend points in either order.
double social_security_bend_points(double earnings, double bend1, double bend2) {
  const double t1 = rt::min(earnings, bend1);
  const double t2 = rt::max(0.0, rt::min(earnings, bend2) - bend1);
  const double t3 = rt::max(0.0, earnings - bend2);
  return rt::fma(t3, 0.15, rt::fma(t1, 0.9, t2 * 0.32));
}

// Vested share of a benefit (a1 / a2) * 100 (years of service over years to full vesting, say),
// clamped to 0..100. An a2 of 0 (no vesting period) answers 100.0.
// Returns: the vested percentage, in [0, 100].
//
// Always within 0..100, an overflowing quotient included.
double years_to_full_vesting(double a1, double a2) {
  if (a2 == 0) return 100.0;
  const double r = (a1 / a2) * 100.0;
  return rt::max(0.0, rt::min(100.0, r));
}

// Withdrawal rate, the annual withdrawal over the portfolio value, times 100. An empty portfolio
// makes it infinite (non_finite_result).
// Returns: the rate in percent.
double withdrawal_rate(double withdrawal, double portfolio) { return (withdrawal / portfolio) * 100.0; }

const Module& module() {
  static const Module m{"pension",
                        {
                            fn("replacement_ratio", &replacement_ratio),
                            fn("defined_benefit_pension", &defined_benefit_pension),
                            fn("defined_contribution_value", &defined_contribution_value),
                            fn("annuity_factor", &annuity_factor),
                            fn("pension_lump_sum_from_annuity", &pension_lump_sum_from_annuity),
                            fn("funding_ratio", &funding_ratio),
                            fn("contribution_rate_required", &contribution_rate_required),
                            fn("inflation_adjusted_pension", &inflation_adjusted_pension),
                            fn("pension_gap", &pension_gap),
                            fn("social_security_bend_points", &social_security_bend_points),
                            fn("years_to_full_vesting", &years_to_full_vesting),
                            fn("withdrawal_rate", &withdrawal_rate),
                        }};
  return m;
}

}  // namespace vorn::lib::pension
