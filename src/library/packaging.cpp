// packaging: container geometry, material use, box compression, stacking
// and cushioning, pallet and fill ratios, shelf life and dimensional weight.
// No argument is tested: every formula is evaluated as written, a zero
// divisor ending as non_finite_result. exp is the runtime's, fused steps
// are std::fma.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::packaging {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

double box_volume(double l, double w, double h) { return (l * w) * h; }

// w h, then + l w, then + l h, each added in one fused step; then doubled.
double box_surface_area(double l, double w, double h) {
  const double s = rt::fma(l, h, rt::fma(l, w, w * h));
  return s + s;
}

double cylinder_volume(double r, double h) { return ((kPi * r) * r) * h; }

double cylinder_surface_area(double r, double h) { return (r * 6.283185307179586) * (r + h); }

double material_utilization(double used, double available) { return (used / available) * 100.0; }

// Only the product of caliper and perimeter is used; a negative one has no
// square root.
double compression_strength_mckee(double ect, double a2, double a3) { return (ect * 5.87) * std::sqrt(a3 * a2); }

double stacking_load(double load, double count) { return (count - 1.0) * load; }

double cushion_curve_g(double a1, double a2, double a3) { return (a1 + a1) / ((a3 / 10.0 + 1.0) * a2); }

double pallet_efficiency(double a1, double a2, double a3) { return ((a3 * a1) / a2) * 100.0; }

double fill_percentage(double filled, double capacity) { return (filled / capacity) * 100.0; }

double shelf_life_arrhenius(double a1, double a2, double a3, double a4) {
  return a1 * rt::exp((-a2) / (a4 * a3));
}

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
