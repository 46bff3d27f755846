// procurement: cost of ownership, price variances, inventory ratios, order
// quantities and discounts. Arithmetic goes in the order written; a zero
// value under test (either sign) answers +0.0.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::procurement {

using formula::quotient_or;

double total_cost_of_ownership(double a1, double a2, double a3, double a4) { return ((a1 + a2) + a3) + a4; }

double price_variance(double actual, double standard, double quantity) { return (actual - standard) * quantity; }

double purchase_price_variance_pct(double actual, double standard) {
  return standard == 0 ? 0.0 : ((actual - standard) / standard) * 100.0;
}

double inventory_turnover(double cogs, double inventory) { return quotient_or(cogs, inventory, 0.0); }

double days_inventory_outstanding(double turnover) { return quotient_or(365.0, turnover, 0.0); }

// A negative quotient leaves sqrt's NaN: non_finite_result.
double economic_order_quantity(double demand, double order_cost, double holding) {
  if (holding == 0) return 0.0;
  return std::sqrt(((demand + demand) * order_cost) / holding);
}

double reorder_point(double rate, double lead, double safety) { return rt::fma(rate, lead, safety); }

double safety_stock(double z, double sigma, double lead) { return (z * sigma) * std::sqrt(lead); }

double supplier_score_weighted(double score, double weight) { return quotient_or(score, weight, 0.0); }

double savings_percentage(double baseline, double price) {
  return baseline == 0 ? 0.0 : ((baseline - price) / baseline) * 100.0;
}

double maverick_spend_ratio(double off_contract, double total) {
  return total == 0 ? 0.0 : (off_contract / total) * 100.0;
}

// Both masks test computed values, so a masked call never fails.
double payment_discount_annualized(double discount, double net_days, double discount_days) {
  const double d = discount / 100.0;
  const double n = net_days - discount_days;
  if (n == 0 || d >= 1) return 0.0;
  return ((d / (1.0 - d)) * (365.0 / n)) * 100.0;
}

const Module& module() {
  static const Module m{"procurement",
                        {
                            fn("total_cost_of_ownership", &total_cost_of_ownership),
                            fn("price_variance", &price_variance),
                            fn("purchase_price_variance_pct", &purchase_price_variance_pct),
                            fn("inventory_turnover", &inventory_turnover),
                            fn("days_inventory_outstanding", &days_inventory_outstanding),
                            fn("economic_order_quantity", &economic_order_quantity),
                            fn("reorder_point", &reorder_point),
                            fn("safety_stock", &safety_stock),
                            fn("supplier_score_weighted", &supplier_score_weighted),
                            fn("savings_percentage", &savings_percentage),
                            fn("maverick_spend_ratio", &maverick_spend_ratio),
                            fn("payment_discount_annualized", &payment_discount_annualized),
                        }};
  return m;
}

}  // namespace vorn::lib::procurement
