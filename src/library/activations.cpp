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

double gelu(double x) { return (clamped_tanh(0.7978845608 * cubic_sum(x)) + 1.0) * (0.5 * x); }

double gelu_fast(double x) { return (clamped_tanh(0.7978845608028654 * cubic_sum(x)) + 1.0) * (0.5 * x); }

double gelu_new(double x) {
  const double w = rt::fma(0.044715 * x, x, 1.0);
  return ((clamped_tanh((0.7978845608028654 * x) * w) + 1.0) * 0.5) * x;
}

double swish(double x) { return x / (rt::exp(-x) + 1.0); }

double swiglu(double x, double gate) { return (gate / (rt::exp(-gate) + 1.0)) * x; }

double mish(double x) { return clamped_tanh(rt::ln(rt::exp(x) + 1.0)) * x; }

double elu(double x, double alpha) { return x >= 0.0 ? x : (rt::exp(x) - 1.0) * alpha; }

double selu(double x) { return x >= 0.0 ? x * 1.0507009873554805 : (rt::exp(x) - 1.0) * 1.7580993408473766; }

double relu6(double x) { return x <= 0.0 ? 0.0 : rt::min(6.0, x); }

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
