// ecology: population growth, Lotka-Volterra rates, the last step of the
// diversity indices, similarity and the species-area law. Every divisor,
// however small, is divided by (a zero one gives non_finite_result); a
// similarity of two empty communities and a richness of one individual are
// refused. exp, ln and pow are the runtime's.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::ecology {

// Logistic growth rate dN/dt = r N (1 - N / K). A negative population N is refused; a K of 0 answers
// non_finite_result.
// Returns: the growth rate, individuals per time unit.
double logistic_growth(double r, double n, double k) {
  argument_checks::require_non_negative("n", n);
  return (n * r) * (1.0 - n / k);
}

// Exponential growth N0 e^(r t) (runtime exponential).
// Returns: the population at time t.
double exponential_growth(double initial, double r, double t) { return rt::exp(t * r) * initial; }

// Logistic-curve value P q / (1 + e^(-r t) (q - 1)) with q = P / R, from a population figure P,
// growth rate r, reference population R and time t. A zero reference or denominator answers
// non_finite_result; a negative population P is refused.
// Returns: the estimate, in the population's units.
double carrying_capacity_estimate(double p, double r, double reference, double t) {
  argument_checks::require_non_negative("p", p);
  const double e = rt::exp(t * -r);
  const double q = p / reference;
  const double d = rt::fma(e, q - 1.0, 1.0);
  return (p * q) / d;
}

// Lotka-Volterra prey rate dx/dt = alpha x - beta x y.
// Returns: the prey growth rate.
//
// The product is rounded first, then one fused subtraction.
double lotka_volterra_prey(double alpha, double x, double beta, double y) {
  return rt::fma(x, alpha, -((x * beta) * y));
}

// Lotka-Volterra predator rate dy/dt = delta x y - gamma y.
// Returns: the predator growth rate.
//
// Both products are rounded, then delta-x times y is fused.
double lotka_volterra_predator(double delta, double x, double y, double gamma) {
  return rt::fma(y, x * delta, -(y * gamma));
}

// Margalef's richness index (S - 1) / ln N from the species count and individual count (runtime
// logarithm). N = 1 (ln N = 0) is refused; N = 0 gives 0 (ln N is -inf) and a negative N fails as
// non-finite.
// Returns: the richness index.
double species_richness_margalef(double species, double individuals) {
  const double l = rt::ln(individuals);
  if (l == 0) fail("individual count N must not be 1 (ln N = 0)");
  return (species - 1.0) / l;
}

// Last step of the Shannon index: H = -sum p ln p, from the sum computed by the caller. A positive
// sum is refused: each p ln p of a share p in [0, 1] is at most 0.
// Returns: H (natural-log units).
double shannon_diversity(double sum_p_ln_p) {
  if (sum_p_ln_p > 0) {
    fail("sum_p_ln_p = " + num::format_float64(sum_p_ln_p) + " is above 0: a sum of p ln p over shares is at most 0");
  }
  return -sum_p_ln_p;
}

// Simpson's dominance index D = sum p^2, passed through as the caller computed it. A sum outside
// [0, 1] (no sum of squared shares) is refused.
// Returns: D.
double simpson_index(double sum_p_squared) {
  if (!(sum_p_squared >= 0 && sum_p_squared <= 1)) {
    fail("sum_p_squared = " + num::format_float64(sum_p_squared) + " is outside [0, 1]");
  }
  return sum_p_squared;
}

// Gini-Simpson diversity 1 - D from Simpson's index.
// Returns: 1 - D.
double simpson_diversity(double index) { return 1.0 - index; }

// Jaccard similarity of two communities: c / (a + b - c), with c the species the two have in common
// and a and b each community's species count. A zero denominator (two empty communities) is
// refused.
// Returns: the similarity, 0 to 1.
double jaccard_similarity(double shared, double species_a, double species_b) {
  const double d = (species_b + species_a) - shared;
  if (d == 0) fail("a + b - c must not be zero");
  return shared / d;
}

// Sorensen-Dice similarity 2c / (a + b), c the species in common and a, b the species counts. A
// zero sum (two empty communities) is refused.
// Returns: the similarity, 0 to 1.
double sorensen_similarity(double shared, double species_a, double species_b) {
  const double s = species_b + species_a;
  if (s == 0) fail("a + b must not be zero");
  return (shared + shared) / s;
}

// Arrhenius species-area law S = c A^z (runtime power).
// Returns: the expected species count.
double species_area_relationship(double coefficient, double area, double z) { return rt::pow(area, z) * coefficient; }

const Module& module() {
  static const Module m{"ecology", {
      fn("logistic_growth", &logistic_growth),
      fn("exponential_growth", &exponential_growth),
      fn("carrying_capacity_estimate", &carrying_capacity_estimate),
      fn("lotka_volterra_prey", &lotka_volterra_prey),
      fn("lotka_volterra_predator", &lotka_volterra_predator),
      fn("species_richness_margalef", &species_richness_margalef),
      fn("shannon_diversity", &shannon_diversity),
      fn("simpson_index", &simpson_index),
      fn("simpson_diversity", &simpson_diversity),
      fn("jaccard_similarity", &jaccard_similarity),
      fn("sorensen_similarity", &sorensen_similarity),
      fn("species_area_relationship", &species_area_relationship),
  }};
  return m;
}

}  // namespace vorn::lib::ecology
