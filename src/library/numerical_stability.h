// Numerically stable primitives that other modules call directly.
//
// logsumexp: -1e308 for an empty list; otherwise m is the running maximum
// (the first element, replaced only by a strictly greater later one) and the
// answer is m + ln(S), S the sum in index order of exp(x_i - m), with the
// runtime's exp (which clamps its argument) and ln from core/rtmath.h. Never
// fails and never changes the list; an infinite element gives a non-finite
// answer, which the caller tests.
//
// softmax: the same running maximum m; e_i = exp(x_i - m) stored while S
// sums them in index order, then each e_i / S. [] for an empty list; no guard
// on S (at least 1 for finite input); an infinite element leaves NaN in the
// answer, which the caller (or the list encoder) refuses.
//
// kahan_sum and welford_mean_var of this module are core/kahan.h's.
#pragma once
#include <span>
#include <vector>

namespace vorn::lib::numerical_stability {

double logsumexp(std::span<const double> values);
// logsumexp's bits, its exps taken together through rt::exp_n in scratch
// (values.size() doubles).
double logsumexp_vector(std::span<const double> values, double* scratch);
std::vector<double> softmax(std::span<const double> values);

}  // namespace vorn::lib::numerical_stability
