// The numerically stable softmax element shared by the tensor formulas and
// other builds' gating and attention modules.
//
// What callers rely on: softmax_stable_element(x, max, sum) is 0 when
// sum <= 0 (the exponential is not evaluated), else rt::exp(x - max) / sum.
// Nothing checks that max is the maximum or sum the matching sum; the result
// is 0 once x - max falls below about -708.74 and infinite from about
// 709.436.
#pragma once

namespace vorn::lib::tensor_ops {

double softmax_stable_element(double x, double max, double sum);

}  // namespace vorn::lib::tensor_ops
