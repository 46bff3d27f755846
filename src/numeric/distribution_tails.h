// Tails and their inverses for six laws, as SciPy's scipy.stats <law>.sf,
// cdf, isf and ppf answer them: chi-squared, Student's t, F, the standard
// normal, the binomial and the Poisson law. The tails call special.h's
// kernels, the small side taken directly; an inverse solves on the tail
// that is small (so an isf at 1e-300 keeps its digits) by Newton steps on
// the logarithm of that tail in ln x, kept inside a bracket that bisects
// when a step would leave it, at most 200 evaluations.
//
// Arguments are not checked here beyond what keeps the loops finite: the
// callers refuse a degree of freedom that is not positive, a probability
// outside [0, 1], n < 0 and mu < 0. An unbounded quantile answers +-inf.
//
// The gamma tails (chi-squared, Poisson) take Temme's uniform expansion
// from the shape a = 1e9 on, where the incomplete gamma drifts; the beta
// tails (F, binomial) take Temme's uniform expansion of the incomplete beta
// where both shapes are at least 150 and the larger passes 5e5 (F: dfn, dfd
// above 300 and one above 1e6; binomial: n above 1e6, any int64 n).
#pragma once
#include <cstdint>

namespace vorn::numeric {

double chi2_sf(double x, double df);
double chi2_cdf(double x, double df);
double chi2_isf(double q, double df);
double chi2_ppf(double q, double df);

double t_sf(double x, double df);
double t_cdf(double x, double df);
double t_isf(double q, double df);
double t_ppf(double q, double df);

double f_sf(double x, double dfn, double dfd);
double f_cdf(double x, double dfn, double dfd);
double f_isf(double q, double dfn, double dfd);
double f_ppf(double q, double dfn, double dfd);

double norm_sf(double x);
double norm_cdf(double x);
double norm_isf(double q);
double norm_ppf(double q);

// Discrete laws: k is floored first; ppf is the smallest k with cdf(k) >= q
// and isf the smallest k with sf(k) <= q (ppf(0) = isf(1) = -1).
double binom_sf(double k, int64_t n, double p);
double binom_cdf(double k, int64_t n, double p);
double binom_isf(double q, int64_t n, double p);
double binom_ppf(double q, int64_t n, double p);

double poisson_sf(double k, double mu);
double poisson_cdf(double k, double mu);
double poisson_isf(double q, double mu);
double poisson_ppf(double q, double mu);

}  // namespace vorn::numeric
