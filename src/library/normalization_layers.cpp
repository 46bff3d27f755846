// Module normalization_layers: the per-element formulas of the common
// normalisation layers, given statistics the caller has already computed.
//
// z = (x - mean) / sqrt(variance + eps), each step rounded on its own; the
// affine step after it is one fused multiply-add. Nothing is guarded: a zero
// or negative variance + eps surfaces as a non-finite result.
#include <cmath>

#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::normalization_layers {

namespace {

double standardise(double x, double mean, double variance, double eps) {
  return (x - mean) / std::sqrt(variance + eps);
}

// Normalises one element with statistics the caller computed and applies the affine map, gamma (x -
// mean) / sqrt(variance + eps) + beta. The same formula serves
// `normalization_layers.batch_norm_inference` (running mean and variance),
// `normalization_layers.group_norm_scale` (the group's statistics) and
// `normalization_layers.instance_norm` (the instance's). Unguarded: a variance + eps at or below 0
// gives a non-finite result, which is refused.
// Returns: the normalised, scaled and shifted element.
double layer_norm(double x, double mean, double variance, double gamma, double beta, double eps) {
  return rt::fma(standardise(x, mean, variance, eps), gamma, beta);
}

// RMSNorm of one element, x / sqrt(rms^2 + eps) * gamma, with rms the root mean square of the
// vector the caller computed. Unguarded: an rms^2 + eps of 0 is refused (non-finite result).
// Returns: the normalised element.
double rms_norm(double x, double rms, double gamma, double eps) {
  return (x / std::sqrt(rt::fma(rms, rms, eps))) * gamma;
}

// Adaptive layer norm (conditioned, as in DiT) of one element, (1 + scale) (x - mean) /
// sqrt(variance + eps) + shift, with scale and shift produced from the conditioning. Unguarded: a
// variance + eps at or below 0 is refused (non-finite result).
// Returns: the modulated normalised element.
double adaptive_layer_norm(double x, double mean, double variance, double scale, double shift, double eps) {
  return rt::fma(standardise(x, mean, variance, eps), 1.0 + scale, shift);
}

// Residual connection of a pre-norm block, residual + sublayer_output.
// Returns: the sum.
double pre_norm_residual(double residual, double sublayer_output) { return residual + sublayer_output; }

// DeepNorm residual scaling constant for an encoder of N layers, alpha = (2N)^(1/4) (computed as
// exp(ln(2N) / 4)). N = 0 answers 0.0; a negative N gives no number and is refused.
// Returns: alpha.
double deep_norm_alpha(double num_layers) { return rt::exp(0.25 * rt::ln(2.0 * num_layers)); }

// Spectral-norm estimate passed through: answers sigma, the largest singular value the caller
// estimated (such as by power iteration); x must be finite but is not used.
// Returns: sigma unchanged.
double spectral_norm_estimate([[maybe_unused]] double x, double sigma) { return sigma; }

// Scale of weight normalisation, g / ||v||: the learned magnitude over the norm of the direction
// vector. A norm at or below 0 is refused.
// Returns: the factor applied to v.
double weight_norm_magnitude(double v_norm, double g) {
  if (!(v_norm > 0.0)) fail("direction norm v_norm must be positive, got " + num::format_float64(v_norm));
  return g / v_norm;
}

}  // namespace

const Module& module() {
  static const Module m{"normalization_layers",
                        {
                            fn("layer_norm", &layer_norm),
                            fn("rms_norm", &rms_norm),
                            fn("batch_norm_inference", &layer_norm),
                            fn("group_norm_scale", &layer_norm),
                            fn("instance_norm", &layer_norm),
                            fn("adaptive_layer_norm", &adaptive_layer_norm),
                            fn("pre_norm_residual", &pre_norm_residual),
                            fn("deep_norm_alpha", &deep_norm_alpha),
                            fn("spectral_norm_estimate", &spectral_norm_estimate),
                            fn("weight_norm_magnitude", &weight_norm_magnitude),
                        }};
  return m;
}

}  // namespace vorn::lib::normalization_layers
