// Shared microbial kinetics.
#pragma once

namespace vorn::lib::microbiology {

// n0 * exp(t * (-k)) with the runtime's exp (an exponent at or below
// -708.7429921225441 gives exactly 0); n0 itself, unchanged, when n0, k or t
// is negative. Never throws. kinetics.concentration_first_order answers this.
double inactivation_first_order(double n0, double k, double t);

}  // namespace vorn::lib::microbiology
