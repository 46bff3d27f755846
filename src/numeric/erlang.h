// Erlang probabilities of the M/M/c queue, shared by every build that answers
// them (the queueing formulas and the queue simulation's closed forms).
//
// What callers rely on:
// - mmc_erlang_c(c, lambda, mu) with a = lambda / mu: 1.0 when a >= c (c as
//   Float64) and for every c < 0; for c = 0 and a < 0 (or a NaN) the literal
//   0-server formula, which is NaN. For c >= 1:
//     T = ((a^c / c!) * c) / (c - a),  S = sum of a^k / k! for k = 0 .. c-1
//   added in ascending k from 0.0, result T / (T + S), where a^k is k
//   Float64 multiplications by a from 1.0 and k! the ascending product
//   1.0 * 1 * 2 * ... * k. These are kept as running products (the same
//   bits as forming each afresh), so the cost is O(c), not O(c^2). From
//   c = 171 on c! is +inf and the result is 0.0 while a^c stays finite.
//   Where that order gives no finite value (an overflowing a^c, or a sum
//   that overflows), the result comes from the Erlang B recurrence instead:
//   B = erlang_b(a, c), C = c * B / (c - a * (1 - B)).
// - erlang_b(a, c): B = 1.0, then for k = 1 .. c: t = a * B, B = t / (t + k);
//   c < 1 gives 1.0. Once B is a zero the remaining steps only flip its sign
//   (when a is negative), so they are not run; once it is NaN it stays NaN.
// - Both pay each step as it begins (a short formula's weight) and fail
//   with the generic failure beyond the call's budget; a B that reached zero
//   or NaN stops, so its remaining steps cost nothing. Neither fails
//   otherwise.
#pragma once
#include <cstdint>

namespace vorn::numeric {

double mmc_erlang_c(int64_t c, double lambda, double mu);
double erlang_b(double a, int64_t c);

}  // namespace vorn::numeric
