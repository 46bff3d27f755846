// Historical value at risk and expected shortfall of a return series, shared
// by the risk module and the robust optimisation module (which passes the
// gains of its scenario optima).
//
// What callers rely on:
//   - Losses are positive: value_at_risk is the negated lower-tail quantile
//     of the returns, conditional_var the negated mean of the returns at or
//     below that quantile (returns equal to it belong to the tail).
//   - The quantile reads the order statistics of the stable insertion order
//     of numeric::nan_segment_sort (a NaN never moves and nothing moves
//     across it), selected in a copy; the argument is not reordered.
//   - Position g = (1 - level)(n - 1), h = trunc(g): h + 1 >= n gives the
//     largest return, else q = fma(t, s[h + 1], (1 - t) s[h]) with t = g - h
//     (a level a little above 1 extrapolates below the smallest return).
//   - The tail mean adds in input order with plain addition; an empty tail
//     answers value_at_risk's value. An empty series gives 0.0, a single
//     return x gives -x for any level.
//   - A level whose position is -1 or below, NaN, or past the Int range (two
//     or more returns) is outside the domain: the call fails (vorn::fail).
#pragma once
#include <span>

namespace vorn::numeric {

double value_at_risk(std::span<const double> returns, double level);
double conditional_var(std::span<const double> returns, double level);

}  // namespace vorn::numeric
