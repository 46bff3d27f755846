// Module reliability: survival and hazard of the exponential and Weibull
// laws, system reliability and a bathtub hazard. Probabilities are used as
// given: nothing clamps to [0, 1], and list elements are not tested.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/guard.h"
#include "core/kahan.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/binomial.h"
#include "numeric/special.h"
#include "numeric/weibull.h"

namespace vorn::lib::reliability {

namespace {

using u128 = unsigned __int128;

// C(n, i) for 0 <= i <= n by the multiplicative formula c = c * (n - j + 1) / j,
// j = 1 ... min(i, n - i): exact in 128 bits while every product fits (always
// for n <= 125), else the same steps in Float64. Adds the factors formed to
// `factors`: C(n, j) >= 2^j overflows 128 bits, and then a double, within
// about 1,200 of them, whatever n.
double binomial(int64_t n, int64_t i, uint64_t& factors) {
  if (i == 0 || i == n) return 1.0;
  const int64_t m = i < n - i ? i : n - i;
  u128 c = 1;
  for (int64_t j = 1; j <= m; ++j) {
    ++factors;
    u128 product;
    if (__builtin_mul_overflow(c, static_cast<u128>(static_cast<uint64_t>(n - j + 1)), &product)) {
      double f = 1.0;
      for (int64_t r = 1; r <= m && f <= std::numeric_limits<double>::max(); ++r) {
        ++factors;
        f = (f * static_cast<double>(n - r + 1)) / static_cast<double>(r);
      }
      return f;  // +inf stays +inf: the loop may stop there
    }
    c = product / static_cast<uint64_t>(j);
  }
  return static_cast<double>(c);
}

// ln C(n, i) at or past this (ln(max double) is 709.78) takes the term in log
// space: the coefficient would overflow, or is tried and may.
constexpr double kLnCoefficientLimit = 710.0;

}  // namespace

// The survival probability R(t) = exp(-lambda t) of a component with constant failure rate lambda
// (per unit of t). A negative lambda is refused with the generic failure; nothing is clamped: a
// negative t gives a value above 1.
// Returns: R(t).
double exponential_reliability(double t, double lambda) {
  argument_checks::require_non_negative("lambda", lambda);
  return rt::exp(-(lambda * t));
}

// The hazard of the exponential law, which is constant: the rate lambda itself, whatever the age. A
// negative lambda is refused with the generic failure.
// Returns: lambda as given.
double exponential_failure_rate(double lambda) {
  argument_checks::require_non_negative("lambda", lambda);
  return lambda;
}

// The Weibull hazard h(t) = (shape / scale) (t / scale)^(shape - 1). Before age 0 (t < 0) the
// hazard is 0.0; at t = 0 it is the formula's: 0 for shape above 1, 1 / scale for shape 1, and
// infinite (non_finite_result) below 1. A scale at or below 0 is refused with the generic failure.
// Returns: the failure rate at age t, per unit of t.
double weibull_failure_rate(double t, double shape, double scale) {
  if (!(scale > 0)) fail("weibull_failure_rate: the scale must be positive, got " + num::format_float64(scale));
  if (t < 0) return 0.0;
  return rt::pow(t / scale, shape - 1) * (shape / scale);
}

// The mean time between failures 1 / lambda of a constant failure rate. lambda <= 0 (a component
// that never fails, or no rate at all) has no finite MTBF and is refused (the generic failure)
// rather than answered as 1e30.
// Returns: the MTBF in the reciprocal of lambda's unit.
double mtbf(double lambda) {
  if (!(lambda > 0)) fail("lambda must be positive, got " + num::format_float64(lambda));
  return 1 / lambda;
}

// The inherent availability up_time / (up_time + repair_time) (for example MTBF over MTBF + MTTR).
// A sum at or below 0 (no time at all) has no availability and is refused with the generic failure.
// Returns: the fraction of time available.
double availability(double up_time, double repair_time) {
  const double s = up_time + repair_time;
  if (!(s > 0))
    fail("availability: up_time + repair_time must be positive, got " + num::format_float64(s));
  return up_time / s;
}

// The reliability of components in series, the product of their reliabilities (used as given, not
// clamped). An empty list answers 1.0.
// Returns: the product.
double series_reliability(const std::vector<double>& reliabilities) {
  double product = 1.0;
  for (double r : reliabilities) product *= r;
  return product;
}

// The reliability of redundant components in parallel (the system works while one does), 1 - prod(1
// - r_i), used as given. An empty list answers 0.0.
// Returns: 1 - prod(1 - r_i).
double parallel_reliability(const std::vector<double>& reliabilities) {
  if (reliabilities.empty()) return 0.0;
  double q = 1.0;
  for (double r : reliabilities) q *= 1 - r;
  return 1 - q;
}

// The reliability of a k-out-of-n system of identical independent components, each working with
// probability p: the binomial tail sum_{i=k..n} C(n, i) p^i (1 - p)^(n - i), for any n >= 0. A
// negative n or a p outside [0, 1] is refused with the generic failure. k > n answers 0.0; k <= 0
// sums from 0 (1.0). A term whose coefficient passes the
// Float64 range (from n of about 1030) is taken whole in log space, by Loader's saddle-point form
// of the binomial probability (to about 1e-13 relative), the others as the exact coefficient times
// the two powers. A finite sum that rounding carries past 1 answers 1.0: a
// probability is never above 1. Terms are paid for as they are taken; from n of about 10^12 the
// sum passes the call's work budget.
// Returns: the probability that at least k of the n components work.
//
// The binomial tail: the terms i = k ... n, each added with one fused step
// fma(pow(1 - p, n - i), C(n, i) * pow(p, i), sum). Terms with i < 0 have the
// coefficient 0 and are not visited: the sum from a negative k is the sum
// from 0, however large the powers there would be. A sum that is
// no longer finite stays so (the reply is the same non-finite one), so the
// loop stops there. Where ln C(n, i) (log-gammas) is past ln(max double) the
// coefficient would overflow, and the term is the exp of its logarithm in
// Loader's form with the C library's lgamma, log and exp (the runtime's ln,
// 1e-9 off, would cost the term i 1e-9), added with Kahan's compensation (a
// tail may take millions of them). For a proper p the
// sum starts where the terms stop being 0 in Float64, and past the mode,
// where the terms fall geometrically, it stops once all that follow add up
// to less than a quarter unit in the last place of the sum: none of them,
// nor all of them, can change it. Each term
// pays its two powers and the factors of its coefficient (a 128-bit multiply
// and divide, ~30 ns measured: an elementary function's cost), and from
// n = 1021 on its three log-gammas, as it ends; a term in log space pays
// three instead.
double k_of_n_reliability(int64_t k, int64_t n, double p) {
  argument_checks::require_count("n", n);
  if (!(p >= 0 && p <= 1)) fail("p = " + num::format_float64(p) + " is outside [0, 1]");
  if (k > n) return 0.0;
  if (n < 0) return 0.0;
  const bool proper = p >= 0 && p <= 1;
  // Terms fall from i >= floor((n + 1) p), the mode.
  const double mode = (static_cast<double>(n) + 1.0) * p;
  // Up to n = 1020 no coefficient passes 1e307.
  const bool may_overflow = n > 1020;
  const double ln_n_factorial = may_overflow ? numeric::log_gamma(static_cast<double>(n) + 1.0) : 0.0;
  int64_t start = k < 0 ? 0 : k;
  // p = 1: every term but the last is 0.
  if (p == 1) start = n;
  if (n >= 1030 && proper) {
    // Below n p - sqrt(375 n) every term is under exp(-2 (n p - i)^2 / n) < e^-750
    // (Hoeffding), 0 in Float64: the sum starts there.
    const double nd = static_cast<double>(n);
    const double low = std::floor(nd * p - std::sqrt(375.0 * nd));
    if (low > static_cast<double>(start)) start = static_cast<int64_t>(low);
  }
  double sum = 0.0, compensation = 0.0;  // the log-space terms' lost digits
  for (int64_t i = start; std::isfinite(sum); ++i) {
    const double id = static_cast<double>(i), rest = static_cast<double>(n - i);
    uint64_t factors = 2;  // the powers
    double ln_c = 0.0;
    if (may_overflow && i != 0 && i != n) {
      ln_c = (ln_n_factorial - numeric::log_gamma(id + 1.0)) - numeric::log_gamma(rest + 1.0);
      factors += 3;
    }
    double added;
    double c = std::numeric_limits<double>::infinity();
    if (ln_c < kLnCoefficientLimit) c = binomial(n, i, factors);
    if (std::isfinite(c)) {
      const double term = c * rt::pow(p, id);
      const double q = rt::pow(1 - p, rest);
      added = q * term;
      sum = rt::fma(q, term, sum);
      guard::charge(factors, guard::kElementary);
    } else {
      // 0 < i < n here; p = 0 or 1 leaves only the term i = 0 or n.
      added = !proper ? std::numeric_limits<double>::quiet_NaN()
              : p > 0 && p < 1 ? std::exp(numeric::binomial_log_pmf(static_cast<double>(n), id, p))
                               : 0.0;
      kahan::kahan_add(sum, compensation, added);
      // The log-gammas of large arguments take few series terms: with Loader's
      // form and the exp, a log-space term measures about two elementary
      // functions' time.
      guard::charge(3, guard::kElementary);
    }
    if (i == n) break;
    if (proper && id > mode && p < 1) {
      // Past the mode each term is at most r times the one before, r the
      // ratio at this i, so all that follow sum to at most added r / (1 - r).
      const double r = (rest / (id + 1.0)) * (p / (1.0 - p));
      if (r < 1.0 && added * (r / (1.0 - r)) <= sum * 0x1p-55) break;
    }
  }
  // The terms' roundings can carry a whole tail past 1 (k <= 0, n = 1000, p = 0.1 sums to
  // 1 + 5.3e-14); for a proper p the tail is a probability.
  if (proper && std::isfinite(sum) && sum > 1) return 1.0;
  return sum;
}

// A bathtub hazard, the sum of an early-failure Weibull term (shape beta1, scale eta1; zero unless
// t > 0 and eta1 > 0), the constant rate lambda0, and a wear-out Weibull term (shape beta3, scale
// eta3) in the age past eta1 (zero unless eta3 > 0 and t > eta1).
// Returns: the total failure rate at age t.
//
// Early failures (shape beta1, scale eta1), the constant lambda0, and wear-out
// (shape beta3, scale eta3) from age eta1 on.
double bathtub_rate(double t, double beta1, double lambda0, double beta3, double eta3, double eta1) {
  const double early = t > 0 && eta1 > 0 ? rt::pow(t / eta1, beta1 - 1) * (beta1 / eta1) : 0.0;
  const double wear = eta3 > 0 && t > eta1 ? rt::pow((t - eta1) / eta3, beta3 - 1) * (beta3 / eta3) : 0.0;
  return (early + lambda0) + wear;
}

// The probability of surviving a mission, exp(-a b), a the constant failure rate and b the mission
// time (or the other way round).
// Returns: exp(-a * b).
double mission_reliability(double a, double b) { return rt::exp(-(a * b)); }

const Module& module() {
  static const Module m{"reliability", {
      fn("exponential_reliability", &exponential_reliability),
      fn("exponential_failure_rate", &exponential_failure_rate),
      fn("weibull_reliability", &numeric::weibull_reliability),
      fn("weibull_failure_rate", &weibull_failure_rate),
      fn("mtbf", &mtbf),
      fn("availability", &availability),
      fn("series_reliability", &series_reliability),
      fn("parallel_reliability", &parallel_reliability),
      fn("k_of_n_reliability", &k_of_n_reliability),
      fn("bathtub_rate", &bathtub_rate),
      fn("mission_reliability", &mission_reliability),
  }};
  return m;
}

}  // namespace vorn::lib::reliability
