// Module optimizer_full: per-coordinate update rules of gradient-based
// optimisers. The caller owns every moment and accumulator; each function
// takes the current scalars and returns the one quantity it names. Moving
// averages weight the old value by their coefficient; no rule applies bias
// correction or clips its step. Only the two guards named (yy <= 0, b <= 0)
// stop a division or root from running into a non-finite result.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::optimizer_full {

// Initial inverse-Hessian scale of the L-BFGS two-loop recursion, gamma = (s . y) / (y . y), from
// the two dot products. A y . y that is not above 0 answers 1.0.
// Returns: gamma.
double lbfgs_two_loop_scale(double sy, double yy) { return yy > 0 ? sy / yy : 1.0; }

// One AdaDelta step on a parameter: the squared-gradient average becomes rho * eg + (1 - rho) *
// g^2, and theta moves by -g * sqrt(ed + eps) / sqrt(that + eps), ed the caller's running average
// of squared updates.
// Returns: the updated parameter theta.
double adadelta_update(double theta, double g, double eg, double ed, double rho, double eps) {
  const double eg_new = rt::fma(rho, eg, g * ((1 - rho) * g));
  const double r = std::sqrt(ed + eps) / std::sqrt(eg_new + eps);
  return rt::fma(-g, r, theta);
}

// One NAdam step on a parameter (no bias correction): theta - lr * (beta1 * m + (1 - beta1) * g) /
// (sqrt(v) + eps), the Nesterov look-ahead of the first moment m over the second moment v.
// Returns: the updated parameter.
double nadam_update(double theta, double m, double v, double g, double beta1, double lr, double eps) {
  const double n = rt::fma(beta1, m, (1 - beta1) * g);
  return theta - (n * lr) / (std::sqrt(v) + eps);
}

// Floors a Sophia Hessian estimate: max(h, floor).
// Returns: the clipped Hessian estimate.
double sophia_hessian_clip(double h, double floor) { return floor > h ? floor : h; }

// One Sophia step with decoupled weight decay: theta - lr * m / max(h, floor) - lr * decay * theta.
// Returns: the updated parameter.
double sophia_update(double theta, double m, double h, double lr, double floor, double decay) {
  const double d = floor > h ? floor : h;
  const double t = theta - (lr * m) / d;
  return rt::fma(-theta, lr * decay, t);
}

// Prodigy's step-size estimate d: max(estimate, numerator / sqrt(accumulated + 1)). An accumulated
// value that is not above 0 answers the estimate unchanged; the fourth argument must be finite but
// takes no part.
// Returns: the new d, never below the current estimate.
//
// The fourth value is decoded (and must be finite) but takes no part.
double prodigy_d_estimate(double numerator, double accumulated, double estimate, [[maybe_unused]] double fourth_value) {
  if (accumulated <= 0) return estimate;
  const double w = numerator / std::sqrt(accumulated + 1.0);
  return w > estimate ? w : estimate;
}

// One Adan step from the current gradient g and the previous gp: m <- beta1 m + (1 - beta1) g, n <-
// beta2 n + (1 - beta2)(g - gp), v <- beta3 v + (1 - beta3)(g + (1 - beta2)(g - gp))^2, then theta
// - lr * (m + (1 - beta2) n) / (sqrt(v) + eps) with the new moments (no bias correction).
// Returns: the updated parameter.
double adan_update(double theta, double m, double n, double v, double g, double gp, double beta1, double beta2,
                   double beta3, double lr, double eps) {
  const double d = g - gp;
  const double m_new = rt::fma(beta1, m, g * (1 - beta1));
  const double n_new = rt::fma(beta2, n, d * (1 - beta2));
  const double k = g + d * (1 - beta2);
  const double v_new = rt::fma(beta3, v, k * (k * (1 - beta3)));
  const double s = rt::fma(1 - beta2, n_new, m_new);
  return theta - (s * lr) / (std::sqrt(v_new) + eps);
}

// One schedule-free SGD step: z moves to z - lr * g - lr * decay * z, and the answer is the average
// avg_weight * x + (1 - avg_weight) * (new z).
// Returns: the new averaged iterate x.
double schedule_free_update(double x, double z, double g, double lr, double avg_weight, double decay) {
  const double z1 = rt::fma(-g, lr, z);
  const double z2 = rt::fma(-z, lr * decay, z1);
  return rt::fma(avg_weight, x, (1 - avg_weight) * z2);
}

// One momentum step of Muon for a scalar, Nesterov momentum only (no orthogonalisation for one
// value): the buffer becomes mu * buffer + g and theta moves by -lr * (g + mu * buffer). The second
// argument must be finite but takes no part.
// Returns: the updated parameter.
//
// Nesterov momentum only; the second value is decoded (and must be finite) but takes no part.
double muon_orthogonal_update(double theta, [[maybe_unused]] double second_value, double buffer, double g, double lr,
                              double mu) {
  const double b_new = rt::fma(mu, buffer, g);
  const double u = rt::fma(mu, b_new, g);
  return rt::fma(-u, lr, theta);
}

// Gradient centralisation of one entry: g minus the mean gradient of its group.
// Returns: g - mean_g.
double gradient_centralization(double g, double mean_g) { return g - mean_g; }

const Module& module() {
  static const Module m{"optimizer_full", {
      fn("lbfgs_two_loop_scale", &lbfgs_two_loop_scale),
      fn("adadelta_update", &adadelta_update),
      fn("nadam_update", &nadam_update),
      fn("sophia_hessian_clip", &sophia_hessian_clip),
      fn("sophia_update", &sophia_update),
      fn("prodigy_d_estimate", &prodigy_d_estimate),
      fn("adan_update", &adan_update),
      fn("schedule_free_update", &schedule_free_update),
      fn("muon_orthogonal_update", &muon_orthogonal_update),
      fn("gradient_centralization", &gradient_centralization),
  }};
  return m;
}

}  // namespace vorn::lib::optimizer_full
