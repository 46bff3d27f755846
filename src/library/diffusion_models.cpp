// Module diffusion_models: scalar formulas of denoising diffusion models
// (schedules, forward noising, DDPM and DDIM steps, SNR, EDM skip weight).
// A step's alpha or alpha_bar outside the range its formula needs is refused;
// elsewhere a square root of a negative number or a zero divisor surfaces as
// a non-finite result. cos is the C library's.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::diffusion_models {

namespace {
constexpr double kPi = 3.141592653589793;

// A cumulative signal fraction strictly between 0 and 1.
void require_open_unit(const char* what, double v) {
  if (!(v > 0 && v < 1)) fail(std::string(what) + " must lie in (0, 1), got " + num::format_float64(v));
}

double cos_squared(double u) {
  const double c = std::cos((u * kPi) * 0.5);
  return c * c;
}
}  // namespace

// Linear noise schedule beta_t = beta_start + (beta_end - beta_start) * t / T for step t of T
// steps; not clamped, so t outside 0..T extrapolates.
// Returns: the noise variance beta_t of the step.
double linear_beta_schedule(double t, double steps, double beta_start, double beta_end) {
  return beta_start + ((beta_end - beta_start) * t) / steps;
}

// Cosine schedule (Nichol and Dhariwal) for step t of T with offset s: f(u_t) / f(u_0) with f(u) =
// cos(u pi / 2)^2, u_t = (t / T + s) / (1 + s) and u_0 = s / (1 + s), capped at 1. Despite the name
// it answers the cumulative signal fraction alpha_bar_t itself, not a per-step beta; a NaN quotient
// stays NaN.
// Returns: alpha_bar_t, at most 1.
double cosine_beta_schedule(double t, double steps, double s) {
  const double u_t = (t / steps + s) / (s + 1);
  const double u_0 = s / (s + 1);
  return rt::min(1.0, cos_squared(u_t) / cos_squared(u_0));
}

// Cumulative signal fraction after one more step: alpha_bar_t = (1 - beta_t) * alpha_bar_(t-1).
// Returns: alpha_bar_t.
double alpha_from_beta(double beta, double alpha_bar_prev) { return (1 - beta) * alpha_bar_prev; }

// Forward (noising) sample x_t = sqrt(alpha_bar) x0 + sqrt(1 - alpha_bar) eps for one value, given
// the noise draw eps (no random number is drawn here). alpha_bar outside [0, 1] fails the call as
// non-finite.
// Returns: the noisy value x_t.
double forward_diffusion_sample(double x0, double eps, double alpha_bar) {
  return rt::fma(std::sqrt(alpha_bar), x0, std::sqrt(1 - alpha_bar) * eps);
}

// Mean of the DDPM reverse step (x_t - beta / sqrt(1 - alpha_bar) * eps) / sqrt(alpha) from the
// noisy value, the predicted noise, the step's alpha, alpha_bar and beta. An alpha at or below 0,
// or alpha_bar at or above 1, is refused.
// Returns: the posterior mean of x_(t-1).
double ddpm_reverse_mean(double xt, double eps, double alpha, double alpha_bar, double beta) {
  if (alpha <= 0) fail("alpha must be positive, got " + num::format_float64(alpha));
  if (alpha_bar >= 1) fail("alpha_bar must be below 1, got " + num::format_float64(alpha_bar));
  return (1 / std::sqrt(alpha)) * rt::fma(-eps, beta / std::sqrt(1 - alpha_bar), xt);
}

// Posterior variance of the DDPM reverse step beta * (1 - alpha_bar_prev) / (1 - alpha_bar). An
// alpha_bar at or below 0 or at or above 1 is refused.
// Returns: the variance (beta tilde).
double ddpm_posterior_variance(double beta, double alpha_bar, double alpha_bar_prev) {
  require_open_unit("alpha_bar", alpha_bar);
  return beta * ((1 - alpha_bar_prev) / (1 - alpha_bar));
}

// One DDIM update: x0_hat = (x_t - sqrt(1 - alpha_bar) eps) / sqrt(alpha_bar), sigma = eta *
// sqrt((1 - alpha_bar_prev) / (1 - alpha_bar) * (1 - alpha_bar / alpha_bar_prev)), then
// sqrt(alpha_bar_prev) x0_hat + sqrt(1 - alpha_bar_prev - sigma^2) eps. Deterministic for every
// eta: no random term is added. An alpha_bar outside (0, 1) or an alpha_bar_prev outside (0, 1] is
// refused; alpha_bar_prev = 1 (the last step, no noise left) answers x0_hat.
// Returns: the value x_(t-1).
double ddim_step(double xt, double eps, double alpha_bar, double alpha_bar_prev, double eta) {
  require_open_unit("alpha_bar", alpha_bar);
  if (!(alpha_bar_prev > 0 && alpha_bar_prev <= 1)) {
    fail("alpha_bar_prev must lie in (0, 1], got " + num::format_float64(alpha_bar_prev));
  }
  const double x0 = (xt - eps * std::sqrt(1 - alpha_bar)) / std::sqrt(alpha_bar);
  const double sigma = std::sqrt(((1 - alpha_bar_prev) / (1 - alpha_bar)) * (1 - alpha_bar / alpha_bar_prev)) * eta;
  const double direction = std::sqrt(rt::fma(-sigma, sigma, 1 - alpha_bar_prev));
  return rt::fma(eps, direction, x0 * std::sqrt(alpha_bar_prev));
}

// Clean-sample estimate from predicted noise: (x_t - sqrt(1 - alpha_bar) eps) / sqrt(alpha_bar). An
// alpha_bar at or below 0 (no signal left to recover) is refused.
// Returns: the predicted x0.
double noise_prediction_to_x0(double xt, double eps, double alpha_bar) {
  if (alpha_bar <= 0) fail("alpha_bar must be positive, got " + num::format_float64(alpha_bar));
  return rt::fma(-std::sqrt(1 - alpha_bar), eps, xt) / std::sqrt(alpha_bar);
}

// Signal-to-noise ratio alpha_bar / (1 - alpha_bar) of a diffusion step. An alpha_bar of 1 (no noise
// left, an infinite ratio) answers the non-finite-result failure rather than a stand-in of 1e9; one
// outside [0, 1] is used as given.
// Returns: the SNR (linear, not in dB).
double snr(double alpha_bar) { return alpha_bar / (1 - alpha_bar); }

// EDM (Karras) skip coefficient c_skip = sigma_data^2 / (sigma^2 + sigma_data^2) for noise level
// sigma. Both zero fails the call as non-finite.
// Returns: c_skip, from 0 to 1.
double edm_preconditioning(double sigma, double sigma_data) {
  const double sd2 = sigma_data * sigma_data;
  return sd2 / rt::fma(sigma, sigma, sd2);
}

const Module& module() {
  static const Module m{"diffusion_models", {
      fn("linear_beta_schedule", &linear_beta_schedule),
      fn("cosine_beta_schedule", &cosine_beta_schedule),
      fn("alpha_from_beta", &alpha_from_beta),
      fn("forward_diffusion_sample", &forward_diffusion_sample),
      fn("ddpm_reverse_mean", &ddpm_reverse_mean),
      fn("ddpm_posterior_variance", &ddpm_posterior_variance),
      fn("ddim_step", &ddim_step),
      fn("noise_prediction_to_x0", &noise_prediction_to_x0),
      fn("snr", &snr),
      fn("edm_preconditioning", &edm_preconditioning),
  }};
  return m;
}

}  // namespace vorn::lib::diffusion_models
