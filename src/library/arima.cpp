// Module arima: building blocks of univariate ARMA/ARIMA modelling that the
// caller chains itself.
//
// No function refuses a degenerate input: empty lists, zero-filled lists and
// 0.0 answer the edges. Sums run in ascending index order and the fused
// steps are std::fma. A variance or autocovariance at or below 1e-300 counts
// as zero and is never divided by. Sizes and loops that a request chooses
// (the zero padding up to p, forecast steps, the work of each recursion) go
// through core/guard.h and the call's work budget; beyond them the call
// fails with the generic reply.
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "core/guard.h"
#include "core/reply_text.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/arima.h"
#include "numeric/rolling.h"

namespace vorn::lib::arima {

using Series = std::vector<double>;

struct ARFit {
  Series phi;
  double sigma2 = 0.0;
};
VORN_RECORD(ARFit, phi, sigma2)

struct MAFit {
  Series theta;
  double sigma2 = 0.0;
};
VORN_RECORD(MAFit, theta, sigma2)

namespace {

constexpr double kVarianceFloor = 1e-300;
constexpr int64_t kInnovationsCap = 1000;
constexpr int64_t kForecastCap = 100000;
constexpr double kLn2Pi = 1.8378770664093453;

uint64_t count_of(int64_t v) { return v < 0 ? 0 : static_cast<uint64_t>(v); }

// A coefficient list of p values must fit one allocation, and the fit (the
// list and the variance) one reply.
void check_padding(int64_t p) {
  guard::check_allocation(count_of(p), sizeof(double));
  const uint64_t phi = guard::least_list_text(count_of(p), guard::kLeastFloatText);
  guard::check_result_text(guard::least_record_text(5, 2, guard::saturating_sum(phi, guard::kLeastFloatText)));
}

void pad_zeros(Series& phi, int64_t p) {
  if (static_cast<int64_t>(phi.size()) < p) phi.resize(static_cast<std::size_t>(p), 0.0);
}

// Sample autocovariances for lags 0..max_lag, denominator n at every lag.
Series arima_autocovariance(std::span<const double> x, int64_t max_lag) {
  if (x.empty() || max_lag < 0) return {};
  const uint64_t lags = static_cast<uint64_t>(max_lag) + 1;
  guard::charge(lags < x.size() ? lags : x.size(), x.size(), guard::kOp);
  guard::check_allocation(lags, sizeof(double));
  const double mu = numeric::arima_mean(x);
  Series z(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) z[t] = x[t] - mu;
  const auto n = static_cast<double>(x.size());
  Series out(lags, 0.0);
  for (uint64_t k = 0; k < lags; ++k) {
    double g = 0.0;
    for (uint64_t t = 0; t + k < x.size(); ++t) g = rt::fma(z[t], z[t + k], g);
    out[k] = g / n;
  }
  return out;
}

// The Durbin-Levinson core; p >= 1 and acov holds at least two values.
ARFit levinson(std::span<const double> acov, int64_t p) {
  const auto N = static_cast<int64_t>(acov.size());
  const int64_t K = p < N - 1 ? p : N - 1;
  guard::charge(count_of(K), count_of(K), guard::kOp);
  double v = acov[0];
  Series phi;
  phi.reserve(static_cast<std::size_t>(K));
  Series next;
  for (int64_t k = 1; k <= K; ++k) {
    double num = acov[static_cast<std::size_t>(k)];
    for (int64_t j = 0; j <= k - 2; ++j)
      num = rt::fma(-phi[static_cast<std::size_t>(j)], acov[static_cast<std::size_t>(k - 1 - j)], num);
    const double r = v > kVarianceFloor ? num / v : 0.0;
    next.assign(static_cast<std::size_t>(k), 0.0);
    for (int64_t h = 0; h <= k - 2; ++h)
      next[static_cast<std::size_t>(h)] =
          rt::fma(-r, phi[static_cast<std::size_t>(k - 2 - h)], phi[static_cast<std::size_t>(h)]);
    next[static_cast<std::size_t>(k - 1)] = r;
    phi.swap(next);
    v = rt::max(0.0, v * rt::fma(-r, r, 1.0));
  }
  pad_zeros(phi, p);
  return {std::move(phi), v};
}

}  // namespace

// Solves the Yule-Walker equations for an AR(p) model from autocovariances acov[0..] (lag 0 first)
// by the Durbin-Levinson recursion, using at most len(acov) - 1 lags and padding phi with zeros up
// to p. An empty acov or p below 1 answers phi [] with sigma2 acov[0] (0 when empty); acov[0] at or
// below 1e-300 answers p zeros and sigma2 0.
// Returns: a record: phi (p coefficients, phi[k] weighing lag k + 1) and sigma2 (the innovation
// variance, at least 0).
ARFit durbin_levinson(const Series& acov, int64_t p) {
  if (acov.empty() || p < 1) return {{}, acov.empty() ? 0.0 : acov[0]};
  check_padding(p);
  if (acov[0] <= kVarianceFloor) return {Series(static_cast<std::size_t>(p), 0.0), 0.0};
  if (acov.size() == 1) return {Series(static_cast<std::size_t>(p), 0.0), acov[0]};
  ARFit fit = levinson(acov, p);
  reply::check_record_reply(fit, fit.phi);
  return fit;
}

// Fits an AR(p) model to a series by Yule-Walker: sample autocovariances (mean removed, denominator
// n at every lag) up to lag min(p, n - 1), then `arima.durbin_levinson`, phi padded with zeros up
// to p. An empty series or p below 1 answers phi [] and sigma2 0.
// Returns: a record: phi (p coefficients, phi[k] for lag k + 1) and sigma2 (innovation variance).
ARFit ar_fit_yule_walker(const Series& series, int64_t p) {
  const auto n = static_cast<int64_t>(series.size());
  if (n == 0 || p < 1) return {{}, 0.0};
  check_padding(p);
  const int64_t L = p < n - 1 ? p : n - 1;
  ARFit fit = durbin_levinson(arima_autocovariance(series, L), L);
  pad_zeros(fit.phi, p);
  reply::check_record_reply(fit, fit.phi);
  return fit;
}

// Recursive forecast of an AR model: the series is centred on its mean, each step is sum phi[k] *
// value k + 1 steps back (earlier forecasts feeding later ones), and the mean is added back. An
// empty series or steps below 1 answers []; steps above 100,000 is refused (not cut short).
// Returns: the forecasts for steps 1..steps, in order.
Series ar_forecast(const Series& series, const Series& phi, int64_t steps) {
  if (series.empty() || steps < 1) return {};
  if (steps > kForecastCap) fail("more than 100,000 forecast steps");
  const auto h = static_cast<uint64_t>(steps);
  guard::check_allocation(series.size() + h, sizeof(double));
  return numeric::ar_forecast(series, phi, steps);  // each step pays its terms
}

// Innovations algorithm on autocovariances acov (lag 0 first, missing lags read as 0) run for
// max(q, m) steps (m capped at 1,000), giving MA(q) coefficients; q above 1,000 is refused, since
// it would answer fewer coefficients than asked. q below 1 or an empty acov
// answers theta [] with sigma2 acov[0] (0 when empty); acov[0] at or below 1e-300 answers q zeros
// and 0.
// Returns: a record: theta (the first q coefficients of the last step, theta[j] for lag j + 1) and
// sigma2 (the final innovation variance).
MAFit innovations_algorithm(const Series& acov, int64_t q, int64_t m) {
  const std::size_t N = acov.size();
  if (q < 1 || N == 0) return {{}, N > 0 ? acov[0] : 0.0};
  if (q > kInnovationsCap) fail("MA order past 1,000");
  const int64_t qc = q;
  const int64_t mc = m < kInnovationsCap ? m : kInnovationsCap;
  const int64_t K = qc > mc ? qc : mc;
  if (acov[0] <= kVarianceFloor) return {Series(static_cast<std::size_t>(qc), 0.0), 0.0};
  // About K^3 / 6 multiply-adds; K <= 1000 keeps them near 1.7e8.
  const auto k3 = static_cast<uint64_t>(K);
  guard::charge(k3 * k3 * k3 / 6, guard::kOp);
  auto gamma = [&](int64_t h) { return static_cast<std::size_t>(h) < N ? acov[static_cast<std::size_t>(h)] : 0.0; };
  // Row k (1-based) holds theta_{k,1..k}; theta_{k,l} sits at row_start(k) + l - 1.
  auto row_start = [](int64_t k) { return static_cast<std::size_t>(k * (k - 1) / 2); };
  Series theta(row_start(K + 1), 0.0);
  Series v(static_cast<std::size_t>(K) + 1, 0.0);
  v[0] = acov[0];
  for (int64_t k = 1; k <= K; ++k) {
    guard::settle_paid(static_cast<uint64_t>(k) * static_cast<uint64_t>(k) / 2);
    double* row = theta.data() + row_start(k);
    for (int64_t j = 0; j < k; ++j) {
      const double* prev = theta.data() + row_start(j);
      double h = gamma(k - j);
      for (int64_t i = 0; i < j; ++i)
        h = rt::fma(-(prev[j - i - 1] * row[k - i - 1]), v[static_cast<std::size_t>(i)], h);
      const double vj = v[static_cast<std::size_t>(j)];
      row[k - j - 1] = vj > kVarianceFloor ? h / vj : 0.0;
    }
    double c = acov[0];
    for (int64_t l = 0; l < k; ++l) {
      const double t = row[k - l - 1];
      c = rt::fma(-(t * t), v[static_cast<std::size_t>(l)], c);
    }
    v[static_cast<std::size_t>(k)] = rt::max(0.0, c);
  }
  const double* last = theta.data() + row_start(K);
  return {Series(last, last + qc), v[static_cast<std::size_t>(K)]};
}

// Fits an MA(q) model to a series: sample autocovariances up to lag L = min(m, n - 1) (at least q,
// at most 1,000), then `arima.innovations_algorithm` for L steps. An empty series or q at or below
// 0 answers theta [] and sigma2 0; q above 1,000 is refused.
// Returns: a record: theta (q coefficients) and sigma2 (innovation variance).
MAFit ma_fit_innovations(const Series& series, int64_t q, int64_t m) {
  const auto n = static_cast<int64_t>(series.size());
  if (n == 0 || q <= 0) return {{}, 0.0};
  if (q > kInnovationsCap) fail("MA order past 1,000");
  const int64_t qc = q;
  int64_t L = m < n - 1 ? m : n - 1;
  if (L > kInnovationsCap) L = kInnovationsCap;
  if (L < qc) L = qc;
  return innovations_algorithm(arima_autocovariance(series, L), qc, L);
}

// Conditional-sum-of-squares Gaussian log-likelihood of an ARMA(p, q) model with coefficients phi
// and theta on the mean-centred series: residuals from t = p on (earlier residuals 0), sigma2 = SS
// / (n - p) (at least 1e-300), log L = -(n - p) / 2 (ln sigma2 + ln 2 pi + 1). p at or above n
// answers 0.0.
// Returns: the log-likelihood.
double arma_loglik_css(const Series& series, const Series& phi, const Series& theta) {
  const std::size_t n = series.size(), p = phi.size(), q = theta.size();
  if (p >= n) return 0.0;
  guard::charge(n - p, p + q, guard::kOp);
  const double mu = numeric::arima_mean(series);
  Series z(n);
  for (std::size_t t = 0; t < n; ++t) z[t] = series[t] - mu;
  Series e(n, 0.0);
  double ss = 0.0;
  for (std::size_t t = p; t < n; ++t) {
    double d = z[t];
    for (std::size_t i = 0; i < p; ++i) d = rt::fma(-phi[i], z[t - 1 - i], d);
    for (std::size_t j = 0; j < q && j < t; ++j) d = rt::fma(-theta[j], e[t - 1 - j], d);
    e[t] = d;
    ss = rt::fma(d, d, ss);
  }
  const auto M = static_cast<double>(n - p);
  const double sigma2 = rt::max(kVarianceFloor, ss / M);
  return (M * -0.5) * ((rt::ln(sigma2) + kLn2Pi) + 1);
}

// Differences a series d times (d = 1 by default): each pass replaces the list by its first
// differences x[k+1] - x[k]. d at or below 0 returns a copy; a list that becomes shorter than two
// values gives [].
// Returns: the differenced series, d values shorter than the input.
Series difference(const Series& series, int64_t d) {
  Series out = numeric::series_difference(series, d);
  reply::check_float64_reply(out);
  return out;
}

// Inverts `arima.difference` of order k = len(initial): initial holds the first k values of the
// original series, and the differences are integrated back k times with those anchors. An empty
// initial returns the differences unchanged.
// Returns: the reconstructed series, len(diffs) + k values, starting with the initial values.
Series undifference(const Series& diffs, const Series& initial) {
  const std::size_t k = initial.size();
  if (k == 0) {
    reply::check_float64_reply(diffs);
    return diffs;
  }
  // k passes over the anchors and over the growing list.
  guard::charge(k, k + diffs.size(), guard::kOp);
  guard::check_allocation(diffs.size() + k, sizeof(double));
  Series anchors(k);
  Series w = initial;
  anchors[0] = w[0];
  for (std::size_t j = 1; j < k; ++j) {
    for (std::size_t i = 0; i + 1 < w.size(); ++i) w[i] = w[i + 1] - w[i];
    w.pop_back();
    anchors[j] = w[0];
  }
  Series cur = diffs;
  Series next;
  for (std::size_t j = k; j-- > 0;) {
    next.assign(1, anchors[j]);
    next.reserve(cur.size() + 1);
    for (std::size_t i = 0; i < cur.size(); ++i) next.push_back(next[i] + cur[i]);
    cur.swap(next);
  }
  reply::check_float64_reply(cur);
  return cur;
}

const Module& module() {
  static const Module m{"arima",
                        {
                            fn("durbin_levinson", &durbin_levinson),
                            fn("ar_fit_yule_walker", &ar_fit_yule_walker),
                            fn("ar_forecast", &ar_forecast),
                            fn("innovations_algorithm", &innovations_algorithm),
                            fn("ma_fit_innovations", &ma_fit_innovations),
                            fn("arma_loglik_css", &arma_loglik_css),
                            fn("difference", &difference, int64_t{1}),
                            fn("undifference", &undifference),
                        }};
  return m;
}

}  // namespace vorn::lib::arima
