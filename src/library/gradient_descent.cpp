// gradient_descent: one scalar step of first-order optimisers, gradient
// clipping and a cosine schedule. The caller keeps the optimiser state.
// fma exactly where the update is fused; every other step rounds on its own.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::gradient_descent {

// Plain stochastic gradient descent step, param - lr * grad.
// Returns: the updated parameter.
double sgd_update(double param, double grad, double lr) { return rt::fma(-grad, lr, param); }

// SGD with momentum (PyTorch convention): v = momentum * velocity + grad, then param - lr v. The
// new velocity itself is not returned.
// Returns: the updated parameter.
double sgd_momentum_update(double param, double velocity, double grad, double lr, double momentum) {
  const double v = rt::fma(momentum, velocity, grad);
  return rt::fma(-lr, v, param);
}

// Adam parameter step from bias-corrected moments: param - lr m_hat / (sqrt(v_hat) + eps), eps
// added outside the root.
// Returns: the updated parameter.
double adam_update(double param, double m_hat, double v_hat, double lr, double eps) {
  return param - (lr * m_hat) / (std::sqrt(v_hat) + eps);
}

// AdamW parameter step with decoupled weight decay: param - lr (m_hat / (sqrt(v_hat) + eps) +
// weight_decay * param), from bias-corrected moments.
// Returns: the updated parameter.
double adamw_update(double param, double m_hat, double v_hat, double lr, double weight_decay, double eps) {
  const double u = m_hat / (std::sqrt(v_hat) + eps);
  const double w = rt::fma(param, weight_decay, u);
  return rt::fma(-w, lr, param);
}

// RMSprop step: the running square average is updated to s = rho sq_avg + (1 - rho) grad^2 and the
// parameter moves by lr grad / sqrt(s + eps) (eps inside the root). The new average itself is not
// returned.
// Returns: the updated parameter.
double rmsprop_update(double param, double grad, double sq_avg, double lr, double rho, double eps) {
  const double s = rt::fma(rho, sq_avg, grad * (grad * (1 - rho)));
  return param - (grad * lr) / std::sqrt(s + eps);
}

// LARS step with layer-wise trust ratio: g = grad + wd param, local lr = lr trust_coef |param| /
// (|grad| + wd |param|) (norms passed in), param - local_lr g. A denominator of 0 (no gradient and
// no decay) takes no step and leaves the parameter unchanged; a negative one (a negative norm or
// decay) is refused.
// Returns: the updated parameter.
double lars_update(double param, double grad, double param_norm, double grad_norm, double lr, double trust_coef,
                   double weight_decay) {
  const double g = rt::fma(param, weight_decay, grad);
  const double d = rt::fma(param_norm, weight_decay, grad_norm);
  if (d < 0) {
    fail("grad_norm + weight_decay * param_norm must not be negative, got " + num::format_float64(d));
  }
  if (d == 0) return param;
  const double k = ((param_norm * trust_coef) / d) * lr;
  return rt::fma(-g, k, param);
}

// Lion optimiser step: param - lr (sign(beta1 momentum + (1 - beta1) grad) + weight_decay param).
// beta2, used only for the momentum update, must be finite but takes no part here.
// Returns: the updated parameter.
double lion_update(double param, double momentum, double grad, double lr, double beta1, [[maybe_unused]] double beta2,
                   double weight_decay) {
  const double c = rt::fma(beta1, momentum, (1 - beta1) * grad);
  const double s = c < 0 ? -1.0 : (c == 0 ? 0.0 : 1.0);
  const double w = rt::fma(param, weight_decay, s);
  return rt::fma(-w, lr, param);
}

// Adagrad step: the squared-gradient sum becomes grad_sq_sum + grad^2 and the parameter moves by lr
// grad / sqrt(sum + eps) (eps inside the root). The new sum itself is not returned.
// Returns: the updated parameter.
double adagrad_update(double param, double grad, double grad_sq_sum, double lr, double eps) {
  const double g = rt::fma(grad, grad, grad_sq_sum);
  return param - (grad * lr) / std::sqrt(g + eps);
}

// Clips one gradient component by the global norm: grad * max_norm / grad_norm when the norm
// exceeds max_norm, else unchanged.
// Returns: the clipped gradient component.
double gradient_clipping(double grad, double grad_norm, double max_norm) {
  if (max_norm >= grad_norm) return grad;
  return (grad * max_norm) / grad_norm;
}

// Cosine-annealed learning rate, lr_min + (lr_max - lr_min)(1 + cos(pi step / total_steps)) / 2.
// Steps past total_steps are not clamped, so the rate comes back up. A schedule of 0 steps has
// already ended and answers lr_min; a negative total_steps is refused.
// Returns: the learning rate at step.
double lr_cosine_schedule(double step, double total_steps, double lr_max, double lr_min) {
  if (total_steps < 0) fail("total_steps must not be negative, got " + num::format_float64(total_steps));
  if (total_steps == 0) return lr_min;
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
