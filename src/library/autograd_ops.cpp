// Module autograd_ops: local derivative rules of reverse-mode
// differentiation. Each rule takes the value the derivative needs (the
// operand, or the operation's output for sigmoid, tanh and the softmax
// diagonal) and the upstream gradient, and returns the local derivative
// times upstream. exp and log are the C library's.
//
// grad_pow answers a negative operand's whole powers by |x|^(p - 1) with
// their sign (grad_pow(-2, 2, 1) is -4), a zero operand by the derivative's
// value at 0, and refuses a negative operand under a fractional exponent.
#include <cmath>
#include <limits>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::autograd_ops {

// Backward rule of an addition: the upstream gradient passes to each operand unchanged.
// Returns: the upstream gradient.
double grad_add(double upstream) { return upstream; }

// Backward rule of a product for one operand: the upstream gradient times the other factor.
// Returns: upstream * other_factor.
double grad_mul(double other_factor, double upstream) { return upstream * other_factor; }

// Backward rule of exp: upstream * e^operand (taking the operand, not the output).
// Returns: the gradient with respect to the operand.
double grad_exp(double operand, double upstream) { return std::exp(operand) * upstream; }

// Backward rule of the natural log: upstream / operand. A negative operand (outside the log's
// domain) is refused; at 0 the gradient is unbounded (non_finite_result).
// Returns: the gradient with respect to the operand.
double grad_log(double operand, double upstream) {
  if (operand < 0) fail("operand must not be negative for log, got " + num::format_float64(operand));
  return upstream / operand;
}

// Backward rule of ReLU: the upstream gradient where the operand is above 0, else 0 (0 at 0
// itself).
// Returns: the gradient with respect to the operand.
double grad_relu(double operand, double upstream) { return operand > 0 ? upstream : 0.0; }

// Backward rule of the logistic sigmoid from its output s: upstream * s (1 - s).
// Returns: the gradient with respect to the sigmoid's input.
double grad_sigmoid(double sigmoid_out, double upstream) { return (sigmoid_out * (1 - sigmoid_out)) * upstream; }

// Backward rule of tanh from its output t: upstream * (1 - t^2).
// Returns: the gradient with respect to the tanh's input.
double grad_tanh(double tanh_out, double upstream) { return rt::fma(-tanh_out, tanh_out, 1.0) * upstream; }

// Backward rule of x^p with respect to x: upstream * p x^(p - 1). At a zero operand the derivative
// is 0 for p = 0 or p above 1, upstream for p = 1, and unbounded otherwise (non_finite_result). A
// negative operand with a whole exponent takes |x|^(p - 1) with the sign of that power
// (grad_pow(-2, 2, 1) is -4, grad_pow(-2, 3, 1) 12); with a fractional exponent it has no real
// gradient and is refused.
// Returns: the gradient with respect to the operand.
double grad_pow(double operand, double exponent, double upstream) {
  if (operand == 0) {
    if (exponent == 0 || exponent > 1) return 0.0;
    if (exponent == 1) return upstream * exponent;
    return upstream * (exponent * std::numeric_limits<double>::infinity());
  }
  if (operand < 0 && std::trunc(exponent) == exponent) {
    const double magnitude = std::exp((exponent - 1) * std::log(-operand));
    const bool odd = std::fmod(exponent - 1, 2.0) != 0.0;
    return upstream * (exponent * (odd ? -magnitude : magnitude));
  }
  if (operand < 0)
    fail("a negative operand has no real gradient under the fractional exponent " + num::format_float64(exponent) +
         ", got operand " + num::format_float64(operand));
  const double power = std::exp((exponent - 1) * std::log(operand));
  return upstream * (exponent * power);
}

// One step of the chain rule: the local derivative times the upstream gradient.
// Returns: upstream * local_grad.
double chain_rule(double local_grad, double upstream) { return upstream * local_grad; }

// Diagonal term of the softmax Jacobian from a softmax output s: upstream * s (1 - s) (the
// off-diagonal terms -s_i s_j are not included).
// Returns: the gradient through that diagonal entry.
double grad_softmax_diag(double softmax_out, double upstream) { return grad_sigmoid(softmax_out, upstream); }

const Module& module() {
  static const Module m{"autograd_ops", {
      fn("grad_add", &grad_add),
      fn("grad_mul", &grad_mul),
      fn("grad_exp", &grad_exp),
      fn("grad_log", &grad_log),
      fn("grad_relu", &grad_relu),
      fn("grad_sigmoid", &grad_sigmoid),
      fn("grad_tanh", &grad_tanh),
      fn("grad_pow", &grad_pow),
      fn("chain_rule", &chain_rule),
      fn("grad_softmax_diag", &grad_softmax_diag),
  }};
  return m;
}

}  // namespace vorn::lib::autograd_ops
