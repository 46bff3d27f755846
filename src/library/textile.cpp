// Module textile: yarn and fabric testing quantities. A divisor at or below
// 0 is refused before a square root, a zero one before a plain division.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/argument_checks.h"

namespace vorn::lib::textile {

using argument_checks::over_nonzero;
using argument_checks::require_positive;

namespace {
// a / sqrt(b), refusing a b at or below 0.
double over_root(const char* name, double a, double b) {
  require_positive(name, b);
  return a / std::sqrt(b);
}
}  // namespace

// Converts a linear density from tex (grams per 1,000 m) to denier (grams per 9,000 m): tex * 9.
// Returns: the linear density in denier.
double tex_to_denier(double tex) { return tex * 9; }
// Converts a linear density from denier (grams per 9,000 m) to tex (grams per 1,000 m): denier / 9.
// Returns: the linear density in tex.
double denier_to_tex(double denier) { return denier / 9; }

// Linear density of a round fibre or filament from its diameter and density: pi/4 * d^2 * rho *
// 1000, which with d in millimetres and rho in g/cm^3 gives tex (g per km).
// Returns: the linear density, in tex for those units.
//
// pi/4 d^2 rho 1000, in this order.
double tex_from_diameter_density(double diameter, double density) {
  return diameter * (diameter * 0.7853981633974483) * density * 1000;
}

// Converts a yarn twist from turns per inch to turns per metre: tpi * 39.37.
// Returns: the twist, in turns per metre.
double twist_per_meter(double tpi) { return tpi * 39.37; }

// Twist multiplier (twist factor) of a yarn: turns per inch over the square root of the English
// cotton count Ne, tpi / sqrt(count). A count of zero or below is refused.
// Returns: the twist multiplier (dimensionless).
double twist_multiplier(double tpi, double count) { return over_root("count", tpi, count); }

// Indirect yarn count: a / b, length over mass (for the English cotton count Ne, the length in
// 840-yard hanks over the mass in pounds). A b of zero is refused.
// Returns: the count, in length units per mass unit.
double yarn_count_ne(double a, double b) { return over_nonzero("b", a, b); }

// Fabric areal mass: the sample's mass over its area (grams and square metres give g/m^2, GSM). A zero
// area is refused.
// Returns: the mass per unit area.
double fabric_gsm(double mass, double area) { return over_nonzero("area", mass, area); }

// Cover factor of a fabric set: threads per inch over the square root of the yarn count, threads /
// sqrt(count). A count of zero or below is refused.
// Returns: the cover factor (dimensionless).
double fabric_cover_factor(double threads, double count) { return over_root("count", threads, count); }

// Normalised pilling grade: the observed grade s (on the 1 to 5 pilling scale) divided by 5. The
// first argument (the number of rubs or samples) is read and not used, but a negative one is
// refused.
// Returns: s / 5 (1.0 for the best grade).
double pilling_resistance_score(int64_t n, double s) {
  argument_checks::require_count("n", n);
  return s / 5;
}

// Moisture regain of a textile: (wet - dry) / dry * 100, the water held as a share of the oven-dry
// mass. A dry mass of zero is refused.
// Returns: the regain, in percent of dry mass.
double moisture_regain(double wet, double dry) { return over_nonzero("dry", wet - dry, dry) * 100; }

// Dimensional shrinkage after washing or relaxing: (initial - final) / initial * 100 of a marked
// length. An initial length of zero is refused; growth gives a negative value.
// Returns: the shrinkage, in percent.
double shrinkage_percentage(double initial, double final_length) {
  return over_nonzero("initial", initial - final_length, initial) * 100;
}

// Breaking tenacity of a yarn or fibre: the breaking force over its linear density (e.g. cN and tex
// give cN/tex). A linear density of zero is refused.
// Returns: the tenacity, in force per linear density.
double breaking_tenacity(double force, double linear_density) {
  return over_nonzero("linear_density", force, linear_density);
}

const Module& module() {
  static const Module m{"textile", {
      fn("tex_to_denier", &tex_to_denier),
      fn("denier_to_tex", &denier_to_tex),
      fn("tex_from_diameter_density", &tex_from_diameter_density),
      fn("twist_per_meter", &twist_per_meter),
      fn("twist_multiplier", &twist_multiplier),
      fn("yarn_count_ne", &yarn_count_ne),
      fn("fabric_gsm", &fabric_gsm),
      fn("fabric_cover_factor", &fabric_cover_factor),
      fn("pilling_resistance_score", &pilling_resistance_score),
      fn("moisture_regain", &moisture_regain),
      fn("shrinkage_percentage", &shrinkage_percentage),
      fn("breaking_tenacity", &breaking_tenacity),
  }};
  return m;
}

}  // namespace vorn::lib::textile
