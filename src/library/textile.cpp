// Module textile: yarn and fabric testing quantities. A divisor at or below
// 0 is refused before a square root, one of magnitude below 1e-30 before a
// plain division; a refused case answers 0.0.
#include <cmath>
#include <cstdint>

#include "core/bind.h"
#include "core/formula.h"

namespace vorn::lib::textile {

using formula::quotient_unless_tiny;
using formula::tiny_divisor;

double tex_to_denier(double tex) { return tex * 9; }
double denier_to_tex(double denier) { return denier / 9; }

// pi/4 d^2 rho 1000, in this order.
double tex_from_diameter_density(double diameter, double density) {
  return diameter * (diameter * 0.7853981633974483) * density * 1000;
}

double twist_per_meter(double tpi) { return tpi * 39.37; }

double twist_multiplier(double tpi, double count) { return count <= 0 ? 0.0 : tpi / std::sqrt(count); }

double yarn_count_ne(double a, double b) { return quotient_unless_tiny(a, b, 0.0); }

double fabric_gsm(double mass, double area) { return quotient_unless_tiny(mass, area, 0.0); }

double fabric_cover_factor(double threads, double count) { return count <= 0 ? 0.0 : threads / std::sqrt(count); }

// The first argument is read and not used.
double pilling_resistance_score([[maybe_unused]] int64_t n, double s) { return s / 5; }

double moisture_regain(double wet, double dry) {
  const double pct = (wet - dry) / dry * 100;
  return tiny_divisor(dry) ? 0.0 : pct;
}

double shrinkage_percentage(double initial, double final_length) {
  const double pct = (initial - final_length) / initial * 100;
  return tiny_divisor(initial) ? 0.0 : pct;
}

double breaking_tenacity(double force, double linear_density) {
  return quotient_unless_tiny(force, linear_density, 0.0);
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
