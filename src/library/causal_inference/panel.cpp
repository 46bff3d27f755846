// Module causal_inference.panel: two designs on a balanced panel of units
// observed over periods, stored unit-major (unit u, period t at u * T + t):
// a two-group difference in differences with a pre-trend check, and a
// synthetic control fitted by Frank-Wolfe steps on the probability simplex.
// Bad data is answered as a causal status inside the record.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/guard.h"
#include "core/work_meter.h"
#include "library/causal_inference/base.h"
#include "numeric/descriptive.h"
#include "library/regression.h"
#include "core/rtmath.h"

namespace vorn::lib::causal_inference::panel {

using namespace base;

struct DidReport {
  int64_t status = 0;
  bool ok = false;
  double did_estimate = 0.0;
  double treated_pre_mean = 0.0;
  double treated_post_mean = 0.0;
  double control_pre_mean = 0.0;
  double control_post_mean = 0.0;
  int64_t n_treated = 0;
  int64_t n_control = 0;
  int64_t first_treated_period = 0;
  int64_t n_post_periods = 0;
  bool pre_trend_tested = false;
  double pre_trend_slope = 0.0;
  double pre_trend_r2 = -1.0;
  double pre_gap_max_jump = -1.0;
  double first_gap = 0.0;
  double last_pre_gap = 0.0;
  std::vector<double> treated_means;
  std::vector<double> control_means;
  std::vector<double> gaps;
};
VORN_RECORD(DidReport, status, ok, did_estimate, treated_pre_mean, treated_post_mean, control_pre_mean,
            control_post_mean, n_treated, n_control, first_treated_period, n_post_periods, pre_trend_tested,
            pre_trend_slope, pre_trend_r2, pre_gap_max_jump, first_gap, last_pre_gap, treated_means, control_means,
            gaps)

struct SynthResult {
  int64_t status = 0;
  bool ok = false;
  double effect = 0.0;
  std::vector<double> weights;
  std::vector<int64_t> donors;
  double weight_sum = 0.0;
  int64_t n_positive_weights = 0;
  double pre_rmse = -1.0;
  bool converged = false;
  double duality_gap = -1.0;
  int64_t iterations = 0;
  bool fit_ok = false;
  int64_t n_donors = 0;
  int64_t n_pre_periods = 0;
  int64_t n_post_periods = 0;
  std::vector<double> gaps;
  std::vector<double> synthetic;
};
VORN_RECORD(SynthResult, status, ok, effect, weights, donors, weight_sum, n_positive_weights, pre_rmse, converged,
            duality_gap, iterations, fit_ok, n_donors, n_pre_periods, n_post_periods, gaps, synthetic)

namespace {

DidReport did_failure_report(int64_t status) {
  DidReport r;
  r.status = status;
  return r;
}

SynthResult synth_failure(int64_t status) {
  SynthResult r;
  r.status = status;
  return r;
}

}  // namespace

// Two-group difference in differences on a balanced panel: outcome is unit-major (unit u, period t at
// u * n_periods + t, 0-based), treatment one 0/1 flag per unit, periods before first_treated_period (1 ..
// n_periods - 1) are pre. The estimate uses the averages of the per-period arm means. With two or more
// pre periods it also fits an OLS line to the pre-period gaps as a parallel-trends check.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `did_estimate`; treated and control pre and post means; arm sizes;
// `first_treated_period`, `n_post_periods`; `pre_trend_tested`, `pre_trend_slope`, `pre_trend_r2` (-1
// unset); `pre_gap_max_jump` (largest change between adjacent pre gaps, -1 unset); `first_gap`,
// `last_pre_gap`; per period `treated_means`, `control_means` and `gaps` (treated minus control).
DidReport did_panel(const std::vector<double>& outcome, int64_t n_units, int64_t n_periods,
                    const std::vector<int64_t>& treatment, int64_t first_treated_period) {
  if (n_units < 1 || n_periods < 2) return did_failure_report(kInvalidShape);
  if (!ci_panel_fits(n_units, n_periods, static_cast<int64_t>(outcome.size()))) return did_failure_report(kInvalidShape);
  if (treatment.size() != static_cast<uint64_t>(n_units)) return did_failure_report(kLengthMismatch);
  if (!ci_all_finite(outcome)) return did_failure_report(kNonFiniteInput);
  const int64_t p = first_treated_period;
  if (p < 1 || p > n_periods - 1) return did_failure_report(kInvalidParameter);
  if (const int64_t s = ci_treatment_defect(treatment); s != kOk) return did_failure_report(s);

  const auto units = static_cast<std::size_t>(n_units);
  const auto periods = static_cast<std::size_t>(n_periods);
  int64_t n1 = 0;
  for (int64_t t : treatment) n1 += t == 1;
  const int64_t n0 = n_units - n1;
  DidReport r;
  r.treated_means.reserve(periods);
  r.control_means.reserve(periods);
  r.gaps.reserve(periods);
  std::vector<double> pre1, post1, pre0, post0;
  for (std::size_t t = 0; t < periods; ++t) {
    double s1 = 0.0, s0 = 0.0;
    for (std::size_t u = 0; u < units; ++u) {
      const double v = outcome[u * periods + t];
      if (treatment[u] == 1)
        s1 += v;
      else
        s0 += v;
    }
    const double m1 = s1 / static_cast<double>(n1);
    const double m0 = s0 / static_cast<double>(n0);
    const double gap = m1 - m0;
    // A gap between finite means can still overflow; it could not be written.
    if (!std::isfinite(m1) || !std::isfinite(m0) || !std::isfinite(gap)) return did_failure_report(kNonFiniteInput);
    r.treated_means.push_back(m1);
    r.control_means.push_back(m0);
    r.gaps.push_back(gap);
    const bool pre = static_cast<int64_t>(t) < p;
    (pre ? pre1 : post1).push_back(m1);
    (pre ? pre0 : post0).push_back(m0);
  }
  r.treated_pre_mean = numeric::mean(pre1);
  r.treated_post_mean = numeric::mean(post1);
  r.control_pre_mean = numeric::mean(pre0);
  r.control_post_mean = numeric::mean(post0);
  r.did_estimate = (r.treated_post_mean - r.treated_pre_mean) - (r.control_post_mean - r.control_pre_mean);
  if (!std::isfinite(r.did_estimate)) return did_failure_report(kNonFiniteInput);

  const auto pre_periods = static_cast<std::size_t>(p);
  r.status = kOk;
  r.ok = true;
  r.n_treated = n1;
  r.n_control = n0;
  r.first_treated_period = p;
  r.n_post_periods = n_periods - p;
  r.first_gap = r.gaps[0];
  r.last_pre_gap = r.gaps[pre_periods - 1];
  if (p >= 2) {
    double jump = 0.0;
    for (std::size_t t = 1; t < pre_periods; ++t) {
      // Finite gaps of opposite sign can still jump by more than the range.
      const double d = std::fabs(r.gaps[t] - r.gaps[t - 1]);
      if (!std::isfinite(d)) return did_failure_report(kNonFiniteInput);
      if (d > jump) jump = d;
    }
    r.pre_gap_max_jump = jump;
    std::vector<double> x(pre_periods);
    for (std::size_t t = 0; t < pre_periods; ++t) x[t] = static_cast<double>(t);
    const std::vector<double> g(r.gaps.begin(), r.gaps.begin() + static_cast<std::ptrdiff_t>(pre_periods));
    const regression::RegressionResult fit = regression::ols_simple(x, g);
    if (fit.coefficients.size() == 1 && std::isfinite(fit.coefficients[0])) {
      r.pre_trend_tested = true;
      r.pre_trend_slope = fit.coefficients[0];
      r.pre_trend_r2 = std::isfinite(fit.r_squared) ? fit.r_squared : -1.0;
    }
  }
  return r;
}

// Synthetic control for unit treated (0-based) on a balanced unit-major panel y (unit u, period t at u *
// n_periods + t): every other unit is a donor, and weights on the simplex (nonnegative, summing to 1,
// starting equal) minimise the squared pre-period misfit by Frank-Wolfe steps until the duality gap falls
// to the relative tolerance tol. Not converging within max_iter (1..2^20) answers status 352 with the
// last gap. The effect is the mean post-period gap.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `effect`; `weights` per donor with `donors` (unit indices,
// ascending); `weight_sum`, `n_positive_weights`; `pre_rmse`; `converged`, `duality_gap`, `iterations`,
// `fit_ok`; donor, pre- and post-period counts; per period `gaps` (treated minus synthetic) and
// `synthetic`.
SynthResult synthetic_control(const std::vector<double>& y, int64_t n_units, int64_t n_periods, int64_t treated,
                              int64_t first_treated_period, int64_t max_iter, double tol) {
  if (n_units < 2 || n_periods < 2 || !ci_panel_fits(n_units, n_periods, static_cast<int64_t>(y.size())))
    return synth_failure(kInvalidShape);
  if (!ci_all_finite(y)) return synth_failure(kNonFiniteInput);
  const int64_t k = treated, s_pre = first_treated_period;
  if (k < 0 || k >= n_units || s_pre < 1 || s_pre > n_periods - 1) return synth_failure(kInvalidParameter);
  if (max_iter < 1 || max_iter > (int64_t{1} << 20) || tol < 0.0) return synth_failure(kInvalidParameter);
  const int64_t j_count = n_units - 1;
  if (j_count < 1) return synth_failure(kInsufficientData);
  const auto budget = static_cast<int64_t>(guard::work_budget(uint64_t{1} << 28));
  if (max_iter > budget / s_pre || max_iter * s_pre > budget / j_count) return synth_failure(kWorkBudgetExceeded);
  // The work budget above admits the iterations (scores of every donor over
  // the pre-periods each): counted, never cut. The cap ends the loop below.
  guard::Admitted admitted;

  const auto periods = static_cast<std::size_t>(n_periods);
  const auto pre = static_cast<std::size_t>(s_pre);
  const auto nd = static_cast<std::size_t>(j_count);
  const auto tk = static_cast<std::size_t>(k);
  std::vector<int64_t> donors;
  donors.reserve(nd);
  for (int64_t u = 0; u < n_units; ++u)
    if (u != k) donors.push_back(u);
  auto at = [&](std::size_t unit, std::size_t t) { return y[unit * periods + t]; };
  auto donor_at = [&](std::size_t j, std::size_t t) { return at(static_cast<std::size_t>(donors[j]), t); };
  auto synthetic_at = [&](const std::vector<double>& w, std::size_t t) {
    double acc = 0.0;
    for (std::size_t j = 0; j < nd; ++j) acc = rt::fma(w[j], donor_at(j, t), acc);
    return acc;
  };

  std::vector<double> w(nd, 1.0 / static_cast<double>(j_count));
  std::vector<double> r(pre), d(pre);
  for (std::size_t t = 0; t < pre; ++t) {
    r[t] = at(tk, t) - synthetic_at(w, t);
    if (!std::isfinite(r[t])) return synth_failure(kNonFiniteInput);
  }
  double gap = 0.0;
  int64_t iterations = 0;
  for ([[maybe_unused]] int64_t pass : guard::passes(max_iter, guard::saturating_product(nd + 4, pre * guard::kOp))) {
    ++iterations;
    std::size_t chosen = 0;
    double best = 0.0;
    for (std::size_t j = 0; j < nd; ++j) {
      double score = 0.0;
      for (std::size_t t = 0; t < pre; ++t) score += donor_at(j, t) * r[t];
      if (j == 0 || score > best) {
        best = score;
        chosen = j;
      }
    }
    double dr = 0.0, dd = 0.0, adr = 0.0;
    for (std::size_t t = 0; t < pre; ++t) {
      d[t] = donor_at(chosen, t) - (at(tk, t) - r[t]);
      dr += d[t] * r[t];
      dd += d[t] * d[t];
      adr += std::fabs(d[t] * r[t]);
    }
    gap = 2.0 * dr;
    if (!std::isfinite(gap) || !std::isfinite(dd) || !std::isfinite(adr)) return synth_failure(kNonFiniteInput);
    const double a = 2.0 * adr;
    double threshold = 0.0;
    if (std::isfinite(a * tol) && std::isfinite(a)) threshold = std::max(a * tol, 0.0) + std::fabs(a) * 0x1p-42;
    if (!std::isfinite(threshold)) return synth_failure(kNonFiniteInput);
    if (threshold >= gap || dd <= 0.0) break;
    const double step = std::min(std::max(dr / dd, 0.0), 1.0);
    if (step == 0.0) break;
    for (double& wj : w) wj = (1.0 - step) * wj;
    w[chosen] = w[chosen] + step;
    for (std::size_t t = 0; t < pre; ++t) r[t] = r[t] - step * d[t];
    if (!ci_all_finite(w) || !ci_all_finite(r)) return synth_failure(kNonFiniteInput);
    if (iterations == max_iter) {
      SynthResult f = synth_failure(kNotConverged);
      f.duality_gap = std::isfinite(gap) ? gap : -1.0;
      f.iterations = max_iter;
      f.n_donors = j_count;
      f.n_pre_periods = s_pre;
      f.n_post_periods = n_periods - s_pre;
      return f;
    }
  }

  double ss = 0.0;
  for (double v : r) ss += v * v;
  const double rmse = std::sqrt(ss / static_cast<double>(s_pre));
  if (!(rmse >= 0.0) || !std::isfinite(rmse)) return synth_failure(kNonFiniteInput);
  SynthResult res;
  res.synthetic.reserve(periods);
  res.gaps.reserve(periods);
  double post_sum = 0.0;
  for (std::size_t t = 0; t < periods; ++t) {
    const double syn = synthetic_at(w, t);
    const double g = at(tk, t) - syn;
    if (!std::isfinite(syn) || !std::isfinite(g)) return synth_failure(kNonFiniteInput);
    res.synthetic.push_back(syn);
    res.gaps.push_back(g);
    if (t >= pre) post_sum += g;
  }
  const double effect = post_sum / static_cast<double>(n_periods - s_pre);
  if (!std::isfinite(effect)) return synth_failure(kNonFiniteInput);
  double wsum = 0.0;
  int64_t positive = 0;
  for (double v : w) {
    wsum += v;
    positive += v > 0.0;
  }
  res.status = kOk;
  res.ok = true;
  res.effect = effect;
  res.weights = std::move(w);
  res.donors = std::move(donors);
  res.weight_sum = wsum;
  res.n_positive_weights = positive;
  res.pre_rmse = rmse;
  res.converged = true;
  res.duality_gap = gap;
  res.iterations = iterations;
  res.fit_ok = true;
  res.n_donors = j_count;
  res.n_pre_periods = s_pre;
  res.n_post_periods = n_periods - s_pre;
  return res;
}

const Module& module() {
  static const Module m{"causal_inference.panel",
                        {
                            fn("did_panel", &did_panel),
                            fn("synthetic_control", &synthetic_control),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::panel
