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

// The cross-sectional area of a stem, pi (d / 2)^2, in the square of the diameter's unit (no
// conversion). A non-positive diameter answers 0.0.
// Returns: the basal area (cm^2 for a diameter in cm).
double basal_area(double diameter) {
  if (diameter <= 0) return 0.0;
  const double r = diameter * 0.5;
  return r * (r * kPi);
}

// The basal area per hectare of a stand of equal trees, pi (d / 200)^2 * trees per hectare, with
// the diameter at breast height in cm. A non-positive diameter or tree count answers 0.0.
// Returns: the basal area in m^2/ha.
double stand_basal_area(double diameter, double trees_per_ha) {
  if (diameter <= 0 || trees_per_ha <= 0) return 0.0;
  const double r = diameter / 200;
  return r * (r * kPi) * trees_per_ha;
}

// A site index estimate scaling a measured height to the base age, height * sqrt(base_age / age) (a
// simple square-root height-age curve). Non-positive height or age answers 0.0; a negative base age
// fails with non_finite_result.
// Returns: the height at base age, in height's unit.
//
// Only H and A are guarded: a negative base age makes the power non-finite.
double site_index(double height, double age, double base_age) {
  if (!(height > 0 && age > 0)) return 0.0;
  return height * rt::pow(base_age / age, 0.5);
}

// The board-foot volume of a log by the Scribner Decimal C rule, (0.79 D^2 - 2 D - 4) L / 16, D the
// small-end diameter in inches and L the length in feet. A non-positive diameter or length answers
// 0.0; a small diameter gives a negative volume, returned as computed.
// Returns: the volume in board feet.
//
// A small diameter gives a negative volume, returned as computed.
double volume_scribner(double diameter, double length) {
  if (diameter <= 0 || length <= 0) return 0.0;
  return (0.79 * (diameter * diameter) - 2 * diameter - 4) * length * 0.0625;
}

// The timber yield of a stand, volume per tree times trees (per hectare). A negative argument
// answers 0.0.
// Returns: the volume per hectare, in the per-tree volume's unit.
double timber_yield_per_ha(double volume_per_tree, double trees) {
  if (volume_per_tree < 0 || trees < 0) return 0.0;
  return volume_per_tree * trees;
}

// A relative density index, N / (25.4 / Dq)^1.6, with N trees per hectare and the quadratic mean
// diameter Dq in cm (25.4 cm the reference diameter). Non-positive N or Dq answers 0.0.
// Returns: the index (trees per hectare at the reference diameter).
double relative_density_index(double n, double dq) {
  if (!(n > 0 && dq > 0)) return 0.0;
  return n / rt::pow(25.4 / dq, 1.6);
}

// Reineke's stand density index, N (Dq / 25.4)^1.605, with N trees per hectare and the quadratic
// mean diameter Dq in cm. Non-positive N or Dq answers 0.0.
// Returns: the SDI (equivalent trees per hectare at 25.4 cm).
double reineke_sdi(double n, double dq) {
  if (!(n > 0 && dq > 0)) return 0.0;
  return n * rt::pow(dq / 25.4, 1.605);
}

// The mean annual increment, volume / age. A non-positive age answers 0.0.
// Returns: the volume growth per year.
double mean_annual_increment(double volume, double age) {
  if (age <= 0) return 0.0;
  return volume / age;
}

// The current (periodic) annual increment, (end volume - start volume) / years. A non-positive
// period answers 0.0.
// Returns: the volume growth per year.
double current_annual_increment(double end_volume, double start_volume, double years) {
  if (years <= 0) return 0.0;
  return (end_volume - start_volume) / years;
}

// The fraction removed by a thinning, (before - after) / before (stems or basal area). before <= 0
// or after > before answers 0.0.
// Returns: the removed fraction, in [0, 1].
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
