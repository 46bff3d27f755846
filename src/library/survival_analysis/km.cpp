// Module survival_analysis.km: the product-limit curve with Greenwood
// standard errors and log-log limits, lookups on it and its restricted mean.
// Outcomes are statuses inside the records; a failed record is all zero
// (km_rmst keeps the horizon and counts on a refused horizon).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/bind.h"
#include "core/rtmath.h"
#include "library/survival.h"
#include "library/survival_analysis/base.h"

namespace vorn::lib::survival_analysis::km {

using namespace base;
using survival::SurvivalPoint;

struct KMFit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_censored = 0;
  int64_t n_times = 0;
  double confidence = 0.0;
  double z = 0.0;
  bool monotone = false;
  std::vector<double> times;
  std::vector<double> survival;
  std::vector<int64_t> at_risk;
  std::vector<int64_t> events;
  std::vector<double> std_error;
  std::vector<bool> std_error_valid;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<bool> interval_valid;
  double median = 0.0;
  bool has_median = false;
  double median_strict = 0.0;
  bool has_median_strict = false;
};
VORN_RECORD(KMFit, status, n, n_events, n_censored, n_times, confidence, z, monotone, times, survival, at_risk, events,
            std_error, std_error_valid, lower, upper, interval_valid, median, has_median, median_strict,
            has_median_strict)

struct KMLookup {
  int64_t status = 0;
  int64_t n_queries = 0;
  double max_time = 0.0;
  int64_t n_beyond = 0;
  std::vector<double> query_times;
  std::vector<double> survival;
  std::vector<bool> valid;
};
VORN_RECORD(KMLookup, status, n_queries, max_time, n_beyond, query_times, survival, valid)

struct KMRmst {
  int64_t status = 0;
  double horizon = 0.0;
  double rmst = 0.0;
  bool ok = false;
  int64_t n = 0;
  int64_t n_events = 0;
  double max_time = 0.0;
};
VORN_RECORD(KMRmst, status, horizon, rmst, ok, n, n_events, max_time)

namespace {

std::vector<SurvivalPoint> km_step_points(const std::vector<double>& times, const std::vector<double>& survival,
                                          int64_t n) {
  if (times.size() != survival.size()) return {};
  std::vector<SurvivalPoint> pts{{0.0, 1.0, n, 0}};
  pts.reserve(times.size() + 1);
  for (std::size_t j = 0; j < times.size(); ++j) pts.push_back({times[j], survival[j], 0, 1});
  return pts;
}

double km_power_clamped(double base_value, double exponent) {
  if (base_value <= 0) return 0.0;
  if (base_value >= 1) return 1.0;
  return std::min(1.0, rt::exp_clamped_libm(exponent * std::log(base_value)));
}

double max_time_of(const std::vector<double>& times) {
  double m = 0.0;
  for (double t : times) m = std::max(m, t);
  return m;
}

}  // namespace

// Kaplan-Meier curve with Greenwood standard errors and log-log confidence
// limits S^exp(+-z sqrt(sum d/(n(n-d))) / -log S); times are finite and
// >= 0, events are 0 (censored) or 1 (event), and confidence lies in
// [0.5, 0.999999] (two-sided, z from an approximate normal quantile).
// Where the survival reaches 0 the standard error is 0.0 marked invalid;
// limits are valid only where 0 < S < 1 (else [0, 1], invalid). Bad input
// answers a status with every other field zero.
// Returns: a KMFit: status (0 ok, see the family's status table); n, events,
// censored, number of distinct event times; confidence and z; monotone; then
// per distinct event time the times, survival, at_risk, events, std_error and
// its validity, lower, upper and interval validity; median (first time with
// S <= 0.5) and median_strict (first with S < 0.5), each with a found flag.
KMFit km_fit(const std::vector<double>& times, const std::vector<int64_t>& events, double confidence) {
  KMFit r;
  if (const int64_t s = sa_validate_confidence(confidence); s != kOk) {
    r.status = s;
    return r;
  }
  auto table = sa_risk_table(times, events);
  if (table.status != kOk) {
    r.status = table.status;
    return r;
  }
  const double z = sa_z_for_confidence(confidence);
  const auto g = sa_greenwood_terms(table.at_risk, table.events);
  const std::size_t rows = table.times.size();
  double sum = 0.0;
  bool chain = true;
  for (std::size_t j = 0; j < rows; ++j) {
    const double s = table.survival[j];
    if (g[j] >= 0) sum = sum + g[j];
    const double v = (s * s) * sum;
    const double se = std::sqrt(v);
    const bool se_ok = std::isfinite(v) && v >= 0 && !std::isinf(se) && g[j] >= 0 && chain;
    r.std_error.push_back(se_ok ? se : 0.0);
    r.std_error_valid.push_back(se_ok);
    double lo = 0.0, hi = 1.0;
    bool iv = false;
    if (s > 0 && s < 1 && se_ok && sum > 0) {
      const double w = (std::sqrt(sum) / (-std::log(s))) * z;
      if (std::isfinite(w)) {
        lo = km_power_clamped(s, rt::exp_clamped_libm(w));
        hi = km_power_clamped(s, rt::exp_clamped_libm(-w));
        iv = std::isfinite(lo) && std::isfinite(hi) && hi >= lo;
        if (!iv) lo = 0.0, hi = 1.0;
      }
    }
    r.lower.push_back(lo);
    r.upper.push_back(hi);
    r.interval_valid.push_back(iv);
    chain = chain && g[j] >= 0;
  }
  for (std::size_t j = 0; j < rows; ++j) {
    if (table.survival[j] <= 0.5) {
      r.median = table.times[j];
      r.has_median = true;
      break;
    }
  }
  const double strict = survival::median_of_curve(km_step_points(table.times, table.survival, table.n));
  r.has_median_strict = strict >= 0;
  r.median_strict = strict >= 0 ? strict : 0.0;
  r.status = kOk;
  r.n = table.n;
  r.n_events = table.n_events;
  r.n_censored = table.n_censored;
  r.n_times = table.n_times;
  r.confidence = confidence;
  r.z = z;
  r.monotone = table.monotone;
  r.times = std::move(table.times);
  r.survival = std::move(table.survival);
  r.at_risk = std::move(table.at_risk);
  r.events = std::move(table.events);
  return r;
}

// Kaplan-Meier survival looked up at each query time (observations as in
// `survival_analysis.km.km_fit`): the curve's value at the last event time
// at or before the query, 1.0 before the first. A query that is negative,
// not finite, or past the largest observed time is answered 0.0 and marked
// invalid (the latter counted in n_beyond); a non-finite query is echoed as
// 0.0.
// Returns: a KMLookup: status (0 ok, see the family's status table),
// n_queries, max_time (largest observed time), n_beyond, then per query its
// time, survival and validity flag, in query order.
KMLookup km_survival_at(const std::vector<double>& times, const std::vector<int64_t>& events,
                        const std::vector<double>& query_times) {
  KMLookup r;
  const auto table = sa_risk_table(times, events);
  if (table.status != kOk) {
    r.status = table.status;
    return r;
  }
  if (query_times.size() > static_cast<uint64_t>(kMaxObservations)) {
    r.status = kQueryLength;
    return r;
  }
  if (!sa_work_fits({static_cast<int64_t>(query_times.size()), table.n_times + 1}, int64_t{1} << 30)) {
    r.status = kWorkBudget;
    return r;
  }
  r.max_time = max_time_of(times);
  const auto points = km_step_points(table.times, table.survival, table.n);
  for (double x : query_times) {
    const bool finite = std::isfinite(x);
    r.query_times.push_back(finite ? x : 0.0);
    double v = 0.0;
    bool ok = false;
    if (finite && x >= 0) {
      if (x > r.max_time) {
        ++r.n_beyond;
      } else {
        // The points ascend from the origin, so the last point at or before
        // x (what survival_at_time's scan finds) is one binary search away.
        const auto after = std::upper_bound(points.begin(), points.end(), x,
                                            [](double q, const SurvivalPoint& p) { return q < p.time; });
        const double s = after == points.begin() ? 1.0 : std::prev(after)->survival;
        if (std::isfinite(s) && s >= 0 && s <= 1.0) v = s, ok = true;
      }
    }
    r.survival.push_back(v);
    r.valid.push_back(ok);
  }
  r.status = kOk;
  r.n_queries = static_cast<int64_t>(query_times.size());
  return r;
}

// Restricted mean survival time: the area under the Kaplan-Meier curve from 0
// to horizon (observations as in `survival_analysis.km.km_fit`). The horizon
// must be finite, > 0 and no later than the largest observed time, else
// status 909 (horizon, n, n_events and max_time still filled in).
// Returns: a KMRmst: status (0 ok, see the family's status table), horizon,
// rmst (in time units), ok flag, n, n_events, max_time.
KMRmst km_rmst(const std::vector<double>& times, const std::vector<int64_t>& events, double horizon) {
  KMRmst r;
  const auto table = sa_risk_table(times, events);
  if (table.status != kOk) {
    r.status = table.status;
    return r;
  }
  r.horizon = horizon;
  r.n = table.n;
  r.n_events = table.n_events;
  r.max_time = max_time_of(times);
  if (!std::isfinite(horizon) || horizon <= 0 || horizon > r.max_time) {
    r.status = kTruncationOutOfRange;
    return r;
  }
  const double area = survival::area_of_curve(km_step_points(table.times, table.survival, table.n), horizon);
  if (!std::isfinite(area) || area < 0) {
    r.status = kTruncationOutOfRange;
    return r;
  }
  r.rmst = area;
  r.ok = true;
  r.status = kOk;
  return r;
}

const Module& module() {
  static const Module m{"survival_analysis.km",
                        {
                            fn("km_fit", &km_fit),
                            fn("km_rmst", &km_rmst),
                            fn("km_survival_at", &km_survival_at),
                        }};
  return m;
}

}  // namespace vorn::lib::survival_analysis::km
