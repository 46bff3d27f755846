// Module silviculture: forest mensuration and stand-management calculators.
// Diameters of the stand measures are in centimetres (200 turns a diameter
// into a radius in metres, 25.4 cm is the reference diameter);
// volume_scribner follows the Scribner Decimal C log rule (inches, feet,
// board feet). Negative sizes and counts, and ages and periods of 0 or
// less (divisors), are refused.
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::silviculture {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

// The cross-sectional area of a stem, pi (d / 2)^2, in the square of the diameter's unit (no
// conversion). A negative diameter is refused.
// Returns: the basal area (cm^2 for a diameter in cm).
double basal_area(double diameter) {
  require_non_negative("diameter", diameter);
  const double r = diameter * 0.5;
  return r * (r * kPi);
}

// The basal area per hectare of a stand of equal trees, pi (d / 200)^2 * trees per hectare, with
// the diameter at breast height in cm. A negative diameter or tree count is refused.
// Returns: the basal area in m^2/ha.
double stand_basal_area(double diameter, double trees_per_ha) {
  require_non_negative("diameter", diameter);
  require_non_negative("trees_per_ha", trees_per_ha);
  const double r = diameter / 200;
  return r * (r * kPi) * trees_per_ha;
}

// A site index estimate scaling a measured height to the base age, height * sqrt(base_age / age) (a
// simple square-root height-age curve). A negative height or an age of 0 or less is refused; a
// negative base age fails with non_finite_result.
// Returns: the height at base age, in height's unit.
//
// Only H and A are checked: a negative base age makes the power non-finite.
double site_index(double height, double age, double base_age) {
  require_non_negative("height", height);
  require_positive("age", age);
  return height * rt::pow(base_age / age, 0.5);
}

// The board-foot volume of a log by the Scribner Decimal C rule, (0.79 D^2 - 2 D - 4) L / 16, D the
// small-end diameter in inches and L the length in feet. A negative diameter or length is refused;
// a small diameter (0 included) gives a negative volume, returned as computed.
// Returns: the volume in board feet.
//
// A small diameter gives a negative volume, returned as computed.
double volume_scribner(double diameter, double length) {
  require_non_negative("diameter", diameter);
  require_non_negative("length", length);
  return (0.79 * (diameter * diameter) - 2 * diameter - 4) * length * 0.0625;
}

// The timber yield of a stand, volume per tree times trees (per hectare). A negative argument is
// refused.
// Returns: the volume per hectare, in the per-tree volume's unit.
double timber_yield_per_ha(double volume_per_tree, double trees) {
  require_non_negative("volume_per_tree", volume_per_tree);
  require_non_negative("trees", trees);
  return volume_per_tree * trees;
}

// A relative density index, N / (25.4 / Dq)^1.6, with N trees per hectare and the quadratic mean
// diameter Dq in cm (25.4 cm the reference diameter). A negative N or Dq is refused; Dq = 0 gives
// the limit 0.
// Returns: the index (trees per hectare at the reference diameter).
double relative_density_index(double n, double dq) {
  require_non_negative("trees per hectare n", n);
  require_non_negative("diameter dq", dq);
  return n / rt::pow(25.4 / dq, 1.6);
}

// Reineke's stand density index, N (Dq / 25.4)^1.605, with N trees per hectare and the quadratic
// mean diameter Dq in cm. A negative N or Dq is refused.
// Returns: the SDI (equivalent trees per hectare at 25.4 cm).
double reineke_sdi(double n, double dq) {
  require_non_negative("trees per hectare n", n);
  require_non_negative("diameter dq", dq);
  return n * rt::pow(dq / 25.4, 1.605);
}

// The mean annual increment, volume / age. An age of 0 or less is refused.
// Returns: the volume growth per year.
double mean_annual_increment(double volume, double age) {
  require_positive("age", age);
  return volume / age;
}

// The current (periodic) annual increment, (end volume - start volume) / years. A period of 0 or
// less is refused.
// Returns: the volume growth per year.
double current_annual_increment(double end_volume, double start_volume, double years) {
  require_positive("years", years);
  return (end_volume - start_volume) / years;
}

// The fraction removed by a thinning, (before - after) / before (stems or basal area). before <= 0
// or after > before (nothing removed but more standing) is refused.
// Returns: the removed fraction, in [0, 1] for 0 <= after <= before.
double thinning_ratio(double before, double after) {
  require_positive("before", before);
  if (after > before)
    fail("after must not exceed before, got " + num::format_float64(after) + " and " + num::format_float64(before));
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
