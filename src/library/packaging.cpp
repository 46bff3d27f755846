// packaging: container geometry, material use, box compression, stacking
// and cushioning, pallet and fill ratios, shelf life and dimensional weight.
// No argument is tested: every formula is evaluated as written, a zero
// divisor ending as non_finite_result. exp is the runtime's, fused steps
// are std::fma.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::packaging {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

// Volume of a rectangular box, l * w * h.
// Returns: the volume, in the cube of the length unit.
double box_volume(double l, double w, double h) { return (l * w) * h; }

// Surface area of a closed rectangular box, 2 (l w + l h + w h).
// Returns: the area, in the square of the length unit.
//
// w h, then + l w, then + l h, each added in one fused step; then doubled.
double box_surface_area(double l, double w, double h) {
  const double s = rt::fma(l, h, rt::fma(l, w, w * h));
  return s + s;
}

// Volume of a cylinder, pi r^2 h.
// Returns: the volume, in the cube of the length unit.
double cylinder_volume(double r, double h) { return ((kPi * r) * r) * h; }

// Surface area of a closed cylinder, 2 pi r (r + h).
// Returns: the area, in the square of the length unit.
double cylinder_surface_area(double r, double h) { return (r * 6.283185307179586) * (r + h); }

// Share of the available material that is used, used / available * 100. Unguarded: a zero available
// amount is refused with non_finite_result.
// Returns: the utilisation in percent.
double material_utilization(double used, double available) { return (used / available) * 100.0; }

// Box compression strength by the simplified McKee formula, 5.87 * ECT * sqrt(caliper * perimeter),
// from the edge crush strength and the board caliper and box perimeter (a2 and a3; only their
// product enters). A negative product is refused with non_finite_result.
// Returns: the compression strength, in the units the ECT and lengths give (lbf for lb/in and
// inches).
//
// Only the product of caliper and perimeter is used; a negative one has no square root.
double compression_strength_mckee(double ect, double a2, double a3) { return (ect * 5.87) * std::sqrt(a3 * a2); }

// Load on the bottom package of a stack of count packages each of weight load: (count - 1) * load.
// A count below 1 (a stack with no bottom package) is refused with the generic failure.
// Returns: the load on the bottom package, in the units of load.
double stacking_load(double load, double count) {
  if (!(count >= 1)) fail("count must be at least 1, got " + num::format_float64(count));
  return (count - 1.0) * load;
}

// Peak deceleration read from a simple cushion curve, 2 a1 / ((1 + a3 / 10) a2).
// Returns: the deceleration in g.
double cushion_curve_g(double a1, double a2, double a3) { return (a1 + a1) / ((a3 / 10.0 + 1.0) * a2); }

// Pallet area efficiency (a3 * a1) / a2 * 100 (a3 packages of footprint a1 on a pallet of area a2,
// say). Unguarded: a zero a2 is refused with non_finite_result.
// Returns: the efficiency in percent.
double pallet_efficiency(double a1, double a2, double a3) { return ((a3 * a1) / a2) * 100.0; }

// Fill level of a container, filled / capacity * 100. Unguarded: a zero capacity is refused with
// non_finite_result.
// Returns: the fill in percent.
double fill_percentage(double filled, double capacity) { return (filled / capacity) * 100.0; }

// Shelf life by an Arrhenius law, a1 * exp(-a2 / (a4 * a3)) (a1 a reference life, a2 the activation
// energy, a3 the temperature and a4 the gas constant, say).
// Returns: the shelf life, in the units of a1.
double shelf_life_arrhenius(double a1, double a2, double a3, double a4) {
  return a1 * rt::exp((-a2) / (a4 * a3));
}

// Dimensional (volumetric) weight of a parcel, l * w * h / divisor (5000 for cm and kg, 139 for
// inches and lb). Unguarded: a zero divisor is refused with non_finite_result.
// Returns: the dimensional weight, in the divisor's weight unit.
double dimensional_weight(double l, double w, double h, double divisor) { return ((l * w) * h) / divisor; }

const Module& module() {
  static const Module m{"packaging",
                        {
                            fn("box_volume", &box_volume),
                            fn("box_surface_area", &box_surface_area),
                            fn("cylinder_volume", &cylinder_volume),
                            fn("cylinder_surface_area", &cylinder_surface_area),
                            fn("material_utilization", &material_utilization),
                            fn("compression_strength_mckee", &compression_strength_mckee),
                            fn("stacking_load", &stacking_load),
                            fn("cushion_curve_g", &cushion_curve_g),
                            fn("pallet_efficiency", &pallet_efficiency),
                            fn("fill_percentage", &fill_percentage),
                            fn("shelf_life_arrhenius", &shelf_life_arrhenius),
                            fn("dimensional_weight", &dimensional_weight),
                        }};
  return m;
}

}  // namespace vorn::lib::packaging
