// Half-even rounding to a grid of step 1/scale, every tie decided on the
// exact value of the stored double (the exact product through fma, the exact
// residual through two-sum). Zero comes back unchanged; any other result
// carries the sign of x, also when it rounds to zero. The scale is not
// checked: a negative scale acts as its magnitude, a zero scale gives NaN.
#pragma once

namespace vorn::lib::progexec::roundexact {

double round_half_even_scaled(double x, double scale);

}
