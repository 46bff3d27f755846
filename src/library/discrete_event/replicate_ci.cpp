// Student-t confidence interval for the mean of replication results.
#include "library/discrete_event/replicate_ci.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/rtmath.h"
#include "engines/simulation/stats.h"
#include "library/discrete_event/contract.h"
#include "library/forecasting/numeric.h"

namespace vorn::lib::discrete_event::replicate {

namespace {

namespace st = contract::status;
constexpr int64_t kStatusOk = st::ok;
constexpr int64_t kStatusNonFinite = st::non_finite_input;
constexpr int64_t kStatusEmpty = st::empty_input;
constexpr int64_t kStatusCountExceedsLength = st::count_exceeds_list_length;
constexpr int64_t kStatusAboveCeiling = st::dimension_above_ceiling;
constexpr int64_t kStatusTooFew = st::too_few_replications_for_an_interval;
constexpr int64_t kStatusLevelOutOfRange = st::confidence_level_out_of_range;
constexpr int64_t kStatusNoEstimate = st::estimate_does_not_exist;
// Critical values are sought only within 10000 of zero. With two replications (df = 1) the tail
// beyond 10000 is about 3.18e-5, so a confidence above about 0.999936 gets status 419 instead of
// an interval.
constexpr double kBracket = 10000.0;
constexpr int kBisectionRounds = 200;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Round-off allowance, about 5.7e-14: a probability outside its range by no more than this is
// clamped, and one further out becomes NaN.
constexpr double kSlack = 0x1p-44;
constexpr double kPi = 3.141592653589793;

// Regularised incomplete beta I_x(p, q) by the modified Lentz continued
// fraction (at most 201 terms), the shapes swapped above the mean.
double beta_regularized(double x, double p, double q) {
  if (std::isnan(x) || x == std::numeric_limits<double>::infinity() || !(p > 0.0)) return kNaN;
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  // The fraction converges quickly only below this point. Above it, I_x(p, q) = 1 - I_(1-x)(q, p)
  // is used, and the result is flipped back after the loop.
  const bool swapped = x > (p + 1.0) / ((p + q) + 2.0);
  const double a = swapped ? q : p;
  const double b = swapped ? p : q;
  const double y = swapped ? 1.0 - x : x;
  const double exponent = (a * rt::ln(y) + b * rt::ln(1.0 - y)) -
                          ((forecasting::log_gamma(b) + forecasting::log_gamma(a)) - forecasting::log_gamma(p + q));
  // The clamp keeps exp finite at both ends. A NaN exponent fails both comparisons, passes through
  // and is caught by the finiteness test on r.
  const double clamped = exponent < -709.436139303 ? -709.436139303 : (exponent > 709.437 ? 709.437 : exponent);
  const double front = rt::exp(clamped) / a;
  if (std::isinf(front)) return kNaN;
  double c = 1.0, d = 1.0, e = 0.0;
  for (int i = 0; i <= 200; ++i) {
    double coef = 1.0;
    if (i > 0) {
      const double m = static_cast<double>(i / 2);
      const double h = a + 2.0 * m;
      // Odd and even steps use different coefficients with m = i / 2 rounded down: i = 1 has m =
      // 0, i = 2 and i = 3 have m = 1.
      coef = (i % 2 == 1) ? (-(a + m)) * ((p + q) + m) * y / ((h + 1.0) * h) : (b - m) * m * y / ((h - 1.0) * h);
    }
    const double den = 1.0 + coef * e;
    e = std::fabs(den) < 1e-30 ? 1e30 : 1.0 / den;
    d = 1.0 + coef / d;
    if (std::fabs(d) < 1e-30) d = 1e-30;
    c = c * d * e;
    if (std::fabs(d * e - 1.0) < 1e-14) break;
  }
  // Round 0 has coefficient 1 and leaves c = 2, so c holds 1 plus the wanted fraction, and the 1
  // comes off here.
  double r = (c - 1.0) * front;
  if (!std::isfinite(r)) return kNaN;
  if (swapped) r = 1.0 - r;
  if (r < -kSlack || r > 1.0 + kSlack) return kNaN;
  return r < 0.0 ? 0.0 : (r > 1.0 ? 1.0 : r);
}

// P(T <= t) with nu degrees of freedom: the incomplete beta, or for t tiny
// against nu the normal approximation (|t| > 3) or the central series.
double student_t_cdf(double t, double nu) {
  if (!(nu > 0.0) || !std::isfinite(nu) || !std::isfinite(t)) return kNaN;
  const double c = t * t;
  const double d = c + nu;
  if (std::isinf(c) || d == 0.0 || std::isinf(d) || c / d >= 1e-8) {
    // This is the two-tailed probability P(|T| > |t|), so half of it is one tail. For t = 1, nu =
    // 1 it is 0.5, giving 0.75.
    const double i = beta_regularized(nu / d, nu / 2.0, 0.5);
    if (!std::isfinite(i)) return kNaN;
    return t >= 0.0 ? 1.0 - i / 2.0 : i / 2.0;
  }
  // Here t * t is below about 1e-8 of nu, so |t| > 3 implies nu above roughly 9e8, where t and
  // normal curves nearly coincide.
  if (std::fabs(t) > 3.0) {
    const double z = t / 1.4142135623730951;
    const double az = std::fabs(z);
    const double k = 1.0 / (1.0 + 0.3275911 * az);
    const double poly = 0.254829592 + k * (-0.284496736 + k * (1.421413741 + k * (-1.453152027 + k * 1.061405429)));
    double erf = 1.0 - k * poly * rt::exp(-(z * z));
    if (z < 0.0) erf = -erf;
    const double f = (1.0 + erf) / 2.0;
    if (!std::isfinite(f)) return kNaN;
    return f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
  }
  const double g = (nu + 1.0) / 2.0;
  // Density of T at 0. For large nu the two log-gammas are big and nearly equal, so their
  // difference would lose digits; an expansion in 1 / nu replaces it.
  const double h = nu >= 10000.0
                       ? ((1.0 - 1.0 / (4.0 * nu)) + 1.0 / (32.0 * (nu * nu))) * 0.3989422804014327
                       : rt::exp((forecasting::log_gamma(g) - forecasting::log_gamma(nu / 2.0)) - 0.5 * rt::ln(nu * kPi));
  if (!std::isfinite(h)) return kNaN;
  const double at = std::fabs(t);
  double s = at, r = at, o = 1.0;
  bool converged = false;
  for (int m = 1; m <= 64; ++m) {
    const double md = static_cast<double>(m);
    r = r * c;
    // Next binomial coefficient of (1 + x * x / nu)^-g, built from the last. Integrating term by
    // term from 0 to |t| adds the divisor 2m + 1.
    o = ((md + g) - 1.0) * (-o) / (md * nu);
    const double term = r * o / (2.0 * md + 1.0);
    if (!std::isfinite(term)) return kNaN;
    s = s + term;
    // Written with >= so that t = 0, where sum and term are both 0, converges at once and gives
    // 0.5.
    if (std::fabs(s) * 1e-18 >= std::fabs(term)) {
      converged = true;
      break;
    }
  }
  if (!converged) return kNaN;
  const double u = h * s;
  if (!std::isfinite(u) || u < -kSlack || u > 0.5 + kSlack) return kNaN;
  const double half = u < 0.0 ? 0.0 : (u > 0.5 ? 0.5 : u);
  return t >= 0.0 ? 0.5 + half : 0.5 - half;
}

// The quantile of Student's t at probability u with df degrees of freedom
// by bisection on [-10000, 10000]; NaN when it cannot be bracketed.
double t_quantile(double u, double df) {
  const double nan = kNaN;
  if (!(u > 0.0 && u < 1.0)) return nan;
  if (u == 0.5) return 0.0;
  const double f_lo = student_t_cdf(-kBracket, df);
  const double f_hi = student_t_cdf(kBracket, df);
  if (!std::isfinite(f_lo) || !std::isfinite(f_hi) || u <= f_lo || u >= f_hi) return nan;
  double lo = -kBracket;
  double hi = kBracket;
  // Each round keeps cdf(lo) < u <= cdf(hi). 200 halvings of a width of 20000 go past double
  // precision, so no tolerance test is needed.
  for (int round = 0; round < kBisectionRounds; ++round) {
    const double mid = (lo + hi) * 0.5;
    const double f = student_t_cdf(mid, df);
    if (!std::isfinite(f)) return nan;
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
  // Tested before the empty case, so n = 5 on an empty list is 403, while n = 0 is 402 for any
  // list.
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
  // The negated form also rejects a NaN confidence.
  if (!(confidence > 0.0 && confidence < 1.0)) {
    r.status = kStatusLevelOutOfRange;
    return r;
  }
  // Values past the first n are never examined, so a NaN there does no harm.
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
  if (n == 1) {
    r.status = kStatusTooFew;
    return r;
  }
  const double s2 = engines::sim::stats_sample_variance(used, n, mean);
  // Finite input can still overflow here: 1e200 and -1e200 have mean 0 but a variance beyond
  // double range, so the answer is 401 with the mean kept.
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
  // Upper-tail point 1 - (1 - confidence) / 2, so 0.95 gives 0.975. If it rounds to 1, t_quantile
  // returns NaN and the status is 419.
  const double u = std::fma(1.0 - confidence, -0.5, 1.0);
  const double t_star = t_quantile(u, static_cast<double>(n - 1));
  if (!std::isfinite(t_star) || t_star < 0.0) {
    r.status = kStatusNoEstimate;
    return r;
  }
  r.has_t_critical = true;
  r.t_critical = t_star;
  // Identical values give a standard error of 0, and the interval shrinks to the mean itself but
  // still counts as formed.
  const double h = se * t_star;
  const double lower = mean - h;
  const double upper = mean + h;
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
