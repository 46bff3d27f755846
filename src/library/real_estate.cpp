// Module real_estate: property-investment ratios and compound growth. A
// ratio whose divisor is 0 is refused (a tiny one divides), except the debt
// service coverage, which is infinite without debt; percentages multiply the
// quotient by 100 afterwards. Compound growth always goes through
// exp(n * ln(base)), whole exponents included; the mortgage payment divides
// by numeric/compound.h's annuity factor (log1p and expm1).
#include <cmath>
#include <cstdint>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"
#include "numeric/compound.h"

namespace vorn::lib::real_estate {

using argument_checks::over_nonzero;
using argument_checks::percent_over_nonzero;

// The capitalisation rate of a property, net operating income / value, as a percentage. A value of
// 0 is refused.
// Returns: the cap rate in percent.
double cap_rate(double noi, double value) { return percent_over_nonzero("value", noi, value); }

// The gross rent multiplier price / gross rent (annual rent, same currency). A rent of 0 is refused.
// Returns: price / gross_rent (years of gross rent).
double gross_rent_multiplier(double price, double gross_rent) { return over_nonzero("gross_rent", price, gross_rent); }

// The cash-on-cash return, annual pre-tax cash flow / cash invested, as a percentage. An investment
// of 0 is refused.
// Returns: the return in percent.
double cash_on_cash_return(double cash_flow, double cash_invested) {
  return percent_over_nonzero("cash_invested", cash_flow, cash_invested);
}

// The debt service coverage ratio, net operating income / annual debt service. No debt service
// makes the coverage infinite (non_finite_result).
// Returns: noi / debt_service (a plain ratio).
double debt_service_coverage(double noi, double debt_service) { return noi / debt_service; }

// The loan-to-value ratio, loan / property value, as a percentage. A value of 0 is refused.
// Returns: the LTV in percent.
double loan_to_value(double loan, double value) { return percent_over_nonzero("value", loan, value); }

// Net operating income, gross income * (1 - vacancy rate) - operating expenses, the vacancy rate as
// a fraction (0.05 for 5%).
// Returns: the NOI in the currency of the inputs.
//
// One fused multiply-subtract after 1 - vacancy_rate.
double net_operating_income(double gross_income, double vacancy_rate, double operating_expenses) {
  return rt::fma(gross_income, 1 - vacancy_rate, -operating_expenses);
}

// The level payment per period of a fully amortising loan, P r g / (g - 1) with g = (1 + r)^n; rate
// is per period as a fraction and n the number of payments. It is taken as P over the annuity
// factor (1 - (1 + r)^-n) / r, accurate however small the rate and however large g. A rate <= 0
// repays straight-line (principal / n); an n at or below 0 is refused.
// Returns: the payment per period, in the principal's currency.
double mortgage_payment(double principal, double rate, int64_t n) {
  if (n <= 0) fail("payment count n must be positive, got " + num::format_int(n));
  const double periods = static_cast<double>(n);
  if (rate <= 0) return principal / periods;
  return principal / numeric::annuity_factor(rate, periods);
}

// The price per unit area, price / area. An area of 0 is refused.
// Returns: price / area (per square foot when area is in square feet).
double price_per_sqft(double price, double area) { return over_nonzero("area", price, area); }

// The break-even ratio (operating expenses + debt service) / gross income, as a percentage. A gross
// income of 0 is refused.
// Returns: the ratio in percent.
double break_even_ratio(double operating_expenses, double debt_service, double gross_income) {
  return percent_over_nonzero("gross_income", operating_expenses + debt_service, gross_income);
}

// Approximates the annual return by the compound annual growth rate (final / initial)^(1 / years) -
// 1, ignoring intermediate cash flows. An initial value of 0, years <= 0 or a ratio final / initial
// <= 0 is refused.
// Returns: the annual rate as a fraction (0.05 for 5%).
//
// The compound annual growth rate (final / initial)^(1 / years) - 1.
double internal_rate_of_return_approx(double initial_value, double final_value, int64_t years) {
  if (initial_value == 0) fail("initial_value must not be zero");
  if (years <= 0) fail("years must be positive, got " + num::format_int(years));
  const double ratio = final_value / initial_value;
  if (ratio <= 0)
    fail("final_value / initial_value must be positive, got " + num::format_float64(final_value) + " / " +
         num::format_float64(initial_value));
  return rt::exp((1 / static_cast<double>(years)) * rt::ln(ratio)) - 1;
}

// The equity built by repaying a loan, initial balance - current balance.
// Returns: the principal repaid, in the balances' currency.
double equity_buildup(double initial_balance, double current_balance) { return initial_balance - current_balance; }

// The future value of a property appreciating at an annual rate (fraction) compounded for whole
// years, value * (1 + rate)^years (negative years discount back). years = 0 answers the value
// unchanged; a rate <= -1 has no logarithm and fails with non_finite_result.
// Returns: the appreciated value, in value's currency.
double appreciation_value(double value, double rate, int64_t years) {
  if (years == 0) return value;
  return value * rt::exp(static_cast<double>(years) * rt::ln(1 + rate));
}

const Module& module() {
  static const Module m{"real_estate", {
      fn("cap_rate", &cap_rate),
      fn("gross_rent_multiplier", &gross_rent_multiplier),
      fn("cash_on_cash_return", &cash_on_cash_return),
      fn("debt_service_coverage", &debt_service_coverage),
      fn("loan_to_value", &loan_to_value),
      fn("net_operating_income", &net_operating_income),
      fn("mortgage_payment", &mortgage_payment),
      fn("price_per_sqft", &price_per_sqft),
      fn("break_even_ratio", &break_even_ratio),
      fn("internal_rate_of_return_approx", &internal_rate_of_return_approx),
      fn("equity_buildup", &equity_buildup),
      fn("appreciation_value", &appreciation_value),
  }};
  return m;
}

}  // namespace vorn::lib::real_estate
