// Module accounting: depreciation, time value of money, growth, break-even
// and financial ratios. Powers are the runtime's x^y (whole exponents by
// repeated squaring, so a negative base is allowed with them); Int
// arguments are converted to Float64 before any arithmetic; every zero
// guard is an exact comparison.
#include <cstdint>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::accounting {

namespace {

double as_double(int64_t v) { return static_cast<double>(v); }

// num / den, or 0 for an exactly zero divisor.
double ratio_or_zero(double num, double den) { return den == 0.0 ? 0.0 : num / den; }

}  // namespace

double straight_line_depreciation(double cost, double salvage, int64_t life) {
  if (life <= 0) return 0.0;
  return (cost - salvage) / as_double(life);
}

double declining_balance(double cost, double rate, int64_t years) {
  if (years < 0) return cost;
  return cost * rt::pow(1.0 - rate, as_double(years));
}

double sum_of_years_digits(double cost, double salvage, int64_t life, int64_t year) {
  if (year < 1 || year > life) return 0.0;
  const double l = as_double(life), y = as_double(year);
  return (cost - salvage) * ((l - y) + 1.0) / (((l + 1.0) * l) * 0.5);
}

double future_value(double present_value, double rate, int64_t periods) {
  return rt::pow(1.0 + rate, as_double(periods)) * present_value;
}

double present_value_single(double future_value, double rate, int64_t periods) {
  return future_value / rt::pow(1.0 + rate, as_double(periods));
}

double gross_profit_margin(double revenue, double cogs) { return ratio_or_zero(revenue - cogs, revenue); }

double net_profit_margin(double net_income, double revenue) { return ratio_or_zero(net_income, revenue); }

double current_ratio(double assets, double liabilities) { return ratio_or_zero(assets, liabilities); }

double debt_to_equity(double debt, double equity) { return ratio_or_zero(debt, equity); }

double return_on_equity(double net_income, double equity) { return ratio_or_zero(net_income, equity); }

double break_even_units(double fixed_costs, double price, double variable_cost) {
  return ratio_or_zero(fixed_costs, price - variable_cost);
}

double compound_annual_growth(double beginning, double ending, int64_t years) {
  if (years <= 0 || beginning == 0.0) return 0.0;
  return rt::pow(ending / beginning, 1.0 / as_double(years)) - 1.0;
}

const Module& module() {
  static const Module m{"accounting", {
      fn("straight_line_depreciation", &straight_line_depreciation),
      fn("declining_balance", &declining_balance),
      fn("sum_of_years_digits", &sum_of_years_digits),
      fn("future_value", &future_value),
      fn("present_value_single", &present_value_single),
      fn("gross_profit_margin", &gross_profit_margin),
      fn("net_profit_margin", &net_profit_margin),
      fn("current_ratio", &current_ratio),
      fn("debt_to_equity", &debt_to_equity),
      fn("return_on_equity", &return_on_equity),
      fn("break_even_units", &break_even_units),
      fn("compound_annual_growth", &compound_annual_growth),
  }};
  return m;
}

}  // namespace vorn::lib::accounting
