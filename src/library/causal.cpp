// Module causal: classic causal-effect formulas on plain lists. No status
// codes: an empty list gives 0.0 (or the documented fallback); lists of
// different lengths, an estimate with no units to divide by and a sample
// size with no finite value are refused, and a non-finite Float64 result is
// refused by the codec. A unit is treated when its flag is exactly 1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/numtext.h"
#include "core/rtmath.h"

namespace vorn::lib::causal {

using FloatList = std::vector<double>;
using IntList = std::vector<int64_t>;

namespace {

// A group whose mean a difference of means reads must hold a unit.
void require_units(const FloatList& v, const char* name) {
  if (v.empty()) fail(std::string(name) + " is empty: no mean to compare");
}

double causal_mean(const FloatList& v) {
  if (v.empty()) return 0.0;
  double s = 0.0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

double causal_sample_variance(const FloatList& v) {
  if (v.size() < 2) return 0.0;
  const double m = causal_mean(v);
  double s = 0.0;
  for (double x : v) s = rt::fma(x - m, x - m, s);
  return s / static_cast<double>(v.size() - 1);
}

double causal_covariance(const FloatList& a, const FloatList& b) {
  if (a.size() < 2 || b.size() < 2) return 0.0;
  const double ma = causal_mean(a), mb = causal_mean(b);
  const std::size_t m = std::min(a.size(), b.size());
  double s = 0.0;
  for (std::size_t i = 0; i < m; ++i) s = rt::fma(a[i] - ma, b[i] - mb, s);
  return s / static_cast<double>(m - 1);
}

// Lists read in step must have one length.
void require_same_length(std::size_t a, std::size_t b, const char* what) {
  if (a != b) fail(std::string(what) + " must have the same length");
}

}  // namespace

// Average treatment effect as the difference of means, mean(treated) - mean(control); an empty
// list (no mean) is refused.
// Returns: the difference of the two arithmetic means.
double ate(const FloatList& treated, const FloatList& control) {
  require_units(treated, "treated");
  require_units(control, "control");
  return causal_mean(treated) - causal_mean(control);
}

// Effect on the treated: mean of the treated outcomes minus the mean of their matched controls
// (the caller does the matching); an empty list (no mean) is refused.
// Returns: mean(treated) - mean(matched_control).
double att(const FloatList& treated, const FloatList& matched_control) {
  require_units(treated, "treated");
  require_units(matched_control, "matched_control");
  return causal_mean(treated) - causal_mean(matched_control);
}

// Toy propensity from one covariate: each x is standardised with the sample mean and sample standard
// deviation (1 when it is below 1e-15) and passed through the logistic function, then clipped to
// [0.01, 0.99]. The treatment flags are not used. Empty x answers an empty list.
// Returns: one score in [0.01, 0.99] per element of x, in input order.
//
// The flags are part of the call but do not enter the scores.
FloatList propensity_score(const FloatList& x, [[maybe_unused]] const IntList& treatment) {
  FloatList out;
  if (x.empty()) return out;
  const double m = causal_mean(x);
  double sd = std::sqrt(causal_sample_variance(x));
  if (sd < 1e-15) sd = 1.0;
  out.reserve(x.size());
  for (double v : x) {
    double d = -(v - m) / sd;
    d = std::isnan(d) ? 709.437 : std::fmin(std::fmax(d, -709.436139303), 709.437);
    const double q = 1.0 / (1.0 + rt::exp(d));
    out.push_back(q < 0.01 ? 0.01 : std::fmin(q, 0.99));
  }
  return out;
}

// Inverse-probability-weighted effect: the mean over all units of y/e for treated units (flag exactly 1)
// and -y/(1-e) for the others, with each propensity e clipped to [0.01, 0.99]. Empty input answers
// 0.0; lists of different lengths are refused.
// Returns: the Horvitz-Thompson estimate of the average treatment effect.
double ipw_estimate(const FloatList& y, const IntList& treatment, const FloatList& propensity) {
  const std::size_t n = y.size();
  require_same_length(treatment.size(), n, "y and treatment");
  require_same_length(propensity.size(), n, "y and propensity");
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double e = propensity[i];  // a NaN passes the clip
    if (e < 0.01) e = 0.01;
    if (e > 0.99) e = 0.99;
    if (treatment[i] == 1)
      sum += y[i] / e;
    else
      sum -= y[i] / (1.0 - e);
  }
  return sum / static_cast<double>(n);
}

// Difference in differences of group means: (mean treated_post - mean treated_pre) - (mean control_post -
// mean control_pre); an empty list (no mean) is refused.
// Returns: the estimated treatment effect.
double diff_in_diff(const FloatList& treated_pre, const FloatList& treated_post, const FloatList& control_pre,
                    const FloatList& control_post) {
  require_units(treated_pre, "treated_pre");
  require_units(treated_post, "treated_post");
  require_units(control_pre, "control_pre");
  require_units(control_post, "control_post");
  return (causal_mean(treated_post) - causal_mean(treated_pre)) -
         (causal_mean(control_post) - causal_mean(control_pre));
}

// Sharp discontinuity as a plain difference of means (no local regression): mean outcome of units whose
// running value is >= cutoff minus the mean of those below it. Lists of different lengths, or a side
// with no units (no mean to compare), are refused.
// Returns: the jump in mean outcome at the cutoff.
double regression_discontinuity(const FloatList& running, const FloatList& outcome, double cutoff) {
  require_same_length(running.size(), outcome.size(), "running and outcome");
  double above = 0.0, below = 0.0;
  int64_t n_above = 0, n_below = 0;
  for (std::size_t i = 0; i < running.size(); ++i) {
    if (running[i] >= cutoff) {
      above += outcome[i];
      ++n_above;
    } else {
      below += outcome[i];
      ++n_below;
    }
  }
  if (n_above == 0 || n_below == 0)
    fail(std::string("running has no value ") + (n_above == 0 ? "at or above" : "below") + " cutoff = " +
         num::format_float64(cutoff) + ": both sides need a unit");
  return above / static_cast<double>(n_above) - below / static_cast<double>(n_below);
}

// Wald instrumental-variable estimate cov(z, y) / cov(z, x) with sample covariances over the common
// prefix of the lists. Lists shorter than 2, or an instrument uncorrelated with x (cov(z, x) = 0,
// which identifies no effect), are refused.
// Returns: the estimated effect of x on y.
double iv_estimate(const FloatList& z, const FloatList& x, const FloatList& y) {
  if (z.size() < 2 || x.size() < 2 || y.size() < 2) fail("z, x and y need at least 2 values each");
  const double den = causal_covariance(z, x);
  if (den == 0) fail("instrument z is uncorrelated with x: cov(z, x) = 0");
  return causal_covariance(z, y) / den;
}

// Stratified effect: within each stratum label 0..n_strata-1 the treated (flag exactly 1) minus
// control mean difference, weighted by the stratum's share of all n units. Units with a label outside
// that range and strata lacking either group add nothing (their share is not renormalised); empty
// lists answer 0.0, and mismatched lists or n_strata < 1 are refused.
// Returns: the weighted sum of per-stratum mean differences.
//
// Visits only the labels in 0..K-1 that occur, ascending; each adds its
// term in the same order as a walk over every label would.
double stratified_ate(const FloatList& y, const IntList& treatment, const IntList& strata, int64_t n_strata) {
  const std::size_t n = y.size();
  require_same_length(treatment.size(), n, "y and treatment");
  require_same_length(strata.size(), n, "y and strata");
  if (n_strata < 1) fail("n_strata must be at least 1, got " + num::format_int(n_strata));
  if (n == 0) return 0.0;
  IntList order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (strata[i] >= 0 && strata[i] < n_strata) order.push_back(static_cast<int64_t>(i));
  std::stable_sort(order.begin(), order.end(), [&strata](int64_t a, int64_t b) {
    return strata[static_cast<std::size_t>(a)] < strata[static_cast<std::size_t>(b)];
  });
  double result = 0.0;
  for (std::size_t k = 0; k < order.size();) {
    const int64_t label = strata[static_cast<std::size_t>(order[k])];
    double s_t = 0.0, s_c = 0.0;
    int64_t n_t = 0, n_c = 0;
    for (; k < order.size() && strata[static_cast<std::size_t>(order[k])] == label; ++k) {
      const auto i = static_cast<std::size_t>(order[k]);
      if (treatment[i] == 1) {
        s_t += y[i];
        ++n_t;
      } else {
        s_c += y[i];
        ++n_c;
      }
    }
    if (n_t > 0 && n_c > 0)
      result += (s_t / static_cast<double>(n_t) - s_c / static_cast<double>(n_c)) * static_cast<double>(n_t + n_c) /
                static_cast<double>(n);
  }
  return result;
}

// Cohen's d: (mean a - mean b) over the pooled sample standard deviation. Fewer than 2 values in
// either list is refused (no sample deviation); a pooled deviation of 0 answers non_finite_result.
// Returns: the standardised mean difference (signed, a minus b).
double cohens_d(const FloatList& a, const FloatList& b) {
  if (a.size() < 2 || b.size() < 2) fail("a and b need at least 2 values each");
  const auto na = static_cast<double>(a.size()), nb = static_cast<double>(b.size());
  const double numerator = rt::fma(na - 1.0, causal_sample_variance(a), (nb - 1.0) * causal_sample_variance(b));
  const double pooled = std::sqrt(numerator / (na + nb - 2.0));
  return (causal_mean(a) - causal_mean(b)) / pooled;
}

// Per-group sample size for a two-sample mean comparison, 2 z^2 sigma^2 / delta^2 truncated plus one, at
// least 2. z is za + zb from tabled normal quantiles: without alpha, 1.96 + 0.842 (alpha 0.05 two-sided,
// power 0.8); with alpha only, power 0.8 (alpha <= 0.01 -> 3.418, <= 0.05 -> 2.802, else 2.487); with
// both, za 2.576/1.96/1.645 and zb 1.645 (power >= 0.95)/1.282/0.842/0.524. A delta of 0 is refused
// (no finite sample detects a zero effect), as is a size that is not finite or does not fit an Int.
// Returns: the number of units needed in each group.
//
// Constants by argument count; a size that is not finite or does not fit an
// Int is refused.
int64_t needed_sample_size_ate(double delta, double sigma, std::optional<double> alpha, std::optional<double> power) {
  if (delta == 0) fail("delta = " + num::format_float64(delta) + ": no finite sample detects a zero effect");
  double q;
  if (!alpha) {
    q = sigma * 15.702408 * sigma / (delta * delta);
  } else {
    double z;
    if (!power) {
      z = *alpha <= 0.01 ? 3.418 : *alpha <= 0.05 ? 2.802 : 2.487;
    } else {
      const double za = *alpha <= 0.01 ? 2.576 : *alpha <= 0.05 ? 1.96 : 1.645;
      const double zb = *power >= 0.95 ? 1.645 : *power >= 0.9 ? 1.282 : *power >= 0.8 ? 0.842 : 0.524;
      z = za + zb;
    }
    q = sigma * (sigma * (z * (z + z))) / (delta * delta);
  }
  if (!std::isfinite(q) || std::fabs(q) >= 0x1p63)
    fail("delta = " + num::format_float64(delta) + " and sigma = " + num::format_float64(sigma) +
         " need a sample size past the Int range");
  const int64_t size = rt::to_int64_trunc(q) + 1;
  return size < 2 ? 2 : size;
}

const Module& module() {
  static const Module m{"causal",
                        {
                            fn("ate", &ate),
                            fn("att", &att),
                            fn("propensity_score", &propensity_score),
                            fn("ipw_estimate", &ipw_estimate),
                            fn("diff_in_diff", &diff_in_diff),
                            fn("regression_discontinuity", &regression_discontinuity),
                            fn("iv_estimate", &iv_estimate),
                            fn("stratified_ate", &stratified_ate),
                            fn("cohens_d", &cohens_d),
                            fn("needed_sample_size_ate", &needed_sample_size_ate),
                        }};
  return m;
}

}  // namespace vorn::lib::causal
