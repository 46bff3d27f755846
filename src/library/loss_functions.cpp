// Module loss_functions: scalar loss formulas on one sample, each evaluated
// in the order written with the runtime's exp and ln (core/rtmath.h).
// Probabilities are clamped to [1e-07, 0.9999999] where a formula says so;
// a non-finite result is the codec's non_finite_result.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "core/argument_checks.h"

namespace vorn::lib::loss_functions {

namespace {
constexpr double kLo = 1e-07;
constexpr double kHi = 0.9999999;
}  // namespace

// Binary cross-entropy of one sample, -(y ln p + (1 - y) ln(1 - p)), with the predicted probability
// p clamped to [1e-7, 0.9999999] so the loss stays finite.
// Returns: the loss in nats (natural log).
double binary_cross_entropy(double y_true, double y_pred) {
  const double p = rt::min(kHi, rt::max(kLo, y_pred));
  return -rt::fma(y_true, rt::ln(p), (1 - y_true) * rt::ln(1 - p));
}

// One class's term of the categorical cross-entropy, -y_true ln(y_pred), the prediction floored at
// 1e-7; sum the terms over the classes for a sample's loss.
// Returns: the loss term in nats.
double categorical_cross_entropy(double y_true, double y_pred) { return rt::ln(rt::max(y_pred, kLo)) * (-y_true); }

// Focal loss of one binary sample (Lin et al.), -a_t (1 - p_t)^gamma ln(p_t): p_t is the clamped
// prediction p in [1e-7, 0.9999999] for a positive sample (y_true > 0.5) and 1 - p otherwise, a_t
// is alpha or 1 - alpha likewise.
// Returns: the loss in nats.
double focal_loss(double y_true, double y_pred, double gamma, double alpha) {
  const double p = rt::min(kHi, rt::max(y_pred, kLo));
  const bool positive = y_true > 0.5;
  const double p_t = positive ? p : 1 - p;
  const double a_t = positive ? alpha : 1 - alpha;
  const double w = rt::exp(gamma * rt::ln(1 - p_t));
  return rt::ln(p_t) * (w * (-a_t));
}

// Power base^exponent as exp(exponent ln base) with the runtime's functions. A negative base takes
// a whole-number exponent with its sign, -exp(exponent ln |base|) for an odd one, and a zero base
// answers 0.0 for a positive exponent and 1.0 for 0. Zero to a negative power is unbounded
// (non_finite_result); a negative base to a fractional power has no real value and is refused.
// Returns: base raised to exponent.
double pow_approx(double base, double exponent) {
  if (base > 0) return rt::exp(exponent * rt::ln(base));
  if (base == 0) return argument_checks::power_of_zero(exponent);
  argument_checks::require_real_power(base, exponent);
  const double m = rt::exp(exponent * rt::ln(-base));
  return std::fmod(exponent, 2.0) != 0 ? -m : m;
}

// Huber loss of one residual r = |y_true - y_pred|: r^2 / 2 when r <= delta, else delta r - delta^2
// / 2.
// Returns: the loss, in squared units of y.
double huber_loss(double y_true, double y_pred, double delta) {
  const double r = std::fabs(y_true - y_pred);
  if (r <= delta) return r * (r * 0.5);
  return rt::fma(r, delta, -(delta * (delta * 0.5)));
}

// One term of the Kullback-Leibler divergence D(P || Q), p ln(p / q), with q floored at 1e-7; a p
// at or below 1e-7 answers 0.0 (0 ln 0 = 0); a p outside [0, 1] is no probability and is refused.
// Sum the terms over the outcomes for the divergence.
// Returns: the term in nats.
double kl_divergence(double p, double q) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  if (p <= kLo) return 0.0;
  return p * rt::ln(p / rt::max(q, kLo));
}

// Contrastive loss of a pair at embedding distance d: d^2 for a similar pair (label below 0.5) and
// max(0, margin - d)^2 for a dissimilar pair (label 0.5 or more).
// Returns: the loss.
double contrastive_loss(double distance, double label, double margin) {
  if (label < 0.5) return distance * distance;
  const double h = margin - distance;
  return h < 0 ? 0.0 : h * h;
}

// Triplet margin loss, max(0, d_pos - d_neg + margin), from the anchor's distances to the positive
// and to the negative.
// Returns: the loss, 0 when the negative is at least margin farther than the positive.
double triplet_loss(double d_pos, double d_neg, double margin) { return rt::max(0.0, (d_pos - d_neg) + margin); }

// Squared error of one sample, (y_true - y_pred)^2.
// Returns: the squared error.
double mse_loss(double y_true, double y_pred) {
  const double d = y_true - y_pred;
  return d * d;
}

// Absolute error of one sample, |y_true - y_pred|.
// Returns: the absolute error.
double mae_loss(double y_true, double y_pred) { return std::fabs(y_true - y_pred); }

// One class's term of the label-smoothed cross-entropy: the target is smoothed to y_true (1 -
// smoothing) + smoothing / n_classes and the term is -target ln(y_pred), the prediction floored at
// 1e-7. A negative n_classes is refused; n_classes 0 gives a non-finite result, which is refused.
// Returns: the loss term in nats.
double label_smoothing_loss(double y_true, double y_pred, double smoothing, double n_classes) {
  argument_checks::require_non_negative("n_classes", n_classes);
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
