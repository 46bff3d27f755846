// Module soil_science: soil physics and chemistry calculators. Percentages
// are on the 0-100 scale; the field-capacity and wilting-point estimates are
// volumetric fractions. Divisions are unguarded: a zero divisor answers
// non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::soil_science {

// Whether the three fractions add up to 100 within 1 (inclusive).
bool soil_texture_sand_silt_clay(double sand, double silt, double clay) {
  return std::fabs(silt + sand + clay - 100) <= 1;
}

double bulk_density(double dry_mass, double volume) { return dry_mass / volume; }

double particle_density_typical() { return 2.65; }

double total_porosity(double bulk, double particle) { return 1 - bulk / particle; }

double volumetric_water_content(double water_volume, double total_volume) { return water_volume / total_volume; }

double gravimetric_water_content(double water_mass, double dry_mass) { return water_mass / dry_mass; }

double field_capacity_estimate(double clay) { return 0.15 + 0.005 * clay; }

double wilting_point_estimate(double clay) { return 0.04 + 0.003 * clay; }

double available_water(double field_capacity, double wilting_point, double depth) {
  return (field_capacity - wilting_point) * depth / 100;
}

double cation_exchange_capacity_estimate(double clay, double organic_matter) {
  return 0.5 * clay + 2 * organic_matter;
}

double soil_organic_carbon(double organic_matter) { return organic_matter / 1.724; }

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
