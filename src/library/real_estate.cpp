// Module real_estate: property-investment ratios and compound growth. A
// ratio whose divisor is below 1e-30 in magnitude answers 0.0; percentages
// multiply the guarded quotient by 100 afterwards. Compound growth always
// goes through exp(n * ln(base)), whole exponents included.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::real_estate {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

namespace {

double percent(double a, double b) { return quotient_unless_tiny(a, b, 0.0) * 100; }

}  // namespace

// The capitalisation rate of a property, net operating income / value, as a percentage. A value
// below 1e-30 in magnitude answers 0.0.
// Returns: the cap rate in percent.
double cap_rate(double noi, double value) { return percent(noi, value); }

// The gross rent multiplier price / gross rent (annual rent, same currency). A rent below 1e-30 in
// magnitude answers 0.0.
// Returns: price / gross_rent (years of gross rent), or 0.0.
double gross_rent_multiplier(double price, double gross_rent) { return quotient_unless_tiny(price, gross_rent, 0.0); }

// The cash-on-cash return, annual pre-tax cash flow / cash invested, as a percentage. An investment
// below 1e-30 in magnitude answers 0.0.
// Returns: the return in percent.
double cash_on_cash_return(double cash_flow, double cash_invested) { return percent(cash_flow, cash_invested); }

// The debt service coverage ratio, net operating income / annual debt service. A debt service below
// 1e-30 in magnitude answers 0.0.
// Returns: noi / debt_service (a plain ratio), or 0.0.
double debt_service_coverage(double noi, double debt_service) { return quotient_unless_tiny(noi, debt_service, 0.0); }

// The loan-to-value ratio, loan / property value, as a percentage. A value below 1e-30 in magnitude
// answers 0.0.
// Returns: the LTV in percent.
double loan_to_value(double loan, double value) { return percent(loan, value); }

// Net operating income, gross income * (1 - vacancy rate) - operating expenses, the vacancy rate as
// a fraction (0.05 for 5%).
// Returns: the NOI in the currency of the inputs.
//
// One fused multiply-subtract after 1 - vacancy_rate.
double net_operating_income(double gross_income, double vacancy_rate, double operating_expenses) {
  return rt::fma(gross_income, 1 - vacancy_rate, -operating_expenses);
}

// The level payment per period of a fully amortising loan, P r g / (g - 1) with g = (1 + r)^n; rate
// is per period as a fraction and n the number of payments. A rate <= 0 repays straight-line
// (principal / n) and n <= 0 answers 0.0.
// Returns: the payment per period, in the principal's currency.
double mortgage_payment(double principal, double rate, int64_t n) {
  if (n <= 0) return 0.0;
  const double periods = static_cast<double>(n);
  if (rate <= 0) return principal / periods;
  const double g = rt::exp(periods * rt::ln(1 + rate));
  return ((principal * rate) * g) / (g - 1);
}

// The price per unit area, price / area. An area below 1e-30 in magnitude answers 0.0.
// Returns: price / area (per square foot when area is in square feet), or 0.0.
double price_per_sqft(double price, double area) { return quotient_unless_tiny(price, area, 0.0); }

// The break-even ratio (operating expenses + debt service) / gross income, as a percentage. A gross
// income below 1e-30 in magnitude answers 0.0.
// Returns: the ratio in percent.
double break_even_ratio(double operating_expenses, double debt_service, double gross_income) {
  return percent(operating_expenses + debt_service, gross_income);
}

// Approximates the annual return by the compound annual growth rate (final / initial)^(1 / years) -
// 1, ignoring intermediate cash flows. An initial value below 1e-30 in magnitude, years <= 0 or a
// ratio final / initial <= 0 answers 0.0.
// Returns: the annual rate as a fraction (0.05 for 5%).
//
// The compound annual growth rate (final / initial)^(1 / years) - 1.
double internal_rate_of_return_approx(double initial_value, double final_value, int64_t years) {
  if (tiny_divisor(initial_value) || years <= 0) return 0.0;
  const double ratio = final_value / initial_value;
  if (ratio <= 0) return 0.0;
  return rt::exp((1 / static_cast<double>(years)) * rt::ln(ratio)) - 1;
}

// The equity built by repaying a loan, initial balance - current balance.
// Returns: the principal repaid, in the balances' currency.
double equity_buildup(double initial_balance, double current_balance) { return initial_balance - current_balance; }

// The future value of a property appreciating at an annual rate (fraction) compounded for whole
// years, value * (1 + rate)^years. years <= 0 answers the value unchanged; a rate <= -1 has no
// logarithm and fails with non_finite_result.
// Returns: the appreciated value, in value's currency.
double appreciation_value(double value, double rate, int64_t years) {
  if (years <= 0) return value;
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
