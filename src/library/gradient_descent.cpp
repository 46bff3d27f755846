// gradient_descent: one scalar step of first-order optimisers, gradient
// clipping and a cosine schedule. The caller keeps the optimiser state.
// fma exactly where the update is fused; every other step rounds on its own.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::gradient_descent {

double sgd_update(double param, double grad, double lr) { return rt::fma(-grad, lr, param); }

double sgd_momentum_update(double param, double velocity, double grad, double lr, double momentum) {
  const double v = rt::fma(momentum, velocity, grad);
  return rt::fma(-lr, v, param);
}

// m_hat and v_hat arrive bias-corrected; eps is added outside the root.
double adam_update(double param, double m_hat, double v_hat, double lr, double eps) {
  return param - (lr * m_hat) / (std::sqrt(v_hat) + eps);
}

double adamw_update(double param, double m_hat, double v_hat, double lr, double weight_decay, double eps) {
  const double u = m_hat / (std::sqrt(v_hat) + eps);
  const double w = rt::fma(param, weight_decay, u);
  return rt::fma(-w, lr, param);
}

double rmsprop_update(double param, double grad, double sq_avg, double lr, double rho, double eps) {
  const double s = rt::fma(rho, sq_avg, grad * (grad * (1 - rho)));
  return param - (grad * lr) / std::sqrt(s + eps);
}

double lars_update(double param, double grad, double param_norm, double grad_norm, double lr, double trust_coef,
                   double weight_decay) {
  const double g = rt::fma(param, weight_decay, grad);
  const double d = rt::fma(param_norm, weight_decay, grad_norm);
  if (d <= 0) return param;
  const double k = ((param_norm * trust_coef) / d) * lr;
  return rt::fma(-g, k, param);
}

// beta2 is part of the call but not of this step.
double lion_update(double param, double momentum, double grad, double lr, double beta1, [[maybe_unused]] double beta2,
                   double weight_decay) {
  const double c = rt::fma(beta1, momentum, (1 - beta1) * grad);
  const double s = c < 0 ? -1.0 : (c == 0 ? 0.0 : 1.0);
  const double w = rt::fma(param, weight_decay, s);
  return rt::fma(-w, lr, param);
}

// eps is added inside the root.
double adagrad_update(double param, double grad, double grad_sq_sum, double lr, double eps) {
  const double g = rt::fma(grad, grad, grad_sq_sum);
  return param - (grad * lr) / std::sqrt(g + eps);
}

double gradient_clipping(double grad, double grad_norm, double max_norm) {
  if (max_norm >= grad_norm) return grad;
  return (grad * max_norm) / grad_norm;
}

// Steps past total_steps are not clamped: the cosine comes back up.
double lr_cosine_schedule(double step, double total_steps, double lr_max, double lr_min) {
  if (total_steps <= 0) return lr_min;
  const double c = std::cos((step * 3.141592653589793) / total_steps);
  return rt::fma(1 + c, (lr_max - lr_min) * 0.5, lr_min);
}

const Module& module() {
  static const Module m{"gradient_descent",
                        {
                            fn("sgd_update", &sgd_update),
                            fn("sgd_momentum_update", &sgd_momentum_update),
                            fn("adam_update", &adam_update),
                            fn("adamw_update", &adamw_update),
                            fn("rmsprop_update", &rmsprop_update),
                            fn("lars_update", &lars_update),
                            fn("lion_update", &lion_update),
                            fn("adagrad_update", &adagrad_update),
                            fn("gradient_clipping", &gradient_clipping),
                            fn("lr_cosine_schedule", &lr_cosine_schedule),
                        }};
  return m;
}

}  // namespace vorn::lib::gradient_descent
