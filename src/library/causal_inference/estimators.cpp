// Module causal_inference.estimators: average treatment effects of a 0/1
// treatment on a Float64 outcome: difference in arm means, outcome
// regression with one elastic-net model per arm, the augmented
// inverse-propensity-weighted (doubly robust) estimate with a normal
// interval or a percentile bootstrap interval, and post-stratification.
// Bad data is answered as a causal status inside the record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/philox.h"
#include "core/work_meter.h"
#include "library/causal_inference/base.h"
#include "library/linear_models.h"
#include "numeric/descriptive.h"
#include "numeric/introsort.h"
#include "core/rtmath.h"

namespace vorn::lib::causal_inference::estimators {

using namespace base;
using numeric::mean;
using numeric::sample_variance_fma;

struct ArmContrast {
  int64_t status = 0;
  bool ok = false;
  double ate = 0.0;
  double mean_treated = 0.0;
  double mean_control = 0.0;
  double var_treated = -1.0;
  double var_control = -1.0;
  int64_t n_treated = 0;
  int64_t n_control = 0;
  double std_error = -1.0;
  bool std_error_ok = false;
};
VORN_RECORD(ArmContrast, status, ok, ate, mean_treated, mean_control, var_treated, var_control, n_treated, n_control,
            std_error, std_error_ok)

struct OutcomeModel {
  int64_t status = 0;
  bool ok = false;
  double ate = 0.0;
  std::vector<double> mu0;
  std::vector<double> mu1;
  std::vector<double> coef_treated;
  std::vector<double> coef_control;
  double intercept_treated = 0.0;
  double intercept_control = 0.0;
  bool converged_treated = false;
  bool converged_control = false;
  int64_t iterations_treated = 0;
  int64_t iterations_control = 0;
  int64_t n_treated = 0;
  int64_t n_control = 0;
};
VORN_RECORD(OutcomeModel, status, ok, ate, mu0, mu1, coef_treated, coef_control, intercept_treated, intercept_control,
            converged_treated, converged_control, iterations_treated, iterations_control, n_treated, n_control)

struct DrEstimate {
  int64_t status = 0;
  bool ok = false;
  double estimate = 0.0;
  double outcome_model_mean = 0.0;
  double ipw_correction_mean = 0.0;
  double decomposition_gap = 0.0;
  double std_error = -1.0;
  bool std_error_ok = false;
  double ci_lower = 0.0;
  double ci_upper = 0.0;
  bool ci_ok = false;
  int64_t n_input = 0;
  int64_t n_used = 0;
  int64_t n_trimmed = 0;
  int64_t n_extreme_weights = 0;
  double max_weight = -1.0;
  double ess_treated = -1.0;
  double ess_control = -1.0;
};
VORN_RECORD(DrEstimate, status, ok, estimate, outcome_model_mean, ipw_correction_mean, decomposition_gap, std_error,
            std_error_ok, ci_lower, ci_upper, ci_ok, n_input, n_used, n_trimmed, n_extreme_weights, max_weight,
            ess_treated, ess_control)

struct StrataAte {
  int64_t status = 0;
  bool ok = false;
  double ate = 0.0;
  double ate_all_units = 0.0;
  int64_t n_strata = 0;
  int64_t n_usable_strata = 0;
  int64_t n_units = 0;
  int64_t n_used = 0;
  double coverage = -1.0;
  bool all_units_used = false;
  std::vector<double> stratum_effect;
  std::vector<bool> stratum_usable;
  std::vector<int64_t> stratum_size;
  std::vector<int64_t> stratum_treated;
};
VORN_RECORD(StrataAte, status, ok, ate, ate_all_units, n_strata, n_usable_strata, n_units, n_used, coverage,
            all_units_used, stratum_effect, stratum_usable, stratum_size, stratum_treated)

struct BootCI {
  int64_t status = 0;
  bool ok = false;
  double estimate = 0.0;
  double ci_lower = 0.0;
  double ci_upper = 0.0;
  double std_error = -1.0;
  bool std_error_ok = false;
  int64_t n_boot = 0;
  int64_t n_successful = 0;
  int64_t n_failed = 0;
  int64_t seed = 0;
};
VORN_RECORD(BootCI, status, ok, estimate, ci_lower, ci_upper, std_error, std_error_ok, n_boot, n_successful, n_failed,
            seed)

namespace {

using Vec = std::vector<double>;
using IntVec = std::vector<int64_t>;

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

// Bootstrap draws: key (seed, 0), counter (0, stream, position >> 2, 0).
constexpr std::string_view kBootstrapName = "causal_inference.aipw_bootstrap";
constexpr uint64_t kBootstrapStream = fnv::seeded_fnv1a64(kBootstrapName, 0) % 65527u + 8u;
static_assert(kBootstrapStream == 31130);

// Row predictions acc = intercept, then fma(x_ij, coef_j, acc) in column order.
Vec est_linear_predict(const Vec& x, std::size_t n, std::size_t p, const Vec& coef, double intercept) {
  if (coef.size() < p || x.size() < n * p) fail("est_linear_predict: sizes");
  Vec out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double acc = intercept;
    for (std::size_t j = 0; j < p; ++j) acc = rt::fma(x[i * p + j], coef[j], acc);
    out[i] = acc;
  }
  return out;
}

// The AIPW pass over validated, equally long lists (interval fields unset).
// psi is scratch for the pseudo-outcomes.
DrEstimate est_aipw_core(const Vec& y, const IntVec& t, const Vec& e, const Vec& mu0, const Vec& mu1, double trim,
                         double extreme_weight, Vec& psi) {
  const std::size_t n = y.size();
  psi.clear();
  double w_sum[2] = {0.0, 0.0}, w_sq[2] = {0.0, 0.0};
  int64_t arm_used[2] = {0, 0};
  int64_t n_trimmed = 0, n_extreme = 0;
  double max_weight = 0.0, diff_sum = 0.0, r_sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (trim > 0.0 && (e[i] < trim || e[i] > 1.0 - trim)) {
      ++n_trimmed;
      continue;
    }
    const bool treated = t[i] == 1;
    double w = 0.0, r = 0.0;
    if (treated) {
      if (e[i] <= 0.0) return failed<DrEstimate>(kPropensityAtBound);
      w = 1.0 / e[i];
      r = w * (y[i] - mu1[i]);
    } else {
      if (e[i] >= 1.0) return failed<DrEstimate>(kPropensityAtBound);
      w = 1.0 / (1.0 - e[i]);
      r = w * (-(y[i] - mu0[i]));
    }
    if (!std::isfinite(w)) return failed<DrEstimate>(kPropensityAtBound);
    const int arm = treated ? 1 : 0;
    w_sum[arm] += w;
    w_sq[arm] = rt::fma(w, w, w_sq[arm]);
    if (w > extreme_weight) ++n_extreme;
    if (w > max_weight) max_weight = w;
    const double diff = mu1[i] - mu0[i];
    psi.push_back(r + diff);
    diff_sum += diff;
    r_sum += r;
    ++arm_used[arm];
  }
  DrEstimate d;
  d.n_input = static_cast<int64_t>(n);
  d.n_used = static_cast<int64_t>(psi.size());
  d.n_trimmed = n_trimmed;
  d.n_extreme_weights = n_extreme;
  if (arm_used[1] == 0 || arm_used[0] == 0) {
    d.status = arm_used[1] == 0 ? kNoTreated : kNoControl;
    return d;
  }
  const double used = static_cast<double>(d.n_used);
  const double estimate = mean(psi);
  const double omm = diff_sum / used;
  const double icm = r_sum / used;
  if (!std::isfinite(estimate) || !std::isfinite(omm) || !std::isfinite(icm))
    return failed<DrEstimate>(kNonFiniteInput);
  double ess[2] = {-1.0, -1.0};
  for (int arm = 1; arm >= 0; --arm) {
    if (w_sq[arm] > 0.0) ess[arm] = w_sum[arm] * w_sum[arm] / w_sq[arm];
    if (!std::isfinite(ess[arm])) return failed<DrEstimate>(kNonFiniteInput);
  }
  d.status = kOk;
  d.ok = true;
  d.estimate = estimate;
  d.outcome_model_mean = omm;
  d.ipw_correction_mean = icm;
  d.decomposition_gap = (estimate - omm) - icm;
  d.max_weight = max_weight;
  d.ess_treated = ess[1];
  d.ess_control = ess[0];
  if (d.n_used >= 2) {
    const double v = sample_variance_fma(psi);
    if (v >= 0.0 && std::isfinite(v)) {
      const double q = v / used;
      const double se = std::sqrt(q);
      if (q >= 0.0 && std::isfinite(se)) {
        d.std_error = se;
        d.std_error_ok = true;
      }
    }
  }
  return d;
}

// The checks aipw_ate and aipw_bootstrap_ci share before their parameters:
// sizes, then finiteness of y and of e, mu0, mu1.
int64_t aipw_data_defect(const Vec& y, const IntVec& t, const Vec& e, const Vec& mu0, const Vec& mu1) {
  const std::size_t n = y.size();
  if (n == 0) return kInsufficientData;
  if (t.size() != n || e.size() != n || mu0.size() != n || mu1.size() != n) return kLengthMismatch;
  if (!ci_all_finite(y) || !ci_all_finite(e) || !ci_all_finite(mu0) || !ci_all_finite(mu1)) return kNonFiniteInput;
  return kOk;
}

}  // namespace

// Difference in arm means of outcome y under a 0/1 treatment t, with the unpooled (Welch-style) standard
// error sqrt(var_t/n_t + var_c/n_c) from sample variances. Empty y, unequal lengths, non-finite y, or t
// that is not 0/1 with both arms present answer a failure status in the record.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `ate`; the arm means; the arm sample variances (-1 with
// fewer than 2 units in either arm); arm sizes; `std_error` with `std_error_ok` (-1 and false when unset).
ArmContrast naive_ate(const Vec& y, const IntVec& t) {
  if (y.empty()) return failed<ArmContrast>(kInsufficientData);
  if (t.size() != y.size()) return failed<ArmContrast>(kLengthMismatch);
  if (!ci_all_finite(y)) return failed<ArmContrast>(kNonFiniteInput);
  if (const int64_t s = ci_treatment_defect(t); s != kOk) return failed<ArmContrast>(s);
  Vec treated, control;
  for (std::size_t i = 0; i < y.size(); ++i) (t[i] == 1 ? treated : control).push_back(y[i]);
  ArmContrast r;
  r.mean_treated = mean(treated);
  r.mean_control = mean(control);
  r.ate = r.mean_treated - r.mean_control;
  if (!std::isfinite(r.ate)) return failed<ArmContrast>(kNonFiniteInput);
  r.status = kOk;
  r.ok = true;
  r.n_treated = static_cast<int64_t>(treated.size());
  r.n_control = static_cast<int64_t>(control.size());
  if (treated.size() < 2 || control.size() < 2) return r;
  r.var_treated = sample_variance_fma(treated);
  r.var_control = sample_variance_fma(control);
  const double k =
      r.var_treated / static_cast<double>(r.n_treated) + r.var_control / static_cast<double>(r.n_control);
  const double se = std::sqrt(k);
  if (k >= 0.0 && std::isfinite(se)) {
    r.std_error = se;
    r.std_error_ok = true;
  }
  return r;
}

// Outcome-regression (T-learner) effect: one elastic-net fit per arm (`linear_models.elasticnet_fit` with
// l1, l2, max_iter, tol) on X, n rows by p columns flattened row by row, then the mean over all n units of
// mu1 - mu0. Each arm needs at least p + 1 units; a fit that does not converge answers status 352.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `ate`; per-unit predictions `mu0`, `mu1`; per-arm coefficients and
// intercepts; per-arm `converged` flags and iteration counts; arm sizes.
OutcomeModel outcome_regression_ate(const Vec& x, int64_t n, int64_t p, const IntVec& t, const Vec& y, double l1,
                                    double l2, int64_t max_iter, double tol) {
  if (n < 1 || p < 1) return failed<OutcomeModel>(kInvalidShape);
  if (!ci_matrix_fits(n, p, static_cast<int64_t>(x.size()))) return failed<OutcomeModel>(kInvalidShape);
  if (t.size() != static_cast<uint64_t>(n) || y.size() != static_cast<uint64_t>(n))
    return failed<OutcomeModel>(kLengthMismatch);
  if (!ci_all_finite(x) || !ci_all_finite(y)) return failed<OutcomeModel>(kNonFiniteInput);
  if (l2 < 0.0 || l1 < 0.0 || !(tol > 0.0) || !std::isfinite(l1) || !std::isfinite(l2) || !std::isfinite(tol) ||
      max_iter < 1 || max_iter > (int64_t{1} << 20))
    return failed<OutcomeModel>(kInvalidParameter);
  if (const int64_t s = ci_treatment_defect(t); s != kOk) return failed<OutcomeModel>(s);
  const auto update_budget = static_cast<int64_t>(guard::work_budget(uint64_t{1} << 30));
  if (max_iter > update_budget / (n * p)) return failed<OutcomeModel>(kWorkBudgetExceeded);
  // The update budget above admits both fits: their passes count, never cut.
  guard::Admitted admitted;

  const auto rows = static_cast<std::size_t>(n);
  const auto cols = static_cast<std::size_t>(p);
  Vec xt, xc, yt, yc;
  for (std::size_t i = 0; i < rows; ++i) {
    const bool treated = t[i] == 1;
    Vec& xs = treated ? xt : xc;
    xs.insert(xs.end(), x.begin() + static_cast<std::ptrdiff_t>(i * cols),
              x.begin() + static_cast<std::ptrdiff_t>((i + 1) * cols));
    (treated ? yt : yc).push_back(y[i]);
  }
  if (yt.size() < cols + 1 || yc.size() < cols + 1) return failed<OutcomeModel>(kInsufficientData);
  const linear_models::ElasticNetResult ft = linear_models::elasticnet_fit(xt, yt, l1, l2, max_iter, tol);
  const linear_models::ElasticNetResult fc = linear_models::elasticnet_fit(xc, yc, l1, l2, max_iter, tol);

  OutcomeModel m;
  m.converged_treated = ft.converged;
  m.converged_control = fc.converged;
  m.iterations_treated = ft.iterations;
  m.iterations_control = fc.iterations;
  m.n_treated = static_cast<int64_t>(yt.size());
  m.n_control = static_cast<int64_t>(yc.size());
  auto fail_with = [&m](int64_t status) {
    m.status = status;
    return m;
  };
  if (!ft.converged || !fc.converged) return fail_with(kNotConverged);
  if (ft.coefficients.size() != cols || fc.coefficients.size() != cols) return fail_with(kInvalidShape);
  if (!ci_all_finite(ft.coefficients) || !ci_all_finite(fc.coefficients) || !std::isfinite(ft.intercept) ||
      !std::isfinite(fc.intercept))
    return fail_with(kNonFiniteInput);
  Vec mu1 = est_linear_predict(x, rows, cols, ft.coefficients, ft.intercept);
  Vec mu0 = est_linear_predict(x, rows, cols, fc.coefficients, fc.intercept);
  if (!ci_all_finite(mu1) || !ci_all_finite(mu0)) return fail_with(kNonFiniteInput);
  double sum = 0.0;
  for (std::size_t i = 0; i < rows; ++i) sum += mu1[i] - mu0[i];
  const double ate = sum / static_cast<double>(n);
  if (!std::isfinite(ate)) return fail_with(kNonFiniteInput);
  m.status = kOk;
  m.ok = true;
  m.ate = ate;
  m.mu0 = std::move(mu0);
  m.mu1 = std::move(mu1);
  m.coef_treated = ft.coefficients;
  m.coef_control = fc.coefficients;
  m.intercept_treated = ft.intercept;
  m.intercept_control = fc.intercept;
  return m;
}

// Augmented IPW (doubly robust) effect from caller-supplied propensities e and arm predictions mu0, mu1:
// the mean of mu1 - mu0 + t (y - mu1)/e - (1 - t)(y - mu0)/(1 - e). Units with e outside [trim, 1 - trim]
// are dropped (trim in [0, 0.5), 0 keeps all); weights above extreme_weight are counted, not capped. The
// interval is estimate +- z * std_error, set only when z > 0; e of 0 for a treated or 1 for a control unit
// answers status 351.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `estimate`; its split into `outcome_model_mean` and
// `ipw_correction_mean` with the rounding `decomposition_gap`; `std_error` (sample sd of the pseudo-outcomes
// over sqrt n); `ci_lower`, `ci_upper`, `ci_ok`; unit counts input, used, trimmed, extreme-weight;
// `max_weight`; Kish effective sample sizes per arm (-1 when unset).
DrEstimate aipw_ate(const Vec& y, const IntVec& t, const Vec& e, const Vec& mu0, const Vec& mu1, double trim,
                    double extreme_weight, double z) {
  if (const int64_t s = aipw_data_defect(y, t, e, mu0, mu1); s != kOk) return failed<DrEstimate>(s);
  if (!std::isfinite(trim) || trim < 0.0 || trim >= 0.5 || !std::isfinite(extreme_weight) ||
      !(extreme_weight > 0.0) || !std::isfinite(z))
    return failed<DrEstimate>(kInvalidParameter);
  if (const int64_t s = ci_treatment_defect(t); s != kOk) return failed<DrEstimate>(s);
  Vec psi;
  DrEstimate d = est_aipw_core(y, t, e, mu0, mu1, trim, extreme_weight, psi);
  if (d.ok && d.std_error_ok && z > 0.0) {
    const double lo = d.estimate - z * d.std_error;
    const double hi = d.estimate + z * d.std_error;
    if (std::isfinite(lo) && std::isfinite(hi)) {
      d.ci_lower = lo;
      d.ci_upper = hi;
      d.ci_ok = true;
    }
  }
  return d;
}

// Post-stratified effect: per stratum (labels 0..n_strata-1, every label must be in range, n_strata at most
// the number of units) the treated minus control mean; strata with both arms are averaged weighted by
// their size. A label out of range answers status 346; no usable stratum answers 354.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `ate` (over usable strata); `ate_all_units` (same sum over all n
// units); stratum counts; `n_units`, `n_used`, `coverage` = n_used/n_units, `all_units_used`; and per
// stratum, in label order, its effect (0.0 if unusable), usable flag, size and treated count.
StrataAte strata_ate(const Vec& y, const IntVec& t, const IntVec& strata, int64_t n_strata) {
  const std::size_t n = y.size();
  if (n == 0) return failed<StrataAte>(kInsufficientData);
  if (t.size() != n || strata.size() != n) return failed<StrataAte>(kLengthMismatch);
  if (n_strata < 1 || n_strata > (int64_t{1} << 20) || static_cast<uint64_t>(n_strata) > n)
    return failed<StrataAte>(kInvalidShape);
  if (!ci_all_finite(y)) return failed<StrataAte>(kNonFiniteInput);
  if (const int64_t s = ci_treatment_defect(t); s != kOk) return failed<StrataAte>(s);
  for (int64_t label : strata)
    if (label < 0 || label >= n_strata) return failed<StrataAte>(kNodeOutOfRange);

  // The record's ten scalars at their least, then four lists of one value
  // per stratum: an effect, a flag and two counts.
  {
    const auto per = static_cast<uint64_t>(n_strata);
    uint64_t lists = guard::saturating_sum(guard::least_list_text(per, guard::kLeastFloatText),
                                           guard::least_list_text(per, guard::kLeastFlagText));
    const uint64_t counts = guard::least_list_text(per, guard::kLeastIntText);
    lists = guard::saturating_sum(lists, guard::saturating_product(2, counts));
    const uint64_t scalars = 5 * guard::kLeastIntText + 2 * guard::kLeastFlagText + 3 * guard::kLeastFloatText;
    guard::check_result_text(guard::least_record_text(9, 14, guard::saturating_sum(scalars, lists)));
  }
  const auto k = static_cast<std::size_t>(n_strata);
  Vec t_sum(k, 0.0), c_sum(k, 0.0);
  IntVec t_count(k, 0), c_count(k, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto s = static_cast<std::size_t>(strata[i]);
    if (t[i] == 1) {
      t_sum[s] += y[i];
      ++t_count[s];
    } else {
      c_sum[s] += y[i];
      ++c_count[s];
    }
  }
  StrataAte r;
  r.n_strata = n_strata;
  r.n_units = static_cast<int64_t>(n);
  r.stratum_effect.reserve(k);
  r.stratum_usable.reserve(k);
  r.stratum_size.reserve(k);
  r.stratum_treated.reserve(k);
  double acc = 0.0;
  int64_t used = 0, usable = 0;
  for (std::size_t s = 0; s < k; ++s) {
    const int64_t size = t_count[s] + c_count[s];
    r.stratum_size.push_back(size);
    r.stratum_treated.push_back(t_count[s]);
    if (t_count[s] >= 1 && c_count[s] >= 1) {
      const double w = t_sum[s] / static_cast<double>(t_count[s]) - c_sum[s] / static_cast<double>(c_count[s]);
      if (!std::isfinite(w)) return failed<StrataAte>(kNonFiniteInput);
      r.stratum_effect.push_back(w);
      r.stratum_usable.push_back(true);
      acc = rt::fma(w, static_cast<double>(size), acc);
      used += size;
      ++usable;
    } else {
      r.stratum_effect.push_back(0.0);
      r.stratum_usable.push_back(false);
    }
  }
  if (usable == 0) {
    r.status = kInsufficientData;
    return r;
  }
  const double ate = acc / static_cast<double>(used);
  const double ate_all = acc / static_cast<double>(n);
  if (!std::isfinite(ate) || !std::isfinite(ate_all)) return failed<StrataAte>(kNonFiniteInput);
  r.status = kOk;
  r.ok = true;
  r.ate = ate;
  r.ate_all_units = ate_all;
  r.n_usable_strata = usable;
  r.n_used = used;
  r.coverage = static_cast<double>(used) / static_cast<double>(n);
  r.all_units_used = used == static_cast<int64_t>(n);
  return r;
}

// Percentile bootstrap interval for the untrimmed AIPW estimate: n_boot (2..2^20) resamples of the units
// with replacement, drawn from a Philox stream keyed by seed (>= 0), so a seed repeats its answer; the
// interval is the alpha/2 and 1 - alpha/2 quantiles of the replicates that succeed (a resample lacking
// an arm fails and is counted). Fewer than 2 successful replicates answer status 354.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `estimate` (full-sample AIPW); `ci_lower`, `ci_upper`; `std_error`
// (sample sd of the replicates) with `std_error_ok`; `n_boot`, `n_successful`, `n_failed`; the `seed`.
BootCI aipw_bootstrap_ci(const Vec& y, const IntVec& t, const Vec& e, const Vec& mu0, const Vec& mu1, int64_t n_boot,
                         int64_t seed, double alpha) {
  if (const int64_t s = aipw_data_defect(y, t, e, mu0, mu1); s != kOk) return failed<BootCI>(s);
  if (n_boot < 2 || n_boot > (int64_t{1} << 20) || !std::isfinite(alpha) || !(alpha > 0.0) || !(alpha < 1.0) ||
      seed < 0)
    return failed<BootCI>(kInvalidParameter);
  if (const int64_t s = ci_treatment_defect(t); s != kOk) return failed<BootCI>(s);
  const std::size_t n = y.size();
  const uint64_t draw_budget = guard::work_budget(uint64_t{1} << 24);
  if (n > draw_budget || static_cast<uint64_t>(n_boot) > draw_budget / n)
    return failed<BootCI>(kWorkBudgetExceeded);
  for (std::size_t i = 0; i < n; ++i)
    if ((t[i] == 1 && e[i] <= 0.0) || (t[i] == 0 && e[i] >= 1.0)) return failed<BootCI>(kPropensityAtBound);

  constexpr double kNoExtreme = 1e300;
  Vec psi;
  const DrEstimate full = est_aipw_core(y, t, e, mu0, mu1, 0.0, kNoExtreme, psi);
  if (!full.ok) return failed<BootCI>(full.status);

  Vec ry(n), re(n), r0(n), r1(n), replicates;
  IntVec rt(n);
  replicates.reserve(static_cast<std::size_t>(n_boot));
  int64_t n_failed = 0;
  const auto key = static_cast<uint64_t>(seed);
  for (int64_t rep = 0; rep < n_boot; ++rep) {
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t j = 0;
      if (n > 1) {
        const uint64_t position = static_cast<uint64_t>(rep) * n + k;
        const double u = philox::word_to_unit(philox::philox4x64_10_word(key, 0, 0, 0, 0, kBootstrapStream, position));
        const double scaled = u * static_cast<double>(n);
        j = scaled >= static_cast<double>(n) ? n - 1 : static_cast<std::size_t>(scaled);
      }
      ry[k] = y[j];
      rt[k] = t[j];
      re[k] = e[j];
      r0[k] = mu0[j];
      r1[k] = mu1[j];
    }
    const DrEstimate d = est_aipw_core(ry, rt, re, r0, r1, 0.0, kNoExtreme, psi);
    if (d.ok)
      replicates.push_back(d.estimate);
    else
      ++n_failed;
  }
  BootCI b;
  b.n_boot = n_boot;
  b.n_successful = static_cast<int64_t>(replicates.size());
  b.n_failed = n_failed;
  b.seed = seed;
  if (replicates.size() <= 1) {
    b.status = kInsufficientData;
    return b;
  }
  const auto m = static_cast<int64_t>(replicates.size());
  const double lo = numeric::finite_prefix_quantile(replicates, m, alpha / 2.0);
  const double hi = numeric::finite_prefix_quantile(replicates, m, 1.0 - alpha / 2.0);
  const double v = sample_variance_fma(replicates);
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(v)) return failed<BootCI>(kNonFiniteInput);
  b.status = kOk;
  b.ok = true;
  b.estimate = full.estimate;
  b.ci_lower = lo;
  b.ci_upper = hi;
  if (v >= 0.0 && std::isfinite(std::sqrt(v))) {
    b.std_error = std::sqrt(v);
    b.std_error_ok = true;
  }
  return b;
}

const Module& module() {
  static const Module m{"causal_inference.estimators",
                        {
                            fn("naive_ate", &naive_ate),
                            fn("outcome_regression_ate", &outcome_regression_ate),
                            fn("aipw_ate", &aipw_ate),
                            fn("strata_ate", &strata_ate),
                            fn("aipw_bootstrap_ci", &aipw_bootstrap_ci),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::estimators
