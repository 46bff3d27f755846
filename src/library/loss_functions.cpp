// Module loss_functions: scalar loss formulas on one sample, each evaluated
// in the order written with the runtime's exp and ln (core/rtmath.h).
// Probabilities are clamped to [1e-07, 0.9999999] where a formula says so;
// a non-finite result is the codec's non_finite_result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::loss_functions {

namespace {
constexpr double kLo = 1e-07;
constexpr double kHi = 0.9999999;
}  // namespace

double binary_cross_entropy(double y_true, double y_pred) {
  const double p = rt::min(kHi, rt::max(kLo, y_pred));
  return -rt::fma(y_true, rt::ln(p), (1 - y_true) * rt::ln(1 - p));
}

double categorical_cross_entropy(double y_true, double y_pred) { return rt::ln(rt::max(y_pred, kLo)) * (-y_true); }

double focal_loss(double y_true, double y_pred, double gamma, double alpha) {
  const double p = rt::min(kHi, rt::max(y_pred, kLo));
  const bool positive = y_true > 0.5;
  const double p_t = positive ? p : 1 - p;
  const double a_t = positive ? alpha : 1 - alpha;
  const double w = rt::exp(gamma * rt::ln(1 - p_t));
  return rt::ln(p_t) * (w * (-a_t));
}

double pow_approx(double base, double exponent) {
  if (base <= 0) return 0.0;
  return rt::exp(exponent * rt::ln(base));
}

double huber_loss(double y_true, double y_pred, double delta) {
  const double r = std::fabs(y_true - y_pred);
  if (r <= delta) return r * (r * 0.5);
  return rt::fma(r, delta, -(delta * (delta * 0.5)));
}

double kl_divergence(double p, double q) {
  if (p <= kLo) return 0.0;
  return p * rt::ln(p / rt::max(q, kLo));
}

double contrastive_loss(double distance, double label, double margin) {
  if (label < 0.5) return distance * distance;
  const double h = margin - distance;
  return h < 0 ? 0.0 : h * h;
}

double triplet_loss(double d_pos, double d_neg, double margin) { return rt::max(0.0, (d_pos - d_neg) + margin); }

double mse_loss(double y_true, double y_pred) {
  const double d = y_true - y_pred;
  return d * d;
}

double mae_loss(double y_true, double y_pred) { return std::fabs(y_true - y_pred); }

double label_smoothing_loss(double y_true, double y_pred, double smoothing, double n_classes) {
  const double t = rt::fma(y_true, 1 - smoothing, smoothing / n_classes);
  return rt::ln(rt::max(y_pred, kLo)) * (-t);
}

const Module& module() {
  static const Module m{"loss_functions",
                        {
                            fn("binary_cross_entropy", &binary_cross_entropy),
                            fn("categorical_cross_entropy", &categorical_cross_entropy),
                            fn("focal_loss", &focal_loss),
                            fn("pow_approx", &pow_approx),
                            fn("huber_loss", &huber_loss),
                            fn("kl_divergence", &kl_divergence),
                            fn("contrastive_loss", &contrastive_loss),
                            fn("triplet_loss", &triplet_loss),
                            fn("mse_loss", &mse_loss),
                            fn("mae_loss", &mae_loss),
                            fn("label_smoothing_loss", &label_smoothing_loss),
                        }};
  return m;
}

}  // namespace vorn::lib::loss_functions
