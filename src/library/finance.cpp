// Module finance: discounting, returns, annuities and risk figures, each
// answering one Float64.
//
// Whole-number powers ((1 + rate)^t) go through the runtime's pow, by
// square-and-multiply. annuity_payment at a rate above -1 divides by
// numeric/compound.h's annuity factor (log1p and expm1, so that a rate near 0
// keeps its digits), and at a rate of exactly 0 answers the limit P / n;
// every other divisor is divided by, or refused where a zero leaves no
// answer.
//
// irr is Newton's method on the net present value. It answers a number only
// when it found a root to the tolerance: an estimate that is not a number, a
// cap spent without meeting the tolerance, or a flat derivative while the
// present value is still off by more than the tolerance all answer NaN, so
// the caller sees non_finite_result rather than a rate that is no root. A
// cap of 0 and fewer than two flows answer the guess.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/compound.h"

namespace vorn::lib::finance {

using Vec = std::vector<double>;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double whole_power(double base, int64_t periods) { return rt::pow(base, static_cast<double>(periods)); }

}  // namespace

// Net present value of the flows at a per-period rate: flows[t] / (1 + rate)^t summed, so the
// first flow is at time 0 and not discounted. No flows answer 0.0.
// Returns: the net present value, in the flows' units.
double npv(double rate, const Vec& flows) {
  const double g = 1.0 + rate;
  // (1 + rate)^t for every t from one table, a multiplication each.
  guard::check_allocation(flows.size(), sizeof(double));
  Vec powers(flows.size());
  rt::pow_whole_run(g, powers.data(), flows.size());
  double s = 0.0;
  for (std::size_t t = 0; t < flows.size(); ++t) s = s + flows[t] / powers[t];
  return s;
}

// Internal rate of return by Newton's method on the net present value, starting from `guess`
// and stopping when a step moves the rate by less than `tolerance`, for at most `cap` steps.
// Flows are per period with the first at time 0. A search that finds no root to the tolerance
// (steps run out, the estimate is not a number, or a flat slope away from a root) is refused
// with non_finite_result, and so are fewer than two flows, which have no rate to solve for. A cap
// of 0 or below asks for no step and answers the guess unchanged.
// Returns: the per-period rate (0.1 = 10%) at which the net present value is zero (the guess for a
// cap below 1).
double irr(const Vec& flows, double guess, double tolerance, int64_t cap) {
  const std::size_t n = flows.size();
  if (n < 2) return kNaN;
  if (cap <= 0) return guess;
  double r = guess;
  // A pass takes (1 + r)^t for t < n from one table, a multiplication each,
  // and (1 + r)^n on its own; then two divisions per flow. Measured, about
  // 3.5 ns a flow, in cache or not, and 13 ns a pass besides (the power and
  // the step: two flows at a time with tolerance 0).
  guard::check_allocation(n, sizeof(double));
  Vec powers(n);
  for ([[maybe_unused]] int64_t pass :
       guard::passes(cap, guard::saturating_product(n, guard::kFewOps + 2 * guard::kOp) + 2 * guard::kFormula)) {
    const double g = 1.0 + r;
    rt::pow_whole_run(g, powers.data(), n);
    double f = 0.0 + flows[0] / powers[0];
    double d = 0.0;
    for (std::size_t t = 1; t + 1 < n; ++t) {
      const auto td = static_cast<double>(t);
      f = f + flows[t] / powers[t];
      d = d + -(td * flows[t]) / powers[t + 1];
    }
    const auto last = static_cast<double>(n - 1);
    f = f + flows[n - 1] / powers[n - 1];
    d = d + -(last * flows[n - 1]) / rt::pow(g, last + 1.0);
    if (std::fabs(d) < 1e-15) return std::fabs(f) > tolerance ? kNaN : r;
    const double next = r - f / d;
    if (std::isnan(next)) return kNaN;
    if (std::fabs(next - r) < tolerance) return next;
    r = next;
  }
  return kNaN;
}

// Return on investment: the gain over the cost, (final_value - cost) / cost. A cost of 0 answers
// non_finite_result; however small, a cost is divided by.
// Returns: the return as a fraction of the cost (0.5 = 50%).
double roi(double final_value, double cost) {
  return (final_value - cost) / cost;
}

// Periods until the running sum of the flows (first flow at time 0, usually the negative
// outlay) first reaches zero, interpolated linearly inside the period where it does. A first
// flow that is already positive answers 0.0; flows that never pay back, or none, answer -1.0, the
// library's "none" marker (no time is negative, so it cannot be read as one).
// Returns: the payback time in periods, fractional, or -1.0 when never paid back.
double payback_period(const Vec& flows) {
  if (!flows.empty() && flows[0] > 0) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < flows.size(); ++i) {
    s = s + flows[i];
    if (i == 0 || !(s >= 0)) continue;
    const auto prev = static_cast<double>(i - 1);
    if (flows[i] == 0) return prev;
    return prev - (s - flows[i]) / flows[i];
  }
  return -1.0;
}

// Value of the principal compounded once per period: principal * (1 + rate)^periods, rate
// per period. A negative period count discounts instead.
// Returns: the compounded amount, in the principal's units.
double compound_interest(double principal, double rate, int64_t periods) {
  return principal * whole_power(1.0 + rate, periods);
}

// Value today of an amount received after `periods` periods at a per-period rate:
// amount / (1 + rate)^periods.
// Returns: the discounted amount, in the amount's units.
double present_value(double amount, double rate, int64_t periods) {
  return amount / whole_power(1.0 + rate, periods);
}

// Value after `periods` periods of an amount invested today at a per-period rate:
// amount * (1 + rate)^periods (the same figure as `finance.compound_interest`).
// Returns: the grown amount, in the amount's units.
double future_value(double amount, double rate, int64_t periods) {
  return amount * whole_power(1.0 + rate, periods);
}

// Level payment, made at the end of each period, that repays the principal over `periods`
// periods at a per-period rate (a loan payment): P r (1 + r)^n / ((1 + r)^n - 1), at a rate above
// -1 as P over the annuity factor (1 - (1 + r)^-n) / r, accurate however small the rate. A zero
// rate answers principal / periods. No periods, at any rate, is refused with non_finite_result: no
// payment repays a loan over no periods.
// Returns: the payment per period, in the principal's units.
double annuity_payment(double principal, double rate, int64_t periods) {
  const double n = static_cast<double>(periods);
  if (rate == 0) return principal / n;
  if (rate > -1) return principal / numeric::annuity_factor(rate, n);
  const double f = whole_power(1.0 + rate, periods);
  return (f * (rate * principal)) / (f - 1.0);
}

// Sharpe ratio of a series of per-period returns: (mean - risk_free) / standard deviation,
// with the population standard deviation (divides by n) and no annualisation. An empty series is
// refused; one return or a constant series (deviation below 1e-15) answers 0.0.
// Returns: the excess mean return per unit of deviation.
double sharpe_ratio(const Vec& returns, double risk_free) {
  const std::size_t n = returns.size();
  if (n == 0) fail("returns is empty: no mean return");
  if (n < 2) return 0.0;
  const auto nd = static_cast<double>(n);
  double sum = 0.0;
  for (double x : returns) sum = sum + x;
  const double mean = sum / nd;
  double sq = 0.0;
  for (double x : returns) {
    const double d = x - mean;
    sq = rt::fma(d, d, sq);
  }
  const double sd = std::sqrt(sq / nd);
  if (sd < 1e-15) return 0.0;
  return (mean - risk_free) / sd;
}

// Largest fall of a value curve from its running peak, as a fraction of that peak:
// (peak - value) / peak over every point. A peak that is zero or negative counts no fall; an
// empty curve is refused and one point answers 0.0.
// Returns: the maximum drawdown as a fraction in [0, 1] for positive curves (0.25 = a 25% fall).
double max_drawdown(const Vec& values) {
  if (values.empty()) fail("values is empty: no curve to fall");
  if (values.size() < 2) return 0.0;
  double peak = values[0];
  double worst = 0.0;
  for (std::size_t i = 1; i < values.size(); ++i) {
    const double v = values[i];
    if (v > peak) peak = v;
    const double drawdown = peak > 0 ? (peak - v) / peak : 0.0;
    if (drawdown > worst) worst = drawdown;
  }
  return worst;
}

// Compound annual growth rate: (end_value / begin_value)^(1 / years) - 1. A year count of 0 is
// refused; growth from a begin value of 0 is unbounded, and values of opposite signs with a
// fractional exponent give non_finite_result.
// Returns: the growth rate per year as a fraction (0.07 = 7%).
double cagr(double begin_value, double end_value, double years) {
  if (years == 0) fail("years must not be zero");
  if (begin_value == 0) return std::numeric_limits<double>::infinity();
  return rt::pow(end_value / begin_value, 1.0 / years) - 1.0;
}

// Weighted average cost of capital: E/V * cost_of_equity + D/V * cost_of_debt * (1 - tax_rate)
// with V = E + D, the market values of equity and debt, rates as fractions. A total value of 0 (no
// capital to weigh) is refused.
// Returns: the blended cost of capital as a fraction.
double wacc(double equity, double debt, double cost_of_equity, double cost_of_debt, double tax_rate) {
  const double v = debt + equity;
  if (v == 0) fail("equity + debt must not be zero");
  return rt::fma(equity / v, cost_of_equity, ((debt / v) * cost_of_debt) * (1.0 - tax_rate));
}

const Module& module() {
  static const Module m{"finance", {
      fn("npv", &npv),
      fn("irr", &irr, 0.1, 1e-6, int64_t{100}),
      fn("roi", &roi),
      fn("payback_period", &payback_period),
      fn("compound_interest", &compound_interest),
      fn("present_value", &present_value),
      fn("future_value", &future_value),
      fn("annuity_payment", &annuity_payment),
      fn("sharpe_ratio", &sharpe_ratio),
      fn("max_drawdown", &max_drawdown),
      fn("cagr", &cagr),
      fn("wacc", &wacc),
  }};
  return m;
}

}  // namespace vorn::lib::finance
