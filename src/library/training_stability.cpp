// Module training_stability: the bookkeeping of a training loop (loss
// scaling, overflow skipping, accumulation, warm-up and cosine schedules,
// moving averages, finiteness and spike flags). The caller keeps all state;
// flags are 1 and 0, and a flag argument is set when above 0.5.
#include <cmath>
#include <string>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::training_stability {

// Dynamic loss scaling for mixed precision: on an overflow (flag above 0.5) the scale is divided by
// backoff_factor; otherwise it is multiplied by growth_factor once good_steps has reached
// growth_interval, and kept as it is before that.
// Returns: the new loss scale.
double loss_scale_adjust(double scale, double overflow, double growth_factor, double backoff_factor,
                         double growth_interval, double good_steps) {
  if (overflow > 0.5) return scale / backoff_factor;
  if (growth_interval <= good_steps) return scale * growth_factor;
  return scale;
}

// Flags a finite value: |x| <= 1e308 (NaN and infinities fail, and so do values above 1e308 in
// magnitude).
// Returns: 1.0 when finite, 0.0 otherwise.
double is_finite_check(double x) { return std::fabs(x) <= 1e308 ? 1 : 0; }

// Adds one micro-batch gradient to an accumulator, divided by the number of accumulation steps
// (a count of zero or below is refused): accumulated + gradient / steps.
// Returns: the new accumulated gradient.
double gradient_accumulation_step(double accumulated, double gradient, double accumulation_steps) {
  if (!(accumulation_steps > 0))
    fail("accumulation_steps must be positive, got " + num::format_float64(accumulation_steps));
  const double g = gradient / accumulation_steps;
  return g + accumulated;
}

// Linear learning-rate warm-up: base_lr * step / warmup_steps while that ratio is at most 1, then
// base_lr; base_lr throughout when warmup_steps <= 0.
// Returns: the learning rate for the step.
double warmup_lr_schedule(double step, double warmup_steps, double base_lr) {
  if (!(warmup_steps > 0)) return base_lr;
  const double r = step / warmup_steps;
  return r > 1 ? base_lr : base_lr * r;
}

// Learning rate of a linear warm-up followed by cosine decay: up to warmup_steps it rises as step *
// max_lr / warmup_steps (max_lr when warmup_steps <= 0); after it, min_lr + (max_lr - min_lr)(1 +
// cos(pi (step - warmup) / (total - warmup))) / 2. A non-positive decay span answers min_lr. Steps
// past total are not clamped.
// Returns: the learning rate for the step.
double cosine_warmup_schedule(double step, double warmup_steps, double total_steps, double max_lr, double min_lr) {
  if (step <= warmup_steps) return warmup_steps > 0 ? step * max_lr / warmup_steps : max_lr;
  const double span = total_steps - warmup_steps;
  if (!(span > 0)) return min_lr;
  const double c = std::cos((step - warmup_steps) * 3.141592653589793 / span);
  return rt::fma(c + 1, (max_lr - min_lr) * 0.5, min_lr);
}

// Exponential moving average of a weight: decay * ema + (1 - decay) * weight.
// Returns: the updated average.
double ema_weight_update(double ema, double weight, double decay) { return rt::fma(decay, ema, (1 - decay) * weight); }

// Step counter that skips overflowed steps: on an overflow (flag above 0.5) the step stays, else it
// advances by one.
// Returns: the next step number.
double overflow_skip_step(double overflow, double step) { return overflow > 0.5 ? step : step + 1; }

// Flags a usable gradient norm: at most 1e8 and at most max_norm (NaN fails both tests).
// Returns: 1.0 when the norm is acceptable, 0.0 otherwise.
double grad_norm_finite(double grad_norm, double max_norm) {
  return grad_norm <= 1e8 && grad_norm <= max_norm ? 1 : 0;
}

// Flags a loss spike: loss / reference_loss above threshold, for a positive reference loss.
// Returns: 1.0 for a spike, 0.0 otherwise (also when reference_loss <= 0).
double loss_spike_detector(double loss, double reference_loss, double threshold) {
  return reference_loss > 0 && loss / reference_loss > threshold ? 1 : 0;
}

// How many training steps a budget allows: budget / cost_per_step (not rounded), in any consistent
// unit (GPU-hours, currency).
// A free step (cost 0) allows infinitely many (non_finite_result); a negative cost, or no budget for
// free steps, is refused.
// Returns: the number of steps, fractional.
double training_step_budget(double budget, double cost_per_step) {
  if (cost_per_step < 0) fail("cost_per_step must not be negative, got " + num::format_float64(cost_per_step));
  if (cost_per_step == 0 && budget == 0) fail("budget and cost_per_step must not both be zero");
  return budget / cost_per_step;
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
