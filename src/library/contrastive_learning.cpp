// Module contrastive_learning: scalar building blocks of contrastive losses.
// Guarded terms answer their fixed value; a maximum keeps a NaN operand
// (rt::max answers its second operand), so NaN surfaces as non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::contrastive_learning {

// ln(partition sum) - positive logit.
double infonce_loss(double logit, double partition) {
  if (partition <= 0) return 0.0;
  return rt::ln(partition) - logit;
}

// Cosine similarity over a temperature; the guard tests the product of the
// norms as computed.
double simclr_positive_score(double dot, double norm1, double norm2, double temperature) {
  const double norms = norm1 * norm2;
  if (norms <= 0 || temperature <= 0) return 0.0;
  return (dot / norms) / temperature;
}

double simclr_temperature_scale(double similarity, double temperature) {
  if (temperature <= 0) return similarity;
  return similarity / temperature;
}

double triplet_margin_loss(double pos, double neg, double margin) { return rt::max(0.0, (pos - neg) + margin); }

double nt_xent_denominator_term(double similarity, double temperature) {
  if (temperature <= 0) return 1.0;
  return rt::exp(similarity / temperature);
}

// key * momentum + (1 - momentum) * query, the first product fused.
double moco_momentum_update(double key, double query, double momentum) {
  return rt::fma(key, momentum, (1 - momentum) * query);
}

double byol_ema_update(double target, double online, double decay) { return moco_momentum_update(target, online, decay); }

double vicreg_variance_loss(double variance, double target_std) {
  return rt::max(0.0, target_std - std::sqrt(variance + 0.0001));
}

double vicreg_covariance_term(double cov, double var1, double var2) {
  const double q = cov / (std::sqrt(var1 + 0.0001) * std::sqrt(var2 + 0.0001));
  return q * q;
}

double barlow_twins_cross_corr(double x, double y, double batch, double mean_x, double mean_y, double std_x,
                               double std_y) {
  if (std_x <= 0 || std_y <= 0 || batch <= 0) return 0.0;
  return (((x - mean_x) / std_x) * ((y - mean_y) / std_y)) / batch;
}

const Module& module() {
  static const Module m{"contrastive_learning", {
      fn("infonce_loss", &infonce_loss),
      fn("simclr_positive_score", &simclr_positive_score),
      fn("simclr_temperature_scale", &simclr_temperature_scale),
      fn("triplet_margin_loss", &triplet_margin_loss),
      fn("nt_xent_denominator_term", &nt_xent_denominator_term),
      fn("moco_momentum_update", &moco_momentum_update),
      fn("byol_ema_update", &byol_ema_update),
      fn("vicreg_variance_loss", &vicreg_variance_loss),
      fn("vicreg_covariance_term", &vicreg_covariance_term),
      fn("barlow_twins_cross_corr", &barlow_twins_cross_corr),
  }};
  return m;
}

}  // namespace vorn::lib::contrastive_learning
