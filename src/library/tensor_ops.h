// The numerically stable softmax element shared by the tensor formulas and
// other builds' gating and attention modules.
//
// What callers rely on: softmax_stable_element(x, max, sum) is
// rt::exp(x - max) / sum. Nothing checks that max is the maximum or sum the
// matching sum; the result is 0 once x - max falls below about -708.74 and
// infinite from about 709.436. A sum at or below 0 has no softmax weight:
// every bound function that reaches this (tensor_ops.softmax_stable_element,
// transformer_attention.attention_softmax_stable,
// moe_routing.switch_transformer_gate) refuses it first; the routine itself
// answers 0 for it without evaluating the exponential.
#pragma once

namespace vorn::lib::tensor_ops {

double softmax_stable_element(double x, double max, double sum);

}  // namespace vorn::lib::tensor_ops
