// Module inventory: order quantities, stock levels, the two normal
// approximations they rest on (Abramowitz-Stegun 26.2.17 for the
// distribution function, Beasley-Springer-Moro for the quantile) and ABC
// classes by cumulative value share.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::inventory {

// Economic order quantity (Harris's formula), sqrt(2 * annual_demand * order_cost / holding_cost),
// with holding_cost per unit per year. A holding cost at or below 0 answers 0.0.
// Returns: the cost-minimising order size, in units.
double eoq(double annual_demand, double order_cost, double holding_cost) {
  if (holding_cost <= 0) return 0;
  return std::sqrt((2 * annual_demand) * order_cost / holding_cost);
}

// Reorder point: demand_rate * lead_time + safety_stock, lead time in the demand rate's time unit.
// Returns: the stock level at which to reorder, in units.
double reorder_point(double demand_rate, double lead_time, double safety_stock) {
  return demand_rate * lead_time + safety_stock;
}

// Safety stock for normally distributed demand: z * demand_std_dev * sqrt(lead_time), with the
// standard deviation per period and the lead time in periods.
// Returns: the buffer stock, in units.
double safety_stock(double z, double demand_std_dev, double lead_time) {
  return (demand_std_dev * z) * std::sqrt(lead_time);
}

// Annual ordering plus holding cost of ordering order_quantity at a time: (annual_demand / Q) *
// order_cost + (Q / 2) * holding_cost. A quantity at or below 0 answers 0.0.
// Returns: the total annual cost, in the costs' currency.
double total_inventory_cost(double annual_demand, double order_quantity, double order_cost, double holding_cost) {
  if (order_quantity <= 0) return 0;
  return (annual_demand / order_quantity) * order_cost + (order_quantity * 0.5) * holding_cost;
}

// Newsvendor order quantity for normal demand: mean + z * std_dev, z the normal quantile of the
// critical ratio underage / (underage + overage), by the Beasley-Springer-Moro approximation (ratio
// held within [1e-10, 1 - 1e-10]). Costs summing to 0 or less answer the mean.
// Returns: the optimal order quantity, in demand units.
double newsvendor_qty(double mean_demand, double demand_std_dev, double underage_cost, double overage_cost) {
  const double total = underage_cost + overage_cost;
  if (total <= 0) return mean_demand;
  return mean_demand + numeric::normal_quantile_bsm(underage_cost / total) * demand_std_dev;
}

// Cycle service level of a safety factor z: the standard normal distribution function at z by the
// Abramowitz-Stegun 26.2.17 approximation (error below 7.5e-8), 0 below -8 and 1 above 8.
// Returns: the probability of no stock-out in a cycle, in [0, 1].
double service_level(double z) { return numeric::normal_cdf_hastings_clamped(z); }

// ABC classification of items by value: items are ranked by value, largest first (equal values keep
// input order), and each gets class 0 (A) while the cumulative share of total value up to and
// including it is at most 0.2, class 1 (B) up to 0.5, class 2 (C) above. A total at or below 0 puts
// every item in class 2; a non-finite value is refused.
// Returns: one class per item in input order: 0 for A, 1 for B, 2 for C.
std::vector<int64_t> abc_classify(const std::vector<double>& values) {
  const std::size_t n = values.size();
  guard::check_result_ints(n);
  guard::check_allocation(n, sizeof(std::size_t) + sizeof(int64_t));
  double total = 0;
  for (double v : values) {
    if (!std::isfinite(v)) fail("non-finite value");
    total += v;
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  std::vector<int64_t> classes(n);
  double running = 0;
  for (std::size_t i : order) {
    running += values[i];
    const double share = total > 0 ? running / total : 1;
    classes[i] = share <= 0.2 ? 0 : share <= 0.5 ? 1 : 2;
  }
  return classes;
}

// Days of supply, inventory / daily_demand, as `logistics.days_of_supply`. A negative demand is
// refused; no demand gives a non-finite result, which is refused (stock that is never drawn lasts
// no finite number of days, and 0.0 would read as none at all).
// Returns: the number of days the stock lasts.
double days_of_supply(double inventory, double daily_demand) {
  argument_checks::require_non_negative("daily_demand", daily_demand);
  return inventory / daily_demand;
}

// Inventory turnover, cost of goods sold / average inventory (both at cost). Unguarded, as
// `logistics.inventory_turns`: a zero average inventory gives a non-finite result, which is refused.
// Returns: the number of turns over the period.
double inventory_turnover(double cost_of_goods_sold, double average_inventory) {
  return cost_of_goods_sold / average_inventory;
}

// Fill rate, units filled / units demanded, both converted to Float64. Unguarded, as
// `logistics.order_fill_rate`: no demand gives a non-finite result, which is refused.
// Returns: the filled fraction (1.0 for full service; above 1 if filled exceeds demanded).
double fill_rate(int64_t filled, int64_t demanded) {
  return static_cast<double>(filled) / static_cast<double>(demanded);
}

// Order size under an order-up-to (periodic review) policy: order_up_to_level - on_hand - on_order,
// never below 0.
// Returns: the quantity to order now, in units.
double periodic_review_order(double order_up_to_level, double on_hand, double on_order) {
  return rt::max(0.0, order_up_to_level - on_hand - on_order);
}

const Module& module() {
  static const Module m{"inventory", {
      fn("eoq", &eoq),
      fn("reorder_point", &reorder_point),
      fn("safety_stock", &safety_stock),
      fn("total_inventory_cost", &total_inventory_cost),
      fn("newsvendor_qty", &newsvendor_qty),
      fn("service_level", &service_level),
      fn("abc_classify", &abc_classify),
      fn("days_of_supply", &days_of_supply),
      fn("inventory_turnover", &inventory_turnover),
      fn("fill_rate", &fill_rate),
      fn("periodic_review_order", &periodic_review_order),
  }};
  return m;
}

}  // namespace vorn::lib::inventory
