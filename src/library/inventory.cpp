// Module inventory: order quantities, stock levels, the two normal
// approximations they rest on (Abramowitz-Stegun 26.2.17 for the
// distribution function, Beasley-Springer-Moro for the quantile) and ABC
// classes by cumulative value share.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/formula.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::inventory {

// Harris's sqrt(2DS/H).
double eoq(double annual_demand, double order_cost, double holding_cost) {
  if (holding_cost <= 0) return 0;
  return std::sqrt((2 * annual_demand) * order_cost / holding_cost);
}

double reorder_point(double demand_rate, double lead_time, double safety_stock) {
  return demand_rate * lead_time + safety_stock;
}

double safety_stock(double z, double demand_std_dev, double lead_time) {
  return (demand_std_dev * z) * std::sqrt(lead_time);
}

// Ordering cost plus holding cost of the average stock Q/2.
double total_inventory_cost(double annual_demand, double order_quantity, double order_cost, double holding_cost) {
  if (order_quantity <= 0) return 0;
  return (annual_demand / order_quantity) * order_cost + (order_quantity * 0.5) * holding_cost;
}

double newsvendor_qty(double mean_demand, double demand_std_dev, double underage_cost, double overage_cost) {
  const double total = underage_cost + overage_cost;
  if (total <= 0) return mean_demand;
  return mean_demand + numeric::normal_quantile_bsm(underage_cost / total) * demand_std_dev;
}

double service_level(double z) { return numeric::normal_cdf_hastings_clamped(z); }

// Class 0, 1 or 2 by the cumulative share of the value-ordered items up to
// and including each one: at most 0.2, at most 0.5, above. Equal values keep
// their input order.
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

double days_of_supply(double inventory, double daily_demand) {
  return formula::quotient_if_positive(inventory, daily_demand, 0);
}

double inventory_turnover(double cost_of_goods_sold, double average_inventory) {
  return formula::quotient_if_positive(cost_of_goods_sold, average_inventory, 0);
}

double fill_rate(int64_t filled, int64_t demanded) {
  if (demanded <= 0) return 0;
  return static_cast<double>(filled) / static_cast<double>(demanded);
}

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
