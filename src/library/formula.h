// Guarded quotients of the scalar formula modules.
//
// A formula that divides answers a fixed value instead of dividing by a
// degenerate denominator. Callers rely on: the test sees either sign of zero
// as zero; the quotient is one rounded division; a NaN denominator divides
// (so it surfaces as a non-finite result). Clamps use rt::min / rt::max
// (core/rtmath.h), which answer their second operand on a tie or a NaN.
#pragma once

namespace vorn::lib::formula {

// a / b, or `otherwise` when b is zero.
inline double quotient_or(double a, double b, double otherwise) { return b == 0 ? otherwise : a / b; }

// a / b when b is above zero, else `otherwise`.
inline double quotient_if_positive(double a, double b, double otherwise) { return b <= 0 ? otherwise : a / b; }

}  // namespace vorn::lib::formula
