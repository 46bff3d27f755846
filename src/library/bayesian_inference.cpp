// Module bayesian_inference: closed-form pieces of approximate Bayesian
// inference. Divisions are guarded by the divisor's sign; the logarithm is
// the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/formula.h"
#include "core/rtmath.h"

namespace vorn::lib::bayesian_inference {

using formula::quotient_if_positive;

double bayes_update_log(double log_prior, double log_likelihood) { return log_prior + log_likelihood; }

double prior_predictive(double prior, double likelihood) { return prior * likelihood; }

double variational_elbo_term(double expected_log_likelihood, double kl_divergence) {
  return expected_log_likelihood - kl_divergence;
}

double mean_field_update_mean(double weighted_sum, double precision) {
  return quotient_if_positive(weighted_sum, precision, 0.0);
}

double mean_field_update_var(double precision) { return quotient_if_positive(1.0, precision, 1e6); }

// log_density_at_mode - 0.5 curvature d^2 as fma((curvature * -0.5) * d, d, .).
double laplace_approx_log_posterior(double log_density_at_mode, double curvature, double theta, double mode) {
  const double d = theta - mode;
  return rt::fma((curvature * -0.5) * d, d, log_density_at_mode);
}

double expected_information_gain(double posterior_entropy, double prior_entropy) {
  return prior_entropy - posterior_entropy;
}

double credible_interval_half_width(double z_score, double posterior_sd) { return z_score * posterior_sd; }

double kl_gaussians(double mean_p, double sd_p, double mean_q, double sd_q) {
  if (sd_p <= 0 || sd_q <= 0) return 0.0;
  const double dm = mean_p - mean_q;
  return std::log(sd_q / sd_p) + (sd_p * sd_p + dm * dm) / (2.0 * (sd_q * sd_q)) - 0.5;
}

double jeffreys_prior_gaussian(double sigma) { return quotient_if_positive(1.0, sigma, 0.0); }

const Module& module() {
  static const Module m{"bayesian_inference",
                        {
                            fn("bayes_update_log", &bayes_update_log),
                            fn("prior_predictive", &prior_predictive),
                            fn("variational_elbo_term", &variational_elbo_term),
                            fn("mean_field_update_mean", &mean_field_update_mean),
                            fn("mean_field_update_var", &mean_field_update_var),
                            fn("laplace_approx_log_posterior", &laplace_approx_log_posterior),
                            fn("expected_information_gain", &expected_information_gain),
                            fn("credible_interval_half_width", &credible_interval_half_width),
                            fn("kl_gaussians", &kl_gaussians),
                            fn("jeffreys_prior_gaussian", &jeffreys_prior_gaussian),
                        }};
  return m;
}

}  // namespace vorn::lib::bayesian_inference
