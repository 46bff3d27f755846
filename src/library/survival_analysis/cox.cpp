// Module survival_analysis.cox: Cox proportional hazards by Newton-Raphson
// with step halving on the Efron partial likelihood, risk scores, and the
// Breslow baseline. Covariates are centred (coefficients and likelihoods are
// those of the raw covariates); the limits of 30 on a coefficient and 300 on
// a linear predictor apply to the raw covariate scale.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/kahan.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "numeric/matrix.h"
#include "library/survival_analysis/base.h"

namespace vorn::lib::survival_analysis::cox {

using namespace base;
using numeric::Matrix;

struct CoxFit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_covariates = 0;
  int64_t iterations = 0;
  bool converged = false;
  bool loglik_monotone = false;
  std::vector<double> coefficients;
  std::vector<double> std_error;
  std::vector<bool> std_error_valid;
  std::vector<double> z_scores;
  std::vector<double> covariate_means;
  std::vector<double> score;
  double log_likelihood = 0.0;
  double null_log_likelihood = 0.0;
  double lr_statistic = 0.0;
  bool ok = false;
  double max_abs_score = 0.0;
  double max_abs_step = 0.0;
};
VORN_RECORD(CoxFit, status, n, n_events, n_covariates, iterations, converged, loglik_monotone, coefficients,
            std_error, std_error_valid, z_scores, covariate_means, score, log_likelihood, null_log_likelihood,
            lr_statistic, ok, max_abs_score, max_abs_step)

struct CoxRisk {
  int64_t status = 0;
  int64_t n = 0;
  double mean_linear_predictor = 0.0;
  bool all_finite = false;
  std::vector<double> linear_predictor;
  std::vector<double> relative_risk;
  std::vector<bool> valid;
};
VORN_RECORD(CoxRisk, status, n, mean_linear_predictor, all_finite, linear_predictor, relative_risk, valid)

struct CoxBaseline {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_times = 0;
  std::vector<double> times;
  std::vector<double> cumulative_hazard;
  std::vector<double> survival;
  std::vector<bool> valid;
  bool monotone = false;
};
VORN_RECORD(CoxBaseline, status, n, n_times, times, cumulative_hazard, survival, valid, monotone)

namespace {

constexpr int64_t kMaxCovariates = 64;
constexpr int64_t kMaxRows = int64_t{1} << 26;
constexpr double kEps = 0x1p-52;

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

struct CoxData {
  int64_t status = 0;
  int64_t n = 0;
  int64_t p = 0;
  std::vector<double> x;
  std::vector<double> times;
  std::vector<bool> events;
  std::vector<double> covariate_means;
  int64_t n_events = 0;
};

CoxData cox_prepare(const std::vector<double>& cov, int64_t n, int64_t p, const std::vector<double>& times,
                    const std::vector<int64_t>& events) {
  CoxData d;
  auto fail_with = [&](int64_t s) {
    d.status = s;
    return d;
  };
  if (n < 1 || p < 1) return fail_with(kShapeMismatch);
  if (p > kMaxCovariates) return fail_with(kTooManyCovariates);
  const auto un = static_cast<uint64_t>(n), up = static_cast<uint64_t>(p);
  if (n > kMaxRows || cov.size() != un * up || events.size() != un || times.size() != un)
    return fail_with(kShapeMismatch);
  const auto sorted = sa_sort_observations(times, events);
  if (sorted.status != kOk) return fail_with(sorted.status);
  if (sorted.n_events == 0) return fail_with(kNoEvents);
  for (double v : cov)
    if (!std::isfinite(v)) return fail_with(kNonFiniteCovariate);
  std::vector<double> column(un);
  for (uint64_t j = 0; j < up; ++j) {
    for (uint64_t i = 0; i < un; ++i) column[i] = cov[i * up + j];
    const auto mv = kahan::welford_mean_var(column);
    if (!std::isfinite(mv[0]) || !std::isfinite(mv[1])) return fail_with(kNonFiniteCovariate);
    if (mv[1] <= 0) return fail_with(kConstantCovariate);
    d.covariate_means.push_back(mv[0]);
  }
  d.x.resize(un * up);
  for (uint64_t r = 0; r < un; ++r) {
    const auto src = static_cast<uint64_t>(sorted.order[r]);
    for (uint64_t j = 0; j < up; ++j) d.x[r * up + j] = cov[src * up + j] - d.covariate_means[j];
  }
  d.times = sorted.times;
  d.events = sorted.events;
  d.n = n;
  d.p = p;
  d.n_events = sorted.n_events;
  return d;
}

double cox_row_eta(const CoxData& d, std::size_t r, const std::vector<double>& beta) {
  double acc = 0.0;
  const auto p = static_cast<std::size_t>(d.p);
  for (std::size_t j = 0; j < p; ++j) acc = rt::fma(beta[j], d.x[r * p + j], acc);
  return acc;
}

struct CoxTerms {
  bool ok = false;
  double log_likelihood = 0.0;
  std::vector<double> score;
  std::vector<double> information;
};

bool etas_of(const CoxData& d, const std::vector<double>& beta, std::vector<double>& eta) {
  eta.resize(static_cast<std::size_t>(d.n));
  for (std::size_t r = 0; r < eta.size(); ++r) {
    eta[r] = cox_row_eta(d, r, beta);
    if (!std::isfinite(eta[r]) || std::fabs(eta[r]) > 300) return false;
  }
  return true;
}

// Calls f(first, end) for tie groups from the last sorted row backwards.
template <class F>
bool groups_backwards(const std::vector<double>& t, F f) {
  std::size_t end = t.size();
  while (end > 0) {
    std::size_t first = end - 1;
    while (first > 0 && t[first - 1] == t[end - 1]) --first;
    if (!f(first, end)) return false;
    end = first;
  }
  return true;
}

CoxTerms cox_efron_terms(const CoxData& d, const std::vector<double>& beta) {
  CoxTerms out;
  std::vector<double> eta;
  if (!etas_of(d, beta, eta)) return out;
  const auto p = static_cast<std::size_t>(d.p);
  double s0 = 0.0, ll = 0.0;
  std::vector<double> s1(p, 0.0), s2(p * p, 0.0), u(p, 0.0), info(p * p, 0.0);
  std::vector<double> t1(p), t2(p * p), xsum(p), a(p);
  const bool ok = groups_backwards(d.times, [&](std::size_t first, std::size_t end) {
    double t0 = 0.0, sum_eta = 0.0;
    int64_t dn = 0;
    std::fill(t1.begin(), t1.end(), 0.0);
    std::fill(t2.begin(), t2.end(), 0.0);
    std::fill(xsum.begin(), xsum.end(), 0.0);
    for (std::size_t r = first; r < end; ++r) {
      const double w = rt::exp_clamped_libm(eta[r]);
      const double* xr = &d.x[r * p];
      const bool ev = d.events[r];
      s0 += w;
      if (ev) t0 += w;
      for (std::size_t ia = 0; ia < p; ++ia) {
        const double wa = w * xr[ia];
        s1[ia] += wa;
        if (ev) t1[ia] += wa;
        for (std::size_t c = ia; c < p; ++c) {
          const double v = wa * xr[c];
          s2[ia * p + c] += v;
          if (c != ia) s2[c * p + ia] += v;
          if (ev) {
            t2[ia * p + c] += v;
            if (c != ia) t2[c * p + ia] += v;
          }
        }
      }
      if (ev) {
        sum_eta += eta[r];
        ++dn;
        for (std::size_t ia = 0; ia < p; ++ia) xsum[ia] += xr[ia];
      }
    }
    if (!std::isfinite(s0)) return false;
    if (dn >= 1) {
      ll += sum_eta;
      for (std::size_t ia = 0; ia < p; ++ia) u[ia] += xsum[ia];
      for (int64_t k = 0; k < dn; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(dn);
        const double den = rt::fma(-f, t0, s0);
        if (!(den > 0) || !std::isfinite(den)) return false;
        ll -= std::log(den);
        for (std::size_t ia = 0; ia < p; ++ia) a[ia] = s1[ia] - f * t1[ia];
        for (std::size_t ia = 0; ia < p; ++ia) {
          u[ia] -= a[ia] / den;
          for (std::size_t c = ia; c < p; ++c) {
            const double v = (s2[ia * p + c] - f * t2[ia * p + c]) / den - a[ia] * a[c] / (den * den);
            info[ia * p + c] += v;
            if (c != ia) info[c * p + ia] += v;
          }
        }
      }
    }
    return true;
  });
  if (!ok || !std::isfinite(ll)) return out;
  for (double v : u)
    if (!std::isfinite(v)) return out;
  for (double v : info)
    if (!std::isfinite(v)) return out;
  out.ok = true;
  out.log_likelihood = ll;
  out.score = std::move(u);
  out.information = std::move(info);
  return out;
}

bool cox_efron_loglik(const CoxData& d, const std::vector<double>& beta, double& ll_out) {
  std::vector<double> eta;
  if (!etas_of(d, beta, eta)) return false;
  double s0 = 0.0, ll = 0.0;
  const bool ok = groups_backwards(d.times, [&](std::size_t first, std::size_t end) {
    double t0 = 0.0, sum_eta = 0.0;
    int64_t dn = 0;
    for (std::size_t r = first; r < end; ++r) {
      const double w = rt::exp_clamped_libm(eta[r]);
      s0 += w;
      if (d.events[r]) {
        t0 += w;
        sum_eta += eta[r];
        ++dn;
      }
    }
    if (!std::isfinite(s0)) return false;
    if (dn >= 1) {
      ll += sum_eta;
      for (int64_t k = 0; k < dn; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(dn);
        const double den = rt::fma(-f, t0, s0);
        if (!(den > 0) || !std::isfinite(den)) return false;
        ll -= std::log(den);
      }
    }
    return true;
  });
  if (!ok || !std::isfinite(ll)) return false;
  ll_out = ll;
  return true;
}

Matrix to_matrix(const std::vector<double>& info, int64_t p) {
  Matrix m = numeric::mat_zeros(p, p);
  for (int64_t a = 0; a < p; ++a)
    for (int64_t c = 0; c < p; ++c) m = numeric::mat_set(std::move(m), a, c, info[static_cast<std::size_t>(a * p + c)]);
  return m;
}

double diagonal_sum(const std::vector<double>& info, std::size_t p) {
  double s = 0.0;
  for (std::size_t k = 0; k < p; ++k) s += info[k * p + k];
  return s;
}

bool score_test(const std::vector<double>& u, const std::vector<double>& info, const std::vector<double>& beta,
                double tol) {
  const std::size_t p = u.size();
  bool pass = true;
  for (std::size_t k = 0; k < p; ++k) {
    const double ikk = info[k * p + k];
    if (!(ikk > 0) || !std::isfinite(ikk) || !(std::fabs(u[k]) / ikk <= tol + kEps * std::fabs(beta[k]))) pass = false;
  }
  return pass;
}

}  // namespace

// Cox proportional hazards fit: Newton-Raphson with step halving (up to 12
// halvings) on the Efron partial likelihood for ties, from zero coefficients.
// covariates is an n x p matrix flattened row by row (1 <= p <= 64); times are
// finite and >= 0, events 0 (censored) or 1. max_iter lies in 1..500 and tol
// in (0, 1] (bounds the change of each coefficient and of the
// log-likelihood). A constant covariate, a coefficient past 30 in size
// (separation) or a failure to converge answers a status instead.
// Returns: a CoxFit: status (0 ok, see the family's status table); n,
// n_events, n_covariates, iterations, converged, loglik_monotone; per
// covariate the coefficients, std_error and its validity, Wald z_scores,
// covariate_means, final score; log_likelihood, null_log_likelihood (all
// coefficients zero), lr_statistic (twice their difference); ok;
// max_abs_score and max_abs_step of the last step.
CoxFit cox_fit(const std::vector<double>& covariates, int64_t n, int64_t p, const std::vector<double>& times,
               const std::vector<int64_t>& events, int64_t max_iter, double tol) {
  if (max_iter < 1 || max_iter > 500) return failed<CoxFit>(kIterationLimit);
  if (!(tol > 0) || tol > 1) return failed<CoxFit>(kTolerance);
  const auto data = cox_prepare(covariates, n, p, times, events);
  if (data.status != kOk) return failed<CoxFit>(data.status);
  if (!sa_work_fits({max_iter, n, p, p + 12}, int64_t{1} << 30)) return failed<CoxFit>(kWorkBudget);
  // The guard above admits the fit: its iterations count against the call
  // but are never cut short.
  guard::Admitted admitted;
  const auto up = static_cast<std::size_t>(p);
  // A row of the Efron terms: its predictor (p calls of fma), exponential,
  // logarithm and the p (p + 1) / 2 products and quotients of its
  // information entries; of a line-search trial's likelihood, its predictor,
  // exponential and logarithm (measured 200 ns a row at p = 1 with the
  // trials, 3 us at p = 32).
  const uint64_t terms_steps = guard::saturating_product(
      static_cast<uint64_t>(n), 2 * guard::kFormula + (up + up * (up + 1)) * guard::kFewOps);
  const uint64_t trial_steps =
      guard::saturating_product(static_cast<uint64_t>(n), 2 * guard::kFormula + up * guard::kFewOps);
  std::vector<double> beta(up, 0.0);
  guard::charge(terms_steps);
  auto terms = cox_efron_terms(data, beta);
  if (!terms.ok) return failed<CoxFit>(kFlatOrSeparating);
  const double null_ll = terms.log_likelihood;
  double ll = null_ll;
  std::vector<double> u = std::move(terms.score), info = std::move(terms.information);
  const double trace_floor = 0.000001 * diagonal_sum(info, up);
  int64_t iterations = 0;
  bool monotone = true, converged = false;
  double max_abs_step = 0.0;
  // A pass pays the terms at its end; each trial pays as it begins.
  for ([[maybe_unused]] int64_t pass : guard::passes(max_iter, terms_steps)) {
    if (diagonal_sum(info, up) <= trace_floor) return failed<CoxFit>(kFlatOrSeparating);
    const Matrix im = to_matrix(info, p);
    if (!numeric::mat_is_positive_definite(im)) return failed<CoxFit>(kNotPositiveDefinite);
    const auto delta = numeric::mat_solve(im, u);
    ++iterations;
    if (delta.size() != up) return failed<CoxFit>(kNotPositiveDefinite);
    if (std::all_of(delta.begin(), delta.end(), [](double v) { return v == 0.0; }) && !score_test(u, info, beta, tol))
      return failed<CoxFit>(kNotPositiveDefinite);
    for (std::size_t k = 0; k < up; ++k)
      if (!std::isfinite(delta[k]) || std::fabs(beta[k] + delta[k]) > 30) return failed<CoxFit>(kFlatOrSeparating);
    std::vector<double> cand(up);
    bool accepted = false;
    double scale = 1.0;
    for (int tries = 0; tries < 12; ++tries) {
      guard::charge(trial_steps);
      for (std::size_t k = 0; k < up; ++k) cand[k] = rt::fma(scale, delta[k], beta[k]);
      double llc = 0.0;
      if (cox_efron_loglik(data, cand, llc) && llc >= ll) {
        accepted = true;
        break;
      }
      scale *= 0.5;
    }
    if (!accepted) {
      converged = score_test(u, info, beta, tol);
      if (converged) break;
      return failed<CoxFit>(kNotConverged);
    }
    bool small = true;
    max_abs_step = 0.0;
    for (std::size_t k = 0; k < up; ++k) {
      const double step = std::fabs(cand[k] - beta[k]);
      max_abs_step = std::max(max_abs_step, step);
      if (!(step <= tol + kEps * std::fabs(cand[k]))) small = false;
    }
    for (double b : cand)
      if (std::fabs(b) > 30) return failed<CoxFit>(kFlatOrSeparating);
    terms = cox_efron_terms(data, cand);
    if (!terms.ok) return failed<CoxFit>(kFlatOrSeparating);
    const double ll_new = terms.log_likelihood;
    const double allowance = tol + kEps * std::fabs(ll_new);
    const double diff = ll_new - ll;
    if (diff < -allowance) monotone = false;
    beta = cand;
    ll = ll_new;
    u = std::move(terms.score);
    info = std::move(terms.information);
    converged = small && diff <= allowance;
    if (converged) break;
  }
  if (!converged) return failed<CoxFit>(kNotConverged);
  const Matrix im = to_matrix(info, p);
  if (!numeric::mat_is_positive_definite(im)) return failed<CoxFit>(kNotPositiveDefinite);
  const Matrix cov = numeric::mat_inv(im);
  CoxFit r;
  for (int64_t k = 0; k < p; ++k) {
    const double v = numeric::mat_get(cov, k, k);
    const bool ok = v > 0 && std::isfinite(v);
    const double se = ok ? std::sqrt(v) : 0.0;
    r.std_error.push_back(se);
    r.std_error_valid.push_back(ok);
    r.z_scores.push_back(ok ? beta[static_cast<std::size_t>(k)] / se : 0.0);
  }
  double max_score = 0.0;
  for (double v : u) max_score = std::max(max_score, std::fabs(v));
  r.status = kOk;
  r.n = n;
  r.n_events = data.n_events;
  r.n_covariates = p;
  r.iterations = iterations;
  r.converged = r.ok = true;
  r.loglik_monotone = monotone;
  r.coefficients = beta;
  r.covariate_means = data.covariate_means;
  r.score = u;
  r.log_likelihood = ll;
  r.null_log_likelihood = null_ll;
  r.lr_statistic = (ll - null_ll) + (ll - null_ll);
  r.max_abs_score = max_score;
  r.max_abs_step = max_abs_step;
  return r;
}

// Cox risk scores for given coefficients: each row's linear predictor
// x . beta (covariates an n x p matrix flattened row by row, 1 <= p <= 64)
// and its relative risk exp(eta - mean eta), centred on the mean predictor.
// A relative risk whose centred predictor exceeds 300 in size is 0.0 and
// marked invalid; a non-finite input answers a status.
// Returns: a CoxRisk: status (0 ok, see the family's status table), n,
// mean_linear_predictor, all_finite, then per row the linear_predictor,
// relative_risk and validity flag, in input order.
CoxRisk cox_linear_predictor(const std::vector<double>& covariates, int64_t n, int64_t p,
                             const std::vector<double>& coefficients) {
  if (n < 1 || p < 1) return failed<CoxRisk>(kShapeMismatch);
  if (p > kMaxCovariates) return failed<CoxRisk>(kTooManyCovariates);
  const auto un = static_cast<uint64_t>(n), up = static_cast<uint64_t>(p);
  if (n > kMaxRows || coefficients.size() != up || covariates.size() != un * up) return failed<CoxRisk>(kShapeMismatch);
  for (double v : coefficients)
    if (!std::isfinite(v)) return failed<CoxRisk>(kNonFiniteCovariate);
  for (double v : covariates)
    if (!std::isfinite(v)) return failed<CoxRisk>(kNonFiniteCovariate);
  CoxRisk r;
  bool all = true;
  double sum = 0.0;
  std::vector<double> eta(un);
  for (uint64_t i = 0; i < un; ++i) {
    double acc = 0.0;
    for (uint64_t j = 0; j < up; ++j) acc = rt::fma(coefficients[j], covariates[i * up + j], acc);
    if (std::isfinite(acc)) {
      sum += acc;
    } else {
      acc = 0.0;
      all = false;
    }
    eta[i] = acc;
  }
  const double mean = sum / static_cast<double>(n);
  all = all && std::isfinite(sum) && std::isfinite(mean);
  r.relative_risk.assign(un, 0.0);
  r.valid.assign(un, false);
  if (all) {
    for (uint64_t i = 0; i < un; ++i) {
      const double diff = eta[i] - mean;
      if (std::fabs(diff) <= 300) {
        r.relative_risk[i] = rt::exp_clamped_libm(diff);
        r.valid[i] = true;
      }
    }
    r.mean_linear_predictor = mean;
  }
  r.all_finite = all;
  r.linear_predictor = std::move(eta);
  r.status = kOk;
  r.n = n;
  return r;
}

// Breslow baseline cumulative hazard of a Cox model with the given
// coefficients: the running sum over distinct event times of events /
// sum of exp(eta) over the risk set, eta computed on covariates centred on
// their means (so the baseline is that of an average subject). Inputs are
// laid out as in `survival_analysis.cox.cox_fit`; a linear predictor past
// 300 in size answers status 916.
// Returns: a CoxBaseline: status (0 ok, see the family's status table), n,
// n_times, then per distinct event time in ascending order the times,
// cumulative_hazard, survival exp(-H) and validity flag; monotone.
CoxBaseline cox_baseline_cumhaz(const std::vector<double>& covariates, int64_t n, int64_t p,
                                const std::vector<double>& times, const std::vector<int64_t>& events,
                                const std::vector<double>& coefficients) {
  if (p < 0 || coefficients.size() != static_cast<uint64_t>(p)) return failed<CoxBaseline>(kShapeMismatch);
  for (double v : coefficients)
    if (!std::isfinite(v)) return failed<CoxBaseline>(kNonFiniteCovariate);
  const auto data = cox_prepare(covariates, n, p, times, events);
  if (data.status != kOk) return failed<CoxBaseline>(data.status);
  std::vector<double> eta;
  if (!etas_of(data, coefficients, eta)) return failed<CoxBaseline>(kFlatOrSeparating);
  std::vector<std::pair<double, double>> pairs;
  double s0 = 0.0;
  const bool ok = groups_backwards(data.times, [&](std::size_t first, std::size_t end) {
    int64_t dn = 0;
    for (std::size_t r = first; r < end; ++r) {
      s0 += rt::exp_clamped_libm(eta[r]);
      if (data.events[r]) ++dn;
    }
    if (!(s0 > 0) || !std::isfinite(s0)) return false;
    if (dn >= 1) {
      const double h = static_cast<double>(dn) / s0;
      if (std::isinf(h)) return false;
      pairs.emplace_back(data.times[first], h);
    }
    return true;
  });
  if (!ok) return failed<CoxBaseline>(kFlatOrSeparating);
  CoxBaseline r;
  double h = 0.0;
  bool monotone = true;
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    const double h_new = h + it->second;
    if (!std::isfinite(h_new)) return failed<CoxBaseline>(kFlatOrSeparating);
    monotone = monotone && h <= h_new + kEps * std::max(std::fabs(h), 1.0);
    const double s = rt::exp_clamped_libm(-h_new);
    const bool valid = std::isfinite(s) && s >= 0 && s <= 1.0;
    r.times.push_back(it->first);
    r.cumulative_hazard.push_back(h_new);
    r.survival.push_back(valid ? s : 0.0);
    r.valid.push_back(valid);
    h = h_new;
  }
  r.status = kOk;
  r.n = n;
  r.n_times = static_cast<int64_t>(pairs.size());
  r.monotone = monotone;
  return r;
}

const Module& module() {
  static const Module m{"survival_analysis.cox",
                        {
                            fn("cox_fit", &cox_fit),
                            fn("cox_linear_predictor", &cox_linear_predictor),
                            fn("cox_baseline_cumhaz", &cox_baseline_cumhaz),
                        }};
  return m;
}

}  // namespace vorn::lib::survival_analysis::cox
