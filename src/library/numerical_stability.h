// Numerically stable primitives that other modules call directly.
//
// logsumexp: -1e308 for an empty list; otherwise m is the running maximum
// (the first element, replaced only by a strictly greater later one) and the
// answer is m + ln(S), S the sum in index order of exp(x_i - m), with the
// runtime's exp (which clamps its argument) and ln from core/rtmath.h. Never
// fails and never changes the list; an infinite element gives a non-finite
// answer, which the caller tests.
#pragma once
#include <span>

namespace vorn::lib::numerical_stability {

double logsumexp(std::span<const double> values);

}  // namespace vorn::lib::numerical_stability
