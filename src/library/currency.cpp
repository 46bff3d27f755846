// currency: money and time-value-of-money formulas. Rates are fractions per
// period (0.05 for five per cent); period counts are Ints, converted to
// Float64 for the runtime's power (whole exponents by square-and-multiply).
// A zero rate is tested exactly and takes the closed form without a power.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"

namespace vorn::lib::currency {

namespace {

// The schedule is built whole and then encoded; 500,000 rows of about 85
// bytes keep the reply well inside one frame.
constexpr int64_t kMaxSchedulePeriods = 500'000;

double growth(double rate, double periods) { return rt::pow(1.0 + rate, periods); }

double level_payment(double principal, double rate, double periods) {
  if (rate == 0.0) return principal / periods;
  const double w = growth(rate, periods);
  return (w * (rate * principal)) / (w - 1.0);
}

double snap(double value) { return std::fabs(value) < 1e-6 ? 0.0 : value; }

}  // namespace

// floor(amount * scale + 0.5) / scale, the sum fused: ties go toward +inf.
// The scale is 10^decimals by repeated multiplication (1 for decimals <= 0);
// once infinite it stays so, and the answer is non-finite.
double round_currency(double amount, int64_t decimals) {
  double scale = 1.0;
  for (int64_t i = 0; i < decimals && std::isfinite(scale); ++i) scale *= 10.0;
  return std::floor(rt::fma(amount, scale, 0.5)) / scale;
}

double compound_interest(double principal, double rate, int64_t n) {
  return growth(rate, static_cast<double>(n)) * principal;
}

double continuous_compound(double principal, double rate, double time) {
  const double x = time * rate;
  return rt::exp(x) * principal;
}

double amortization_payment(double principal, double rate, int64_t n) {
  return level_payment(principal, rate, static_cast<double>(n));
}

// Rows [payment, interest, principal part, new balance]; a new balance below
// 1e-6 in magnitude is carried on as 0.0.
std::vector<std::vector<double>> amortization_schedule(double principal, double rate, int64_t n) {
  if (n <= 0) return {};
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

double present_value(double amount, double rate, int64_t n) { return amount / growth(rate, static_cast<double>(n)); }

double present_value_annuity(double payment, double rate, int64_t n) {
  const double nf = static_cast<double>(n);
  if (rate == 0.0) return nf * payment;
  return ((1.0 - 1.0 / growth(rate, nf)) * payment) / rate;
}

double future_value_annuity(double payment, double rate, int64_t n) {
  const double nf = static_cast<double>(n);
  if (rate == 0.0) return nf * payment;
  return ((growth(rate, nf) - 1.0) * payment) / rate;
}

double effective_annual_rate(double nominal_rate, int64_t m) {
  const double mf = static_cast<double>(m);
  return rt::pow(1.0 + nominal_rate / mf, mf) - 1.0;
}

double discount_factor(double rate, int64_t n) { return 1.0 / growth(rate, static_cast<double>(n)); }

// 1e30 stands for "never" when the rate is not positive.
double rule_of_72(double rate) { return rate > 0.0 ? 72.0 / (rate * 100.0) : 1e30; }

double loan_balance_after(double principal, double rate, int64_t n, int64_t k) {
  const double nf = static_cast<double>(n), kf = static_cast<double>(k);
  if (rate == 0.0) return snap(rt::fma(-kf, principal / nf, principal));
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
