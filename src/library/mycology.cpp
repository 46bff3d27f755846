// mycology: fungal growth and plant-disease epidemiology. Products and
// quotients go left to right as written; exp and ln are the runtime's, min
// the runtime's comparison-and-choice. A divisor, time or rate outside its
// range is refused; latent_period has no finite period outside its window
// and answers non_finite_result there.
#include <limits>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::mycology {

using argument_checks::over_positive;

// Spore dispersal distance, a1 * a2 / a3 (such as release height times wind speed over settling
// velocity). An a3 at or below 0 is refused.
// Returns: the distance, in the units the arguments imply (m for m, m/s, m/s).
double spore_dispersal_distance(double a1, double a2, double a3) {
  return over_positive("settling velocity a3", a1 * a2, a3);
}

// Radial growth rate of a fungal colony, (final_d - initial_d) / (2 t): the diameter gain halved to
// a radius, per time unit. A time at or below 0 is refused.
// Returns: the radial growth per time unit (mm/day for mm and days).
double mycelial_growth_rate(double final_d, double initial_d, double t) {
  if (!(t > 0)) fail("time t must be positive, got " + num::format_float64(t));
  return (final_d - initial_d) / (t + t);
}

// Fungal biomass as a ratio, a1 / a2 (such as a marker amount over its conversion factor or sample
// mass). An a2 at or below 0 is refused.
// Returns: the ratio.
double fungal_biomass(double a1, double a2) { return over_positive("a2", a1, a2); }

// Sporulation index, a1 / a2 (spores produced over lesion area or colony area). An a2 at or below 0
// is refused.
// Returns: the spores per unit.
double sporulation_index(double a1, double a2) { return over_positive("area a2", a1, a2); }

// Infection efficiency, a1 / a2 (successful infections, lesions, over spores deposited). An a2 at
// or below 0 is refused.
// Returns: the efficiency fraction.
double infection_efficiency(double a1, double a2) { return over_positive("spores deposited a2", a1, a2); }

// Latent period from a temperature response, 1 / ((a1 - a2)(a3 - a1)) (such as temperature a1 above
// a base a2, below an upper limit a3). Unless a2 < a1 < 2 a3 - a2 and the product is positive
// (underflow to 0 included) there is no development, so no finite period: the call is refused with
// non_finite_result rather than answering a large stand-in that would read as a period.
// Returns: the latent period.
double latent_period(double a1, double a2, double a3) {
  const double p = (a1 - a2) * (a3 - a1);
  const double q = 2.0 * a3 - a2;
  if (q <= a1 || a1 <= a2 || p <= 0) return std::numeric_limits<double>::infinity();
  return 1.0 / p;
}

// Apparent infection rate of a plant epidemic (van der Plank's logistic r): (logit(x2) - logit(x1))
// / (t2 - t1), with x1 and x2 the disease proportions at times t1 and t2. A proportion outside (0,
// 1) (its logit is infinite or has no value) or a t2 not after t1 is refused.
// Returns: r, per time unit of t.
double epidemic_progress_rate(double x1, double x2, double t1, double t2) {
  if (x2 >= 1 || x2 <= 0 || x1 >= 1 || x1 <= 0)
    fail("proportions x1 and x2 must be in (0, 1), got " + num::format_float64(x1) + " and " +
         num::format_float64(x2));
  if (t2 - t1 <= 0) fail("t2 must be after t1, got " + num::format_float64(t1) + " and " + num::format_float64(t2));
  const double l2 = rt::ln(x2 / (1.0 - x2));
  const double l1 = rt::ln(x1 / (1.0 - x1));
  return (l2 - l1) / (t2 - t1);
}

// Spore germination probability from temperature and humidity: a Gaussian temperature response
// exp(-0.5 ((T - optimum) / 5)^2) (T and optimum in degrees Celsius) times a humidity factor min(1,
// (RH - 80) / 20). A relative humidity below 80 % answers 0.0.
// Returns: the probability, in [0, 1].
//
// The exponent is never positive, so the probability stays within [0, 1].
double spore_germination_prob(double celsius, double optimum, double rh) {
  if (rh < 80) return 0.0;
  const double d = (celsius - optimum) / 5.0;
  const double s = d * d;
  const double h = rt::min(1.0, (rh - 80.0) / 20.0);
  return h * rt::exp(s * (-0.5));
}

// Colony diameter after time t at a radial growth rate, 2 * rate * t. A negative rate or time is
// refused.
// Returns: the diameter, in rate's length unit.
double colony_diameter(double rate, double t) {
  argument_checks::require_non_negative("rate", rate);
  argument_checks::require_non_negative("t", t);
  return (rate + rate) * t;
}

// Competitive exclusion index as a product, a1 * a2 (such as the competitor's growth advantage
// times its overlap).
// Returns: the product.
double competitive_exclusion_index(double a1, double a2) { return a1 * a2; }

const Module& module() {
  static const Module m{"mycology",
                        {
                            fn("spore_dispersal_distance", &spore_dispersal_distance),
                            fn("mycelial_growth_rate", &mycelial_growth_rate),
                            fn("fungal_biomass", &fungal_biomass),
                            fn("sporulation_index", &sporulation_index),
                            fn("infection_efficiency", &infection_efficiency),
                            fn("latent_period", &latent_period),
                            fn("epidemic_progress_rate", &epidemic_progress_rate),
                            fn("spore_germination_prob", &spore_germination_prob),
                            fn("colony_diameter", &colony_diameter),
                            fn("competitive_exclusion_index", &competitive_exclusion_index),
                        }};
  return m;
}

}  // namespace vorn::lib::mycology
