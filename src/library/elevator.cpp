// Module elevator: lift traffic analysis and sizing. Formulas run in the
// written order with std::fma at the fused steps; no divisor is guarded, so
// a zero divisor is a non-finite result. exp and ln are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::elevator {

// The fourth argument is decoded (and refused when non-finite) but unused.
double round_trip_time(double n, double h, double v, [[maybe_unused]] double ignored, double ts, double tt) {
  const double t = ((n * h) + (n * h)) / v;
  const double u = rt::fma(n, ts, t);
  return rt::fma(tt, 2.0, u);
}

double handling_capacity(double load, double rtt) { return (load * 300.0) / rtt; }

double interval_time(double rtt, double cars) { return rtt / cars; }

// N (1 - (1 - 1/N)^P), the power always through exp and ln.
double probable_stops(double floors, double passengers) {
  if (floors <= 0) return 0.0;
  const double b = 1.0 - (1.0 / floors);
  if (b <= 0) return floors;
  return floors * (1.0 - rt::exp(passengers * rt::ln(b)));
}

double motor_power(double mass, double speed, double g, double efficiency) {
  return ((g * mass) * speed) / efficiency;
}

double counterweight_mass(double car, double load, double overbalance) { return rt::fma(load, overbalance, car); }

double shaft_area(double width, double depth, double clearance) { return (clearance + width) * (clearance + depth); }

double annual_energy_consumption(double kw, double trips, double seconds, double days) {
  return (((trips * kw) * seconds) * days) / 3600.0;
}

double waiting_time_average(double interval) { return interval * 0.5; }

double traffic_intensity(double demand, double capacity) { return demand / capacity; }

double rope_factor_of_safety(double breaking, double working) { return breaking / working; }

double pit_depth_requirement(double v) { return ((v * (v * 0.5)) / 19.62) + 0.5; }

const Module& module() {
  static const Module m{"elevator", {
      fn("round_trip_time", &round_trip_time),
      fn("handling_capacity", &handling_capacity),
      fn("interval_time", &interval_time),
      fn("probable_stops", &probable_stops),
      fn("motor_power", &motor_power),
      fn("counterweight_mass", &counterweight_mass),
      fn("shaft_area", &shaft_area),
      fn("annual_energy_consumption", &annual_energy_consumption),
      fn("waiting_time_average", &waiting_time_average),
      fn("traffic_intensity", &traffic_intensity),
      fn("rope_factor_of_safety", &rope_factor_of_safety),
      fn("pit_depth_requirement", &pit_depth_requirement),
  }};
  return m;
}

}  // namespace vorn::lib::elevator
