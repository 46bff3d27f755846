// pneumatics: compressed-air sizing and flow. Products and quotients go left
// to right as written; ln is the runtime's. A divisor is "near zero" when
// |x| < 1e-30 (strictly) and the function then answers the ordinary result 0.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::pneumatics {

namespace {

constexpr double kQuarterPi = 0.7853981633974483;

bool near_zero(double x) { return std::fabs(x) < 1e-30; }

// a * b / c, 0 when c is near zero.
double product_over(double a, double b, double c) { return near_zero(c) ? 0.0 : (a * b) / c; }

}  // namespace

// Gas volume from the ideal gas law as (a1 * a2) / a3 (nRT over p, say). An a3 below 1e-30 in
// magnitude answers 0.0.
// Returns: the volume, in the units the arguments give.
double ideal_gas_volume(double a1, double a2, double a3) { return product_over(a1, a2, a3); }

// Flow through an orifice, cd * area * sqrt(2 dp / density). A density below 1e-30 in magnitude, or
// a negative 2 dp / density, answers 0.0.
// Returns: the volumetric flow, in m^3/s for SI inputs.
double flow_rate_orifice(double cd, double area, double dp, double density) {
  if (near_zero(density)) return 0.0;
  const double q = (dp + dp) / density;
  if (q < 0) return 0.0;
  return (cd * area) * std::sqrt(q);
}

// Isothermal compression power flow * p_in * ln(p_out / p_in) / efficiency. A p_in or efficiency
// below 1e-30 in magnitude, or a pressure ratio at or below 0, answers 0.0.
// Returns: the power, in W for m^3/s and Pa.
double compressor_power(double flow, double p_in, double p_out, double efficiency) {
  if (near_zero(p_in) || near_zero(efficiency)) return 0.0;
  const double r = p_out / p_in;
  if (r <= 0) return 0.0;
  return ((flow * p_in) * rt::ln(r)) / efficiency;
}

// Pressure drop in a pipe by Darcy-Weisbach, f (L / d) rho v^2 / 2. A diameter below 1e-30 in
// magnitude answers 0.0.
// Returns: the pressure drop, in Pa for SI inputs.
double pressure_drop_pipe(double f, double length, double diameter, double density, double velocity) {
  if (near_zero(diameter)) return 0.0;
  return ((((f * length) / diameter) * density) * velocity) * velocity * 0.5;
}

// Free-air consumption of a double-acting cylinder: 2 * (pi bore^2 / 4) * stroke * supply_kpa /
// 101.325 * cycles, the absolute supply pressure in kPa and cycles per unit time.
// Returns: the consumption at atmospheric pressure, in the cube of the length unit per time unit.
double air_consumption(double bore, double stroke, double supply_kpa, double cycles) {
  double t = bore * (bore * kQuarterPi);
  t = t * stroke;
  t = t + t;
  t = t * supply_kpa;
  t = t / 101.325;
  return t * cycles;
}

// Cylinder force as pressure times piston area, a1 * a2.
// Returns: the force, in N for Pa and m^2.
double cylinder_force(double a1, double a2) { return a1 * a2; }

// Piston area of a cylinder bore, pi bore^2 / 4.
// Returns: the area, in the square of the bore's unit.
double bore_area(double bore) { return bore * (bore * kQuarterPi); }

// Mean piston speed 2 * stroke * cycles_per_minute / 60.
// Returns: the speed, in the stroke's unit per second.
double piston_speed(double stroke, double cycles_per_minute) { return ((stroke + stroke) * cycles_per_minute) / 60; }

// Air receiver size (a1 * a2) / (p_high - p_low): the demand and the time it must cover over the
// usable pressure band, say. A pressure difference below 1e-30 in magnitude answers 0.0.
// Returns: the volume, in the units the arguments give.
double receiver_volume(double a1, double a2, double p_high, double p_low) {
  return product_over(a1, a2, p_high - p_low);
}

// Free air delivery as (a1 * a2) / a3 (compressed flow times its pressure over atmospheric
// pressure, say). An a3 below 1e-30 in magnitude answers 0.0.
// Returns: the delivery, in the flow's unit.
double free_air_delivery(double a1, double a2, double a3) { return product_over(a1, a2, a3); }

// Specific power of a compressor, power over delivered flow. A flow below 1e-30 in magnitude
// answers 0.0.
// Returns: the power per unit of flow.
double specific_power(double power, double flow) { return near_zero(flow) ? 0.0 : power / flow; }

// Pressure dew point estimated as dew_point + 10 * ln(pressure). A pressure at or below 0 answers
// the dew point unchanged.
// Returns: the pressure dew point, in the dew point's temperature unit.
double dew_point_pressure(double dew_point, double pressure) {
  return pressure <= 0 ? dew_point : dew_point + rt::ln(pressure) * 10;
}

const Module& module() {
  static const Module m{"pneumatics",
                        {
                            fn("ideal_gas_volume", &ideal_gas_volume),
                            fn("flow_rate_orifice", &flow_rate_orifice),
                            fn("compressor_power", &compressor_power),
                            fn("pressure_drop_pipe", &pressure_drop_pipe),
                            fn("air_consumption", &air_consumption),
                            fn("cylinder_force", &cylinder_force),
                            fn("bore_area", &bore_area),
                            fn("piston_speed", &piston_speed),
                            fn("receiver_volume", &receiver_volume),
                            fn("free_air_delivery", &free_air_delivery),
                            fn("specific_power", &specific_power),
                            fn("dew_point_pressure", &dew_point_pressure),
                        }};
  return m;
}

}  // namespace vorn::lib::pneumatics
