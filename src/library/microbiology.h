// Shared microbial kinetics.
#pragma once

namespace vorn::lib::microbiology {

// First-order change of an amount, n0 * exp(t * (-k)) with the runtime's exp,
// for any k and t (a negative k is growth, a negative t extrapolates back): an
// exponent at or below -708.7429921225441 gives exactly 0, one past exp's
// overflow an infinite result. A negative n0 is refused as "<n0_name> must not
// be negative, got <n0>". microbiology.inactivation_first_order and
// kinetics.concentration_first_order answer this, each naming its own n0.
double first_order_decay(double n0, double k, double t, const char* n0_name);

}  // namespace vorn::lib::microbiology
