// pneumatics: compressed-air sizing and flow. Products and quotients go left
// to right as written; ln is the runtime's. A zero pressure, density,
// diameter or efficiency that a formula divides by is refused, and so is an
// argument outside a logarithm's or root's domain; a zero pressure band or
// flow gives the infinite value (non_finite_result); a tiny nonzero divisor
// divides.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::pneumatics {

using argument_checks::require_nonzero;

namespace {

constexpr double kQuarterPi = 0.7853981633974483;

// a * b / c, refusing a c of 0.
double product_over(double a, double b, double c, const char* name) {
  require_nonzero(name, c);
  return (a * b) / c;
}

}  // namespace

// Gas volume from the ideal gas law as (a1 * a2) / a3 (nRT over p, say). An a3 of 0 is refused.
// Returns: the volume, in the units the arguments give.
double ideal_gas_volume(double a1, double a2, double a3) { return product_over(a1, a2, a3, "pressure a3"); }

// Flow through an orifice, cd * area * sqrt(2 dp / density). A density of 0, or a negative 2 dp /
// density (no real root), is refused.
// Returns: the volumetric flow, in m^3/s for SI inputs.
double flow_rate_orifice(double cd, double area, double dp, double density) {
  require_nonzero("density", density);
  const double q = (dp + dp) / density;
  if (q < 0) fail("2 dp / density must not be negative, got " + num::format_float64(q));
  return (cd * area) * std::sqrt(q);
}

// Isothermal compression power flow * p_in * ln(p_out / p_in) / efficiency. A p_in or efficiency of
// 0, or a pressure ratio at or below 0, is refused.
// Returns: the power, in W for m^3/s and Pa.
double compressor_power(double flow, double p_in, double p_out, double efficiency) {
  require_nonzero("p_in", p_in);
  require_nonzero("efficiency", efficiency);
  const double r = p_out / p_in;
  if (r <= 0) fail("pressure ratio p_out / p_in must be positive, got " + num::format_float64(r));
  return ((flow * p_in) * rt::ln(r)) / efficiency;
}

// Pressure drop in a pipe by Darcy-Weisbach, f (L / d) rho v^2 / 2. A diameter of 0 is refused.
// Returns: the pressure drop, in Pa for SI inputs.
double pressure_drop_pipe(double f, double length, double diameter, double density, double velocity) {
  require_nonzero("diameter", diameter);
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
// usable pressure band, say. A band of 0 needs an infinite receiver (non_finite_result).
// Returns: the volume, in the units the arguments give.
double receiver_volume(double a1, double a2, double p_high, double p_low) {
  return (a1 * a2) / (p_high - p_low);
}

// Free air delivery as (a1 * a2) / a3 (compressed flow times its pressure over atmospheric
// pressure, say). An a3 of 0 is refused.
// Returns: the delivery, in the flow's unit.
double free_air_delivery(double a1, double a2, double a3) {
  return product_over(a1, a2, a3, "atmospheric pressure a3");
}

// Specific power of a compressor, power over delivered flow. No flow makes it infinite
// (non_finite_result).
// Returns: the power per unit of flow.
double specific_power(double power, double flow) { return power / flow; }

// Pressure dew point estimated as dew_point + 10 * ln(pressure). A pressure at or below 0 is
// refused.
// Returns: the pressure dew point, in the dew point's temperature unit.
double dew_point_pressure(double dew_point, double pressure) {
  if (pressure <= 0) fail("pressure must be positive, got " + num::format_float64(pressure));
  return dew_point + rt::ln(pressure) * 10;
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
