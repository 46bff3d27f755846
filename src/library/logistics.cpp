// logistics: rates, turns and unit figures as plain quotients. No divisor
// is guarded: a zero one surfaces as a non-finite result.
#include "core/bind.h"

namespace vorn::lib::logistics {

namespace {

// Divide first, then scale: (a * 100) / b can differ in the last bit.
double percent(double a, double b) { return (a / b) * 100; }

}  // namespace

double vehicle_utilization(double a, double b) { return percent(a, b); }
double order_fill_rate(double a, double b) { return percent(a, b); }
double perfect_order_rate(double a, double b) { return percent(a, b); }
double inventory_turns(double a, double b) { return a / b; }
double days_of_supply(double a, double b) { return a / b; }
double warehouse_utilization(double a, double b) { return percent(a, b); }
double cost_per_unit_shipped(double a, double b) { return a / b; }
double on_time_delivery_rate(double a, double b) { return percent(a, b); }
// Time out minus time in.
double dwell_time(double a, double b) { return b - a; }
double cross_dock_throughput(double a, double b) { return a / b; }
// Planned over travelled distance.
double route_efficiency(double a, double b) { return percent(b, a); }
double carbon_per_tonne_km(double a, double b, double c) { return a / (c * b); }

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
