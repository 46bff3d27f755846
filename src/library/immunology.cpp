// immunology: antibody measures, response dynamics and population measures.
// Inputs with no answer (a negative level, rate or count, a share of nothing)
// are refused; a zero divisor answers non_finite_result. Each step rounds
// once in the order written. exp is the runtime's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::immunology {

using argument_checks::require_non_negative;
using argument_checks::require_positive;

// Antibody titer of a two-step serial dilution: the reciprocal of the total dilution, 1 / (factor1
// * factor2), each factor the fraction kept at its step (0.01 for 1:100). A negative factor is
// refused; a factor of 0 dilutes without end (non_finite_result).
// Returns: the titer, the reciprocal dilution (100 for a 1:100 end point).
double antibody_titer(double factor1, double factor2) {
  require_non_negative("factor1", factor1);
  require_non_negative("factor2", factor2);
  return 1.0 / (factor1 * factor2);
}

// Antibody avidity index: the signal left after a chaotropic wash as a percentage of the unwashed
// signal, 100 * washed / unwashed. An unwashed signal at or below 0 is refused.
// Returns: the avidity index in percent.
double antibody_avidity_index(double washed, double unwashed) {
  require_positive("unwashed", unwashed);
  return (washed / unwashed) * 100.0;
}

// Fraction of antibody sites occupied at equilibrium under a Langmuir isotherm, K c / (1 + K c),
// with c the antigen concentration and K the association constant (affinity, in the reciprocal of
// c's unit). The second argument is read but not used. A 1 + K c at or below 0 (K c at or below
// -1) is refused.
// Returns: the bound fraction, in [0, 1) for non-negative inputs.
double antigen_antibody_binding(double concentration, [[maybe_unused]] double a2, double affinity) {
  double p = affinity * concentration;
  double d = p + 1.0;
  if (d <= 0) fail("affinity * concentration must be above -1, got " + num::format_float64(p));
  return p / d;
}

// Opsonisation index: the fold increase of phagocytic uptake with opsonin over uptake without,
// with_opsonin / without - 1. A negative uptake without opsonin is refused; an uptake of 0 answers
// non_finite_result.
// Returns: the relative increase in uptake (0.0 for no gain, 1.0 for double).
double opsonisation_index(double with_opsonin, double without) {
  require_non_negative("without", without);
  return with_opsonin / without - 1.0;
}

// Complement activation above a threshold: gain * (stimulus - threshold) when the stimulus exceeds
// the threshold, else 0.0 (a linear response with a dead zone).
// Returns: the activation level, in the units of stimulus times gain.
double complement_activation(double stimulus, double threshold, double gain) {
  if (!(stimulus > threshold)) return 0.0;
  return (stimulus - threshold) * gain;
}

// Exponential decay of an innate response, level * exp(-rate * time). A negative level or rate is
// refused.
// Returns: the response level at the given time, in the level's unit.
double innate_response_decay(double level, double rate, double time) {
  require_non_negative("level", level);
  require_non_negative("rate", rate);
  return level * rt::exp(-(rate * time));
}

// T-cell population under logistic growth from n0 toward the carrying capacity k at rate r: k / (1
// + ((k - n0) / n0) e^(-r t)). A population of 0 stays 0; a negative n0, a k at or below 0, or a
// time at which the curve has no value (a denominator at or below 0, reached going back in time
// from above k) is refused.
// Returns: the population at time t, in the unit of n0 and k.
double t_cell_proliferation(double n0, double k, double r, double t) {
  require_non_negative("n0", n0);
  require_positive("k", k);
  if (n0 == 0) return n0;
  double e = rt::exp(-(r * t));
  double d = rt::fma((k - n0) / n0, e, 1.0);
  if (d <= 0) {
    fail("no population at this time: 1 + ((k - n0) / n0) e^(-r t) must be positive, got " +
         num::format_float64(d));
  }
  return k / d;
}

// Seroconversion rate: the share of tested subjects who seroconverted, converted / tested. A tested
// count at or below 0 is refused.
// Returns: the rate as a fraction (not a percentage).
double seroconversion_rate(double converted, double tested) {
  require_positive("tested", tested);
  return converted / tested;
}

// Vaccine efficacy from attack rates, 1 - (vaccinated rate / unvaccinated rate), one minus the
// relative risk. A negative unvaccinated rate is refused; a rate of 0 answers non_finite_result.
// Returns: the efficacy as a fraction (0.9 for 90 %); negative when the vaccinated fare worse.
double vaccine_efficacy(double vaccinated_rate, double unvaccinated_rate) {
  require_non_negative("unvaccinated_rate", unvaccinated_rate);
  return 1.0 - vaccinated_rate / unvaccinated_rate;
}

// Herd immunity threshold of a simple homogeneous-mixing model, 1 - 1 / R0. An R0 at or below 1
// needs no immunity and answers 0.0; a negative R0 is refused.
// Returns: the immune fraction of the population needed, in [0, 1).
double herd_immunity_threshold(double r0) {
  require_non_negative("r0", r0);
  if (!(r0 > 1)) return 0.0;
  return 1.0 - 1.0 / r0;
}

const Module& module() {
  static const Module m{"immunology",
                        {
                            fn("antibody_titer", &antibody_titer),
                            fn("antibody_avidity_index", &antibody_avidity_index),
                            fn("antigen_antibody_binding", &antigen_antibody_binding),
                            fn("opsonisation_index", &opsonisation_index),
                            fn("complement_activation", &complement_activation),
                            fn("innate_response_decay", &innate_response_decay),
                            fn("t_cell_proliferation", &t_cell_proliferation),
                            fn("seroconversion_rate", &seroconversion_rate),
                            fn("vaccine_efficacy", &vaccine_efficacy),
                            fn("herd_immunity_threshold", &herd_immunity_threshold),
                        }};
  return m;
}

}  // namespace vorn::lib::immunology
