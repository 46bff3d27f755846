// pest_control: thresholds, densities, trap and spray rates, dilution,
// residual decay, resistance, fumigation, bait stations and population
// reduction. No division is guarded: a zero divisor ends as
// non_finite_result. exp is the runtime's.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::pest_control {

// Economic threshold a1 / (a2 * a3): the control cost over the product of the crop value and the
// damage per pest, say. Unguarded: a zero product is refused with non_finite_result.
// Returns: the pest density at which to act.
double economic_threshold(double a1, double a2, double a3) { return a1 / (a2 * a3); }

// Economic injury level as the product a1 * a2.
// Returns: the product.
double economic_injury_level(double a1, double a2) { return a1 * a2; }

// Pest density, a count a1 per unit a2 (area or sample units). Unguarded: a zero a2 is refused with
// non_finite_result.
// Returns: a1 / a2.
double pest_density(double a1, double a2) { return a1 / a2; }

// Trap catch rate a1 / (a2 * a3) (the catch per trap per day for a1 caught, a2 traps and a3 days,
// say). Unguarded: a zero product is refused with non_finite_result.
// Returns: the catch rate.
double trap_catch_rate(double a1, double a2, double a3) { return a1 / (a2 * a3); }

// Spray coverage as the quotient a1 / a2 (volume over area, say). Unguarded: a zero a2 is refused
// with non_finite_result.
// Returns: a1 / a2.
double spray_coverage(double a1, double a2) { return a1 / a2; }

// Share of the product in a tank mix, a1 / (a1 + a2), a1 the product and a2 the water. Unguarded: a
// zero sum is refused with non_finite_result.
// Returns: the fraction of product.
double dilution_rate(double a1, double a2) { return a1 / (a1 + a2); }

// Residual effectiveness of a treatment decaying with a half-life: e0 * exp(-0.693 t / t_half) (the
// factor 0.693 as written, not ln 2 to full precision), t and t_half in one unit.
// Returns: the remaining effectiveness, in the units of e0.
//
// The factor is -0.693 as such, not -ln 2.
double residual_effectiveness(double e0, double t_half, double t) { return e0 * rt::exp((t * -0.693) / t_half); }

// Resistance ratio, the lethal dose (LD50) of the resistant population over that of the susceptible
// one. Unguarded: a zero susceptible dose is refused with non_finite_result.
// Returns: the ratio (1 for no resistance).
double resistance_ratio(double ld_resistant, double ld_susceptible) { return ld_resistant / ld_susceptible; }

// Release rate of a biological control agent (a1 * a3) / a2. Unguarded: a zero a2 is refused with
// non_finite_result.
// Returns: the release rate.
double biocontrol_release_rate(double a1, double a2, double a3) { return (a1 * a3) / a2; }

// Fumigation dose as the concentration-time product a1 * a2.
// Returns: the CT product (g h/m^3 for g/m^3 and hours).
double fumigation_ct(double a1, double a2) { return a1 * a2; }

// Bait station density (a1 / a2) * 10000 (stations a1 over an area a2 in m^2, per hectare, say).
// Unguarded: a zero area is refused with non_finite_result.
// Returns: the stations per hectare.
double bait_station_density(double a1, double a2) { return (a1 / a2) * 10000.0; }

// Population reduction (before - after) / before * 100. Unguarded: a zero before count is refused
// with non_finite_result.
// Returns: the reduction in percent (negative for growth).
double population_reduction(double before, double after) { return ((before - after) / before) * 100.0; }

const Module& module() {
  static const Module m{"pest_control",
                        {
                            fn("economic_threshold", &economic_threshold),
                            fn("economic_injury_level", &economic_injury_level),
                            fn("pest_density", &pest_density),
                            fn("trap_catch_rate", &trap_catch_rate),
                            fn("spray_coverage", &spray_coverage),
                            fn("dilution_rate", &dilution_rate),
                            fn("residual_effectiveness", &residual_effectiveness),
                            fn("resistance_ratio", &resistance_ratio),
                            fn("biocontrol_release_rate", &biocontrol_release_rate),
                            fn("fumigation_ct", &fumigation_ct),
                            fn("bait_station_density", &bait_station_density),
                            fn("population_reduction", &population_reduction),
                        }};
  return m;
}

}  // namespace vorn::lib::pest_control
