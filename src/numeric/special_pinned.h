// The bit-pinned forms of the special functions: each computes the same
// quantity as a plain function of special.h by an approximation and a
// rounding of its own (an fma, a clamp, an edge value, an order of
// operations), and the modules named before it answer with exactly its
// bits. Call one only where such a module's contract does; new code calls
// special.h. Never swap one for another, and never change one.
//
// Every exp, ln and power is the runtime's (core/rtmath.h) unless a comment
// says otherwise; sin is the C library's. Expressions round once per
// operation in the order written.
#pragma once

namespace vorn::numeric {

// ---- Error function: Abramowitz-Stegun 7.1.26 (error below 1.5e-7) -------
// (erf in special.h is the C library's.) erf_as_fma(0), erf_as(0) and
// erf_as_powers(0) are about 1e-9, not 0.

// survival_analysis.parametric, the formula operator erf (numeric/opcodes:
// the query engine, the model formulas, the simulation engine), and through
// normal_cdf_erf_as_fma: t = 1 /
// fma(0.3275911, |x|, 1); the polynomial by fused Horner steps from
// 1.061405429; y = fma(-t q, exp(-(x x)), 1); y when -x <= x, else -y.
double erf_as_fma(double x);

// student_t_cdf_grouped (far centre), stat_tests (through
// normal_cdf_erf_as): t = 1 / (1 + 0.3275911 |x|); 0.254829592 +
// t (-0.284496736 + t (... + t 1.061405429)) unfused; 1 - t poly exp(-(x
// x)); -y for x < 0.
double erf_as(double x);
// special_functions: the five terms a_k t^k with rt::pow, summed in the
// order t^2, t, t^3, t^4, t^5; 1 - q exp(-pow(x, 2)); -y for x < 0.
double erf_as_powers(double x);

// ---- Normal distribution function -----------------------------------------
// (normal_cdf in special.h is erfc(-x / sqrt 2) / 2 by the C library's erfc.)

// option_pricing, option_greeks_batch, model_compare: normal_cdf_erf: (erf(x
// / 1.4142135623730951) + 1) * 0.5 with the C library's erf (halving is
// exact). Error below 1.2e-16 absolute (grid: x in [-9, 9] and the lower
// tail to -100); there the sum cancels: relative error 3.2e-5 at -7.055,
// 1.8e-2 at -8, and 0 answered from -8.375 down.
double normal_cdf_erf(double x);

// Abramowitz-Stegun 26.2.17 (error below 7.5e-8), t = 1 / (1 + 0.2316419
// |x|), all unfused:
//   ab_testing, inference.power and the proportion tests (inference.assume,
//   inference.core): normal_cdf_hastings: no clamp; tail = t poly (exp(-(x
//     x) / 2) 0.3989422804014327); 1 - tail for x >= 0 (-0 too), else tail;
//     so normal_cdf_hastings(0) = 0.5000000005248086.
//   inventory: normal_cdf_hastings_clamped: 0 below -8, 1 above 8; with
//     a = |x|, q = 1 - (exp(-a a / 2) / 2.5066282746310002) poly; q for
//     x >= 0, else 1 - q.
double normal_cdf_hastings(double x);
double normal_cdf_hastings_clamped(double x);
// The same formula with fused steps; 0 below -8, 1 above 8:
//   stats_bootstrap: normal_cdf_hastings_fma: t = 1 / fma(|x|, 0.2316419,
//     1); the polynomial by fused Horner from 1.330274429; tail = poly (t
//     (exp(x (x -0.5)) 0.3989422804014327)); 1 - tail for x >= 0, else tail.
//   copula: normal_cdf_hastings_powers: t = 1 / fma(0.2316419, |x|, 1); the
//     powers t^2..t^5 as products, the polynomial accumulated by fma from
//     the t^2 term over t, t^3, t^4, t^5; c = fma(-density, poly, 1) with
//     density exp(a (-0.5 a)) / 2.5066282746310002; c for x >= 0, else
//     1 - c.
double normal_cdf_hastings_fma(double x);
double normal_cdf_hastings_powers(double x);
// (erf(x / sqrt 2) + 1) / 2 through the 7.1.26 forms; halving is exact, so
// (1 + e) / 2, (e + 1) * 0.5 and 0.5 (1 + e) are the same bits:
//   inference.power, inference.assume, inference.core, the model formulas
//   and the query engine (operator norm_cdf): normal_cdf_erf_as_fma,
//     through erf_as_fma.
//   stat_tests: normal_cdf_erf_as, through erf_as.
double normal_cdf_erf_as_fma(double x);
double normal_cdf_erf_as(double x);

// ---- Normal quantile --------------------------------------------------------
// (normal_quantile in special.h refines Acklam's value to full precision.)

// Abramowitz-Stegun 26.2.23 (error below 4.5e-4): q = min(p, 1 - p),
// t = sqrt(-2 ln q), x = t - (2.515517 + 0.802853 t + 0.010328 t t) /
// (1 + 1.432788 t + 0.189269 t t + 0.001308 t t t), each product left to
// right; -x below one half.
//   correlation and the simulation engine's distributions:
//     normal_quantile_hastings_raw: exactly that, for 0 < p < 1 (no edge
//     cases; 0.5 gives the formula's small error, not 0).
//   ab_testing, inference.power, inference.core and the proportion tests:
//     normal_quantile_hastings: NaN for NaN, -6 at p <= 0, 6 at p >= 1, 0 at
//     exactly 0.5, else normal_quantile_hastings_raw.
double normal_quantile_hastings_raw(double p);
double normal_quantile_hastings(double p);
// Same formula, other bits:
//   bayesian: normal_quantile_hastings_libm: -8 at p <= 0, 8 at p >= 1, 0
//     within 1e-15 of one half; q = 1 - (1 - p) below one half, floored at
//     1e-300; the C library's log; t t formed once (0.010328 (t t),
//     0.001308 ((t t) t)).
//   stats_bootstrap: normal_quantile_hastings_fma: p clamped to [1e-10,
//     0.9999999999] first, 0 at exactly 0.5; t = sqrt(ln(q) * -2); numerator
//     and denominator by nested fma from the constant term.
double normal_quantile_hastings_libm(double p);
double normal_quantile_hastings_fma(double p);
// Acklam's rational approximation (relative error below 1.2e-9, 1.8e-9 at a
// subnormal p), tails below 0.02425 and above 0.97575, 0 at 0.5:
//   survival_analysis.base, copula, inference.power (and normal_quantile):
//     normal_quantile_acklam_fma: fused Horner steps; -edge at p <= 0, edge
//     at p >= 1; central branch (q A(r)) / fma(B(r), r, 1).
//   stat_tests: normal_quantile_acklam: unfused Horner; -1e300 at p <= 0,
//     1e300 at p >= 1; central branch (A(r) q) / (B(r) r + 1).
double normal_quantile_acklam_fma(double p, double edge);
double normal_quantile_acklam(double p);
// inventory: Beasley-Springer-Moro: p held within [1e-10, 0.9999999999]
// (p <= 0 and p >= 1 become those ends); rational central part for
// |p - 1/2| < 0.42, Moro's Chebyshev tail in s = ln(-ln q) otherwise; all
// unfused.
double normal_quantile_bsm(double p);

// ---- Gamma and log-gamma: Lanczos g = 7, nine coefficients ---------------
// (gamma and log_gamma in special.h are the C library's.)

// The formula operator gamma (numeric/opcodes): gamma_lanczos_g7:
// reflection pi / (sin(pi x) Gamma(1 - x)) below 1/2, no pole check; t =
// (x - 1) + 7.5; (pow(t, x - 1/2) sqrt(2 pi)) exp(-t) A. Relative error
// below 5e-8, mostly the runtime's pow and exp, growing with x.
double gamma_lanczos_g7(double x);
// inference.glm (and under incomplete_beta_lentz_grouped and
// t_central_series): log_gamma_lanczos_g7:
// ln|Gamma(x)| as fma(x - 1/2, ln t, 0.9189385333314124) - t + ln A with t
// = (x - 1) + 7.5 (the constant stands where 1/2 ln(2 pi) =
// 0.9189385332046727 would), below 1/2 ln(pi / |sin(pi x)|) -
// log_gamma_lanczos_g7(1 - x); 700 where |sin(pi x)| < 1e-15. Error below
// 3e-9, absolute where |ln Gamma| < 1 and relative above.
double log_gamma_lanczos_g7(double x);
// special_functions: as gamma_lanczos_g7 but t = ((x - 1) + 7) + 0.5, and
// 1e308 below 1/2 at every non-positive integer and wherever |sin(pi x)| <
// 1e-15.
double gamma_lanczos_g7_split(double x);
// special_functions: as log_gamma_lanczos_g7 but t = ((x - 1) + 7) + 0.5;
// 700 at every non-positive integer and wherever |sin(pi x)| < 1e-15.
double log_gamma_lanczos_g7_split(double x);
// stat_tests and inference.core, under incomplete_beta_nr:
// log_gamma_lanczos_g7_unfused:
// 1e300 for every x <= 0; below 1/2 ln(pi / sin(pi x)) - lgamma(1 - x); t =
// (x - 1) + 7.5; 0.9189385332046727 + (x - 1/2) ln t - t + ln A, unfused.
double log_gamma_lanczos_g7_unfused(double x);

// ---- Regularised incomplete beta I_x(a, b) --------------------------------
// (incomplete_beta in special.h works to a few units in the last place.)

// The modified Lentz continued fraction, at most 201 terms, c held at 1e-30
// and 1 / d at a reciprocal of its own when d is below 1e-30, tolerance
// 1e-14; the shapes swapped above (a + 1) / ((a + b) + 2); 0 for x <= 0, 1
// for x >= 1; a result non-finite or more than 2^-44 outside [0, 1] is NaN,
// any other clamped into it; lg is log_gamma_lanczos_g7. Error below 2e-8
// absolute:
//   inference.core (and student_t_cdf_grouped): incomplete_beta_lentz_grouped:
//     exp((a ln x + b ln(1 - x)) - ((lg(b) + lg(a)) - lg(a + b))) / a, NaN
//     when that is infinite; 1e30; NaN for NaN or +inf x, or a <= 0 (b
//     unchecked, -inf x gives 0).
double incomplete_beta_lentz_grouped(double x, double a, double b);
// stat_tests, inference.core: the even/odd-step continued fraction (floors
// 1e-300, tolerance 1e-15, at most 200 double steps) with
// log_gamma_lanczos_g7_unfused: 0 for x <= 0, 1 for x >= 1, NaN for NaN x;
// no clamp.
double incomplete_beta_nr(double x, double a, double b);
// That continued fraction alone (the shapes as given), as incomplete_beta_nr
// runs it; no module calls it by itself.
double beta_continued_fraction_nr(double a, double b, double x);

// ---- Incomplete gamma ---------------------------------------------------------

// special_functions (and regularized_gamma_p, regularized_gamma_q): the
// continued fraction of the upper incomplete gamma function by modified
// Lentz (floor 1e-300, tolerance 1e-15, at most 2^24 steps, charged to the
// work guard every 1024): Gamma(a, x) is exp(a ln x - x) times it.
// Converges quickly for x >= a + 1.
double gamma_upper_fraction_lentz(double a, double x);

// ---- Student's t ------------------------------------------------------------

// inference.core, the strategy modules (and student_t_cdf_grouped): P(0 <= T
// <= t) by its power series (for t^2 / (df + t^2) < 1e-8): NaN outside
// t >= 0, df > 0, or without convergence in 64 terms; the constant from
// log_gamma_lanczos_g7, or its expansion from df >= 10000.
double t_central_series(double t, double df);
// The replication intervals (discrete_event.replicate,
// forecasting.origin_select, strategy.tournament, strategy.crn):
// student_t_cdf_grouped: P(T <= x) for finite x and df > 0 (else NaN): 1 -
// I / 2 or I / 2 with I incomplete_beta_lentz_grouped at df / (df + x^2),
// or for x^2 / (df + x^2) < 1e-8 the normal approximation (1 + erf_as(x /
// sqrt 2)) / 2 (|x| > 3) or t_central_series. Error below 7e-9 absolute.
double student_t_cdf_grouped(double x, double df);

}  // namespace vorn::numeric
