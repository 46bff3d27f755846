// Module conformal: split conformal prediction for regression. Quantiles of
// absolute (or scale-normalised) nonconformity scores by rank, intervals and
// bands around predictions, and the empirical coverage of intervals.
// 1e308 stands for an unbounded quantile or an unusable score: a request
// cannot carry an infinity, and the interval and band functions take 1e308
// back as q, giving bounds 1e308 away, so it stays a number.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "core/rtmath.h"

namespace vorn::lib::conformal {

struct ConformalInterval {
  double lower = 0, upper = 0;
};
VORN_RECORD(ConformalInterval, lower, upper)

struct ConformalBand {
  std::vector<double> lower, upper;
};
VORN_RECORD(ConformalBand, lower, upper)

namespace {

constexpr double kUnbounded = 1e308;

// The k-th smallest of r (1-based) with k = ceil((1 - alpha)(m + 1) - 1e-9);
// the small subtraction keeps a product rounded just above a whole number on
// that number. A rank past m is unbounded.
double rank_quantile(std::vector<double>& r, double alpha) {
  const double m = static_cast<double>(r.size());
  const double b = rt::fma(1.0 - alpha, m + 1.0, -1e-9);
  std::size_t k;
  if (b <= 0)
    k = 1;
  else if (b > m)
    return kUnbounded;
  else
    k = static_cast<std::size_t>(std::ceil(b));
  std::sort(r.begin(), r.end());
  return r[k - 1];
}

double half_width(double w) { return w > 0 ? w : 0.0; }

}  // namespace

// Split-conformal quantile of absolute residual scores: the k-th smallest |score| with k = ceil((1
// - alpha) * (n + 1)) (at least 1), a non-finite score counting as 1e308. A rank past n, or an
// empty list, answers 1e308 (unbounded: the module's stand-in for infinity, which
// `conformal.conformal_interval` and `conformal.conformal_band` take back as q).
// Returns: the quantile q, the interval half-width in the scores' units.
double conformal_quantile(const std::vector<double>& scores, double alpha) {
  if (scores.empty()) return kUnbounded;
  std::vector<double> r;
  r.reserve(scores.size());
  for (double s : scores) r.push_back(std::isfinite(s) ? std::fabs(s) : kUnbounded);
  return rank_quantile(r, alpha);
}

// Quantile of scale-normalised scores |score| / sigma, ranked as in `conformal.conformal_quantile`;
// a score whose sigma is not finite and positive, or whose ratio is not finite, counts as 1e308. An
// empty list, lists of unequal length or a rank past n answer 1e308 (unbounded).
// Returns: the normalised quantile q (in units of sigma).
double conformal_quantile_normalized(const std::vector<double>& scores, const std::vector<double>& sigmas,
                                     double alpha) {
  if (scores.empty() || sigmas.size() != scores.size()) return kUnbounded;
  std::vector<double> r;
  r.reserve(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const double sigma = sigmas[i];
    const double q = std::fabs(scores[i]) / sigma;
    r.push_back(sigma > 0 && std::isfinite(sigma) && std::isfinite(q) ? q : kUnbounded);
  }
  return rank_quantile(r, alpha);
}

// Symmetric conformal interval prediction -/+ q; a q at or below 0 gives the width-zero interval at
// the prediction.
// Returns: lower and upper, the interval's bounds.
ConformalInterval conformal_interval(double prediction, double q) {
  const double w = half_width(q);
  return {prediction - w, w + prediction};
}

// Locally scaled conformal interval prediction -/+ q * sigma; a product at or below 0 gives the
// width-zero interval at the prediction.
// Returns: lower and upper, the interval's bounds.
ConformalInterval conformal_interval_normalized(double prediction, double sigma, double q) {
  const double w = half_width(q * sigma);
  return {prediction - w, w + prediction};
}

// Symmetric band of half-width q (0 when q is at or below 0) around each prediction.
// Returns: lower and upper, one bound per prediction each, in input order.
ConformalBand conformal_band(const std::vector<double>& predictions, double q) {
  const double w = half_width(q);
  ConformalBand band;
  band.lower.reserve(predictions.size());
  band.upper.reserve(predictions.size());
  for (double p : predictions) {
    band.lower.push_back(p - w);
    band.upper.push_back(w + p);
  }
  return band;
}

// Empirical coverage: the share of observations y[i] with lower[i] <= y[i] <= upper[i] (bounds
// inclusive). Empty lists (no observations) or lists of unequal length are refused.
// Returns: the covered fraction, from 0 to 1.
double conformal_coverage(const std::vector<double>& y, const std::vector<double>& lower,
                          const std::vector<double>& upper) {
  const std::size_t n = y.size();
  if (n == 0) fail("y is empty: no observations to cover");
  for (const auto& [name, list] : {std::pair{"lower", &lower}, std::pair{"upper", &upper}})
    if (list->size() != n)
      fail(std::string(name) + " has " + num::format_int(static_cast<int64_t>(list->size())) + " values, y has " +
           num::format_int(static_cast<int64_t>(n)));
  int64_t inside = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (lower[i] <= y[i] && y[i] <= upper[i]) ++inside;
  return static_cast<double>(inside) / static_cast<double>(n);
}

const Module& module() {
  static const Module m{"conformal", {
      fn("conformal_quantile", &conformal_quantile),
      fn("conformal_quantile_normalized", &conformal_quantile_normalized),
      fn("conformal_interval", &conformal_interval),
      fn("conformal_interval_normalized", &conformal_interval_normalized),
      fn("conformal_band", &conformal_band),
      fn("conformal_coverage", &conformal_coverage),
  }};
  return m;
}

}  // namespace vorn::lib::conformal
