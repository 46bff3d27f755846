// immunology: antibody measures, response dynamics and population measures.
// A failing guard answers 0.0 (or the stated argument) without dividing;
// otherwise each step rounds once in the order written. exp is the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::immunology {

using formula::quotient_if_positive;

double antibody_titer(double factor1, double factor2) {
  if (!(factor1 > 0 && factor2 > 0)) return 0.0;
  return 1.0 / (factor1 * factor2);
}

// A percentage.
double antibody_avidity_index(double washed, double unwashed) {
  if (unwashed <= 0) return 0.0;
  return (washed / unwashed) * 100.0;
}

// Langmuir occupancy p / (p + 1) with p = K·c; the second argument is read
// but not used.
double antigen_antibody_binding(double concentration, [[maybe_unused]] double a2, double affinity) {
  double p = affinity * concentration;
  double d = p + 1.0;
  if (d <= 0) return 0.0;
  return p / d;
}

// Fold increase of uptake.
double opsonisation_index(double with_opsonin, double without) {
  if (without <= 0) return 0.0;
  return with_opsonin / without - 1.0;
}

double complement_activation(double stimulus, double threshold, double gain) {
  if (!(stimulus > threshold)) return 0.0;
  return (stimulus - threshold) * gain;
}

double innate_response_decay(double level, double rate, double time) {
  if (level < 0 || rate < 0) return level;
  return level * rt::exp(-(rate * time));
}

// Logistic growth from n0 toward the capacity k.
double t_cell_proliferation(double n0, double k, double r, double t) {
  if (n0 <= 0 || k <= 0) return n0;
  double e = rt::exp(-(r * t));
  double d = rt::fma((k - n0) / n0, e, 1.0);
  if (d <= 0) return k;
  return k / d;
}

double seroconversion_rate(double converted, double tested) { return quotient_if_positive(converted, tested, 0.0); }

double vaccine_efficacy(double vaccinated_rate, double unvaccinated_rate) {
  if (unvaccinated_rate <= 0) return 0.0;
  return 1.0 - vaccinated_rate / unvaccinated_rate;
}

double herd_immunity_threshold(double r0) {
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
