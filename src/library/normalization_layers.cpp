// Module normalization_layers: the per-element formulas of the common
// normalisation layers, given statistics the caller has already computed.
//
// z = (x - mean) / sqrt(variance + eps), each step rounded on its own; the
// affine step after it is one fused multiply-add. Nothing is guarded: a zero
// or negative variance + eps surfaces as a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::normalization_layers {

namespace {

double standardise(double x, double mean, double variance, double eps) {
  return (x - mean) / std::sqrt(variance + eps);
}

double layer_norm(double x, double mean, double variance, double gamma, double beta, double eps) {
  return rt::fma(standardise(x, mean, variance, eps), gamma, beta);
}

double rms_norm(double x, double rms, double gamma, double eps) {
  return (x / std::sqrt(rt::fma(rms, rms, eps))) * gamma;
}

double adaptive_layer_norm(double x, double mean, double variance, double scale, double shift, double eps) {
  return rt::fma(standardise(x, mean, variance, eps), 1.0 + scale, shift);
}

double pre_norm_residual(double residual, double sublayer_output) { return residual + sublayer_output; }

// (2n)^(1/4) through the runtime's exp and ln: 0 gives exp(-inf) = 0.
double deep_norm_alpha(double num_layers) { return rt::exp(0.25 * rt::ln(2.0 * num_layers)); }

// x is read (and must be finite) but does not enter.
double spectral_norm_estimate([[maybe_unused]] double x, double sigma) { return sigma; }

double weight_norm_magnitude(double v_norm, double g) { return v_norm > 0.0 ? g / v_norm : 0.0; }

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
