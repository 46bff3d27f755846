// state_space_models: scalar kernels of linear state-space sequence models
// (discretisation, recurrence and output steps, S4, HiPPO-LegT, Mamba,
// RetNet). Each step rounds once, in the order written; fma where fused;
// exp and ln are the runtime's, with no expm1, log1p or softplus threshold.
#include <cmath>

#include "core/bind.h"
#include "core/error.h"
#include "core/rtmath.h"

namespace vorn::lib::state_space_models {

// The zero-order-hold discretisation of a scalar state matrix, A_bar = e^(delta a).
// Returns: A_bar.
double ssm_discretize_zoh(double a, double delta) { return rt::exp(delta * a); }

// The zero-order-hold discretisation of a scalar input matrix, B_bar = (e^(a delta) - 1) / a * b,
// and the limit b delta when a is exactly 0 (a tiny a loses precision, no expm1).
// Returns: B_bar.
//
// Only an exact zero takes the limit; a tiny a loses the difference.
double ssm_discretize_b(double a, double b, double delta) {
  if (a == 0) return b * delta;
  return b * ((rt::exp(a * delta) - 1) / a);
}

// One step of the linear state recurrence x' = a x + b u (discretised scalars).
// Returns: the new state x'.
double ssm_recurrence_step(double a, double x, double b, double u) { return rt::fma(a, x, b * u); }

// The output of a scalar state-space model, y = c x.
// Returns: c * x.
double ssm_output_step(double c, double x) { return c * x; }

// One multiply-accumulate step a * b + c of a shift-register (convolutional) view of a state-space
// model.
// Returns: a * b + c, rounded once.
double ssm_shift_register_step(double a, double b, double c) { return rt::fma(a, b, c); }

// One element of an S4 convolution kernel, C * A^k * B for scalar factors already raised, the
// product a * b * c.
// Returns: (a * b) * c.
double s4_kernel_element(double a, double b, double c) { return (a * b) * c; }

// A HiPPO-LegT style update of one coefficient towards the input, a + q (c - a) with q = (2 d + 1)
// / e (d the coefficient index, e the window length); the second argument is read but unused. e <=
// 0 is refused.
// Returns: the updated coefficient.
//
// a + q (c - a) with q = (2d + 1) / e; the second argument is decoded but
// not used.
double hippo_legt_update(double a, [[maybe_unused]] double b, double c, double d, double e) {
  if (e <= 0) fail("window length e must be positive");
  const double q = rt::fma(d, 2.0, 1.0) / e;
  return rt::fma(q, c, rt::fma(-q, a, a));
}

// The softplus ln(1 + e^a) that makes Mamba's step size positive, with no large-argument threshold
// (overflows for a above about 709).
// Returns: softplus(a).
double mamba_delta_softplus(double a) { return rt::ln(rt::exp(a) + 1); }

// One step of Mamba's selective scan, h' = e^(delta a) h + (delta b) x (state h, A = a, B = b,
// input x, step delta).
// Returns: the new state h'.
//
// e^(delta A) h + (delta B) x with h = a, A = b, B = c, x = d, delta = e.
double mamba_selective_scan_step(double h, double a, double b, double x, double delta) {
  const double decay = rt::exp(delta * a);
  return rt::fma(delta * b, x, decay * h);
}

// The RetNet per-head decay rate 1 - e^(-5 - 8 a / b), a the head index and b the head count. A
// head count b <= 0 has no heads to decay and is refused with the generic failure (it answered the
// fixed value 0.9).
// Returns: the decay gamma, in (0, 1) for a >= 0.
double retnet_decay(double a, double b) {
  if (b <= 0) fail("head count b must be positive");
  return 1 - rt::exp((a * -8) / b + (-5.0));
}

const Module& module() {
  static const Module m{"state_space_models",
                        {
                            fn("ssm_discretize_zoh", &ssm_discretize_zoh),
                            fn("ssm_discretize_b", &ssm_discretize_b),
                            fn("ssm_recurrence_step", &ssm_recurrence_step),
                            fn("ssm_output_step", &ssm_output_step),
                            fn("ssm_shift_register_step", &ssm_shift_register_step),
                            fn("s4_kernel_element", &s4_kernel_element),
                            fn("hippo_legt_update", &hippo_legt_update),
                            fn("mamba_delta_softplus", &mamba_delta_softplus),
                            fn("mamba_selective_scan_step", &mamba_selective_scan_step),
                            fn("retnet_decay", &retnet_decay),
                        }};
  return m;
}

}  // namespace vorn::lib::state_space_models
