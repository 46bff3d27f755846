// Special functions shared across the tree, one plain function per quantity:
// the error function, the normal distribution function, its two-sided tail
// and its quantile, gamma and log-gamma, the regularised incomplete beta and
// lower incomplete gamma, and Student's t. New code calls these.
//
// Each is one of the approximations of special_pinned.h, chosen as the most
// accurate or the most used of its kind, and some modules' replies depend on
// its bits as well: never change one. The other forms, whose bits other
// modules fix, are in special_pinned.h; call one of those only where a
// module's contract names it.
//
// Each comment gives the largest error against the true value found on the
// grid of tests/numeric/special_grid_test.cpp (reference values from mpmath
// at 40 digits, tests/numeric/special_grid.py). Every exp, ln and power is
// the runtime's (core/rtmath.h) unless a comment says otherwise; sin is the
// C library's. Expressions round once per operation in the order written.
#pragma once
#include <cmath>

namespace vorn::numeric {

// Abramowitz-Stegun 7.1.26 by fused steps, the most used of its three
// forms: t = 1 / fma(0.3275911, |x|, 1); the polynomial by fused Horner
// steps from 1.061405429; y = fma(-t q, exp(-(x x)), 1); y when -x <= x,
// else -y. erf(0) is about 1e-9, not 0. Error below 1.5e-7 (grid: x in
// [-6, 6]).
double erf(double x);

// Phi(x) = (erf(x / sqrt 2) + 1) / 2 through the C library's erf (halving is
// exact), the most accurate form. Error below 1.2e-16 absolute (grid: x in
// [-9, 9]).
inline double normal_cdf(double x) { return (std::erf(x / 1.4142135623730951) + 1.0) * 0.5; }

// The two-sided tail 2 (1 - Phi(|z|)) as 2 fma(-0.5, 1 + erf(|z| / sqrt 2),
// 1) through erf above, unclamped. Error below 1.5e-7 (grid: z in [-8, 8]).
double normal_sf_two_sided(double z);

// Acklam's rational approximation (the most accurate here) without the
// refinement step, unfused Horner; tails below 0.02425 and above 0.97575,
// central branch (A(r) q) / (B(r) r + 1); -1e300 at p <= 0, 1e300 at p >= 1,
// 0 at 0.5. Relative error below 1.2e-9 (grid: p from 1e-300 to 1 - 1e-16).
double normal_quantile(double p);

// Lanczos g = 7, nine coefficients: reflection pi / (sin(pi x) Gamma(1 -
// x)) below 1/2, no pole check; t = (x - 1) + 7.5; (pow(t, x - 1/2) sqrt(2
// pi)) exp(-t) A. Relative error below 5e-8, mostly the runtime's pow and
// exp, growing with x (grid: x in [0.05, 40] and non-integers in (-10, 0)).
double gamma(double x);

// ln|Gamma(x)|, the same Lanczos sum (the most used form, also under
// incomplete_beta and student_t_cdf): fma(x - 1/2, ln t, 0.9189385333314124)
// - t + ln A with t = (x - 1) + 7.5 (the constant stands where 1/2 ln(2 pi)
// = 0.9189385332046727 would), below 1/2 ln(pi / |sin(pi x)|) - log_gamma(1
// - x); 700 where |sin(pi x)| < 1e-15. Error below 3e-9, absolute where
// |ln Gamma| < 1 and relative above (grid: x in [0.05, 1000] and
// non-integers in (-10, 0)).
double log_gamma(double x);

// I_x(a, b) by the modified Lentz continued fraction, at most 201 terms, c
// held at 1e-30 and 1 / d at 9.999999999999999e29 when below 1e-30,
// tolerance 1e-14; the shapes swapped above (a + 1) / ((a + b) + 2); front
// factor exp(((a ln x + b ln(1 - x)) + lg(a + b)) - lg(a) - lg(b)) / a with
// lg = log_gamma. NaN for non-finite x or a, or a <= 0, and for a result
// non-finite or more than 2^-44 outside [0, 1], else clamped into it; 0 for
// x <= 0, 1 for x >= 1. Error below 2e-8 absolute (grid: a, b from 0.5 to
// 50, x in (0, 1)).
double incomplete_beta(double x, double a, double b);

// The regularised lower incomplete gamma P(a, x) by its power series: 0 for
// x <= 0; 1 without summing when x > a + 200 and that is exact in binary64
// (a <= 25 or x - a >= 40 sqrt(a)). A series still unconverged after 300
// terms (last term above 1e-8 of the sum) continues (x < a + 1) or gives
// way to the continued fraction of Q (x >= a + 1); converged sums are left
// as they are. Log-gamma is special_pinned.h's log_gamma_lanczos_g7_unfused.
// Error below 2.5e-8 absolute (grid: a from 0.5 to 100, x from 0.01 to
// 300).
double regularized_gamma_p(double a, double x);

// P(T <= x) for finite x and df > 0 (else NaN): 1 - I / 2 or I / 2 with the
// incomplete beta above of df / (df + x^2), or for x^2 / (df + x^2) < 1e-8
// the normal approximation (1 + erf_as(x / sqrt 2)) / 2 (|x| > 3) or
// t_central_series (special_pinned.h). Error below 7e-9 absolute (grid: df
// from 0.5 to 1e6, x in [-50, 50]).
double student_t_cdf(double x, double df);

}  // namespace vorn::numeric

