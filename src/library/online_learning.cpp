// Module online_learning: single-step rules of streaming statistics and
// online learners. The caller holds every running statistic and learner
// state; each call advances one of them by one observation.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::online_learning {

double exponential_moving_average(double m, double x, double alpha) { return rt::fma(alpha, x, (1 - alpha) * m); }

double exponential_moving_variance(double s, double m, double x, double alpha) {
  const double d = x - m;
  return (1 - alpha) * rt::fma(d, d * alpha, s);
}

double river_sgd_update(double w, double g, double lr) { return rt::fma(-lr, g, w); }

double perceptron_update(double w, double x, double y, double y_hat, double lr) {
  return rt::fma(x, (y - y_hat) * lr, w);
}

double passive_aggressive_step(double loss, double sq_norm, double cap) {
  if (sq_norm <= 0) return 0.0;
  const double tau = loss / sq_norm;
  return cap < tau ? cap : tau;
}

double adagrad_online_update(double w, double g, double sum_sq, double lr, double eps) {
  return w - (g * lr) / std::sqrt(rt::fma(g, g, sum_sq) + eps);
}

// FTRL-Proximal: the weight is 0 while |z| stays within the L1 strength.
double ftrl_step(double z, double n, double alpha, double beta, double l1, double l2) {
  if (std::fabs(z) <= l1) return 0.0;
  const double d = (std::sqrt(n) + beta) / alpha + l2;
  if (d == 0) return 0.0;
  const double sigma = z > 0 ? l1 : -l1;
  return -(z - sigma) / d;
}

double streaming_mean_update(double m, double x, double k) {
  if (k <= 0) return x;
  return m + (x - m) / k;
}

double streaming_variance_update(double m2, double m0, double m1, double x) { return rt::fma(x - m0, x - m1, m2); }

// DDM: 2 drift, 1 warning, 0 in control; the drift test comes first and both
// are strict.
double concept_drift_ddm_error(double p, double s, double p_min, double s_min, double warn, double drift) {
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
