// Module survival_analysis.parametric: censored Weibull fits (bisection on
// the profile score, closed-form scale) and lognormal fits (EM on the log
// times), each with its distance to the Kaplan-Meier curve.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/kahan.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/survival_analysis/base.h"
#include "numeric/special_pinned.h"
#include "numeric/weibull.h"

namespace vorn::lib::survival_analysis::parametric {

using namespace base;
using kahan::kahan_sum;

struct WeibullFit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_censored = 0;
  int64_t iterations = 0;
  bool converged = false;
  double shape = 0.0;
  double scale = 0.0;
  double log_likelihood = 0.0;
  double aic = 0.0;
  double score = 0.0;
  double scale_residual = 0.0;
  double bracket_width = 0.0;
  double km_distance = 0.0;
  bool km_distance_valid = false;
};
VORN_RECORD(WeibullFit, status, n, n_events, n_censored, iterations, converged, shape, scale, log_likelihood, aic,
            score, scale_residual, bracket_width, km_distance, km_distance_valid)

struct LognormalFit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_censored = 0;
  int64_t iterations = 0;
  bool converged = false;
  bool loglik_monotone = false;
  double mu = 0.0;
  double sigma = 0.0;
  double log_likelihood = 0.0;
  double aic = 0.0;
  double max_loglik_decrease = 0.0;
  double loglik_tolerance = 0.0;
  double km_distance = 0.0;
  bool km_distance_valid = false;
};
VORN_RECORD(LognormalFit, status, n, n_events, n_censored, iterations, converged, loglik_monotone, mu, sigma,
            log_likelihood, aic, max_loglik_decrease, loglik_tolerance, km_distance, km_distance_valid)

namespace {

constexpr double kEps = 0x1p-52;
constexpr double kHalfLn2Pi = 0.9189385332046728;
constexpr double kSqrt2Pi = 2.5066282746310002;

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

// The common checks; on success fills y and the event count.
int64_t common_checks(const std::vector<double>& times, const std::vector<int64_t>& events, int64_t max_iter,
                      double tol, std::vector<double>& y, int64_t& d) {
  if (const int64_t s = sa_validate_observations(times, events); s != kOk) return s;
  if (max_iter < 1 || max_iter > 500) return kIterationLimit;
  if (!(tol > 0) || tol > 1) return kTolerance;
  for (double t : times)
    if (!(t > 0)) return kNonpositiveTime;
  y.resize(times.size());
  d = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    y[i] = std::log(times[i]);
    if (events[i] == 1) ++d;
  }
  return d == 0 ? kNoEvents : kOk;
}

double weibull_profile_score(const std::vector<double>& y, double shift, double mean_event_log, double k,
                             std::vector<double>& w, std::vector<double>& wy) {
  for (std::size_t i = 0; i < y.size(); ++i) {
    w[i] = rt::exp_clamped_libm((y[i] - shift) * k);
    wy[i] = w[i] * y[i];
  }
  const double s0 = kahan_sum(w), s1 = kahan_sum(wy);
  return (1.0 / k + mean_event_log) - s1 / s0;
}

double upper_tail(double z) {
  return rt::fma(numeric::erf_as_fma(z / 1.4142135623730951) + 1.0, -0.5, 1.0);
}

double normal_hazard(double x) {
  if (x > 6) {
    const double a = (1.0 / x) * (1.0 / x);
    return x * rt::fma(a, rt::fma(a, 10.0 * a, rt::fma(a, -2.0, 1.0)), 1.0);
  }
  const double s = 1.0 - 0.5 * (1.0 + numeric::erf_as_fma(x / 1.4142135623730951));
  return rt::exp_clamped_libm((x * -0.5) * x) / kSqrt2Pi / s;
}

double truncated_normal_variance(double a, double lam) {
  double v;
  if (a > 6) {
    const double c = 1.0 / (a * a);
    v = c * rt::fma(c, 50.0 * c, rt::fma(c, -6.0, 1.0));
  } else {
    v = rt::fma(-lam, lam, rt::fma(lam, a, 1.0));
  }
  return std::clamp(v, 0.0, 1.0);
}

struct LogLik {
  double ll = 0.0;
  bool ok = false;
  double absum = 0.0;
};

LogLik lognormal_log_likelihood(const std::vector<double>& y, const std::vector<int64_t>& events, double mu,
                                double sigma, std::vector<double>& terms) {
  double absum = 0.0;
  const double ln_sigma = std::log(sigma);
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double z = (y[i] - mu) / sigma;
    if (!std::isfinite(z)) return {};
    double l;
    if (events[i] == 1)
      l = ((-y[i] - ln_sigma) + (-kHalfLn2Pi)) - z * (z * 0.5);
    else if (z > 6)
      l = -kHalfLn2Pi - z * (z * 0.5) - std::log(normal_hazard(z));
    else
      l = std::log(1.0 - 0.5 * (1.0 + numeric::erf_as_fma(z / 1.4142135623730951)));
    terms[i] = l;
    absum += std::fabs(l);
  }
  const double ll = kahan_sum(terms);
  if (!std::isfinite(ll) || !std::isfinite(absum)) return {};
  return {ll, true, absum};
}

}  // namespace

// Maximum-likelihood Weibull fit to right-censored times: the shape by
// bisection of the profile score on [1e-4, 1e4] until the bracket is within
// tol, the scale then in closed form. Times must be > 0, events 0 (censored)
// or 1 with at least one event; max_iter in 1..500 bisection steps, tol in
// (0, 1]. A score with no sign change on the bracket or too few steps
// answers status 915.
// Returns: a WeibullFit: status (0 ok, see the family's status table), n,
// n_events, n_censored, iterations, converged, shape k, scale lambda,
// log_likelihood (of the times), aic (4 - 2 logL), the final score,
// scale_residual, bracket_width, km_distance (largest gap to the
// Kaplan-Meier curve at its event times) and its validity.
WeibullFit weibull_mle(const std::vector<double>& times, const std::vector<int64_t>& events, int64_t max_iter,
                       double tol) {
  std::vector<double> y;
  int64_t d = 0;
  if (const int64_t s = common_checks(times, events, max_iter, tol, y, d); s != kOk) return failed<WeibullFit>(s);
  // At most 500 steps over at most 2^20 observations: admitted work, counted
  // against the call but never cut short.
  guard::Admitted admitted;
  const std::size_t n = y.size();
  double shift = y[0];
  for (double v : y) shift = std::max(shift, v);
  std::vector<double> ev_logs;
  for (std::size_t i = 0; i < n; ++i)
    if (events[i] == 1) ev_logs.push_back(y[i]);
  const double mean_event_log = kahan_sum(ev_logs) / static_cast<double>(d);
  std::vector<double> w(n), wy(n);
  auto g = [&](double k) { return weibull_profile_score(y, shift, mean_event_log, k, w, wy); };
  double lo = 1e-4, hi = 1e4;
  if (!(g(lo) > 0 && g(hi) < 0)) return failed<WeibullFit>(kNotConverged);
  int64_t iterations = 0;
  bool done = false;
  // A step is the score's two passes, an exp per observation.
  for ([[maybe_unused]] int64_t step : guard::passes(max_iter, guard::saturating_product(n, guard::kElementary))) {
    const double mid = (lo + hi) * 0.5;
    if (g(mid) > 0)
      lo = mid;
    else
      hi = mid;
    ++iterations;
    if (hi - lo <= tol + kEps * lo) {
      done = true;
      break;
    }
  }
  if (!done) return failed<WeibullFit>(kNotConverged);
  WeibullFit r;
  const double k = (lo + hi) * 0.5;
  r.bracket_width = hi - lo;
  for (std::size_t i = 0; i < n; ++i) w[i] = rt::exp_clamped_libm(k * (y[i] - shift));
  const double s = kahan_sum(w);
  const double ln_lambda = (k * shift + std::log(s) - std::log(static_cast<double>(d))) / k;
  const double lambda = rt::exp_clamped_libm(ln_lambda);
  r.score = g(k);
  std::vector<double> ev_terms;
  for (std::size_t i = 0; i < n; ++i) {
    w[i] = rt::exp_clamped_libm(k * (y[i] - ln_lambda));
    if (events[i] == 1) ev_terms.push_back(rt::fma(y[i] - ln_lambda, k - 1.0, std::log(k) - ln_lambda));
  }
  const double a = kahan_sum(w);
  const double ll = kahan_sum(ev_terms) - a;
  if (std::isfinite(ll)) {
    r.log_likelihood = ll;
    r.aic = rt::fma(ll, -2.0, 4.0);
  }
  r.scale_residual = a - static_cast<double>(d);
  const auto table = sa_risk_table(times, events);
  double dist = 0.0;
  for (std::size_t j = 0; j < table.times.size(); ++j)
    dist = std::max(dist, std::fabs(table.survival[j] - numeric::weibull_reliability(table.times[j], k, lambda)));
  r.km_distance = dist;
  r.km_distance_valid = true;
  r.status = kOk;
  r.converged = true;
  r.shape = k;
  r.scale = lambda;
  r.iterations = iterations;
  r.n = static_cast<int64_t>(n);
  r.n_events = d;
  r.n_censored = static_cast<int64_t>(n) - d;
  return r;
}

// Maximum-likelihood lognormal fit to right-censored times by EM on the log
// times, starting from their mean and population standard deviation and
// stopping when mu and sigma each move by at most tol. Inputs are checked as
// for `survival_analysis.parametric.weibull_mle`; when every event shares
// one time and no censored time lies beyond it, no maximum exists (status
// 931); a log-likelihood that falls during EM answers status 932.
// Returns: a LognormalFit: status (0 ok, see the family's status table), n,
// n_events, n_censored, iterations, converged, loglik_monotone, mu and sigma
// (of log time), log_likelihood (of the times), aic (4 - 2 logL),
// max_loglik_decrease, loglik_tolerance, km_distance (largest gap to the
// Kaplan-Meier curve at its event times) and its validity.
LognormalFit lognormal_mle(const std::vector<double>& times, const std::vector<int64_t>& events, int64_t max_iter,
                           double tol) {
  std::vector<double> y;
  int64_t d = 0;
  if (const int64_t s = common_checks(times, events, max_iter, tol, y, d); s != kOk) return failed<LognormalFit>(s);
  // At most 500 iterations over at most 2^20 observations: admitted work,
  // counted against the call but never cut short.
  guard::Admitted admitted;
  const std::size_t n = y.size();
  const auto dn = static_cast<double>(n);
  {
    bool first = true;
    double lo = 0.0, hi = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (events[i] != 1) continue;
      if (first) lo = hi = y[i], first = false;
      lo = std::min(lo, y[i]);
      hi = std::max(hi, y[i]);
    }
    bool above = false;
    for (std::size_t i = 0; i < n; ++i)
      if (events[i] != 1 && y[i] > hi) above = true;
    if (lo == hi && !above) return failed<LognormalFit>(kUnbounded);
  }
  std::vector<double> tmp(n), e(n), v(n);
  double mu = kahan_sum(y) / dn;
  for (std::size_t i = 0; i < n; ++i) tmp[i] = (y[i] - mu) * (y[i] - mu);
  double sigma = std::sqrt(kahan_sum(tmp) / dn);
  LogLik prev = lognormal_log_likelihood(y, events, mu, sigma, tmp);
  if (!prev.ok) return failed<LognormalFit>(kNotConverged);
  double ll_prev = prev.ll;
  bool monotone = true;
  double max_dec = 0.0, allowance = 0.0, mu1 = mu, sigma1 = sigma, ll1 = ll_prev;
  int64_t iterations = 0;
  bool converged = false;
  // An iteration is three passes and the log-likelihood's, a normal tail per
  // censored observation.
  for ([[maybe_unused]] int64_t pass : guard::passes(max_iter, guard::saturating_product(n, guard::kElementary))) {
    ++iterations;
    const double var = sigma * sigma;
    for (std::size_t i = 0; i < n; ++i) {
      if (events[i] == 1) {
        e[i] = y[i];
        v[i] = 0.0;
      } else {
        const double a = (y[i] - mu) / sigma;
        const double h = normal_hazard(a);
        e[i] = rt::fma(sigma, h, mu);
        v[i] = var * truncated_normal_variance(a, h);
      }
    }
    mu1 = kahan_sum(e) / dn;
    for (std::size_t i = 0; i < n; ++i) tmp[i] = rt::fma(e[i] - mu1, e[i] - mu1, v[i]);
    const double var1 = kahan_sum(tmp) / dn;
    if (!(var1 > 0) || !std::isfinite(var1)) return failed<LognormalFit>(kNotConverged);
    sigma1 = std::sqrt(var1);
    const LogLik cur = lognormal_log_likelihood(y, events, mu1, sigma1, tmp);
    if (!cur.ok) return failed<LognormalFit>(kNotConverged);
    ll1 = cur.ll;
    allowance = rt::fma(1e-10, cur.absum, kEps);
    const double dec = ll_prev - ll1;
    if (std::isfinite(dec)) max_dec = std::max(dec, max_dec);
    monotone = monotone && !(ll1 < ll_prev - allowance);
    converged = std::fabs(mu1 - mu) <= tol + kEps * std::fabs(mu1) && std::fabs(sigma1 - sigma) <= tol + kEps * sigma1;
    if (converged) break;
    mu = mu1;
    sigma = sigma1;
    ll_prev = ll1;
  }
  if (!converged) return failed<LognormalFit>(kNotConverged);
  LognormalFit r;
  r.n = static_cast<int64_t>(n);
  r.n_events = d;
  r.n_censored = static_cast<int64_t>(n) - d;
  r.iterations = iterations;
  r.max_loglik_decrease = max_dec;
  r.loglik_tolerance = allowance;
  if (!monotone) {
    r.status = kEmDecreased;
    return r;
  }
  r.mu = mu1;
  r.sigma = sigma1;
  r.log_likelihood = ll1;
  r.aic = rt::fma(ll1, -2.0, 4.0);
  const auto table = sa_risk_table(times, events);
  double dist = 0.0;
  for (std::size_t j = 0; j < table.times.size(); ++j) {
    const double z = (std::log(table.times[j]) - mu1) / sigma1;
    dist = std::max(dist, std::fabs(table.survival[j] - upper_tail(z)));
  }
  r.km_distance = dist;
  r.km_distance_valid = true;
  r.status = kOk;
  r.converged = r.loglik_monotone = true;
  return r;
}

const Module& module() {
  static const Module m{"survival_analysis.parametric",
                        {
                            fn("weibull_mle", &weibull_mle),
                            fn("lognormal_mle", &lognormal_mle),
                        }};
  return m;
}

}  // namespace vorn::lib::survival_analysis::parametric
