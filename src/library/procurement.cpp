// procurement: cost of ownership, price variances, inventory ratios, order
// quantities and discounts. Arithmetic goes in the order written; a zero
// divisor (either sign) is refused, except where the true value is infinite
// (no turnover, no holding cost: non_finite_result).
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::procurement {

using argument_checks::over_nonzero;

// Total cost of ownership, the sum of four cost components (purchase, operation, maintenance,
// disposal, say).
// Returns: the total cost.
double total_cost_of_ownership(double a1, double a2, double a3, double a4) { return ((a1 + a2) + a3) + a4; }

// Purchase price variance in money, (actual - standard) * quantity.
// Returns: the variance (positive when paying above standard).
double price_variance(double actual, double standard, double quantity) { return (actual - standard) * quantity; }

// Purchase price variance as a share of the standard price, (actual - standard) / standard * 100. A
// standard of 0 is refused.
// Returns: the variance in percent.
double purchase_price_variance_pct(double actual, double standard) {
  return over_nonzero("standard price", actual - standard, standard) * 100.0;
}

// Inventory turnover, cost of goods sold over average inventory. An inventory of 0 is refused.
// Returns: the turns per period.
double inventory_turnover(double cogs, double inventory) { return over_nonzero("inventory", cogs, inventory); }

// Days inventory outstanding, 365 over the annual inventory turnover. A turnover of 0 never clears
// the stock: infinite days (non_finite_result).
// Returns: the days.
double days_inventory_outstanding(double turnover) { return 365.0 / turnover; }

// Economic order quantity sqrt(2 D S / H) from the annual demand, the cost per order and the
// holding cost per unit per year. A holding cost of 0 makes the quantity infinite, and a negative
// quotient leaves no root: both answer non_finite_result.
// Returns: the order quantity in units.
//
// A negative quotient leaves sqrt's NaN: non_finite_result.
double economic_order_quantity(double demand, double order_cost, double holding) {
  return std::sqrt(((demand + demand) * order_cost) / holding);
}

// Reorder point, demand rate times lead time plus safety stock.
// Returns: the stock level at which to reorder, in units.
double reorder_point(double rate, double lead, double safety) { return rt::fma(rate, lead, safety); }

// Safety stock z sigma sqrt(lead) from the service factor, the demand standard deviation per period
// and the lead time in periods.
// Returns: the safety stock in units.
double safety_stock(double z, double sigma, double lead) { return (z * sigma) * std::sqrt(lead); }

// Weighted supplier score, the total of weighted scores over the total of the weights. A weight
// total of 0 is refused.
// Returns: the weighted mean score.
double supplier_score_weighted(double score, double weight) { return over_nonzero("weight total", score, weight); }

// Savings against a baseline price, (baseline - price) / baseline * 100. A baseline of 0 is
// refused.
// Returns: the savings in percent.
double savings_percentage(double baseline, double price) {
  return over_nonzero("baseline", baseline - price, baseline) * 100.0;
}

// Maverick (off-contract) spend as a share of total spend, times 100. A total of 0 is refused.
// Returns: the ratio in percent.
double maverick_spend_ratio(double off_contract, double total) {
  return over_nonzero("total spend", off_contract, total) * 100.0;
}

// Annualised cost of forgoing an early-payment discount (2/10 net 30, say): d / (1 - d) * 365 /
// (net_days - discount_days) * 100, d the discount in percent over 100. Equal day counts, or a
// discount of 100% or more, are refused.
// Returns: the annualised rate in percent.
double payment_discount_annualized(double discount, double net_days, double discount_days) {
  const double d = discount / 100.0;
  const double n = net_days - discount_days;
  if (n == 0) fail("net_days and discount_days must differ");
  if (d >= 1) fail("discount must be below 100 percent, got " + num::format_float64(discount));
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
