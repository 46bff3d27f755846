// The binomial probability in log space, for counts whose coefficient is past
// the Float64 range.
#pragma once

namespace vorn::numeric {

// ln(C(n, i) p^i (1 - p)^(n - i)) for whole numbers 0 < i < n and 0 < p < 1
// by Loader's saddle-point form: Stirling's error of n, i and n - i and the
// deviances i ln(i / np) + np - i (a series near np), each carried to its own
// precision, so the logarithm holds a few units in its last place whatever n
// (where ln C(n, i) from log-gammas loses about 1e-16 ln(n!)). The C
// library's lgamma (below 16) and log.
double binomial_log_pmf(double n, double i, double p);

// ln(m!) - (m + 1/2) ln m + m - ln sqrt(2 pi) = ln Gamma(m) - (m - 1/2) ln m
// + m - ln sqrt(2 pi), Stirling's error, for m > 0: its series from m = 16 on
// (five terms hold it to the last place there), directly below.
double stirling_error(double m);

}  // namespace vorn::numeric
