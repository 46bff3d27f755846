// logistics: rates, turns and unit figures as plain quotients. No divisor
// is guarded: a zero one surfaces as a non-finite result.
#include "core/bind.h"

namespace vorn::lib::logistics {

namespace {

// Divide first, then scale: (part * 100) / whole can differ in the last bit.
double percent(double part, double whole) { return (part / whole) * 100; }

}  // namespace

double vehicle_utilization(double used, double available) { return percent(used, available); }
double order_fill_rate(double filled, double placed) { return percent(filled, placed); }
double perfect_order_rate(double perfect, double total) { return percent(perfect, total); }
double inventory_turns(double cogs, double avg_inventory) { return cogs / avg_inventory; }
double days_of_supply(double inventory, double daily_demand) { return inventory / daily_demand; }
double warehouse_utilization(double used, double available) { return percent(used, available); }
double cost_per_unit_shipped(double total_cost, double units) { return total_cost / units; }
double on_time_delivery_rate(double on_time, double total) { return percent(on_time, total); }
// Time out minus time in.
double dwell_time(double time_in, double time_out) { return time_out - time_in; }
double cross_dock_throughput(double units, double time) { return units / time; }
// Planned over travelled distance.
double route_efficiency(double travelled, double planned) { return percent(planned, travelled); }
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
