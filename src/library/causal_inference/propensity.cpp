// Module causal_inference.propensity: a penalised logistic propensity model,
// inverse-propensity weighting with trimming, an overlap report and
// propensity matching (greedy nearest neighbour and optimal one-to-one).
//
// Data problems come back as a causal status inside the record (never an
// error); a failed record holds the fixed defaults of its type.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/work_meter.h"
#include "library/causal_inference/base.h"
#include "library/linear_models.h"
#include "library/optimization/assignment.h"
#include "numeric/descriptive.h"

namespace vorn::lib::causal_inference::propensity {

using FloatList = std::vector<double>;
using IntList = std::vector<int64_t>;
using namespace base;

struct PropensityFit {
  int64_t status = 0;
  bool ok = false;
  FloatList propensity;
  FloatList coefficients;
  double intercept = 0.0;
  FloatList std_errors;
  bool converged = false;
  int64_t iterations = 0;
  double log_likelihood = 0.0;
  int64_t n = 0;
  int64_t n_features = 0;
  int64_t n_treated = 0;
  int64_t n_control = 0;
  int64_t n_extreme = 0;
  double min_treated = -1.0;
  double max_treated = -1.0;
  double min_control = -1.0;
  double max_control = -1.0;
};
VORN_RECORD(PropensityFit, status, ok, propensity, coefficients, intercept, std_errors, converged, iterations,
            log_likelihood, n, n_features, n_treated, n_control, n_extreme, min_treated, max_treated, min_control,
            max_control)

struct IpwEstimate {
  int64_t status = 0;
  bool ok = false;
  double ate_ht = 0.0;
  double ate_hajek = 0.0;
  int64_t n = 0;
  int64_t n_used = 0;
  int64_t n_treated = 0;
  int64_t n_control = 0;
  int64_t n_trimmed = 0;
  int64_t n_large_weights = 0;
  double max_weight = -1.0;
  double sum_weights_treated = 0.0;
  double sum_weights_control = 0.0;
  double ess_treated = -1.0;
  double ess_control = -1.0;
};
VORN_RECORD(IpwEstimate, status, ok, ate_ht, ate_hajek, n, n_used, n_treated, n_control, n_trimmed, n_large_weights,
            max_weight, sum_weights_treated, sum_weights_control, ess_treated, ess_control)

struct OverlapReport {
  int64_t status = 0;
  bool ok = false;
  double support_low = 0.0;
  double support_high = 0.0;
  bool overlap = false;
  int64_t n_treated = 0;
  int64_t n_control = 0;
  int64_t treated_outside = 0;
  int64_t control_outside = 0;
  double fraction_inside = -1.0;
  int64_t n_below_trim = 0;
  int64_t n_above_trim = 0;
  int64_t n_extreme = 0;
  double mean_treated = 0.0;
  double mean_control = 0.0;
  double std_mean_difference = 0.0;
  bool std_mean_difference_valid = false;
};
VORN_RECORD(OverlapReport, status, ok, support_low, support_high, overlap, n_treated, n_control, treated_outside,
            control_outside, fraction_inside, n_below_trim, n_above_trim, n_extreme, mean_treated, mean_control,
            std_mean_difference, std_mean_difference_valid)

struct MatchReport {
  int64_t status = 0;
  bool ok = false;
  double att = 0.0;
  IntList matched_treated;
  IntList matched_control;
  int64_t n_treated = 0;
  int64_t n_control = 0;
  int64_t n_matched = 0;
  int64_t n_unmatched = 0;
  double match_rate = -1.0;
  bool all_matched = false;
  double distance_sum = -1.0;
  double distance_mean = -1.0;
  double distance_max = -1.0;
  bool with_replacement = false;
  int64_t n_controls_used = 0;
};
VORN_RECORD(MatchReport, status, ok, att, matched_treated, matched_control, n_treated, n_control, n_matched,
            n_unmatched, match_rate, all_matched, distance_sum, distance_mean, distance_max, with_replacement,
            n_controls_used)

namespace {

constexpr int64_t kBudget = int64_t{1} << 30;

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

// The checks both matchers and the weighting share, in their order.
int64_t check_units(const FloatList& y, const IntList& t, const FloatList& e) {
  if (y.empty()) return kInsufficientData;
  if (e.size() != y.size() || t.size() != y.size()) return kLengthMismatch;
  if (!ci_all_finite(y) || !ci_all_finite(e)) return kNonFiniteInput;
  return kOk;
}

// Accumulates one recorded pair into the report.
struct PairSums {
  double effect = 0.0;
  void add(MatchReport& r, const FloatList& y, const FloatList& e, std::size_t treated, std::size_t control) {
    const double d = std::fabs(e[treated] - e[control]);
    r.matched_treated.push_back(static_cast<int64_t>(treated));
    r.matched_control.push_back(static_cast<int64_t>(control));
    r.distance_sum += d;
    if (d > r.distance_max) r.distance_max = d;
    effect += y[treated] - y[control];
  }
};

// Fills the success fields after the pairs are recorded; a failure status
// otherwise.
MatchReport finish_match(MatchReport r, double effect) {
  r.n_matched = static_cast<int64_t>(r.matched_treated.size());
  if (r.n_matched == 0) return failed<MatchReport>(kNoMatchWithinCaliper);
  r.att = effect / static_cast<double>(r.n_matched);
  if (!std::isfinite(r.att) || !std::isfinite(r.distance_sum)) return failed<MatchReport>(kNonFiniteInput);
  r.status = kOk;
  r.ok = true;
  r.match_rate = static_cast<double>(r.n_matched) / static_cast<double>(r.n_treated);
  r.distance_mean = r.distance_sum / static_cast<double>(r.n_matched);
  return r;
}

}  // namespace

// Propensity model: L2-penalised logistic regression of the 0/1 treatment on X (n_rows by n_features,
// flattened row by row, intercept unpenalised as in `linear_models.logistic_fit`), max_iter 1..2^20 and
// tol > 0. A fit that does not converge answers status 352 with the iteration count.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; fitted `propensity` per row; `coefficients`, `intercept`; their
// `std_errors` (empty if not finite); `converged`, `iterations`, `log_likelihood`; n, n_features, arm
// sizes; `n_extreme` (scores at 0 or 1); min and max score per arm (-1 when unset).
PropensityFit propensity_fit(const FloatList& x, int64_t n_rows, int64_t n_features, const IntList& treatment,
                             double l2_penalty, int64_t max_iter, double tol) {
  if (n_rows < 1 || n_features < 1 || !ci_matrix_fits(n_rows, n_features, static_cast<int64_t>(x.size())))
    return failed<PropensityFit>(kInvalidShape);
  if (treatment.size() != static_cast<std::size_t>(n_rows)) return failed<PropensityFit>(kLengthMismatch);
  if (!ci_all_finite(x)) return failed<PropensityFit>(kNonFiniteInput);
  if (!(tol > 0.0) || !(l2_penalty >= 0.0)) return failed<PropensityFit>(kInvalidParameter);
  if (max_iter < 1 || max_iter > (int64_t{1} << 20)) return failed<PropensityFit>(kInvalidParameter);
  if (const int64_t defect = ci_treatment_defect(treatment); defect != kOk) return failed<PropensityFit>(defect);
  const int64_t d1 = n_features + 1;
  if (max_iter > kBudget / n_rows || n_rows * max_iter > kBudget / (d1 * (n_features + 21)) ||
      max_iter > kBudget / (d1 * d1) || max_iter * d1 * d1 > kBudget / d1)
    return failed<PropensityFit>(kWorkBudgetExceeded);
  // The budget above admits the fit and the standard errors after it: their
  // work counts, never cut.
  guard::Admitted admitted;
  const linear_models::LogisticResult fit = linear_models::logistic_fit(x, treatment, l2_penalty, max_iter, tol);
  PropensityFit r;
  r.n = n_rows;
  r.n_features = n_features;
  r.iterations = fit.iterations;
  r.converged = fit.converged;
  auto fail_after_fit = [&r](int64_t status) {
    r.status = status;
    return r;
  };
  if (!fit.converged) return fail_after_fit(kNotConverged);
  if (fit.coefficients.size() != static_cast<std::size_t>(n_features)) return fail_after_fit(kInvalidShape);
  if (!ci_all_finite(fit.coefficients) || !std::isfinite(fit.intercept)) return fail_after_fit(kNonFiniteInput);
  FloatList scores = linear_models::logistic_predict_proba(x, fit.coefficients, fit.intercept);
  if (scores.size() != static_cast<std::size_t>(n_rows) || !ci_all_finite(scores))
    return fail_after_fit(kNonFiniteInput);
  if (!std::isfinite(fit.log_likelihood)) return fail_after_fit(kNonFiniteInput);

  for (std::size_t i = 0; i < scores.size(); ++i) {
    const double p = scores[i];
    if (treatment[i] == 1) {
      if (r.n_treated++ == 0) r.min_treated = r.max_treated = p;
      r.min_treated = std::fmin(r.min_treated, p);
      r.max_treated = std::fmax(r.max_treated, p);
    } else {
      if (r.n_control++ == 0) r.min_control = r.max_control = p;
      r.min_control = std::fmin(r.min_control, p);
      r.max_control = std::fmax(r.max_control, p);
    }
    if (p <= 0.0 || p >= 1.0) ++r.n_extreme;
  }
  FloatList se = linear_models::logistic_std_errors(x, treatment, fit.coefficients, fit.intercept, l2_penalty);
  if (ci_all_finite(se)) r.std_errors = std::move(se);
  r.status = kOk;
  r.ok = true;
  r.propensity = std::move(scores);
  r.coefficients = fit.coefficients;
  r.intercept = fit.intercept;
  r.log_likelihood = fit.log_likelihood;
  return r;
}

// Inverse-propensity-weighted effect with caller-supplied propensities: weights 1/e for treated and
// 1/(1 - e) for control units; units with e outside [trim, 1 - trim] are dropped (trim in [0, 0.5), 0
// keeps all). Weights above weight_threshold are counted, not capped. Arms whose propensity ranges do
// not meet answer status 350; e of 0 for a treated or 1 for a control unit answers 351.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `ate_ht` (Horvitz-Thompson, divided by units used) and `ate_hajek`
// (weight-normalised per arm); unit counts total, used, per arm, trimmed, large-weight; `max_weight`;
// weight sums per arm; Kish effective sample sizes per arm.
IpwEstimate ipw_ate(const FloatList& outcome, const IntList& treatment, const FloatList& propensity, double trim,
                    double weight_threshold) {
  if (const int64_t s = check_units(outcome, treatment, propensity); s != kOk) return failed<IpwEstimate>(s);
  if (!(trim >= 0.0 && trim < 0.5) || !(weight_threshold > 0.0)) return failed<IpwEstimate>(kInvalidParameter);
  if (const int64_t defect = ci_treatment_defect(treatment); defect != kOk) return failed<IpwEstimate>(defect);

  struct Arm {
    double w = 0.0, w2 = 0.0, wy = 0.0, lo = 0.0, hi = 0.0;
  } arm[2];
  IpwEstimate r;
  r.n = static_cast<int64_t>(outcome.size());
  double signed_sum = 0.0, max_weight = -1.0;
  for (std::size_t i = 0; i < outcome.size(); ++i) {
    const double e = propensity[i];
    if (trim > 0.0 && (e < trim || e > 1.0 - trim)) {
      ++r.n_trimmed;
      continue;
    }
    const bool treated = treatment[i] == 1;
    if (treated ? e <= 0.0 : e >= 1.0) return failed<IpwEstimate>(kPropensityAtBound);
    const double w = treated ? 1.0 / e : 1.0 / (1.0 - e);
    if (!std::isfinite(w)) return failed<IpwEstimate>(kPropensityAtBound);
    Arm& a = arm[treated ? 1 : 0];
    int64_t& count = treated ? r.n_treated : r.n_control;
    if (count++ == 0) a.lo = a.hi = e;
    a.lo = std::fmin(a.lo, e);
    a.hi = std::fmax(a.hi, e);
    a.w += w;
    a.w2 += w * w;
    a.wy += w * outcome[i];
    signed_sum += treated ? w * outcome[i] : -(w * outcome[i]);
    ++r.n_used;
    if (w > weight_threshold) ++r.n_large_weights;
    if (w > max_weight) max_weight = w;
  }
  auto pass_failure = [&r](int64_t status) {
    IpwEstimate f;
    f.status = status;
    f.n = r.n;
    f.n_used = r.n_used;
    f.n_treated = r.n_treated;
    f.n_control = r.n_control;
    f.n_trimmed = r.n_trimmed;
    f.n_large_weights = r.n_large_weights;
    return f;
  };
  if (r.n_treated == 0) return pass_failure(kNoTreated);
  if (r.n_control == 0) return pass_failure(kNoControl);
  if (std::fmax(arm[1].lo, arm[0].lo) > std::fmin(arm[1].hi, arm[0].hi)) return pass_failure(kNoCommonSupport);

  r.ate_ht = signed_sum / static_cast<double>(r.n_used);
  r.ate_hajek = arm[1].wy / arm[1].w - arm[0].wy / arm[0].w;
  r.ess_treated = arm[1].w2 == 0.0 ? -1.0 : arm[1].w * arm[1].w / arm[1].w2;
  r.ess_control = arm[0].w2 == 0.0 ? -1.0 : arm[0].w * arm[0].w / arm[0].w2;
  r.max_weight = max_weight;
  if (!std::isfinite(r.ate_ht) || !std::isfinite(r.ate_hajek) || !std::isfinite(r.ess_treated) ||
      !std::isfinite(r.ess_control) || !std::isfinite(r.max_weight))
    return failed<IpwEstimate>(kNonFiniteInput);
  r.status = kOk;
  r.ok = true;
  r.sum_weights_treated = arm[1].w;
  r.sum_weights_control = arm[0].w;
  return r;
}

// Common-support check of propensity scores: the support is [max of the arm minima, min of the arm
// maxima]; trim in [0, 0.5) only sets the below/above counts. The standardised mean difference uses the
// average of the two arm sample variances.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `support_low`, `support_high`, `overlap` (high >= low); arm sizes;
// units of each arm outside the support (all of them without overlap); `fraction_inside`; counts below
// trim, above 1 - trim, and at 0 or 1; arm mean scores; `std_mean_difference` with its valid flag.
OverlapReport overlap_report(const FloatList& propensity, const IntList& treatment, double trim) {
  if (propensity.empty()) return failed<OverlapReport>(kInsufficientData);
  if (treatment.size() != propensity.size()) return failed<OverlapReport>(kLengthMismatch);
  if (!ci_all_finite(propensity)) return failed<OverlapReport>(kNonFiniteInput);
  if (!(trim >= 0.0 && trim < 0.5)) return failed<OverlapReport>(kInvalidParameter);
  if (const int64_t defect = ci_treatment_defect(treatment); defect != kOk) return failed<OverlapReport>(defect);

  OverlapReport r;
  FloatList treated, control;
  for (std::size_t i = 0; i < propensity.size(); ++i) {
    const double e = propensity[i];
    (treatment[i] == 1 ? treated : control).push_back(e);
    if (e < trim) ++r.n_below_trim;
    if (e > 1.0 - trim) ++r.n_above_trim;
    if (e <= 0.0 || e >= 1.0) ++r.n_extreme;
  }
  auto lowest = [](const FloatList& v) {
    double m = v[0];
    for (double e : v) m = std::fmin(m, e);
    return m;
  };
  auto highest = [](const FloatList& v) {
    double m = v[0];
    for (double e : v) m = std::fmax(m, e);
    return m;
  };
  r.n_treated = static_cast<int64_t>(treated.size());
  r.n_control = static_cast<int64_t>(control.size());
  r.support_low = std::fmax(lowest(treated), lowest(control));
  r.support_high = std::fmin(highest(treated), highest(control));
  r.overlap = r.support_high >= r.support_low;
  if (r.overlap) {
    for (double e : treated)
      if (e < r.support_low || e > r.support_high) ++r.treated_outside;
    for (double e : control)
      if (e < r.support_low || e > r.support_high) ++r.control_outside;
  } else {
    r.treated_outside = r.n_treated;
    r.control_outside = r.n_control;
  }
  const auto n = static_cast<double>(propensity.size());
  r.fraction_inside = (n - static_cast<double>(r.treated_outside) - static_cast<double>(r.control_outside)) / n;
  r.mean_treated = numeric::mean(treated);
  r.mean_control = numeric::mean(control);
  if (treated.size() >= 2 && control.size() >= 2) {
    const double pooled =
        (numeric::sample_variance_fma(treated) + numeric::sample_variance_fma(control)) * 0.5;
    if (pooled > 0.0 && std::isfinite(std::sqrt(pooled))) {
      const double d = (r.mean_treated - r.mean_control) / std::sqrt(pooled);
      if (std::isfinite(d)) {
        r.std_mean_difference = d;
        r.std_mean_difference_valid = true;
      }
    }
  }
  r.status = kOk;
  r.ok = true;
  return r;
}

// Greedy one-to-one nearest-neighbour matching on |e_t - e_c|: treated units in index order each take the
// closest control (first on ties; reused when with_replacement), kept only if the distance is <= caliper,
// else the unit is left unmatched. The effect is the mean of y_t - y_c over the pairs; no pair at all
// answers status 355.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `att`; the pairs as 0-based unit indices (`matched_treated`,
// `matched_control`, in treated order); arm sizes; matched and unmatched counts; `match_rate`,
// `all_matched`; distance sum, mean and max; `with_replacement`; distinct controls used.
MatchReport match_nearest(const FloatList& outcome, const IntList& treatment, const FloatList& propensity,
                          double caliper, bool with_replacement) {
  if (const int64_t s = check_units(outcome, treatment, propensity); s != kOk) return failed<MatchReport>(s);
  if (!(caliper >= 0.0)) return failed<MatchReport>(kInvalidParameter);
  if (const int64_t defect = ci_treatment_defect(treatment); defect != kOk) return failed<MatchReport>(defect);
  IntList treated, control;
  for (std::size_t i = 0; i < treatment.size(); ++i)
    (treatment[i] == 1 ? treated : control).push_back(static_cast<int64_t>(i));
  const auto n_t = static_cast<int64_t>(treated.size()), n_c = static_cast<int64_t>(control.size());
  if (n_t > (int64_t{1} << 24) / n_c) return failed<MatchReport>(kWorkBudgetExceeded);

  MatchReport r;
  r.n_treated = n_t;
  r.n_control = n_c;
  r.distance_sum = 0.0;
  r.distance_max = 0.0;
  r.with_replacement = with_replacement;
  std::vector<bool> used(control.size(), false);
  PairSums sums;
  for (int64_t ti : treated) {
    const auto t = static_cast<std::size_t>(ti);
    std::size_t best = control.size();
    double best_d = 0.0;
    for (std::size_t k = 0; k < control.size(); ++k) {
      if (!with_replacement && used[k]) continue;
      const double d = std::fabs(propensity[t] - propensity[static_cast<std::size_t>(control[k])]);
      if (best == control.size() || d < best_d) {
        best = k;
        best_d = d;
      }
    }
    if (best < control.size() && best_d <= caliper) {
      used[best] = true;
      sums.add(r, outcome, propensity, t, static_cast<std::size_t>(control[best]));
    } else {
      ++r.n_unmatched;
    }
  }
  for (bool u : used)
    if (u) ++r.n_controls_used;
  r.all_matched = r.n_unmatched == 0;
  return finish_match(std::move(r), sums.effect);
}

// Optimal one-to-one matching without replacement: the assignment of controls to treated units that
// minimises the total |e_t - e_c| with every pair within caliper. Every treated unit must be matched:
// fewer controls than treated answers status 354, and no complete assignment within caliper answers 355.
// The effect is the mean of y_t - y_c over the pairs.
// Returns: record: `status` is the causal code (340 ok; names from `causal_inference.base.ci_status_name`); `ok`; `att`; the pairs as 0-based unit indices (`matched_treated`,
// `matched_control`, in control order); arm sizes; matched and unmatched counts; `match_rate`,
// `all_matched`; distance sum, mean and max; `with_replacement` (false); distinct controls used.
MatchReport match_optimal(const FloatList& outcome, const IntList& treatment, const FloatList& propensity,
                          double caliper) {
  if (const int64_t s = check_units(outcome, treatment, propensity); s != kOk) return failed<MatchReport>(s);
  if (!(caliper >= 0.0)) return failed<MatchReport>(kInvalidParameter);
  if (const int64_t defect = ci_treatment_defect(treatment); defect != kOk) return failed<MatchReport>(defect);
  IntList treated, control;
  for (std::size_t i = 0; i < treatment.size(); ++i)
    (treatment[i] == 1 ? treated : control).push_back(static_cast<int64_t>(i));
  const auto n_t = static_cast<int64_t>(treated.size()), n_c = static_cast<int64_t>(control.size());
  if (n_c < n_t) return failed<MatchReport>(kInsufficientData);
  if (n_c > 262144 / n_t) return failed<MatchReport>(kWorkBudgetExceeded);

  FloatList cost(static_cast<std::size_t>(n_c * n_t));
  std::vector<bool> allowed(cost.size());
  for (std::size_t r = 0; r < control.size(); ++r) {
    for (std::size_t c = 0; c < treated.size(); ++c) {
      const double d = std::fabs(propensity[static_cast<std::size_t>(control[r])] -
                                 propensity[static_cast<std::size_t>(treated[c])]);
      cost[r * treated.size() + c] = d;
      allowed[r * treated.size() + c] = d <= caliper;
    }
  }
  const optimization::assignment::Assignment a =
      optimization::assignment::assignment_solve_masked(cost, n_c, n_t, allowed);
  if (a.status != optimization::assignment::kAssignOk)
    return failed<MatchReport>(a.status == optimization::assignment::kAssignFewerAgentsThanTasks
                                   ? kInsufficientData
                                   : kNoMatchWithinCaliper);

  MatchReport r;
  r.n_treated = n_t;
  r.n_control = n_c;
  r.distance_sum = 0.0;
  r.distance_max = 0.0;
  PairSums sums;
  for (std::size_t row = 0; row < control.size() && row < a.task_of_agent.size(); ++row) {
    const int64_t col = a.task_of_agent[row];
    if (col < 0 || col >= n_t) continue;
    sums.add(r, outcome, propensity, static_cast<std::size_t>(treated[static_cast<std::size_t>(col)]),
             static_cast<std::size_t>(control[row]));
  }
  const auto matched = static_cast<int64_t>(r.matched_treated.size());
  r.n_unmatched = n_t - matched;
  r.all_matched = matched == n_t;
  r.n_controls_used = matched;
  return finish_match(std::move(r), sums.effect);
}

const Module& module() {
  static const Module m{"causal_inference.propensity",
                        {
                            fn("propensity_fit", &propensity_fit),
                            fn("ipw_ate", &ipw_ate),
                            fn("overlap_report", &overlap_report),
                            fn("match_nearest", &match_nearest),
                            fn("match_optimal", &match_optimal),
                        }};
  return m;
}

}  // namespace vorn::lib::causal_inference::propensity
