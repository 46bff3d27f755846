// Module probability: Bayes' rule, counting as Float64 products, the binomial
// and Poisson mass functions and information measures in bits.
//
// Counting loops stop as soon as the running product is +inf: from there on
// every further factor (>= 1) leaves it +inf, so the answer is the same
// non_finite_result without up to 2^63 steps. pow, exp and ln are the
// runtime's, except in the log-space binomial mass (numeric/binomial.h and
// the C library's exp).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"
#include "numeric/binomial.h"

namespace vorn::lib::probability {

using Row = std::vector<double>;
using Matrix = std::vector<Row>;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kTiny = 1e-15;

// 2 * 3 * ... * n in that order; 1.0 for n < 2.
double product_to(int64_t n) {
  double f = 1.0;
  for (int64_t i = 2; i <= n && f != kInf; ++i) f *= static_cast<double>(i);
  return f;
}

// value = (value * n_i) / i for i = 1 .. m with n_i = n, n - 1, ...; the
// caller has 1 <= m <= n - m.
double binomial_coefficient(int64_t n, int64_t m) {
  double value = 1.0;
  for (int64_t i = 1; i <= m && value != kInf; ++i)
    value = (value * static_cast<double>(n - (i - 1))) / static_cast<double>(i);
  return value;
}

}  // namespace

// Posterior by Bayes' rule, likelihood * prior / evidence, for any positive evidence however small.
// An evidence of 0 or less (conditioning on an impossible event) has no posterior and is refused
// with the generic failure.
// Returns: the posterior probability.
double bayes(double prior, double likelihood, double evidence) {
  if (!(evidence > 0)) fail("bayes: the evidence must be positive, got " + num::format_float64(evidence));
  return (likelihood * prior) / evidence;
}

// Joint probability of two independent events, a * b.
// Returns: the joint probability.
double joint_probability(double a, double b) { return b * a; }

// Law of total probability: the sum of priors[i] * conditionals[i] over the shorter list's length.
// Returns: the total probability.
double total_probability(const Row& priors, const Row& conditionals) {
  const std::size_t n = priors.size() < conditionals.size() ? priors.size() : conditionals.size();
  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) acc = rt::fma(priors[i], conditionals[i], acc);
  return acc;
}

// n! as a Float64 product 2 * 3 * ... * n; 0! and 1! are 1.0. A negative n has no factorial and is
// refused with the generic failure. Past n = 170 it overflows and is refused with
// non_finite_result.
// Returns: n!.
double factorial(int64_t n) {
  if (n < 0) fail("factorial: n must not be negative, got " + std::to_string(n));
  return product_to(n);
}

// Binomial coefficient C(n, k) as a Float64, by the multiplicative formula over the smaller of k
// and n - k. A k below 0 or above n answers 0.0; an overflowing value is refused with
// non_finite_result.
// Returns: C(n, k).
double combinations(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0.0;
  if (k == 0 || k == n) return 1.0;
  const int64_t rest = n - k;  // 0 < k < n: no overflow
  return binomial_coefficient(n, k < rest ? k : rest);
}

// Number of ordered selections n! / (n - k)! as a Float64 product n (n - 1) ... (n - k + 1). A k
// below 0 or above n answers 0.0; an overflowing value is refused with non_finite_result.
// Returns: P(n, k).
double permutations(int64_t n, int64_t k) {
  if (k < 0 || k > n) return 0.0;
  if (k == 0) return 1.0;
  double value = 1.0;
  // n, n - 1, ..., n - k + 1: k factors, all >= 1 since k <= n.
  for (int64_t i = 0; i < k && value != kInf; ++i) value *= static_cast<double>(n - i);
  return value;
}

// Binomial probability mass C(n, k) p^k (1 - p)^(n - k). A k below 0 or above n answers 0.0 (no
// mass outside the support); a negative n or a p outside [0, 1] names no binomial and is refused
// with the generic failure. Where C(n, k) passes the Float64 range (from n of about 1030) the mass
// is taken whole in log space, by Loader's saddle-point form (to about 1e-13 relative).
// Returns: P(X = k).
double binomial_pmf(int64_t k, int64_t n, double p) {
  if (n < 0) fail("binomial_pmf: n must not be negative, got " + std::to_string(n));
  if (!(p >= 0 && p <= 1)) fail("binomial_pmf: p = " + num::format_float64(p) + " is outside [0, 1]");
  if (k < 0 || k > n) return 0.0;
  const int64_t rest = n - k;
  const int64_t m = k < rest ? k : rest;
  const double c = (k == 0 || k == n || m < 1) ? 1.0 : binomial_coefficient(n, m);
  if (c == kInf) {
    // 0 < k < n here.
    if (p == 0 || p == 1) return 0.0;
    return std::exp(numeric::binomial_log_pmf(static_cast<double>(n), static_cast<double>(k), p));
  }
  return rt::pow(1 - p, static_cast<double>(rest)) * (rt::pow(p, static_cast<double>(k)) * c);
}

// Poisson probability mass e^-lambda lambda^k / k!. A negative k answers 0.0 (no mass outside the
// support); a negative lambda names no Poisson law and is refused with the generic failure.
// Returns: P(X = k).
double poisson_pmf(int64_t k, double lambda) {
  if (lambda < 0) fail("poisson_pmf: lambda must not be negative, got " + num::format_float64(lambda));
  if (k < 0) return 0.0;
  const double f = k < 2 ? 1.0 : product_to(k);
  return (rt::exp(-lambda) * rt::pow(lambda, static_cast<double>(k))) / f;
}

// Shannon entropy in bits, -sum p ln p / ln 2, over the entries above 1e-15 (the list is not
// normalised).
// Returns: the entropy in bits.
double entropy(const Row& p) {
  double acc = 0.0;
  for (double x : p)
    if (x > kTiny) acc = rt::fma(-x, rt::ln(x), acc);
  return acc / rt::kLn2;
}

// Kullback-Leibler divergence D(p || q) in bits over the shorter list's length, skipping entries
// with p <= 1e-15; a q below 1e-15 but above 0 adds its term as p (ln p - ln q). Where p > 0 but q
// is 0 (or negative) the divergence is infinite: no finite penalty stands for it, and the call is
// refused with non_finite_result.
// Returns: the divergence in bits.
double kl_divergence(const Row& p, const Row& q) {
  const std::size_t n = p.size() < q.size() ? p.size() : q.size();
  double acc = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(p[i] > kTiny)) continue;
    if (q[i] >= kTiny)
      acc = rt::fma(p[i], rt::ln(p[i] / q[i]), acc);
    else if (q[i] > 0)
      // p / q may overflow this far down; the difference of logarithms does not.
      acc = rt::fma(p[i], rt::ln(p[i]) - rt::ln(q[i]), acc);
    else
      return std::numeric_limits<double>::infinity();
  }
  return acc / rt::kLn2;
}

// Mutual information in bits of a joint probability table given as rows (row 0 sets the column
// count; entries past it must be at most 1e-15 or the call fails with the generic failure): sum
// p_ij ln(p_ij / (p_i p_j)) / ln 2 from the row and column sums, over entries above 1e-15. An empty
// table answers 0.0.
// Returns: the mutual information in bits.
double mutual_information(const Matrix& joint) {
  if (joint.empty() || joint[0].empty()) return 0.0;
  const std::size_t cols = joint[0].size();
  // Entries beyond row 0's columns must be negligible.
  for (const Row& row : joint)
    for (std::size_t j = cols; j < row.size(); ++j)
      if (row[j] > kTiny) fail("joint table row longer than row 0");
  Row r(joint.size(), 0.0), c(cols, 0.0);
  for (std::size_t i = 0; i < joint.size(); ++i)
    for (double v : joint[i]) r[i] += v;
  for (std::size_t j = 0; j < cols; ++j)
    for (const Row& row : joint)
      if (j < row.size()) c[j] += row[j];
  double acc = 0.0;
  for (std::size_t i = 0; i < joint.size(); ++i)
    for (std::size_t j = 0; j < joint[i].size() && j < cols; ++j) {
      const double pij = joint[i][j];
      if (pij > kTiny && r[i] > kTiny && c[j] > kTiny) acc = rt::fma(pij, rt::ln(pij / (r[i] * c[j])), acc);
    }
  return acc / rt::kLn2;
}

const Module& module() {
  static const Module m{"probability", {
      fn("bayes", &bayes),
      fn("joint_probability", &joint_probability),
      fn("total_probability", &total_probability),
      fn("factorial", &factorial),
      fn("combinations", &combinations),
      fn("permutations", &permutations),
      fn("binomial_pmf", &binomial_pmf),
      fn("poisson_pmf", &poisson_pmf),
      fn("entropy", &entropy),
      fn("kl_divergence", &kl_divergence),
      fn("mutual_information", &mutual_information),
  }};
  return m;
}

}  // namespace vorn::lib::probability
