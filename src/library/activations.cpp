// Module activations: scalar activation functions of neural networks.
//
// T is clamped_tanh of library/activations.h (argument limited to [-20, 20],
// expm1 form, sign kept); E is the runtime's exp, whose clamp makes it +inf
// from 709.437 on, so swish(-1000) is -1000 / inf = -0.0. The GELU sums u
// and w are single fused multiply-adds.
#include <cmath>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/activations.h"

namespace vorn::lib::activations {

namespace {

// x + (0.044715 x x) x, fused.
double cubic_sum(double x) { return rt::fma((0.044715 * x) * x, x, x); }

}  // namespace

// GELU by the tanh approximation 0.5 x (1 + tanh(0.7978845608 (x + 0.044715 x^3))), with the
// constant sqrt(2/pi) cut to ten digits (`activations.gelu_fast` carries it in full); tanh
// saturates to +-1 from |argument| 20 on.
// Returns: the activation of x.
double gelu(double x) { return (clamped_tanh(0.7978845608 * cubic_sum(x)) + 1.0) * (0.5 * x); }

// GELU by the tanh approximation 0.5 x (1 + tanh(sqrt(2/pi) (x + 0.044715 x^3))) with sqrt(2/pi) at
// full double precision (0.7978845608028654), the cubic sum fused; differs from `activations.gelu`
// only in the last digits.
// Returns: the activation of x.
double gelu_fast(double x) { return (clamped_tanh(0.7978845608028654 * cubic_sum(x)) + 1.0) * (0.5 * x); }

// GELU in the form used by GPT-2 ("gelu_new"): 0.5 x (1 + tanh(sqrt(2/pi) x (1 + 0.044715 x^2))),
// the same approximation as `activations.gelu_fast` rounded in another order.
// Returns: the activation of x.
double gelu_new(double x) {
  const double w = rt::fma(0.044715 * x, x, 1.0);
  return ((clamped_tanh((0.7978845608028654 * x) * w) + 1.0) * 0.5) * x;
}

// Swish (SiLU) x * sigmoid(x) = x / (1 + e^-x); very negative x gives -0.0.
// Returns: the activation of x.
double swish(double x) { return x / (rt::exp(-x) + 1.0); }

// One element of a SwiGLU unit: the value x times the SiLU of its gate, x * gate / (1 + e^-gate).
// Returns: the gated value.
double swiglu(double x, double gate) { return (gate / (rt::exp(-gate) + 1.0)) * x; }

// Mish x tanh(ln(1 + e^x)) (softplus inside, not overflow-guarded: large x gives x).
// Returns: the activation of x.
double mish(double x) { return clamped_tanh(rt::ln(rt::exp(x) + 1.0)) * x; }

// ELU: x for x >= 0, alpha (e^x - 1) below (alpha has no default).
// Returns: the activation of x.
double elu(double x, double alpha) { return x >= 0.0 ? x : (rt::exp(x) - 1.0) * alpha; }

// SELU with the fixed self-normalising constants: 1.0507009873554805 x for x >= 0,
// 1.7580993408473766 (e^x - 1) below (lambda times alpha).
// Returns: the activation of x.
double selu(double x) { return x >= 0.0 ? x * 1.0507009873554805 : (rt::exp(x) - 1.0) * 1.7580993408473766; }

// ReLU capped at 6: min(max(x, 0), 6).
// Returns: the activation of x, in [0, 6].
double relu6(double x) { return x <= 0.0 ? 0.0 : rt::min(6.0, x); }

// Hard swish x * relu6(x + 3) / 6, the piecewise-linear swish of MobileNetV3: 0 for x <= -3, x from
// x >= 3 on.
// Returns: the activation of x.
double hard_swish(double x) {
  const double s = x + 3.0;
  const double r = s <= 0.0 ? 0.0 : rt::min(6.0, s);
  return (x * r) / 6.0;
}

const Module& module() {
  static const Module m{"activations", {
      fn("gelu", &gelu),
      fn("gelu_fast", &gelu_fast),
      fn("gelu_new", &gelu_new),
      fn("swish", &swish),
      fn("swiglu", &swiglu),
      fn("mish", &mish),
      fn("elu", &elu),
      fn("selu", &selu),
      fn("relu6", &relu6),
      fn("hard_swish", &hard_swish),
  }};
  return m;
}

}  // namespace vorn::lib::activations
