// Module bayesian_inference: closed-form pieces of approximate Bayesian
// inference. A precision at or below 0 is refused, a negative standard
// deviation too, and a zero one gives an unbounded value (non_finite_result);
// the logarithm is the C library's.
#include <cmath>
#include <limits>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::bayesian_inference {

// Bayes' rule in log space, unnormalised: log prior + log likelihood.
// Returns: the unnormalised log posterior.
double bayes_update_log(double log_prior, double log_likelihood) { return log_prior + log_likelihood; }

// One term of the prior predictive: prior probability times likelihood.
// Returns: prior * likelihood.
double prior_predictive(double prior, double likelihood) { return prior * likelihood; }

// Evidence lower bound from its two parts: expected log-likelihood minus the KL divergence of the
// approximation from the prior.
// Returns: the ELBO.
double variational_elbo_term(double expected_log_likelihood, double kl_divergence) {
  return expected_log_likelihood - kl_divergence;
}

// Mean-field (coordinate ascent) update of a Gaussian factor's mean: the precision-weighted sum
// over the precision. A precision at or below 0 is refused, as in the variance's update.
// Returns: the updated mean.
double mean_field_update_mean(double weighted_sum, double precision) {
  if (!(precision > 0.0)) fail("precision must be positive, got " + num::format_float64(precision));
  return weighted_sum / precision;
}

// Mean-field update of a Gaussian factor's variance: 1 / precision. A precision at or below 0 is
// refused: its variance is infinite or undefined, and no finite stand-in (such as 1e6) is its value.
// Returns: the updated variance.
double mean_field_update_var(double precision) {
  if (!(precision > 0.0)) fail("precision at or below 0");
  return 1.0 / precision;
}

// Laplace approximation of a log posterior around its mode: log p(mode) - curvature (theta -
// mode)^2 / 2, curvature being the negative second derivative at the mode.
// Returns: the approximate log posterior density at theta.
//
// log_density_at_mode - 0.5 curvature d^2 as fma((curvature * -0.5) * d, d, .).
double laplace_approx_log_posterior(double log_density_at_mode, double curvature, double theta, double mode) {
  const double d = theta - mode;
  return rt::fma((curvature * -0.5) * d, d, log_density_at_mode);
}

// Information gained by an experiment: prior entropy minus posterior entropy.
// Returns: the gain, in the entropies' unit (nats or bits).
double expected_information_gain(double posterior_entropy, double prior_entropy) {
  return prior_entropy - posterior_entropy;
}

// Half-width of a normal credible interval: z times the posterior standard deviation.
// Returns: z_score * posterior_sd.
double credible_interval_half_width(double z_score, double posterior_sd) { return z_score * posterior_sd; }

// Kullback-Leibler divergence KL(P || Q) of two univariate normals P = N(mean_p, sd_p^2) and Q =
// N(mean_q, sd_q^2): ln(sd_q / sd_p) + (sd_p^2 + (mean_p - mean_q)^2) / (2 sd_q^2) - 1/2. A
// negative standard deviation is refused. A zero one is a point mass: the divergence is unbounded
// (non_finite_result), except 0.0 between two equal point masses.
// Returns: the divergence in nats.
double kl_gaussians(double mean_p, double sd_p, double mean_q, double sd_q) {
  argument_checks::require_non_negative("sd_p", sd_p);
  argument_checks::require_non_negative("sd_q", sd_q);
  if (sd_p == 0 || sd_q == 0)
    return sd_p == sd_q && mean_p == mean_q ? 0.0 : std::numeric_limits<double>::infinity();
  const double dm = mean_p - mean_q;
  return std::log(sd_q / sd_p) + (sd_p * sd_p + dm * dm) / (2.0 * (sd_q * sd_q)) - 0.5;
}

// Jeffreys prior density of a normal scale parameter, proportional to 1 / sigma (unnormalised). A
// negative sigma is refused and 0 answers non_finite_result.
// Returns: 1 / sigma.
double jeffreys_prior_gaussian(double sigma) {
  if (sigma < 0) fail("sigma must not be negative, got " + num::format_float64(sigma));
  return 1.0 / sigma;
}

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
