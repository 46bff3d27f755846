// Module survival_analysis.hazard: the Nelson-Aalen cumulative hazard with
// log-scale limits, and its increments smoothed by the Epanechnikov kernel
// at the event times. Both cross-check against the classic nelson_aalen.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "core/work_meter.h"
#include "library/survival.h"
#include "library/survival_analysis/base.h"

namespace vorn::lib::survival_analysis::hazard {

using namespace base;

struct NAFit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_censored = 0;
  int64_t n_times = 0;
  double confidence = 0.0;
  double z = 0.0;
  bool ok = false;
  std::vector<double> times;
  std::vector<double> cumulative_hazard;
  std::vector<int64_t> at_risk;
  std::vector<int64_t> events;
  std::vector<double> std_error;
  std::vector<bool> std_error_valid;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<bool> interval_valid;
};
VORN_RECORD(NAFit, status, n, n_events, n_censored, n_times, confidence, z, ok, times, cumulative_hazard, at_risk,
            events, std_error, std_error_valid, lower, upper, interval_valid)

struct SmoothedHazard {
  int64_t status = 0;
  double bandwidth = 0.0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_times = 0;
  int64_t kernel_terms = 0;
  double cumulative_hazard = 0.0;
  double reference_cumulative_hazard = 0.0;
  double cumulative_hazard_gap = 0.0;
  bool ok = false;
  std::vector<double> times;
  std::vector<double> hazard;
  std::vector<bool> hazard_valid;
  std::vector<double> increments;
  std::vector<bool> near_boundary;
};
VORN_RECORD(SmoothedHazard, status, bandwidth, n, n_events, n_times, kernel_terms, cumulative_hazard,
            reference_cumulative_hazard, cumulative_hazard_gap, ok, times, hazard, hazard_valid, increments,
            near_boundary)

namespace {

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

}  // namespace

// Nelson-Aalen cumulative hazard with standard error sqrt(sum d / n^2) and
// log-scale limits H exp(+-z se / H); times are finite and >= 0, events 0
// (censored) or 1, confidence in [0.5, 0.999999] (two-sided). Observations
// with no event answer status 0 with empty lists.
// Returns: an NAFit: status (0 ok, see the family's status table), n,
// n_events, n_censored, n_times, confidence, z, ok, then per distinct event
// time the times, cumulative_hazard, at_risk, events, std_error and its
// validity, lower, upper and interval validity.
NAFit na_fit(const std::vector<double>& times, const std::vector<int64_t>& events, double confidence) {
  if (const int64_t s = sa_validate_confidence(confidence); s != kOk) return failed<NAFit>(s);
  const auto sorted = sa_sort_observations(times, events);
  if (sorted.status != kOk) return failed<NAFit>(sorted.status);
  const auto table = sa_risk_table(times, events);
  if (table.status != kOk) return failed<NAFit>(table.status);
  const auto reference = survival::nelson_aalen(sorted.times, sorted.events);
  const auto rows = static_cast<std::size_t>(table.n_times);
  if (reference.size() != rows + 1) return failed<NAFit>(kShapeMismatch);
  NAFit r;
  r.z = sa_z_for_confidence(confidence);
  double v = 0.0;
  for (std::size_t j = 0; j < rows; ++j) {
    const auto& pair = reference[j + 1];
    if (pair.size() < 2 || !std::isfinite(pair[1]) || pair[1] < 0) return failed<NAFit>(kShapeMismatch);
    const double h = pair[1];
    const int64_t nj = table.at_risk[j], dj = table.events[j];
    r.times.push_back(table.times[j]);
    r.at_risk.push_back(nj);
    r.events.push_back(dj);
    r.cumulative_hazard.push_back(h);
    if (nj >= 1) v = v + static_cast<double>(dj) / (static_cast<double>(nj) * static_cast<double>(nj));
    const double se = std::sqrt(v);
    const bool se_ok = v > 0 && !std::isinf(se);
    r.std_error.push_back(se_ok ? se : 0.0);
    r.std_error_valid.push_back(se_ok);
    double lo = 0.0, hi = 0.0;
    bool iv = false;
    if (se_ok && h > 0) {
      const double a = (r.z * se) / h;
      if (std::isfinite(a)) {
        lo = h * rt::exp_clamped_libm(-a);
        hi = h * rt::exp_clamped_libm(a);
        iv = hi >= lo && !std::isinf(lo) && !std::isinf(hi);
        if (!iv) lo = 0.0, hi = 0.0;
      }
    }
    r.lower.push_back(lo);
    r.upper.push_back(hi);
    r.interval_valid.push_back(iv);
  }
  r.status = kOk;
  r.ok = true;
  r.n = table.n;
  r.n_events = table.n_events;
  r.n_censored = table.n_censored;
  r.n_times = table.n_times;
  r.confidence = confidence;
  return r;
}

// Kernel-smoothed hazard at each distinct event time: the Nelson-Aalen
// increments d / n smoothed by the Epanechnikov kernel 0.75 (1 - u^2) of
// half-width bandwidth (finite, > 0; else status 929), divided by bandwidth.
// Estimates within one bandwidth of the first or last event time are flagged
// as near the boundary (no correction is made). Observations as in
// `survival_analysis.hazard.na_fit`; with no event (every subject censored)
// there is nothing to smooth and it answers status 906, no_events_observed.
// Returns: a SmoothedHazard: status (0 ok, see the family's status table),
// bandwidth, n, n_events, n_times, kernel_terms (the kernel terms summed: over
// every event time, the event times within one bandwidth of it), cumulative_hazard (sum of
// the increments), reference_cumulative_hazard (from `survival.nelson_aalen`)
// and their gap, ok, then per event time the times, hazard and its validity,
// increments and near_boundary flags.
SmoothedHazard na_smoothed_hazard(const std::vector<double>& times, const std::vector<int64_t>& events,
                                  double bandwidth) {
  const auto sorted = sa_sort_observations(times, events);
  if (sorted.status != kOk) return failed<SmoothedHazard>(sorted.status);
  const double b = bandwidth;
  if (!(b > 0) || !std::isfinite(b)) return failed<SmoothedHazard>(kParameter);
  const auto table = sa_risk_table(times, events);
  if (table.status != kOk) return failed<SmoothedHazard>(table.status);
  const auto rows = static_cast<std::size_t>(table.n_times);
  if (rows == 0) return failed<SmoothedHazard>(kNoEvents);
  if (table.times.size() != rows || table.at_risk.size() != rows || table.events.size() != rows)
    return failed<SmoothedHazard>(kShapeMismatch);
  const auto& t = table.times;
  std::vector<double> dh(rows);
  double u_sum = 0.0;
  for (std::size_t j = 0; j < rows; ++j) {
    const int64_t nj = table.at_risk[j], dj = table.events[j];
    if (nj < 1 || dj < 1 || dj > nj) return failed<SmoothedHazard>(kShapeMismatch);
    dh[j] = static_cast<double>(dj) / static_cast<double>(nj);
    if (!(dh[j] > 0) || !std::isfinite(dh[j])) return failed<SmoothedHazard>(kShapeMismatch);
    u_sum = u_sum + dh[j];
  }
  // Kernel pair count with two forward-moving indices.
  int64_t k_terms = 0;
  {
    std::size_t left = 0, right = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      while (t[i] - t[left] > b) ++left;
      if (right < i) right = i;
      while (right < rows && t[right] - t[i] <= b) ++right;
      k_terms += static_cast<int64_t>(right - left);
    }
  }
  if (!sa_work_fits({k_terms}, int64_t{1} << 30)) return failed<SmoothedHazard>(kWorkBudget);
  // The guard admits the smoothing: its terms count against the call but are
  // never cut short.
  guard::Admitted admitted;
  guard::charge(static_cast<uint64_t>(k_terms), guard::kFewOps);
  const auto reference = survival::nelson_aalen(sorted.times, sorted.events);
  if (reference.size() != rows + 1 || reference.back().size() < 2 || !std::isfinite(reference.back()[1]))
    return failed<SmoothedHazard>(kShapeMismatch);
  const double ref = reference.back()[1];
  const double gap = u_sum - ref;
  if (!std::isfinite(gap) ||
      !(std::fabs(gap) <= rt::fma(8.0 * static_cast<double>(rows) * 0x1p-52, std::fabs(ref), 0x1p-52)))
    return failed<SmoothedHazard>(kShapeMismatch);
  SmoothedHazard r;
  const double t_first = t.front(), t_last = t.back();
  int64_t windows = 0;
  std::size_t left = 0, right = 0;
  for (std::size_t i = 0; i < rows; ++i) {
    const double ti = t[i];
    while (ti - t[left] > b) ++left;
    if (right < i) right = i;
    while (right < rows && t[right] - ti <= b) ++right;
    double sum = 0.0;
    for (std::size_t k = left; k < right; ++k) {
      const double u = std::fabs((ti - t[k]) / b);
      if (u <= 1) sum = rt::fma(0.75 * rt::fma(-u, u, 1.0), dh[k], sum);
    }
    const double h = sum / b;
    const bool valid = h > 0 && std::isfinite(h);
    r.hazard.push_back(valid ? h : 0.0);
    r.hazard_valid.push_back(valid);
    r.near_boundary.push_back((t_last - ti < b) || (ti - t_first < b));
    r.times.push_back(ti);
    r.increments.push_back(dh[i]);
    windows += static_cast<int64_t>(right - left);
  }
  if (windows != k_terms) return failed<SmoothedHazard>(kShapeMismatch);
  r.status = kOk;
  r.ok = true;
  r.bandwidth = b;
  r.n = table.n;
  r.n_events = table.n_events;
  r.n_times = table.n_times;
  r.kernel_terms = k_terms;
  r.cumulative_hazard = u_sum;
  r.reference_cumulative_hazard = ref;
  r.cumulative_hazard_gap = std::fabs(gap);
  return r;
}

const Module& module() {
  static const Module m{"survival_analysis.hazard",
                        {
                            fn("na_fit", &na_fit),
                            fn("na_smoothed_hazard", &na_smoothed_hazard),
                        }};
  return m;
}

}  // namespace vorn::lib::survival_analysis::hazard
