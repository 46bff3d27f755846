// pest_control: thresholds, densities, trap and spray rates, dilution,
// residual decay, resistance, fumigation, bait stations and population
// reduction. No division is guarded: a zero divisor ends as
// non_finite_result. exp is the runtime's.
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::pest_control {

double economic_threshold(double a1, double a2, double a3) { return a1 / (a2 * a3); }

double economic_injury_level(double a1, double a2) { return a1 * a2; }

double pest_density(double a1, double a2) { return a1 / a2; }

double trap_catch_rate(double a1, double a2, double a3) { return a1 / (a2 * a3); }

double spray_coverage(double a1, double a2) { return a1 / a2; }

double dilution_rate(double a1, double a2) { return a1 / (a1 + a2); }

// The factor is -0.693 as such, not -ln 2.
double residual_effectiveness(double e0, double t_half, double t) { return e0 * rt::exp((t * -0.693) / t_half); }

double resistance_ratio(double ld_resistant, double ld_susceptible) { return ld_resistant / ld_susceptible; }

double biocontrol_release_rate(double a1, double a2, double a3) { return (a1 * a3) / a2; }

double fumigation_ct(double a1, double a2) { return a1 * a2; }

double bait_station_density(double a1, double a2) { return (a1 / a2) * 10000.0; }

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
