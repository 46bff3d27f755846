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

double cap_rate(double noi, double value) { return percent(noi, value); }

double gross_rent_multiplier(double price, double gross_rent) { return quotient_unless_tiny(price, gross_rent, 0.0); }

double cash_on_cash_return(double cash_flow, double cash_invested) { return percent(cash_flow, cash_invested); }

double debt_service_coverage(double noi, double debt_service) { return quotient_unless_tiny(noi, debt_service, 0.0); }

double loan_to_value(double loan, double value) { return percent(loan, value); }

// One fused multiply-subtract after 1 - vacancy_rate.
double net_operating_income(double gross_income, double vacancy_rate, double operating_expenses) {
  return rt::fma(gross_income, 1 - vacancy_rate, -operating_expenses);
}

// Level annuity payment; straight-line repayment at a rate of zero or less.
double mortgage_payment(double principal, double rate, int64_t n) {
  if (n <= 0) return 0.0;
  const double periods = static_cast<double>(n);
  if (rate <= 0) return principal / periods;
  const double g = rt::exp(periods * rt::ln(1 + rate));
  return ((principal * rate) * g) / (g - 1);
}

double price_per_sqft(double price, double area) { return quotient_unless_tiny(price, area, 0.0); }

double break_even_ratio(double operating_expenses, double debt_service, double gross_income) {
  return percent(operating_expenses + debt_service, gross_income);
}

// The compound annual growth rate (final / initial)^(1 / years) - 1.
double internal_rate_of_return_approx(double initial_value, double final_value, int64_t years) {
  if (tiny_divisor(initial_value) || years <= 0) return 0.0;
  const double ratio = final_value / initial_value;
  if (ratio <= 0) return 0.0;
  return rt::exp((1 / static_cast<double>(years)) * rt::ln(ratio)) - 1;
}

double equity_buildup(double initial_balance, double current_balance) { return initial_balance - current_balance; }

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
