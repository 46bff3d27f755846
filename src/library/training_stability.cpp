// Module training_stability: the bookkeeping of a training loop (loss
// scaling, overflow skipping, accumulation, warm-up and cosine schedules,
// moving averages, finiteness and spike flags). The caller keeps all state;
// flags are 1 and 0, and a flag argument is set when above 0.5.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::training_stability {

double loss_scale_adjust(double scale, double overflow, double growth_factor, double backoff_factor,
                         double growth_interval, double good_steps) {
  if (overflow > 0.5) return scale / backoff_factor;
  if (growth_interval <= good_steps) return scale * growth_factor;
  return scale;
}

double is_finite_check(double x) { return std::fabs(x) <= 1e308 ? 1 : 0; }

double gradient_accumulation_step(double accumulated, double gradient, double accumulation_steps) {
  const double g = accumulation_steps > 0 ? gradient / accumulation_steps : gradient;
  return g + accumulated;
}

double warmup_lr_schedule(double step, double warmup_steps, double base_lr) {
  if (!(warmup_steps > 0)) return base_lr;
  const double r = step / warmup_steps;
  return r > 1 ? base_lr : base_lr * r;
}

double cosine_warmup_schedule(double step, double warmup_steps, double total_steps, double max_lr, double min_lr) {
  if (step <= warmup_steps) return warmup_steps > 0 ? step * max_lr / warmup_steps : max_lr;
  const double span = total_steps - warmup_steps;
  if (!(span > 0)) return min_lr;
  const double c = std::cos((step - warmup_steps) * 3.141592653589793 / span);
  return rt::fma(c + 1, (max_lr - min_lr) * 0.5, min_lr);
}

double ema_weight_update(double ema, double weight, double decay) { return rt::fma(decay, ema, (1 - decay) * weight); }

double overflow_skip_step(double overflow, double step) { return overflow > 0.5 ? step : step + 1; }

double grad_norm_finite(double grad_norm, double max_norm) {
  return grad_norm <= 1e8 && grad_norm <= max_norm ? 1 : 0;
}

double loss_spike_detector(double loss, double reference_loss, double threshold) {
  return reference_loss > 0 && loss / reference_loss > threshold ? 1 : 0;
}

double training_step_budget(double budget, double cost_per_step) {
  return cost_per_step > 0 ? budget / cost_per_step : 0;
}

const Module& module() {
  static const Module m{"training_stability", {
      fn("loss_scale_adjust", &loss_scale_adjust),
      fn("is_finite_check", &is_finite_check),
      fn("gradient_accumulation_step", &gradient_accumulation_step),
      fn("warmup_lr_schedule", &warmup_lr_schedule),
      fn("cosine_warmup_schedule", &cosine_warmup_schedule),
      fn("ema_weight_update", &ema_weight_update),
      fn("overflow_skip_step", &overflow_skip_step),
      fn("grad_norm_finite", &grad_norm_finite),
      fn("loss_spike_detector", &loss_spike_detector),
      fn("training_step_budget", &training_step_budget),
  }};
  return m;
}

}  // namespace vorn::lib::training_stability
