// Module forecasting.fitted: Holt, damped and additive seasonal fits by the
// bounded simplex, the closed-form initial-state solve, the theta fits by
// golden-section search and the dynamic optimised theta fit.
#include "library/forecasting/fitted.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/error.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/point.h"
#include "library/forecasting/detail/simplex.h"
#include "library/series.h"

namespace vorn::lib::forecasting::fitted {

using contract::fc_status_name;
namespace st = contract;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int64_t kHoltMaxLength = 536870;
constexpr int64_t kThetaMaxLength = 1298750;
constexpr double kGoldenLo = 0.01;
constexpr double kGoldenHi = 0.99;

// Steps a value of one pass costs, paid as the pass begins: the simplex and
// golden-section searches run these passes over the whole series.
using point::kSmoothingPassStep;                             // the theta line, SES
constexpr uint64_t kDampedPassStep = guard::kFormula;        // three fused steps and their adds
constexpr uint64_t kSeasonalPassStep = 5 * guard::kFewOps;  // four fused steps, a state loaded and stored
constexpr uint64_t kDotmPassStep = 2 * guard::kElementary + 2 * guard::kFormula;  // two pow, two divisions

bool finite(double x) { return std::isfinite(x); }

// Series then horizon checks; 300 when both pass.
int64_t input_defect(const std::vector<double>& series, int64_t horizon) {
  const int64_t s = contract::fc_series_defect(series);
  if (s != st::kOk) return s;
  return contract::fc_horizon_defect(static_cast<int64_t>(series.size()), horizon);
}

double run_objective(const std::vector<double>& run, std::size_t expected, std::size_t n) {
  if (run.size() != expected) return kNaN;
  const double sse = run[0];
  return static_cast<double>(n) * (sse > 0.0 ? rt::ln(sse) : rt::ln(sse + 1e-8));
}

}  // namespace

std::vector<double> damped_trend_run(const std::vector<double>& y, double alpha, double beta, double phi,
                                     double level0, double trend0) {
  guard::charge(y.size(), kDampedPassStep);
  double l = level0, b = trend0, sse = 0.0, sae = 0.0;
  for (std::size_t t = 0; t < y.size(); ++t) {
    const double bp = phi * b;
    const double f = l + bp;
    const double e = y[t] - f;
    sse = rt::fma(e, e, sse);
    if (t >= 1) sae += std::fabs(e);
    l = rt::fma(alpha, e, f);
    b = rt::fma(beta, e, bp);
  }
  if (!finite(l) || !finite(b) || !finite(sse)) return {};
  return {sse, l, b, sae};
}

std::vector<double> additive_seasonal_run(const std::vector<double>& y, int64_t m, const std::vector<double>& states,
                                          double alpha, double beta, double gamma, double level0, double trend0) {
  if (m < 2 || static_cast<int64_t>(states.size()) != m) return {};
  const auto M = static_cast<std::size_t>(m);
  guard::charge(y.size() + M, kSeasonalPassStep);
  std::vector<double> s = states;
  double l = level0, b = trend0, sse = 0.0, sae = 0.0;
  const double ratio = beta / alpha;
  std::size_t k = M - 1;  // (m - 1 - t) mod m
  std::size_t last = 0;   // the state updated last (with no observation, the first)
  for (std::size_t t = 0; t < y.size(); ++t) {
    const double sk = s[k];
    const double lb = l + b;
    const double e = y[t] - (lb + sk);
    sse = rt::fma(e, e, sse);
    if (t >= 1) sae += std::fabs(e);
    s[k] = rt::fma(gamma, (y[t] - lb) - sk, sk);
    const double lnew = rt::fma(alpha, (y[t] - sk) - lb, lb);
    b = rt::fma(ratio, (lnew - l) - b, b);
    l = lnew;
    last = k;
    k = k == 0 ? M - 1 : k - 1;
  }
  if (!finite(sse) || !finite(l) || !finite(b)) return {};
  for (const double v : s) {
    if (!finite(v)) return {};
  }
  std::vector<double> out{sse, l, b, sae};
  out.reserve(M + 4);
  for (std::size_t j = 0; j < M; ++j) out.push_back(s[(last + j) % M]);
  return out;
}

double ets_log_sse_objective(const std::vector<double>& y, double alpha, double beta, double phi, double level0,
                             double trend0) {
  return run_objective(damped_trend_run(y, alpha, beta, phi, level0, trend0), 4, y.size());
}

double fitted_objective(const std::vector<double>& y, const std::vector<double>& x, bool damped, int64_t period,
                        bool theta_mode) {
  if (theta_mode) {
    if (x.size() < 3) fail("theta parameter vector too short");
    const std::vector<double> run = dotm_run(y, x[0], x[1], x[2]);
    return run.size() == 7 ? run[0] : kNaN;
  }
  if (period < 2) {
    if (damped) {
      if (x.size() < 5) fail("damped parameter vector too short");
      return ets_log_sse_objective(y, x[0], x[1], x[2], x[3], x[4]);
    }
    if (x.size() < 4) fail("trend parameter vector too short");
    return ets_log_sse_objective(y, x[0], x[1], 1.0, x[2], x[3]);
  }
  const auto M = static_cast<std::size_t>(period);
  if (x.size() < M + 4) fail("seasonal parameter vector too short");
  std::vector<double> states(M);
  double sum = 0.0;
  for (std::size_t j = 0; j + 1 < M; ++j) {
    states[j] = x[5 + j];
    sum += x[5 + j];
  }
  states[M - 1] = -sum;
  return run_objective(additive_seasonal_run(y, period, states, x[0], x[1], x[2], x[3], x[4]), M + 4, y.size());
}

// Closed-form initial level and trend of damped-trend smoothing for given alpha, beta and phi (each
// in (0, 1], else 307; 302 when not finite): the one-step forecasts are linear in the two initial
// states, so the states minimising the one-step SSE solve a 2 x 2 normal system. A near-singular
// system (determinant at most 2^-46 of its diagonal product) answers 306 with the fallback start
// (first value, trend 0) still usable. The series is checked first (301, 303, 302).
// Returns: an InitSolve record: status (300 ok; codes: see the family's status table), usable
// (level and trend hold a start), solved (the system was solved), level, trend, sse (one-step SSE
// from that start), det (the system's determinant) and status_name.
InitSolve fitted_init_solve(const std::vector<double>& series, double alpha, double beta, double phi) {
  InitSolve r;
  r.status = contract::fc_series_defect(series);
  if (r.status == st::kOk) {
    for (const double p : {alpha, beta, phi}) {
      if (!finite(p)) {
        r.status = st::kNonFiniteInput;
        break;
      }
      if (p <= 0.0 || p > 1.0) {
        r.status = st::kParameterOutOfRange;
        break;
      }
    }
  }
  if (r.status != st::kOk) {
    r.status_name = fc_status_name(r.status);
    return r;
  }
  // The one-step forecast is z + L0 a + B0 c: z from the zero start, (a, c)
  // its sensitivities to the initial level and trend.
  double rl = 0.0, q = 0.0, pl = 1.0, pb = 0.0, ql = 0.0, qb = 1.0;
  double saa = 0.0, scc = 0.0, say = 0.0, scy = 0.0, sac = 0.0;
  for (const double yt : series) {
    const double pq = phi * q;
    const double z = rl + pq;
    const double e = yt - z;
    rl = rt::fma(alpha, e, z);
    q = rt::fma(beta, e, pq);
    const double phql = phi * ql, phqb = phi * qb;
    const double a = pl + phql;
    const double c = pb + phqb;
    pl = rt::fma(-alpha, a, a);
    pb = rt::fma(-alpha, c, c);
    ql = rt::fma(-beta, a, phql);
    qb = rt::fma(-beta, c, phqb);
    saa = rt::fma(a, a, saa);
    scc = rt::fma(c, c, scc);
    say = rt::fma(a, e, say);
    scy = rt::fma(c, e, scy);
    sac += a * c;
  }
  if (!finite(saa) || !finite(scc) || !finite(say) || !finite(scy) || !finite(sac)) {
    r.status = st::kNonFiniteInput;
    r.status_name = fc_status_name(r.status);
    return r;
  }
  const double diag = saa * scc;
  const double det = rt::fma(-sac, sac, diag);
  r.det = det;
  if (det <= diag * 0x1p-46) {
    r.status = st::kInsufficientHistory;
    r.usable = true;
    r.level = series[0];
    r.trend = 0.0;
    const std::vector<double> run = damped_trend_run(series, alpha, beta, phi, series[0], 0.0);
    r.sse = run.empty() ? 0.0 : run[0];
    r.status_name = fc_status_name(r.status);
    return r;
  }
  const double l0 = rt::fma(scc, say, -(sac * scy)) / det;
  const double b0 = rt::fma(saa, scy, -(sac * say)) / det;
  const std::vector<double> run =
      finite(l0) && finite(b0) ? damped_trend_run(series, alpha, beta, phi, l0, b0) : std::vector<double>{};
  if (run.empty()) {
    r.status = st::kNonFiniteInput;
    r.status_name = fc_status_name(r.status);
    return r;
  }
  r.status = st::kOk;
  r.usable = true;
  r.solved = true;
  r.level = l0;
  r.trend = b0;
  r.sse = run[0];
  r.status_name = fc_status_name(r.status);
  return r;
}

FittedForecast fitted_failure_record(int64_t status, int64_t method, int64_t horizon, int64_t n) {
  FittedForecast r;
  r.status = status;
  r.method = method;
  r.horizon = horizon;
  r.n = n;
  r.init_status = status;
  r.status_name = fc_status_name(status);
  r.init_status_name = r.status_name;
  return r;
}

FittedForecast holt_damped_fitted(const std::vector<double>& series, int64_t horizon, bool damped, int64_t method) {
  const auto n = static_cast<int64_t>(series.size());
  const auto failure = [&](int64_t status) { return fitted_failure_record(status, method, horizon, n); };
  if (const int64_t d = input_defect(series, horizon); d != st::kOk) return failure(d);
  if (n < 2) return failure(st::kInsufficientHistory);
  if (n > kHoltMaxLength) return failure(st::kWorkBudgetExceeded);

  // Least-squares line through the first min(n, 10) values at x = 1, 2, ...:
  // its intercept is the level one step before the first observation.
  const int64_t m = n < 10 ? n : 10;
  const auto md = static_cast<double>(m);
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (int64_t i = 0; i < m; ++i) {
    const auto x = static_cast<double>(i + 1);
    const double y = series[static_cast<std::size_t>(i)];
    sx += x;
    sy += y;
    sxx = rt::fma(x, x, sxx);
    sxy = rt::fma(x, y, sxy);
  }
  const double den = rt::fma(sxx, md, -(sx * sx));
  if (den == 0.0) return failure(st::kEveryCandidateUndefined);
  const double slope = rt::fma(sxy, md, -(sx * sy)) / den;
  const double intercept = rt::fma(-sx, slope, sy) / md;
  if (!finite(slope) || !finite(intercept)) return failure(st::kEveryCandidateUndefined);

  // 0.20006 and 0.020096 one unit in the last place up.
  constexpr double kAlpha0 = 0.20006000000000002;
  constexpr double kBeta0 = 0.020096000000000003;
  std::vector<double> x0, lower, upper;
  if (damped) {
    x0 = {kAlpha0, kBeta0, 0.9782, intercept, slope};
    lower = {0.0001, 0.0001, 0.8, kNaN, kNaN};
    upper = {0.9999, kAlpha0, 0.98, kNaN, kNaN};
  } else {
    x0 = {kAlpha0, kBeta0, intercept, slope};
    lower = {0.0001, 0.0001, kNaN, kNaN};
    upper = {0.9999, kAlpha0, kNaN, kNaN};
  }
  const std::vector<double> best = simplex::bounded_simplex_minimise(series, x0, lower, upper, damped, 1, false);
  if (best.size() != x0.size()) return failure(st::kEveryCandidateUndefined);
  const double alpha = best[0], beta = best[1];
  const double phi = damped ? best[2] : 1.0;
  const double level0 = best[damped ? 3 : 2], trend0 = best[damped ? 4 : 3];
  const std::vector<double> run = damped_trend_run(series, alpha, beta, phi, level0, trend0);
  if (run.size() != 4) return failure(st::kNonFiniteInput);
  const InitSolve init = fitted_init_solve(series, alpha, beta, phi);

  FittedForecast r;
  r.forecasts.reserve(static_cast<std::size_t>(horizon));
  double w = 1.0, s = 0.0;
  for (int64_t k = 1; k <= horizon; ++k) {
    w *= phi;
    s += w;
    const double f = rt::fma(run[2], s, run[1]);
    if (!finite(f)) return failure(st::kNonFiniteInput);
    r.forecasts.push_back(f);
  }
  r.status = st::kOk;
  r.method = method;
  r.horizon = horizon;
  r.n = n;
  r.ok = true;
  r.alpha = alpha;
  r.beta = beta;
  r.gamma = 0.0;
  r.phi = phi;
  r.initial_level = level0;
  r.initial_trend = trend0;
  r.final_level = run[1];
  r.final_trend = run[2];
  r.sse = run[0];
  r.mae = run[3] / static_cast<double>(n - 1);
  r.init_status = init.status;
  r.init_solved = init.solved;
  r.parameters = damped ? 5 : 4;
  r.status_name = fc_status_name(r.status);
  r.init_status_name = fc_status_name(r.init_status);
  return r;
}

std::vector<double> additive_seasonal_fit(const std::vector<double>& y, int64_t m) {
  const auto n = static_cast<int64_t>(y.size());
  if (m < 2) return {};
  const int64_t half = m / 2;
  if (n < m + 2 * half) return {};
  const auto M = static_cast<std::size_t>(m);
  const auto md = static_cast<double>(m);

  // Centred moving averages, each window summed afresh.
  std::vector<double> sum(M, 0.0);
  std::vector<int64_t> count(M, 0);
  const int64_t windows = m % 2 == 0 ? n - m : n - m + 1;
  for (int64_t d = 0; d < windows; ++d) {
    const auto D = static_cast<std::size_t>(d);
    double acc;
    if (m % 2 == 1) {
      acc = 0.0;
      for (std::size_t i = 0; i < M; ++i) acc += y[D + i];
    } else {
      acc = 0.5 * y[D];
      for (std::size_t i = 1; i < M; ++i) acc += y[D + i];
      acc = rt::fma(0.5, y[D + M], acc);
    }
    const double ma = acc / md;
    const auto t = static_cast<std::size_t>(d + half);
    sum[t % M] += y[t] - ma;
    ++count[t % M];
  }
  std::vector<double> q(M);
  double qsum = 0.0;
  for (std::size_t k = 0; k < M; ++k) {
    if (count[k] == 0) return {};
    q[k] = sum[k] / static_cast<double>(count[k]);
    qsum += q[k];
  }
  const double qmean = qsum / md;
  for (double& v : q) v -= qmean;

  // Trend line of the first J deseasonalised values at times 1 .. J.
  int64_t J = 2 * m > 10 ? 2 * m : 10;
  if (J > n) J = n;
  const auto Jd = static_cast<double>(J);
  double sT = 0.0, sz = 0.0, szT = 0.0, sTT = 0.0;
  for (int64_t t = 0; t < J; ++t) {
    const auto T = static_cast<double>(t + 1);
    const double z = y[static_cast<std::size_t>(t)] - q[static_cast<std::size_t>(t % m)];
    sT += T;
    sz += z;
    szT = rt::fma(z, T, szT);
    sTT = rt::fma(T, T, sTT);
  }
  const double H = rt::fma(Jd, sTT, -(sT * sT));
  if (H == 0.0) return {};
  const double slope = rt::fma(Jd, szT, -(sT * sz)) / H;
  const double intercept = rt::fma(-slope, sT, sz) / Jd;
  if (!finite(slope) || !finite(intercept)) return {};

  const double alpha0 = 0.0001 + 0.19996000000000003 / md;
  const double beta_hi = rt::min(alpha0, 0.9999);
  const double beta0 = 0.0001 + 0.1 * (beta_hi - 0.0001);
  const double gamma_hi = rt::min(1.0 - alpha0, 0.9999);
  const double gamma0 = 0.0001 + 0.05 * (gamma_hi - 0.0001);

  std::vector<double> x0{alpha0, beta0, gamma0, intercept, slope};
  for (std::size_t k = M - 1; k >= 1; --k) x0.push_back(q[k]);
  for (const double v : x0) {
    if (!finite(v)) return {};
  }
  std::vector<double> lower(M + 4, kNaN), upper(M + 4, kNaN);
  lower[0] = lower[1] = lower[2] = 0.0001;
  upper[0] = 0.9999;
  upper[1] = beta_hi;
  upper[2] = gamma_hi;

  std::vector<double> best = simplex::bounded_simplex_minimise(y, x0, lower, upper, false, m, false);
  if (best.size() != M + 4) return {};
  double tail = 0.0;
  for (std::size_t j = 5; j < M + 4; ++j) tail += best[j];
  best.push_back(-tail);
  return best;
}

// Additive Holt-Winters smoothing with fitted parameters (method 6, undamped): seasonal states
// start from centred moving averages of the given period, and alpha, beta, gamma, the initial
// level, trend and states are fitted by a bounded simplex on the one-step SSE; step k forecasts
// level + k trend + the state of its season. Period 1 falls back to
// `forecasting.fitted.holt_fitted`. Refused: period below 1 or fewer than period + 2 floor(period /
// 2) values (308), a period over 4,194,304 (303), too much work (310), no usable fit (319).
// Returns: a FittedForecast record: status (300 ok; codes: see the family's status table), method
// 6, horizon, n, forecasts (step 1 first), ok, alpha, beta, gamma, phi (1), initial_level,
// initial_trend, final_level, final_trend, sse, mae, init_status (300) and init_solved (false),
// parameters (period + 4), status_name and init_status_name.
FittedForecast ets_aaa_fitted(const std::vector<double>& series, int64_t period, int64_t horizon) {
  constexpr int64_t kMethod = 6;
  const auto n = static_cast<int64_t>(series.size());
  const auto failure = [&](int64_t status) { return fitted_failure_record(status, kMethod, horizon, n); };
  if (const int64_t d = input_defect(series, horizon); d != st::kOk) return failure(d);
  if (period < 1) return failure(st::kSeasonalPeriodInvalid);
  if (period > st::kMaxSeriesLength) return failure(st::kDimensionTooLarge);
  if (period == 1) {
    if (n < 2) return failure(st::kInsufficientHistory);
    return holt_damped_fitted(series, horizon, false, kMethod);
  }
  if (n < period + 2 * (period / 2)) return failure(st::kSeasonalPeriodInvalid);
  if (n > st::kSeasonalWorkBudget / period) return failure(st::kWorkBudgetExceeded);
  if (n > (int64_t{1} << 32) / (1000 * period + 7000)) return failure(st::kWorkBudgetExceeded);

  const auto M = static_cast<std::size_t>(period);
  const std::vector<double> fit = additive_seasonal_fit(series, period);
  if (fit.size() != M + 5) return failure(st::kEveryCandidateUndefined);
  const std::vector<double> states(fit.begin() + 5, fit.end());
  const std::vector<double> run = additive_seasonal_run(series, period, states, fit[0], fit[1], fit[2], fit[3], fit[4]);
  if (run.size() != M + 4) return failure(st::kNonFiniteInput);

  FittedForecast r;
  r.forecasts.reserve(static_cast<std::size_t>(horizon));
  for (int64_t k = 1; k <= horizon; ++k) {
    const auto idx = static_cast<std::size_t>((period - k % period) % period);
    const double f = rt::fma(static_cast<double>(k), run[2], run[1]) + run[4 + idx];
    if (!finite(f)) return failure(st::kNonFiniteInput);
    r.forecasts.push_back(f);
  }
  r.status = st::kOk;
  r.method = kMethod;
  r.horizon = horizon;
  r.n = n;
  r.ok = true;
  r.alpha = fit[0];
  r.beta = fit[1];
  r.gamma = fit[2];
  r.phi = 1.0;
  r.initial_level = fit[3];
  r.initial_trend = fit[4];
  r.final_level = run[1];
  r.final_trend = run[2];
  r.sse = run[0];
  r.mae = run[3] / static_cast<double>(n - 1);
  r.init_status = st::kOk;
  r.init_solved = false;
  r.parameters = period + 4;
  r.status_name = fc_status_name(r.status);
  r.init_status_name = fc_status_name(r.init_status);
  return r;
}

// ---------------------------------------------------------------- theta fits

ThetaFit theta_failure_record(int64_t status, int64_t horizon, int64_t n) {
  ThetaFit r;
  r.status = status;
  r.horizon = horizon;
  r.n = n;
  r.status_name = fc_status_name(status);
  return r;
}

namespace {

double ses_sse_at(double alpha, const void* ctx) {
  const std::vector<double> e = point::ses_one_step_errors(*static_cast<const std::vector<double>*>(ctx), alpha);
  return e.size() == 2 ? e[0] : kNaN;
}

struct ThetaLine {
  const std::vector<double>* y;
  double a, b;
};

double theta_line_sse_at(double theta, const void* ctx) {
  const auto* tl = static_cast<const ThetaLine*>(ctx);
  const std::vector<double> r = theta_line_fit(*tl->y, tl->a, tl->b, theta);
  return r.size() == 3 ? r[1] : kNaN;
}

}  // namespace

std::vector<double> theta_line_fit(const std::vector<double>& y, double a, double b, double theta) {
  guard::charge(y.size(), kSmoothingPassStep);
  std::vector<double> z(y.size());
  const double keep = 1.0 - theta;
  for (std::size_t t = 0; t < y.size(); ++t) {
    const double line = rt::fma(b, static_cast<double>(t), a);
    z[t] = rt::fma(line, keep, theta * y[t]);
    if (!finite(z[t])) return {};
  }
  const double alpha = simplex::golden_section_minimise(kGoldenLo, kGoldenHi, &ses_sse_at, &z);
  const std::vector<double> e = point::ses_one_step_errors(z, alpha);
  if (e.size() != 2) return {};
  const double inv = 1.0 / theta;
  return {alpha, inv * inv * e[0], e[1] * inv};
}

// Theta method with a fixed theta in [1, 1e6] (else 307) and a fitted alpha: a least-squares line
// is fitted, the theta line is smoothed with alpha chosen by golden-section search on [0.01, 0.99]
// for the least one-step SSE, and the forecast is `forecasting.point.theta_forecast` at that alpha.
// Needs 3 values (else 306); series and horizon checked first.
// Returns: a ThetaFit record: status (300 ok; codes: see the family's status table), horizon, n,
// forecasts (step 1 first), ok, theta (echoed), alpha (fitted), sse (the theta line's one-step SSE
// divided by theta^2), mae (its mean absolute one-step error divided by theta) and status_name.
ThetaFit theta_fitted_at(const std::vector<double>& series, double theta, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  if (const int64_t d = input_defect(series, horizon); d != st::kOk) return theta_failure_record(d, horizon, n);
  if (n < 3) return theta_failure_record(st::kInsufficientHistory, horizon, n);
  if (!finite(theta)) return theta_failure_record(st::kNonFiniteInput, horizon, n);
  if (theta < 1.0 || theta > 1e6) return theta_failure_record(st::kParameterOutOfRange, horizon, n);
  const std::vector<double> line = series::linear_trend_fit(series);
  if (line.size() != 2 || !finite(line[0]) || !finite(line[1]))
    return theta_failure_record(st::kNonFiniteInput, horizon, n);
  const std::vector<double> fit = theta_line_fit(series, line[0], line[1], theta);
  if (fit.size() != 3) return theta_failure_record(st::kNonFiniteInput, horizon, n);
  point::PointForecast pf = point::theta_forecast(series, theta, fit[0], horizon);
  if (!pf.ok) return theta_failure_record(pf.status, horizon, n);
  ThetaFit r;
  r.status = st::kOk;
  r.horizon = horizon;
  r.n = n;
  r.forecasts = std::move(pf.forecast);
  r.ok = true;
  r.theta = theta;
  r.alpha = fit[0];
  r.sse = fit[1];
  r.mae = fit[2];
  r.status_name = fc_status_name(r.status);
  return r;
}

// Theta method with both parameters fitted: theta by golden-section search on [1, 10] for the least
// scaled one-step SSE of the theta line, then alpha and the forecast as
// `forecasting.fitted.theta_fitted_at`. Needs 3 values (else 306), at most 1,298,750 (310).
// Returns: a ThetaFit record: status (300 ok; codes: see the family's status table), horizon, n,
// forecasts (step 1 first), ok, theta and alpha (fitted), sse (the theta line's one-step SSE /
// theta^2), mae (its mean absolute error / theta) and status_name.
ThetaFit theta_fitted(const std::vector<double>& series, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  if (const int64_t d = input_defect(series, horizon); d != st::kOk) return theta_failure_record(d, horizon, n);
  if (n < 3) return theta_failure_record(st::kInsufficientHistory, horizon, n);
  if (n > kThetaMaxLength) return theta_failure_record(st::kWorkBudgetExceeded, horizon, n);
  const std::vector<double> line = series::linear_trend_fit(series);
  if (line.size() != 2 || !finite(line[0]) || !finite(line[1]))
    return theta_failure_record(st::kNonFiniteInput, horizon, n);
  const ThetaLine tl{&series, line[0], line[1]};
  const double theta = simplex::golden_section_minimise(1.0, 10.0, &theta_line_sse_at, &tl);
  return theta_fitted_at(series, theta, horizon);
}

// ------------------------------------------------------ dynamic optimised theta

std::vector<double> dotm_run(const std::vector<double>& y, double l0, double alpha, double theta) {
  if (y.empty()) return {};
  guard::charge(y.size(), kDotmPassStep);
  const double keep = 1.0 - alpha;
  double l = rt::fma(keep, l0, alpha * y[0]);
  double m = y[0], B = 0.0, A = y[0];
  double sum_abs = std::fabs(y[0]);
  double sse = 0.0, sae = 0.0, sse3 = 0.0;
  const double c = 1.0 - 1.0 / theta;
  for (std::size_t t = 1; t < y.size(); ++t) {
    const auto td = static_cast<double>(t);
    const double pt = rt::pow(keep, td);
    const double pt1 = rt::pow(keep, td + 1.0);
    const double inner = rt::fma(A, pt, B * (1.0 - pt1) / alpha);
    const double f = rt::fma(c, inner, l);
    const double e = y[t] - f;
    sse += e * e;
    if (t >= 3) sse3 += e * e;
    sae += std::fabs(e);
    sum_abs += std::fabs(y[t]);
    const double m1 = rt::fma(m, td, y[t]) / (td + 1.0);
    const double B1 = rt::fma(B, td - 1.0, 6.0 * (y[t] - m) / (td + 1.0)) / (td + 2.0);
    const double A1 = m1 + (td + 2.0) * B1 * -0.5;
    l = rt::fma(keep, l, alpha * y[t]);
    m = m1;
    B = B1;
    A = A1;
  }
  if (!finite(sae) || !finite(sse) || !finite(l) || !finite(m) || !finite(A) || !finite(B)) return {};
  const double scale = rt::max(1e-10, sum_abs / static_cast<double>(y.size()));
  return {sse3 / scale, l, m, A, B, sse, sae};
}

std::vector<double> dotm_forecast_path(int64_t k0, int64_t horizon, double alpha, double theta, double level,
                                       double mean, double a, double b) {
  if (horizon < 0) return {};
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(horizon));
  const double keep = 1.0 - alpha;
  const double c = 1.0 - 1.0 / theta;
  double l = level, m = mean, A = a, B = b;
  for (int64_t step = 0; step < horizon; ++step) {
    const auto k = static_cast<double>(k0 + step);
    const double f = l + c * (A * rt::pow(keep, k) + (B * (1.0 - rt::pow(keep, k + 1.0))) / alpha);
    if (!finite(f)) return {};
    out.push_back(f);
    const double B1 = (B * (k - 1.0) + ((f - m) * 6.0) / (k + 1.0)) / (k + 2.0);
    const double m1 = (k * m + f) / (k + 1.0);
    B = B1;
    m = m1;
    A = m + (k + 2.0) * B * -0.5;
    l = rt::fma(keep, l, alpha * f);
  }
  return out;
}

// Dynamic optimised theta model: the initial level (in [-1e10, 1e10]), alpha (in [0.1, 0.99]) and
// theta (in [1, 1e10]) are fitted by a bounded simplex on the scaled one-step SSE from the fourth
// observation on, with the trend line's coefficients updated at every step; the forecast continues
// those updates on its own forecasts. Needs 4 values (else 306), at most 536,870 (310); series and
// horizon checked first, no usable fit 319.
// Returns: a DotmFit record: status (300 ok; codes: see the family's status table), horizon, n,
// forecasts (step 1 first), ok, level0, alpha and theta (fitted), sse (over observations 2..n), mae
// (their mean absolute error) and status_name.
DotmFit dotm_fitted(const std::vector<double>& series, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  DotmFit r;
  r.horizon = horizon;
  r.n = n;
  const auto failure = [&](int64_t status) {
    r.status = status;
    r.status_name = fc_status_name(status);
    return r;
  };
  if (const int64_t d = input_defect(series, horizon); d != st::kOk) return failure(d);
  if (n < 4) return failure(st::kInsufficientHistory);
  if (n > kHoltMaxLength) return failure(st::kWorkBudgetExceeded);
  const std::vector<double> x0{0.5 * series[0], 0.5, 2.0};
  const std::vector<double> lower{-1e10, 0.1, 1.0};
  const std::vector<double> upper{1e10, 0.99, 1e10};
  const std::vector<double> best = simplex::bounded_simplex_minimise(series, x0, lower, upper, false, 1, true);
  if (best.size() != 3) return failure(st::kEveryCandidateUndefined);
  const std::vector<double> run = dotm_run(series, best[0], best[1], best[2]);
  if (run.size() != 7) return failure(st::kNonFiniteInput);
  std::vector<double> path = dotm_forecast_path(n, horizon, best[1], best[2], run[1], run[2], run[3], run[4]);
  if (static_cast<int64_t>(path.size()) != horizon) return failure(st::kNonFiniteInput);
  r.status = st::kOk;
  r.forecasts = std::move(path);
  r.ok = true;
  r.level0 = best[0];
  r.alpha = best[1];
  r.theta = best[2];
  r.sse = run[5];
  r.mae = run[6] / static_cast<double>(n - 1);
  r.status_name = fc_status_name(r.status);
  return r;
}

namespace {

// Holt's linear-trend smoothing with fitted parameters (method 5, no damping): alpha in [0.0001,
// 0.9999], beta in [0.0001, 0.20006] and the initial level and trend (started from a
// least-squares line through the first up to 10 values) are chosen by a bounded Nelder-Mead simplex
// minimising n ln(SSE) of the one-step errors; step k forecasts level + k trend. Needs 2 values
// (else 306), at most 536,870 (310); the series and horizon (1..n, at most 65,536) are checked
// first.
// Returns: a FittedForecast record: status (300 ok; codes: see the family's status table), method
// 5, horizon, n, forecasts (step 1 first), ok, alpha, beta, gamma (0), phi (1), initial_level,
// initial_trend, final_level, final_trend, sse and mae of the one-step errors (mae over
// observations 2..n), init_status and init_solved (of `forecasting.fitted.fitted_init_solve` at the
// fitted weights), parameters (4), status_name and init_status_name.
FittedForecast holt_fitted(const std::vector<double>& series, int64_t horizon) {
  return holt_damped_fitted(series, horizon, false, 5);
}
// Damped-trend smoothing with fitted parameters (method 5): as `forecasting.fitted.holt_fitted`,
// with the damping phi also fitted in [0.8, 0.98] (start 0.9782); step k forecasts level + (phi +
// ... + phi^k) trend. Needs 2 values (else 306), at most 536,870 (310).
// Returns: a FittedForecast record: status (300 ok; codes: see the family's status table), method
// 5, horizon, n, forecasts (step 1 first), ok, alpha, beta, gamma (0), phi, initial_level,
// initial_trend, final_level, final_trend, sse, mae, init_status, init_solved, parameters (5),
// status_name and init_status_name.
FittedForecast damped_fitted(const std::vector<double>& series, int64_t horizon) {
  return holt_damped_fitted(series, horizon, true, 5);
}

}  // namespace

const Module& module() {
  static const Module m{"forecasting.fitted", {
      fn("fitted_init_solve", &fitted_init_solve),
      fn("holt_fitted", &holt_fitted),
      fn("damped_fitted", &damped_fitted),
      fn("ets_aaa_fitted", &ets_aaa_fitted),
      fn("theta_fitted_at", &theta_fitted_at),
      fn("theta_fitted", &theta_fitted),
      fn("dotm_fitted", &dotm_fitted),
  }};
  return m;
}

}  // namespace vorn::lib::forecasting::fitted
