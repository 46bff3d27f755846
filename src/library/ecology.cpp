// ecology: population growth, Lotka-Volterra rates, the last step of the
// diversity indices, similarity and the species-area law. A magnitude below
// 1e-30 counts as zero and its guard answers +0.0 (carrying_capacity_estimate:
// the population figure). exp, ln and pow are the runtime's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::ecology {

namespace {

bool near_zero(double x) { return std::fabs(x) < 1e-30; }

}  // namespace

double logistic_growth(double r, double n, double k) {
  if (near_zero(k)) return 0.0;
  return (n * r) * (1.0 - n / k);
}

double exponential_growth(double initial, double r, double t) { return rt::exp(t * r) * initial; }

double carrying_capacity_estimate(double p, double r, double reference, double t) {
  if (near_zero(reference)) return p;
  const double e = rt::exp(t * -r);
  const double q = p / reference;
  const double d = rt::fma(e, q - 1.0, 1.0);
  if (near_zero(d)) return p;
  return (p * q) / d;
}

// alpha x - beta x y, the product rounded first, then one fused subtraction.
double lotka_volterra_prey(double alpha, double x, double beta, double y) {
  return rt::fma(x, alpha, -((x * beta) * y));
}

// delta x y - gamma y: both products rounded, then delta-x times y fused.
double lotka_volterra_predator(double delta, double x, double y, double gamma) {
  return rt::fma(y, x * delta, -(y * gamma));
}

// N = 0 gives ln N = -inf and so a zero (-0.0 for S >= 1); N < 0 gives NaN.
double species_richness_margalef(double species, double individuals) {
  const double l = rt::ln(individuals);
  if (near_zero(l)) return 0.0;
  return (species - 1.0) / l;
}

double shannon_diversity(double sum_p_ln_p) { return -sum_p_ln_p; }

double simpson_index(double sum_p_squared) { return sum_p_squared; }

double simpson_diversity(double index) { return 1.0 - index; }

double jaccard_similarity(double shared, double species_a, double species_b) {
  const double d = (species_b + species_a) - shared;
  return near_zero(d) ? 0.0 : shared / d;
}

double sorensen_similarity(double shared, double species_a, double species_b) {
  const double s = species_b + species_a;
  return near_zero(s) ? 0.0 : (shared + shared) / s;
}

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
