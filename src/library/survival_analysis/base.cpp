#include "library/survival_analysis/base.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "core/guard.h"
#include "core/rtmath.h"
#include "library/survival.h"
#include "numeric/permutation.h"
#include "numeric/special.h"
#include "numeric/special_pinned.h"

namespace vorn::lib::survival_analysis::base {

namespace {

constexpr const char* kNames[] = {
    "empty_observations",                        // the times list is empty
    "censoring_length_mismatch",                 // the event list's length is not the times list's
    "too_many_observations",                     // more than 2^20 (1,048,576) subjects
    "non_finite_time",                           // a time is NaN or an infinity
    "negative_time",                             // a time is below 0
    "event_code_not_zero_or_one",                // an event code is neither 0 (censored) nor 1 (event)
    "no_events_observed",                        // every subject is censored: there is no event to fit
    "confidence_level_out_of_range",             // the confidence level is NaN or outside [0.5, 0.999999]
    "survival_curve_not_monotone",               // the survival curve given (or computed) rises somewhere, or leaves
                                                 // [0, 1]
    "truncation_time_out_of_range",              // the horizon is NaN, 0 or below, or past the largest observed time
                                                 // (or the area up to it is not finite)
    "covariate_shape_mismatch",                  // the covariate matrix's length is not subjects * covariates, a count
                                                 // is below 1, or an order list is not a permutation
    "too_many_covariates",                       // more than 64 covariates
    "non_finite_covariate",                      // a covariate value is NaN or an infinity
    "covariate_is_constant",                     // a covariate has the same value for every subject
    "information_matrix_not_positive_definite",  // the Newton step's information matrix is not positive definite: the
                                                 // step cannot be solved
    "not_converged",                             // the fit reached its iteration cap before meeting the tolerance, or
                                                 // the root was not bracketed
    "likelihood_flat_or_separating",             // the likelihood is flat or a covariate separates the events: a
                                                 // coefficient runs past 30 in magnitude
    "iteration_limit_out_of_range",              // the iteration cap is outside 1 .. 500
    "tolerance_out_of_range",                    // the tolerance is not in (0, 1]
    "cause_code_out_of_range",                   // the cause count is below 1, or a cause code is negative or past it
    "selected_cause_absent",                     // the cause asked for is not one of 1 .. the cause count
    "nonpositive_time",                          // a time is 0 or below, which a parametric fit (log time) cannot take
    "grid_size_out_of_range",                    // kept for grid sizes; no call answers it
    "age_out_of_range",                          // kept for ages; no call answers it
    "quantile_out_of_range",                     // kept for quantiles; no call answers it
    "work_budget_exceeded",                      // the fit would take more work than its budget (2^22 cells for
                                                 // cumulative incidence, 2^30 for Cox and smoothing)
    "query_length_out_of_range",                 // more than 2^20 query times
    "too_many_causes",                           // more than 64 causes
    "horizon_out_of_range",                      // kept for horizons; no call answers it (a bad horizon reads
                                                 // truncation_time_out_of_range)
    "distribution_parameter_out_of_range",       // the smoothing bandwidth is 0 or below, or not finite
    "cumulative_incidence_partition_violated",   // the causes' cumulative incidences and the survival do not sum to 1
                                                 // within the tolerance
    "likelihood_unbounded_no_mle_exists",        // the censored likelihood grows without bound: no maximum likelihood
                                                 // estimate exists
    "em_log_likelihood_decreased"};              // an EM step lowered the log-likelihood past the allowance: the fit is
                                                 // not trusted

SortedObs sorted_failure(int64_t status) {
  SortedObs r;
  r.status = status;
  return r;
}

}  // namespace

// Name of a survival-analysis status code: 0 is "ok", 900..932 name the
// failures the family reports (900 empty_observations, 901
// censoring_length_mismatch, ... 932 em_log_likelihood_decreased).
// Returns: the name, or "unknown_status" for any other code.
std::string sa_status_name(int64_t code) {
  if (code == 0) return "ok";                       // the fit or table was computed and checked
  if (code >= 900 && code <= 932) return kNames[code - 900];
  return "unknown_status";
}

// Whether a number is finite (neither infinite nor NaN), the test the family
// applies to times and covariates.
// Returns: true for a finite value, false otherwise.
bool sa_is_finite(double x) { return std::isfinite(x); }

// Whether the product of the dimensions fits a work budget, computed without
// overflow: any negative dimension or budget fails, any zero dimension
// passes.
// Returns: true when the product is at most budget.
bool sa_work_fits(const std::vector<int64_t>& dims, int64_t budget) {
  if (budget < 0) return false;
  int64_t product = 1;
  for (int64_t d : dims) {
    if (d < 0) return false;
    if (d == 0) return true;
    if (budget / d < product) return false;
    product *= d;
  }
  return product <= budget;
}

// Checks survival observations as the family's fits do, in this order: a
// non-empty times list, events of the same length, at most 1,048,576
// subjects, every time finite, every time >= 0, every event code 0
// (censored) or 1 (event).
// Returns: 0 when valid, else the first failing code (900, 901, 902, 903,
// 904 or 905; see the family's status table).
int64_t sa_validate_observations(const std::vector<double>& times, const std::vector<int64_t>& events) {
  if (times.empty()) return kEmpty;
  if (events.size() != times.size()) return kLengthMismatch;
  if (times.size() > static_cast<uint64_t>(kMaxObservations)) return kTooMany;
  for (double t : times)
    if (!std::isfinite(t)) return kNonFiniteTime;
  for (double t : times)
    if (t < 0) return kNegativeTime;
  for (int64_t e : events)
    if (e != 0 && e != 1) return kBadEventCode;
  return kOk;
}

// Checks a two-sided confidence level: it must be finite and in
// [0.5, 0.999999].
// Returns: 0 when valid, else 907.
int64_t sa_validate_confidence(double level) {
  if (!std::isfinite(level) || level < 0.5 || level > 0.999999) return kBadConfidence;
  return kOk;
}

// Two-sided normal critical value for a confidence level: the standard
// normal quantile at 1 - (1 - level) / 2, by Acklam's approximation
// (relative error about 1e-9). A level refused by
// `survival_analysis.base.sa_validate_confidence` (outside [0.5, 0.999999])
// is refused with the generic failure: a z of 0.0 would give intervals of
// no width.
// Returns: z (1.96 for 0.95).
double sa_z_for_confidence(double level) {
  if (sa_validate_confidence(level) != kOk) fail("confidence level outside [0.5, 0.999999]");
  return numeric::normal_quantile_acklam_fma(rt::fma(1.0 - level, -0.5, 1.0), 1e300);
}

// Sorts observations (validated as by
// `survival_analysis.base.sa_validate_observations`) by time, events before
// censorings among equal times, otherwise in input order (stable).
// Returns: a SortedObs: status (0 ok, see the family's status table), n,
// n_events, n_censored, order (0-based input indices in sorted order), the
// sorted times and event flags; all zero or empty on failure.
SortedObs sa_sort_observations(const std::vector<double>& times, const std::vector<int64_t>& events) {
  const int64_t status = sa_validate_observations(times, events);
  if (status != kOk) return sorted_failure(status);
  const auto n = static_cast<int64_t>(times.size());
  const auto sorted = survival::argsort_times(times);
  if (!numeric::is_permutation(sorted, n)) return sorted_failure(kShapeMismatch);
  SortedObs r;
  r.order.reserve(sorted.size());
  r.times.reserve(sorted.size());
  r.events.reserve(sorted.size());
  std::size_t i = 0;
  while (i < sorted.size()) {
    const double first = times[static_cast<std::size_t>(sorted[i])];
    std::size_t j = i + 1;
    while (j < sorted.size() && times[static_cast<std::size_t>(sorted[j])] == first) ++j;
    for (int pass = 1; pass >= 0; --pass) {
      for (std::size_t k = i; k < j; ++k) {
        const int64_t idx = sorted[k];
        if (events[static_cast<std::size_t>(idx)] != pass) continue;
        r.order.push_back(idx);
        r.times.push_back(first);
        r.events.push_back(pass == 1);
        if (pass == 1) ++r.n_events;
      }
    }
    i = j;
  }
  if (!numeric::is_permutation(r.order, n)) return sorted_failure(kShapeMismatch);
  r.status = kOk;
  r.n = n;
  r.n_censored = n - r.n_events;
  return r;
}

// Kaplan-Meier risk table of validated observations (times >= 0, events 0 or
// 1): one row per distinct event time with the number at risk just before
// it, the events there and the product-limit survival after it. A curve that
// rises (beyond rounding) answers status 908.
// Returns: a RiskTable: status (0 ok, see the family's status table), n,
// n_events, n_censored, n_times, then per row in time order the times,
// at_risk, events, survival; monotone.
RiskTable sa_risk_table(const std::vector<double>& times, const std::vector<int64_t>& events) {
  RiskTable r;
  const auto s = sa_sort_observations(times, events);
  if (s.status != kOk) {
    r.status = s.status;
    return r;
  }
  const auto rows = survival::product_limit(s.times, s.events);
  double prev = 1.0;
  bool ok = true;
  for (const auto& p : rows) {
    const double tol = std::max(prev, 1.0) * 0x1p-52;
    const double v = p.survival;
    const bool pass = std::isfinite(v) && v <= prev + tol && v <= 1.0 + tol && v >= -tol;
    ok = ok && pass;
    const double stored = std::isfinite(v) ? v : 0.0;
    r.times.push_back(p.time);
    r.at_risk.push_back(p.at_risk);
    r.events.push_back(p.events);
    r.survival.push_back(stored);
    prev = stored;
  }
  r.monotone = ok;
  r.status = ok ? kOk : kNotMonotone;
  r.n = s.n;
  r.n_events = s.n_events;
  r.n_censored = s.n_censored;
  r.n_times = static_cast<int64_t>(rows.size());
  return r;
}

// Greenwood variance terms d / (n (n - d)) for each row of a risk table
// (at_risk n and events d, paired by position). A row with n <= 0, d <= 0 or
// n - d <= 0 answers -1.0; lists of different lengths or empty answer an
// empty list.
// Returns: one term per row, in row order.
std::vector<double> sa_greenwood_terms(const std::vector<int64_t>& at_risk, const std::vector<int64_t>& events) {
  if (at_risk.size() != events.size() || at_risk.empty()) return {};
  std::vector<double> out;
  out.reserve(at_risk.size());
  for (std::size_t i = 0; i < at_risk.size(); ++i) {
    const int64_t n = at_risk[i], d = events[i];
    if (n > 0 && d > 0 && n - d > 0)
      out.push_back(static_cast<double>(d) / (static_cast<double>(n) * static_cast<double>(n - d)));
    else
      out.push_back(-1.0);
  }
  return out;
}

const Module& module() {
  static const Module m{"survival_analysis.base",
                        {
                            fn("sa_status_name", &sa_status_name),
                            fn("sa_is_finite", &sa_is_finite),
                            fn("sa_work_fits", &sa_work_fits),
                            fn("sa_validate_observations", &sa_validate_observations),
                            fn("sa_validate_confidence", &sa_validate_confidence),
                            fn("sa_z_for_confidence", &sa_z_for_confidence),
                            fn("sa_sort_observations", &sa_sort_observations),
                            fn("sa_risk_table", &sa_risk_table),
                            fn("sa_greenwood_terms", &sa_greenwood_terms),
                        }};
  return m;
}

}  // namespace vorn::lib::survival_analysis::base
