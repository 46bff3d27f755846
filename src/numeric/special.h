// Special functions shared across the tree, one plain function per quantity:
// the error function and its complement, the normal distribution function,
// its two-sided tail and its quantile, gamma and log-gamma, the regularised
// incomplete beta and lower incomplete gamma, and Student's t. New code calls
// these.
//
// Each is the most accurate form at hand: the C library's function where it
// has one, else series and continued fractions on the C library's exp, log,
// pow, erf, erfc and gamma functions, carried to a few units in the last
// place.
// The earlier approximations, whose bits some modules' replies fix, are in
// special_pinned.h under the names of what they are; call one of those only
// where a module's contract names it.
//
// Each comment gives the largest error against the true value found on the
// grid of tests/numeric/special_grid_test.cpp (reference values from mpmath
// at 40 digits, tests/numeric/special_grid.py). A relative error is taken
// against the true value, or the smallest normal double where that is
// smaller.
#pragma once
#include <cmath>

namespace vorn::numeric {

// The C library's erf. Relative error below 2.5e-16 (grid: x in [-6, 6]).
inline double erf(double x) { return std::erf(x); }

// The C library's erfc, 1 - erf(x) without the cancellation. Relative error
// below 3.5e-16 (grid: x in [-6, 26]).
inline double erfc(double x) { return std::erfc(x); }

// Phi(x) = erfc(-x / sqrt 2) / 2 through the C library's erfc, so the lower
// tail keeps its digits into the subnormals (below -37.52) and reaches 0 only
// below -38.475; the rounding of x / sqrt 2 costs about x^2 / 2 units in the
// last place. Relative error below (1 + x^2) 3e-16: 1.5e-14 on [-9, 9],
// 2.5e-13 in the lower tail down to the subnormals (grid: x in [-9, 9] and
// the lower tail from -100; 20,000 random points on each of [-9, 9] and
// [-37.52, -9]).
// 0 at -inf, 1 at +inf, NaN for NaN.
inline double normal_cdf(double x) { return 0.5 * std::erfc(-(x / 1.4142135623730951)); }

// The two-sided tail 2 (1 - Phi(|z|)) as erfc(|z| / sqrt 2), so the far tail
// keeps its digits; the rounding of |z| / sqrt 2 costs about z^2 / 2 units
// in the last place. Relative error below 1e-14 (grid: z in [-8, 8]).
inline double normal_sf_two_sided(double z) { return std::erfc(std::fabs(z) / 1.4142135623730951); }

// Phi^-1(p): Acklam's value (normal_quantile_acklam_fma) and one Halley step
// on erf(x / sqrt 2) / 2 = p - 1/2 for |p - 1/2| <= 1/4, else on erfc(-x /
// sqrt 2) / 2 = min(p, 1 - p) (Newton steps on its logarithm for a subnormal
// one); p - 1/2 and 1 - p are exact there. As the earlier form: -1e300 at
// p <= 0, 1e300 at p >= 1, 0 at 0.5; NaN for NaN. Relative error below
// 5e-16 (grid: p from 5e-324 to 1 - 1e-16).
double normal_quantile(double p);

// The C library's tgamma: NaN at the negative integers and -inf, +-inf at
// +-0, +inf from 171.62. Relative error below 5e-16 (grid: x in [0.05, 40]
// and non-integers in (-10, 0)).
inline double gamma(double x) { return std::tgamma(x); }

// ln|Gamma(x)| by the C library's lgamma_r (the sign kept apart, no shared
// state): +inf at the non-positive integers. Error below 5e-16, absolute
// where |ln Gamma| < 1 and relative above (grid: x in [0.05, 1000] and
// non-integers in (-10, 0)).
double log_gamma(double x);

// ln(1 + x) - x without the cancellation near 0 (2 atanh(r) - x with r = x
// / (2 + x) for |x| <= 1/2), for x > -1: a few units in its last place.
double log1pmx(double x);

// ln Gamma(1 + a) / a for 0 < a < 1e-3 by the Taylor series of ln Gamma(1 +
// a), -gamma a + sum over k >= 2 of (-1)^k zeta(k) a^k / k, to a^7 (the rest
// below 1e-18 of it).
double log_gamma_1p_over(double a);

// I_x(a, b): NaN for non-finite x, a or b, or a or b <= 0; 0 for x <= 0, 1
// for x >= 1. The continued fraction at x when x <= (a + 1) / (a + b + 2),
// else at 1 - x with the shapes swapped, the other side its complement (or
// its own fraction when the first side is above 0.9); for a >= 15 and x >=
// e^-2 with b <= 1 or a >= 1000 b^1.5 (or mirrored), an expansion in
// incomplete gamma functions. The front factor x^a (1 - x)^b / B(a, b) by
// pow and tgamma (through logarithms when x or 1 - x is subnormal: a point
// carried in two doubles, as student_t_cdf's, has lost its low part there),
// or Stirling's series for larger shapes. Relative error
// below 4e-15 (grid: a, b from 0.5 to 50, x in (0, 1)). Beyond the grid it
// grows with the shapes, near the mean to about 2e-17 (a + b) (the
// fraction's length), in tails below 1e-30 by about |ln I| units in the
// last place; a shape below 0.1 loses digits as x nears 1 (about 1e-13 at
// 1e-3).
double incomplete_beta(double x, double a, double b);

// 1 - I_x(a, b), the upper tail, from the same fractions and expansions (the
// small side computed directly, never as 1 minus the other), so it keeps its
// relative accuracy down to the subnormals: NaN as above, 1 for x <= 0, 0
// for x >= 1. incomplete_beta_upper(x, a, b) = incomplete_beta(1 - x, b, a)
// where 1 - x is exact. The binomial tail P(X >= k), X ~ Binomial(n, p), is
// incomplete_beta(p, k, n - k + 1), and P(X <= k) incomplete_beta_upper(p, k
// + 1, n - k): within 6e-13 relative of the exact tail down to 1e-300 at p =
// 1/2 for n up to 20,000.
double incomplete_beta_upper(double x, double a, double b);

// P(a, x): NaN for NaN x or a non-finite a or a <= 0; 0 for x <= 0, 1 for
// x = +inf. The power series below a + 1, else 1 - Q by the continued
// fraction gamma_upper_fraction_lentz (special_pinned.h); x^a e^-x / Gamma(a
// + 1) by pow, exp and tgamma, or Stirling's series; for a from 170 to 1e6
// below a + 1 where that is under 1e-40, as (x / a)^a e^(a - x) over
// Stirling's form of Gamma(a + 1) a^-a e^a, the power and the exponential
// each split into a few equal factors.
// Relative error below 1e-15 (grid: a from 0.5 to 100, x from 0.01 to 300);
// for a from 170 to 1e6 and P from 1e-322 to 1e-40 below 2.1e-14 (1.6e-15
// up to a = 1024), relative to the smallest normal double for a subnormal P
// (3,000 random points). Elsewhere above a = 170 (P above 1e-40, or a above
// 1e6) a small value loses about |ln P| more units in the last place: below
// 8e-14 for P from 1e-40 up to 1e-5.
double regularized_gamma_p(double a, double x);

// Q(a, x) = 1 - P(a, x), the upper tail: the continued fraction from a + 1
// up, so a tail far below 1e-16 keeps its relative accuracy down to the
// subnormals; below a + 1 the complement of the series (Q is above 0.13
// there), for a < 1 its own series (for a < 1e-3 with ln Gamma(1 + a) by its
// Taylor series, about a E1(x)). NaN as P, 1 for x <= 0, 0 for x = +inf.
// Within 2e-13 relative of mpmath down to 1e-300 (3,000 random chi-squared
// tails Q(df / 2, x / 2), df from 1 to 300, x up to 1,700); for a from
// 1e-300 to 1e-3 within 1.2e-15 below a + 1 (3,000 random points, x from
// 1e-300) and 1.2e-14 above, up to x = 700 (2,400). The Poisson tail
// P(N >= k), N ~ Poisson(m), is regularized_gamma_p(k, m), and P(N <= k)
// regularized_gamma_q(k + 1, m).
double regularized_gamma_q(double a, double x);

// P(T <= x) for finite x and df > 0 (else NaN): I_z(df / 2, 1 / 2) / 2 or
// its complement with the incomplete beta above, z = df / (df + x^2) and
// 1 - z each carried in two doubles so that neither tail cancels. Relative
// error below 6e-15 (grid: df from 0.5 to 1e6, x in [-50, 50]); in the far
// tails it grows with |ln P| to 1.1e-13 at 1e-300 (1,069 random points, df
// from 0.5 to 1000, |x| up to 1e300, z subnormal among them).
double student_t_cdf(double x, double df);

// P(|T| < |x|), the central probability of Student's t, from the same
// incomplete beta as student_t_cdf (I_{1 - z}(1 / 2, df / 2)), so that it
// keeps its relative accuracy as x nears 0 where 1 / 2 - P(T <= -|x|) would
// cancel. 0 at x = 0; NaN as student_t_cdf.
double student_t_central(double x, double df);

// The F distribution with d1 and d2 degrees of freedom: P(F <= f) = I_w(d1 /
// 2, d2 / 2) and P(F > f) = I_{1 - w}(d2 / 2, d1 / 2), w = d1 f / (d2 + d1
// f), w and 1 - w carried in two doubles (as student_t_cdf's z) so that
// neither tail carries the rounding of w; where the small side of w is below
// 2^-1000 its first term. NaN for NaN f or a degree of freedom that is not
// finite and positive; f <= 0 answers 0 (cdf) and 1 (sf).
double f_distribution_cdf(double f, double d1, double d2);
double f_distribution_sf(double f, double d1, double d2);

// 1 - Phi(x) = erfc(x / sqrt 2) / 2 with the rounding of x / sqrt 2 taken
// back by one first-order step, so the upper tail keeps its digits down to
// the subnormals (the lower tail is normal_sf(-x)). NaN for NaN.
double normal_sf(double x);

}  // namespace vorn::numeric
