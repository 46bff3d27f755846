// Module diffusion_models: scalar formulas of denoising diffusion models
// (schedules, forward noising, DDPM and DDIM steps, SNR, EDM skip weight).
// The guards pass an argument through; outside them a square root of a
// negative number or a zero divisor surfaces as a non-finite result. cos is
// the C library's.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::diffusion_models {

namespace {
constexpr double kPi = 3.141592653589793;

double cos_squared(double u) {
  const double c = std::cos((u * kPi) * 0.5);
  return c * c;
}
}  // namespace

// No clamp: t outside 0..T extrapolates.
double linear_beta_schedule(double t, double steps, double beta_start, double beta_end) {
  return beta_start + ((beta_end - beta_start) * t) / steps;
}

// The cumulative signal fraction, capped at 1; a NaN quotient stays NaN.
double cosine_beta_schedule(double t, double steps, double s) {
  const double u_t = (t / steps + s) / (s + 1);
  const double u_0 = s / (s + 1);
  return rt::min(1.0, cos_squared(u_t) / cos_squared(u_0));
}

double alpha_from_beta(double beta, double alpha_bar_prev) { return (1 - beta) * alpha_bar_prev; }

double forward_diffusion_sample(double x0, double eps, double alpha_bar) {
  return rt::fma(std::sqrt(alpha_bar), x0, std::sqrt(1 - alpha_bar) * eps);
}

double ddpm_reverse_mean(double xt, double eps, double alpha, double alpha_bar, double beta) {
  if (alpha <= 0 || alpha_bar >= 1) return xt;
  return (1 / std::sqrt(alpha)) * rt::fma(-eps, beta / std::sqrt(1 - alpha_bar), xt);
}

double ddpm_posterior_variance(double beta, double alpha_bar, double alpha_bar_prev) {
  if (alpha_bar <= 0 || alpha_bar >= 1) return beta;
  return beta * ((1 - alpha_bar_prev) / (1 - alpha_bar));
}

// Deterministic for every eta: no random term is added.
double ddim_step(double xt, double eps, double alpha_bar, double alpha_bar_prev, double eta) {
  if (alpha_bar_prev >= 1 || alpha_bar <= 0 || alpha_bar >= 1 || alpha_bar_prev <= 0) return xt;
  const double x0 = (xt - eps * std::sqrt(1 - alpha_bar)) / std::sqrt(alpha_bar);
  const double sigma = std::sqrt(((1 - alpha_bar_prev) / (1 - alpha_bar)) * (1 - alpha_bar / alpha_bar_prev)) * eta;
  const double direction = std::sqrt(rt::fma(-sigma, sigma, 1 - alpha_bar_prev));
  return rt::fma(eps, direction, x0 * std::sqrt(alpha_bar_prev));
}

double noise_prediction_to_x0(double xt, double eps, double alpha_bar) {
  if (alpha_bar <= 0) return xt;
  return rt::fma(-std::sqrt(1 - alpha_bar), eps, xt) / std::sqrt(alpha_bar);
}

double snr(double alpha_bar) {
  const double rest = 1 - alpha_bar;
  return rest > 0 ? alpha_bar / rest : 1e9;
}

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
