// Module contrastive_learning: scalar building blocks of contrastive losses.
// A partition, norm, temperature, deviation or batch size at or below 0 is
// refused; a maximum keeps a NaN operand (rt::max answers its second
// operand), so NaN surfaces as non_finite_result.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::contrastive_learning {

using argument_checks::require_positive;

// InfoNCE loss of one positive pair: ln(partition) - logit, partition being the sum of
// exponentiated logits (the runtime logarithm, single-precision accuracy). A partition at or below
// 0 is refused.
// Returns: the loss.
double infonce_loss(double logit, double partition) {
  require_positive("partition", partition);
  return rt::ln(partition) - logit;
}

// SimCLR positive-pair logit: the cosine similarity dot / (norm1 * norm2) divided by the
// temperature. A norm product or temperature at or below 0 is refused (two positive norms whose
// product underflows to 0 answer non_finite_result).
// Returns: the temperature-scaled cosine similarity.
double simclr_positive_score(double dot, double norm1, double norm2, double temperature) {
  const double norms = norm1 * norm2;
  if (!(norms == 0 && norm1 > 0 && norm2 > 0)) require_positive("norm1 * norm2", norms);
  require_positive("temperature", temperature);
  return (dot / norms) / temperature;
}

// Divides a similarity by the temperature. A temperature at or below 0 is refused.
// Returns: the scaled similarity.
double simclr_temperature_scale(double similarity, double temperature) {
  require_positive("temperature", temperature);
  return similarity / temperature;
}

// Triplet margin loss max(0, pos - neg + margin) from the anchor-positive and anchor-negative
// distances; a NaN is not hidden by the 0 (the call fails as non-finite).
// Returns: the hinge loss, 0 or more.
double triplet_margin_loss(double pos, double neg, double margin) { return rt::max(0.0, (pos - neg) + margin); }

// One term of the NT-Xent denominator: exp(similarity / temperature). A temperature at or below 0
// is refused; a quotient of 709.44 or more overflows and fails the call.
// Returns: the exponentiated scaled similarity.
double nt_xent_denominator_term(double similarity, double temperature) {
  require_positive("temperature", temperature);
  return rt::exp(similarity / temperature);
}

// MoCo key-encoder momentum update of one weight: key * momentum + (1 - momentum) * query.
// Returns: the updated key-encoder weight.
//
// The first product is fused.
double moco_momentum_update(double key, double query, double momentum) {
  return rt::fma(key, momentum, (1 - momentum) * query);
}

// BYOL target-network EMA update of one weight: target * decay + (1 - decay) * online, as
// `contrastive_learning.moco_momentum_update` computes it.
// Returns: the updated target weight.
double byol_ema_update(double target, double online, double decay) { return moco_momentum_update(target, online, decay); }

// VICReg variance hinge for one embedding dimension: max(0, target_std - sqrt(variance + 0.0001)).
// A variance below -0.0001 gives a NaN and fails the call.
// Returns: the variance loss, 0 or more.
double vicreg_variance_loss(double variance, double target_std) {
  return rt::max(0.0, target_std - std::sqrt(variance + 0.0001));
}

// Squared normalised covariance of two embedding dimensions: (cov / (sqrt(var1 + 0.0001) *
// sqrt(var2 + 0.0001)))^2, one off-diagonal term of VICReg's covariance penalty. A variance at or
// below -0.0001 fails the call as non-finite.
// Returns: the squared correlation-like term.
double vicreg_covariance_term(double cov, double var1, double var2) {
  const double q = cov / (std::sqrt(var1 + 0.0001) * std::sqrt(var2 + 0.0001));
  return q * q;
}

// One sample's contribution to a Barlow Twins cross-correlation entry: ((x - mean_x) / std_x) * ((y
// - mean_y) / std_y) / batch, x and y being the values in the two views. A standard deviation or
// batch size at or below 0 is refused.
// Returns: the standardised product over the batch size.
double barlow_twins_cross_corr(double x, double y, double batch, double mean_x, double mean_y, double std_x,
                               double std_y) {
  require_positive("std_x", std_x);
  require_positive("std_y", std_y);
  require_positive("batch", batch);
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
