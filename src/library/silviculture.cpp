// Module silviculture: forest mensuration and stand-management calculators.
// Diameters of the stand measures are in centimetres (200 turns a diameter
// into a radius in metres, 25.4 cm is the reference diameter);
// volume_scribner follows the Scribner Decimal C log rule (inches, feet,
// board feet). Non-positive sizes, ages and periods answer 0.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::silviculture {

namespace {
constexpr double kPi = 3.141592653589793;
}

double basal_area(double diameter) {
  if (diameter <= 0) return 0.0;
  const double r = diameter * 0.5;
  return r * (r * kPi);
}

double stand_basal_area(double diameter, double trees_per_ha) {
  if (diameter <= 0 || trees_per_ha <= 0) return 0.0;
  const double r = diameter / 200;
  return r * (r * kPi) * trees_per_ha;
}

// Only H and A are guarded: a negative base age makes the power non-finite.
double site_index(double height, double age, double base_age) {
  if (!(height > 0 && age > 0)) return 0.0;
  return height * rt::pow(base_age / age, 0.5);
}

// A small diameter gives a negative volume, returned as computed.
double volume_scribner(double diameter, double length) {
  if (diameter <= 0 || length <= 0) return 0.0;
  return (0.79 * (diameter * diameter) - 2 * diameter - 4) * length * 0.0625;
}

double timber_yield_per_ha(double volume_per_tree, double trees) {
  if (volume_per_tree < 0 || trees < 0) return 0.0;
  return volume_per_tree * trees;
}

double relative_density_index(double n, double dq) {
  if (!(n > 0 && dq > 0)) return 0.0;
  return n / rt::pow(25.4 / dq, 1.6);
}

double reineke_sdi(double n, double dq) {
  if (!(n > 0 && dq > 0)) return 0.0;
  return n * rt::pow(dq / 25.4, 1.605);
}

double mean_annual_increment(double volume, double age) {
  if (age <= 0) return 0.0;
  return volume / age;
}

double current_annual_increment(double end_volume, double start_volume, double years) {
  if (years <= 0) return 0.0;
  return (end_volume - start_volume) / years;
}

double thinning_ratio(double before, double after) {
  if (before <= 0 || after > before) return 0.0;
  return (before - after) / before;
}

const Module& module() {
  static const Module m{"silviculture", {
      fn("basal_area", &basal_area),
      fn("stand_basal_area", &stand_basal_area),
      fn("site_index", &site_index),
      fn("volume_scribner", &volume_scribner),
      fn("timber_yield_per_ha", &timber_yield_per_ha),
      fn("relative_density_index", &relative_density_index),
      fn("reineke_sdi", &reineke_sdi),
      fn("mean_annual_increment", &mean_annual_increment),
      fn("current_annual_increment", &current_annual_increment),
      fn("thinning_ratio", &thinning_ratio),
  }};
  return m;
}

}  // namespace vorn::lib::silviculture
