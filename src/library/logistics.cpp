// logistics: rates, turns and unit figures as plain quotients. A zero
// divisor surfaces as a non-finite result; a negative demand is refused.
#include "core/argument_checks.h"
#include "core/bind.h"

namespace vorn::lib::logistics {

namespace {

// Divide first, then scale: (part * 100) / whole can differ in the last bit.
double percent(double part, double whole) { return (part / whole) * 100; }

}  // namespace

// Vehicle utilization, 100 * used / available capacity. Unguarded: a zero capacity gives a
// non-finite result, which is refused.
// Returns: the utilization in percent.
double vehicle_utilization(double used, double available) { return percent(used, available); }
// Order fill rate, 100 * orders (or lines) filled / placed. Unguarded: zero placed gives a
// non-finite result, which is refused.
// Returns: the fill rate in percent.
double order_fill_rate(double filled, double placed) { return percent(filled, placed); }
// Perfect order rate, 100 * perfect orders / total orders. Unguarded: zero orders give a non-finite
// result, which is refused.
// Returns: the rate in percent.
double perfect_order_rate(double perfect, double total) { return percent(perfect, total); }
// Inventory turns, cost of goods sold / average inventory. Unguarded: a zero inventory gives a
// non-finite result, which is refused.
// Returns: the number of turns over the period.
double inventory_turns(double cogs, double avg_inventory) { return cogs / avg_inventory; }
// Days of supply, inventory / daily demand, as `inventory.days_of_supply`. A negative demand is
// refused; a zero demand gives a non-finite result, which is refused.
// Returns: the days the stock lasts.
double days_of_supply(double inventory, double daily_demand) {
  argument_checks::require_non_negative("daily_demand", daily_demand);
  return inventory / daily_demand;
}
// Warehouse utilization, 100 * used / available space. Unguarded: zero space gives a non-finite
// result, which is refused.
// Returns: the utilization in percent.
double warehouse_utilization(double used, double available) { return percent(used, available); }
// Cost per unit shipped, total cost / units. Unguarded: zero units give a non-finite result, which
// is refused.
// Returns: the cost per unit, in the cost's currency.
double cost_per_unit_shipped(double total_cost, double units) { return total_cost / units; }
// On-time delivery rate, 100 * on-time deliveries / total deliveries. Unguarded: zero deliveries
// give a non-finite result, which is refused.
// Returns: the rate in percent.
double on_time_delivery_rate(double on_time, double total) { return percent(on_time, total); }
// Dwell time of a shipment at a facility, time_out - time_in.
// Returns: the time spent, in the times' unit (negative if out precedes in).
double dwell_time(double time_in, double time_out) { return time_out - time_in; }
// Cross-dock throughput, units / time. Unguarded: a zero time gives a non-finite result, which is
// refused.
// Returns: the units handled per time unit.
double cross_dock_throughput(double units, double time) { return units / time; }
// Route efficiency, 100 * planned distance / travelled distance (100 when the route was driven as
// planned). Unguarded: a zero travelled distance gives a non-finite result, which is refused.
// Returns: the efficiency in percent.
double route_efficiency(double travelled, double planned) { return percent(planned, travelled); }
// Carbon intensity of freight, emissions / (tonnes * km). Unguarded: a zero tonnage or distance
// gives a non-finite result, which is refused.
// Returns: the emissions per tonne-kilometre, in the emissions' unit.
double carbon_per_tonne_km(double emissions, double tonnes, double km) { return emissions / (km * tonnes); }

const Module& module() {
  static const Module m{"logistics",
                        {
                            fn("vehicle_utilization", &vehicle_utilization),
                            fn("order_fill_rate", &order_fill_rate),
                            fn("perfect_order_rate", &perfect_order_rate),
                            fn("inventory_turns", &inventory_turns),
                            fn("days_of_supply", &days_of_supply),
                            fn("warehouse_utilization", &warehouse_utilization),
                            fn("cost_per_unit_shipped", &cost_per_unit_shipped),
                            fn("on_time_delivery_rate", &on_time_delivery_rate),
                            fn("dwell_time", &dwell_time),
                            fn("cross_dock_throughput", &cross_dock_throughput),
                            fn("route_efficiency", &route_efficiency),
                            fn("carbon_per_tonne_km", &carbon_per_tonne_km),
                        }};
  return m;
}

}  // namespace vorn::lib::logistics
