// Numerical routines shared by the forecasting modules (and, for the gamma,
// beta and Student-t pieces, by the replication interval and the paired
// tournament test). All are pure; breakdown shows as an empty list or NaN.
// Only yule_walker_ar can throw, for an order beyond the allocation guard
// (its callers bound the order by 1024).
//
// - ses_level: simple exponential smoothing from values[0],
//   l = fma(1 - alpha, l, alpha * y_t); [l], or [] when empty or non-finite.
//   alpha is not validated.
// - yule_walker_ar: biased autocovariances about the mean and the
//   Durbin-Levinson recursion; always p coefficients (zeros past n - 1 and
//   for a constant series), variance >= 0.
// - log_gamma: Lanczos g = 7 with t = (x - 1) + 7.5 in one rounding and the
//   constant 0.9189385333314124; below 1/2 by reflection, 700 where
//   |sin(pi x)| < 1e-15. (special_functions::log_gamma rounds t in two steps
//   and stat_tests_log_gamma answers 1e300 below zero, so neither is this.)
// - incomplete_beta: regularised I_x(a, b) by the modified Lentz continued
//   fraction, at most 201 terms; NaN for a non-finite x or a <= 0.
// - t_central_probability: P(0 <= T <= t) by its power series (the routine
//   other builds call t_cdf_central_series); NaN outside t >= 0, df > 0 or
//   without convergence in 64 terms. Meant for t^2 / (df + t^2) < 1e-8.
// - student_t_cdf: P(T <= x) for finite x: incomplete beta, or the normal
//   approximation (|x| > 3) or the central series when x is tiny against df.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::lib::forecasting {

std::vector<double> ses_level(std::span<const double> values, double alpha);

struct YuleWalkerFit {
  std::vector<double> phi;  // phi_1 .. phi_p
  double variance = 0;      // innovation variance
};
YuleWalkerFit yule_walker_ar(std::span<const double> series, int64_t p);

double log_gamma(double x);
double incomplete_beta(double x, double a, double b);
double t_central_probability(double t, double df);
inline double t_cdf_central_series(double t, double df) { return t_central_probability(t, df); }
double student_t_cdf(double x, double df);

}  // namespace vorn::lib::forecasting
