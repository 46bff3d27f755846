// Module soil_science: soil physics and chemistry calculators. Percentages
// are on the 0-100 scale; the field-capacity and wilting-point estimates are
// volumetric fractions. Divisions are unguarded: a zero divisor answers
// non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::soil_science {

// Checks that sand, silt and clay percentages form a valid texture, adding up to 100 within 1
// (inclusive).
// Returns: true when |sand + silt + clay - 100| <= 1.
//
// Whether the three fractions add up to 100 within 1 (inclusive).
bool soil_texture_sand_silt_clay(double sand, double silt, double clay) {
  return std::fabs(silt + sand + clay - 100) <= 1;
}

// The dry bulk density, dry mass / total volume. A zero volume fails with non_finite_result.
// Returns: the bulk density (g/cm^3 for g and cm^3).
double bulk_density(double dry_mass, double volume) { return dry_mass / volume; }

// The conventional particle density of mineral soil, that of quartz.
// Returns: 2.65 (g/cm^3).
double particle_density_typical() { return 2.65; }

// The total porosity 1 - bulk density / particle density. A zero particle density fails with
// non_finite_result.
// Returns: the porosity as a fraction.
double total_porosity(double bulk, double particle) { return 1 - bulk / particle; }

// The volumetric water content, water volume / total volume. A zero total volume fails with
// non_finite_result.
// Returns: theta as a fraction.
double volumetric_water_content(double water_volume, double total_volume) { return water_volume / total_volume; }

// The gravimetric water content, water mass / dry soil mass. A zero dry mass fails with
// non_finite_result.
// Returns: w as a fraction.
double gravimetric_water_content(double water_mass, double dry_mass) { return water_mass / dry_mass; }

// A linear estimate of field capacity from the clay percentage, 0.15 + 0.005 clay.
// Returns: the volumetric water content at field capacity, as a fraction.
double field_capacity_estimate(double clay) { return 0.15 + 0.005 * clay; }

// A linear estimate of the permanent wilting point from the clay percentage, 0.04 + 0.003 clay.
// Returns: the volumetric water content at wilting point, as a fraction.
double wilting_point_estimate(double clay) { return 0.04 + 0.003 * clay; }

// The plant-available water of a soil layer, (field capacity - wilting point) * depth / 100, the
// capacities as volumetric percentages.
// Returns: the available water, in depth's unit (for example mm).
double available_water(double field_capacity, double wilting_point, double depth) {
  return (field_capacity - wilting_point) * depth / 100;
}

// An estimate of cation exchange capacity from clay and organic matter percentages, 0.5 clay + 2
// organic matter.
// Returns: the CEC in cmol(+)/kg.
double cation_exchange_capacity_estimate(double clay, double organic_matter) {
  return 0.5 * clay + 2 * organic_matter;
}

// Soil organic carbon from organic matter by the van Bemmelen factor, OM / 1.724.
// Returns: the organic carbon, in OM's unit (percent).
double soil_organic_carbon(double organic_matter) { return organic_matter / 1.724; }

// Horton's infiltration equation f(t) = fc + (f0 - fc) e^(-k t), from the initial rate f0, the
// final rate fc and the decay constant k.
// Returns: the infiltration rate at time t, in f0's unit.
double infiltration_rate_horton(double f0, double fc, double k, double t) { return fc + (f0 - fc) * rt::exp(-k * t); }

const Module& module() {
  static const Module m{"soil_science", {
      fn("soil_texture_sand_silt_clay", &soil_texture_sand_silt_clay),
      fn("bulk_density", &bulk_density),
      fn("particle_density_typical", &particle_density_typical),
      fn("total_porosity", &total_porosity),
      fn("volumetric_water_content", &volumetric_water_content),
      fn("gravimetric_water_content", &gravimetric_water_content),
      fn("field_capacity_estimate", &field_capacity_estimate),
      fn("wilting_point_estimate", &wilting_point_estimate),
      fn("available_water", &available_water),
      fn("cation_exchange_capacity_estimate", &cation_exchange_capacity_estimate),
      fn("soil_organic_carbon", &soil_organic_carbon),
      fn("infiltration_rate_horton", &infiltration_rate_horton),
  }};
  return m;
}

}  // namespace vorn::lib::soil_science
