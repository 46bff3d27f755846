// Module elevator: lift traffic analysis and sizing. Formulas run in the
// written order with std::fma at the fused steps; no divisor is guarded, so
// a zero divisor is a non-finite result. exp and ln are the runtime's.
#include <cmath>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::elevator {

// Round-trip time of a lift car: 2 n h / v + n ts + 2 tt, with floors served n, floor height h in
// m, rated speed v in m/s, time per stop ts and terminal time tt in s; the fourth argument is read
// (it must be finite) but not used. v = 0 fails the call as non-finite. A negative n is refused.
// Returns: the round-trip time in s.
double round_trip_time(double n, double h, double v, [[maybe_unused]] double ignored, double ts, double tt) {
  argument_checks::require_non_negative("n", n);
  const double t = ((n * h) + (n * h)) / v;
  const double u = rt::fma(n, ts, t);
  return rt::fma(tt, 2.0, u);
}

// Five-minute handling capacity: car load * 300 / round-trip time in s. A zero round-trip time
// fails the call as non-finite.
// Returns: passengers carried per five minutes.
double handling_capacity(double load, double rtt) { return (load * 300.0) / rtt; }

// Average interval between car departures: round-trip time / number of cars. Zero cars fail the
// call as non-finite.
// Returns: the interval, in the round-trip time's unit (s).
double interval_time(double rtt, double cars) { return rtt / cars; }

// Expected number of stops N (1 - (1 - 1/N)^P) for N floors above the lobby and P passengers (the
// power through the runtime exp and ln). N at or below 0 answers 0.0; N at or below 1 answers N.
// Returns: the expected number of stops.
double probable_stops(double floors, double passengers) {
  if (floors <= 0) return 0.0;
  const double b = 1.0 - (1.0 / floors);
  if (b <= 0) return floors;
  return floors * (1.0 - rt::exp(passengers * rt::ln(b)));
}

// Hoisting motor power g m v / efficiency, with the unbalanced mass in kg, speed in m/s, g in m/s^2
// and the efficiency as a fraction. A zero efficiency fails the call as non-finite.
// Returns: the power in W.
double motor_power(double mass, double speed, double g, double efficiency) {
  return ((g * mass) * speed) / efficiency;
}

// Counterweight mass: car mass + overbalance fraction * rated load (kg).
// Returns: the counterweight mass in kg.
double counterweight_mass(double car, double load, double overbalance) { return rt::fma(load, overbalance, car); }

// Shaft plan area (width + clearance) * (depth + clearance), car dimensions and clearance in m. A
// negative width is refused.
// Returns: the area in m^2.
double shaft_area(double width, double depth, double clearance) {
  argument_checks::require_non_negative("width", width);
  return (clearance + width) * (clearance + depth);
}

// Yearly energy: motor power in kW * trips per day * trip duration in s * operating days / 3600.
// Returns: the energy in kWh per year.
double annual_energy_consumption(double kw, double trips, double seconds, double days) {
  return (((trips * kw) * seconds) * days) / 3600.0;
}

// Average passenger waiting time as half the interval between cars.
// Returns: the waiting time, in the interval's unit (s).
double waiting_time_average(double interval) { return interval * 0.5; }

// Traffic intensity: demand over handling capacity. A zero capacity fails the call as non-finite.
// Returns: the utilisation ratio (above 1 is overloaded).
double traffic_intensity(double demand, double capacity) { return demand / capacity; }

// Rope safety factor: breaking load over working load. A zero working load fails the call as
// non-finite.
// Returns: the factor of safety.
double rope_factor_of_safety(double breaking, double working) { return breaking / working; }

// Required pit depth v^2 / (2 * 9.81) + 0.5 m: the buffer stroke at rated speed v in m/s plus a 0.5
// m margin.
// Returns: the pit depth in m.
double pit_depth_requirement(double v) { return ((v * v) / 19.62) + 0.5; }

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
