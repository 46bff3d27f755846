// Student-t confidence interval for the mean of replication results.
#include "library/discrete_event/replicate_ci.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engines/simulation/stats.h"
#include "numeric/special_pinned.h"
#include "core/rtmath.h"

namespace vorn::lib::discrete_event::replicate {

namespace {

// Builds a two-sided interval for the mean of the first n values, in stages that each depend on
// the one before: input checks, mean, variance, standard error, t quantile, then bounds. A result
// field is filled together with its has_ flag once its stage succeeds, so a failure later on
// returns the earlier fields along with the error status. The quantile comes from inverting the
// Student-t distribution function numerically, and its NaN becomes status 419 here.
constexpr int64_t kStatusOk = 400;
constexpr int64_t kStatusNonFinite = 401;
constexpr int64_t kStatusEmpty = 402;
constexpr int64_t kStatusCountExceedsLength = 403;
constexpr int64_t kStatusAboveCeiling = 404;
constexpr int64_t kStatusTooFew = 412;
constexpr int64_t kStatusLevelOutOfRange = 413;
constexpr int64_t kStatusNoEstimate = 419;
constexpr double kBracket = 10000.0;
constexpr int kBisectionRounds = 200;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The quantile of Student's t at probability u with df degrees of freedom
// by bisection on [-10000, 10000]; NaN when it cannot be bracketed.
double t_quantile(double u, double df) {
  const double nan = kNaN;
  if (!(u > 0.0 && u < 1.0)) return nan;
  if (u == 0.5) return 0.0;
  const double f_lo = numeric::student_t_cdf_grouped(-kBracket, df);
  const double f_hi = numeric::student_t_cdf_grouped(kBracket, df);
  // With few degrees of freedom the tails outrun the bracket: at df = 1 the function at 10000 is
  // about 0.999968, so n = 2 with confidence 0.99995 (u = 0.999975) ends here.
  if (!std::isfinite(f_lo) || !std::isfinite(f_hi) || u <= f_lo || u >= f_hi) return nan;
  double lo = -kBracket;
  double hi = kBracket;
  for (int round = 0; round < kBisectionRounds; ++round) {
    const double mid = (lo + hi) * 0.5;
    const double f = numeric::student_t_cdf_grouped(mid, df);
    if (!std::isfinite(f)) return nan;
    // Keeps the function below u at lo and at or above u at hi.
    if (f < u) lo = mid;
    else hi = mid;
  }
  return (lo + hi) * 0.5;
}

}  // namespace

ReplicationCI replicate_ci_flat(std::span<const double> values, int64_t n, double confidence) {
  ReplicationCI r;
  r.confidence = confidence;
  r.n = n;
  const auto length = static_cast<int64_t>(values.size());
  // The bounds on n must hold before values.first(n), which is undefined past the list's end.
  if (n > length) {
    r.status = kStatusCountExceedsLength;
    r.n = 0;
    return r;
  }
  if (n <= 0) {
    r.status = kStatusEmpty;
    r.n = 0;
    return r;
  }
  if (n > kMaxReplications) {
    r.status = kStatusAboveCeiling;
    return r;
  }
  if (!(confidence > 0.0 && confidence < 1.0)) {
    r.status = kStatusLevelOutOfRange;
    return r;
  }
  const auto used = values.first(static_cast<std::size_t>(n));
  for (double v : used) {
    if (!std::isfinite(v)) {
      r.status = kStatusNonFinite;
      return r;
    }
  }
  const double mean = engines::sim::stats_mean(used, n);
  if (!std::isfinite(mean)) {
    r.status = kStatusNonFinite;
    return r;
  }
  r.has_mean = true;
  r.mean = mean;
  // One value has a mean but zero degrees of freedom, so the mean is returned with status 412.
  if (n == 1) {
    r.status = kStatusTooFew;
    return r;
  }
  const double s2 = engines::sim::stats_sample_variance(used, n, mean);
  if (!std::isfinite(s2) || s2 < 0.0) {
    r.status = kStatusNonFinite;
    return r;
  }
  r.has_variance = true;
  r.variance = s2;
  const double q = s2 / static_cast<double>(n);
  const double se = std::sqrt(q);
  if (q < 0.0 || !std::isfinite(se)) {
    r.status = kStatusNonFinite;
    return r;
  }
  r.has_std_error = true;
  r.std_error = se;
  // Splits the excluded probability over both tails: confidence 0.95 gives u = 1 - 0.05 / 2 =
  // 0.975.
  const double u = rt::fma(1.0 - confidence, -0.5, 1.0);
  const double t_star = t_quantile(u, static_cast<double>(n - 1));
  if (!std::isfinite(t_star) || t_star < 0.0) {
    r.status = kStatusNoEstimate;
    return r;
  }
  r.has_t_critical = true;
  r.t_critical = t_star;
  const double h = se * t_star;
  const double lower = mean - h;
  const double upper = mean + h;
  // Finite factors can still overflow in the product or the sums.
  if (!std::isfinite(h) || !std::isfinite(lower) || !std::isfinite(upper)) {
    r.status = kStatusNonFinite;
    return r;
  }
  r.status = kStatusOk;
  r.has_interval = true;
  r.lower = lower;
  r.upper = upper;
  r.has_half_width = true;
  r.half_width = h;
  return r;
}

}  // namespace vorn::lib::discrete_event::replicate
