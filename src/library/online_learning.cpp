// Module online_learning: single-step rules of streaming statistics and
// online learners. The caller holds every running statistic and learner
// state; each call advances one of them by one observation.
#include <cmath>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::online_learning {

// One step of an exponential moving average: alpha * x + (1 - alpha) * m, alpha the weight of the
// new observation.
// Returns: the updated average.
double exponential_moving_average(double m, double x, double alpha) { return rt::fma(alpha, x, (1 - alpha) * m); }

// One step of an exponentially weighted variance: (1 - alpha) * (s + alpha * (x - m)^2), with s the
// previous variance and m the previous mean (before it takes in x).
// Returns: the updated variance.
double exponential_moving_variance(double s, double m, double x, double alpha) {
  const double d = x - m;
  return (1 - alpha) * rt::fma(d, d * alpha, s);
}

// One plain stochastic-gradient step on a weight: w - lr * g.
// Returns: the updated weight.
double river_sgd_update(double w, double g, double lr) { return rt::fma(-lr, g, w); }

// One perceptron update of a weight: w + lr * (y - y_hat) * x, so a correct prediction leaves w
// unchanged.
// Returns: the updated weight.
double perceptron_update(double w, double x, double y, double y_hat, double lr) {
  return rt::fma(x, (y - y_hat) * lr, w);
}

// Step size tau of the PA-I passive-aggressive learner: loss / sq_norm (the squared norm of the
// features), capped at the aggressiveness cap. A zero feature vector (sq_norm 0) gives no update
// direction and takes no step, 0.0; a negative squared norm is refused.
// Returns: tau = min(cap, loss / sq_norm).
double passive_aggressive_step(double loss, double sq_norm, double cap) {
  if (sq_norm < 0) fail("squared norm sq_norm must not be negative, got " + num::format_float64(sq_norm));
  if (sq_norm <= 0) return 0.0;
  const double tau = loss / sq_norm;
  return cap < tau ? cap : tau;
}

// One AdaGrad step on a weight: w - lr * g / sqrt(sum_sq + g^2 + eps), sum_sq the squared gradients
// accumulated before this one (the caller adds g^2 to it afterwards).
// Returns: the updated weight.
double adagrad_online_update(double w, double g, double sum_sq, double lr, double eps) {
  return w - (g * lr) / std::sqrt(rt::fma(g, g, sum_sq) + eps);
}

// Weight of one coordinate under FTRL-Proximal from its accumulators z and n: 0 while |z| <= l1,
// otherwise -(z - sign(z) l1) / ((sqrt(n) + beta) / alpha + l2). A zero denominator is refused.
// A negative accumulator n (a sum of squared gradients) is refused with the generic failure.
// Returns: the coordinate's weight.
//
// FTRL-Proximal: the weight is 0 while |z| stays within the L1 strength.
double ftrl_step(double z, double n, double alpha, double beta, double l1, double l2) {
  argument_checks::require_non_negative("n", n);
  if (std::fabs(z) <= l1) return 0.0;
  const double d = (std::sqrt(n) + beta) / alpha + l2;
  if (d == 0) fail("denominator (sqrt(n) + beta) / alpha + l2 must not be zero");
  const double sigma = z > 0 ? l1 : -l1;
  return -(z - sigma) / d;
}

// Running mean after the k-th observation: m + (x - m) / k. A k that is not above 0 is refused.
// Returns: the updated mean.
double streaming_mean_update(double m, double x, double k) {
  if (k <= 0) fail("observation count k must be positive, got " + num::format_float64(k));
  return m + (x - m) / k;
}

// Welford's update of the sum of squared deviations: m2 + (x - m0) * (x - m1), with m0 the mean
// before and m1 the mean after taking in x; the variance is then m2 / n (population) or m2 / (n -
// 1) (sample).
// Returns: the updated sum of squared deviations m2.
double streaming_variance_update(double m2, double m0, double m1, double x) { return rt::fma(x - m0, x - m1, m2); }

// Drift Detection Method (DDM) state from the current error rate p, its standard deviation s and
// the minima p_min and s_min recorded so far: drift when p + s > p_min + drift * s_min, else
// warning when p + s > p_min + warn * s_min (both strict, drift tested first).
// An error rate p or p_min outside [0, 1] is refused with the generic failure.
// Returns: 2.0 for drift, 1.0 for warning, 0.0 in control.
//
// DDM: 2 drift, 1 warning, 0 in control; the drift test comes first and both are strict.
double concept_drift_ddm_error(double p, double s, double p_min, double s_min, double warn, double drift) {
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  if (!(p_min >= 0 && p_min <= 1)) fail("p_min = " + num::format_float64(p_min) + " is outside [0, 1]");
  const double t = s + p;
  const double b = s_min + p_min;
  const double tw = rt::fma(s_min, warn, b);
  const double td = rt::fma(s_min, drift, b);
  if (t > td) return 2.0;
  if (t > tw) return 1.0;
  return 0.0;
}

const Module& module() {
  static const Module m{"online_learning", {
      fn("exponential_moving_average", &exponential_moving_average),
      fn("exponential_moving_variance", &exponential_moving_variance),
      fn("river_sgd_update", &river_sgd_update),
      fn("perceptron_update", &perceptron_update),
      fn("passive_aggressive_step", &passive_aggressive_step),
      fn("adagrad_online_update", &adagrad_online_update),
      fn("ftrl_step", &ftrl_step),
      fn("streaming_mean_update", &streaming_mean_update),
      fn("streaming_variance_update", &streaming_variance_update),
      fn("concept_drift_ddm_error", &concept_drift_ddm_error),
  }};
  return m;
}

}  // namespace vorn::lib::online_learning
