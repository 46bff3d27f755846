// Guarded quotients of the scalar formula modules.
//
// A formula that divides answers a fixed value instead of dividing by a
// degenerate denominator. Callers rely on: the test sees either sign of zero
// as zero; the quotient is one rounded division; a NaN denominator divides
// (so it surfaces as a non-finite result). Clamps use rt::min / rt::max
// (core/rtmath.h), which answer their second operand on a tie or a NaN.
#pragma once

namespace vorn::formula {

// a / b, or `otherwise` when b is zero.
inline double quotient_or(double a, double b, double otherwise) { return b == 0 ? otherwise : a / b; }

// a / b when b is above zero, else `otherwise`.
inline double quotient_if_positive(double a, double b, double otherwise) { return b <= 0 ? otherwise : a / b; }

// |b| below 1e-30 (exactly 1e-30 is not; NaN is not).
inline bool tiny_divisor(double b) { return (b < 0 ? -b : b) < 1e-30; }

// a / b, or `otherwise` when b is a tiny divisor.
inline double quotient_unless_tiny(double a, double b, double otherwise) { return tiny_divisor(b) ? otherwise : a / b; }

}  // namespace vorn::formula
