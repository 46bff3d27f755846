// Module survival_analysis.competing: Aalen-Johansen cumulative incidence per
// cause on the all-cause risk table, with cause-specific Nelson-Aalen
// hazards and the check that survival plus the incidences stays at 1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/survival_analysis/base.h"

namespace vorn::lib::survival_analysis::competing {

using namespace base;

struct CIFFit {
  int64_t status = 0;
  int64_t n = 0;
  int64_t n_events = 0;
  int64_t n_censored = 0;
  int64_t n_causes = 0;
  int64_t n_times = 0;
  bool monotone = false;
  bool partition_ok = false;
  double partition_error = 0.0;
  std::vector<double> times;
  std::vector<int64_t> at_risk;
  std::vector<int64_t> events;
  std::vector<double> survival;
  std::vector<int64_t> cause_events;
  std::vector<double> cif;
  std::vector<double> cumulative_hazard;
  std::vector<double> std_error;
  std::vector<int64_t> cause_totals;
};
VORN_RECORD(CIFFit, status, n, n_events, n_censored, n_causes, n_times, monotone, partition_ok, partition_error,
            times, at_risk, events, survival, cause_events, cif, cumulative_hazard, std_error, cause_totals)

struct CIFAtTime {
  int64_t status = 0;
  int64_t cause = 0;
  int64_t n_queries = 0;
  double max_time = 0.0;
  int64_t n_beyond = 0;
  std::vector<double> query_times;
  std::vector<double> cif;
  std::vector<bool> valid;
};
VORN_RECORD(CIFAtTime, status, cause, n_queries, max_time, n_beyond, query_times, cif, valid)

namespace {

constexpr int64_t kMaxCauses = 64;
constexpr double kEps = 0x1p-52;

template <class R>
R failed(int64_t status) {
  R r;
  r.status = status;
  return r;
}

std::vector<int64_t> event_flags(const std::vector<int64_t>& causes) {
  std::vector<int64_t> flags(causes.size());
  for (std::size_t i = 0; i < causes.size(); ++i) flags[i] = causes[i] > 0 ? 1 : 0;
  return flags;
}

}  // namespace

// Checks competing-risks observations: n_causes in 1..64, causes as long as
// times, each cause code in 0..n_causes (0 censored, k an event of cause k),
// then the times as `survival_analysis.base.sa_validate_observations` does.
// Returns: 0 when valid, else the first failing code (919, 927, 901, or a
// code of that check; see the family's status table).
int64_t cif_validate_causes(const std::vector<double>& times, const std::vector<int64_t>& causes, int64_t n_causes) {
  if (n_causes < 1) return kCauseOutOfRange;
  if (n_causes > kMaxCauses) return kTooManyCauses;
  if (times.size() != causes.size()) return kLengthMismatch;
  for (int64_t c : causes)
    if (static_cast<uint64_t>(c) > static_cast<uint64_t>(n_causes)) return kCauseOutOfRange;
  return sa_validate_observations(times, event_flags(causes));
}

// Aalen-Johansen cumulative incidence of each cause (codes as in
// `survival_analysis.competing.cif_validate_causes`) on the all-cause
// Kaplan-Meier risk table, with each cause's Nelson-Aalen cumulative hazard
// and its standard error sqrt(sum d / n^2). It checks that survival plus the
// incidences stays at 1 within rounding (else status 930).
// Returns: a CIFFit: status (0 ok, see the family's status table), n,
// n_events, n_censored, n_causes, n_times, monotone, partition_ok,
// partition_error (largest |S + sum CIF - 1|); per distinct event time the
// times, at_risk, all-cause events and survival; then cause_events, cif,
// cumulative_hazard and std_error as flat cause-major lists (cause k, time j
// at (k - 1) * n_times + j); cause_totals (events per cause).
CIFFit cif_fit(const std::vector<double>& times, const std::vector<int64_t>& causes, int64_t n_causes) {
  if (const int64_t s = cif_validate_causes(times, causes, n_causes); s != kOk) return failed<CIFFit>(s);
  const auto k_count = static_cast<std::size_t>(n_causes);
  std::vector<int64_t> totals(k_count, 0);
  for (int64_t c : causes)
    if (c > 0) ++totals[static_cast<std::size_t>(c - 1)];
  auto table = sa_risk_table(times, event_flags(causes));
  if (table.status != kOk) return failed<CIFFit>(table.status);
  if (table.n_events == 0) return failed<CIFFit>(kNoEvents);
  if (!sa_work_fits({n_causes, table.n_times}, int64_t{1} << 22)) return failed<CIFFit>(kWorkBudget);
  const auto rows = static_cast<std::size_t>(table.n_times);
  CIFFit r;
  r.cause_events.assign(k_count * rows, 0);
  for (std::size_t i = 0; i < causes.size(); ++i) {
    if (causes[i] <= 0) continue;
    const auto it = std::lower_bound(table.times.begin(), table.times.end(), times[i]);
    if (it == table.times.end() || !(*it == times[i])) fail("event time missing from the risk table");
    const auto j = static_cast<std::size_t>(it - table.times.begin());
    ++r.cause_events[static_cast<std::size_t>(causes[i] - 1) * rows + j];
  }
  r.cif.resize(k_count * rows);
  r.cumulative_hazard.resize(k_count * rows);
  r.std_error.resize(k_count * rows);
  bool monotone = true;
  for (std::size_t k = 0; k < k_count; ++k) {
    double s_prev = 1.0, f = 0.0, h = 0.0, v = 0.0;
    for (std::size_t j = 0; j < rows; ++j) {
      const std::size_t at = k * rows + j;
      const int64_t nj = table.at_risk[j], dkj = r.cause_events[at];
      double f_new = f;
      if (nj > 0 && dkj > 0) {
        const double dd = static_cast<double>(dkj), nn = static_cast<double>(nj);
        f_new = (s_prev * dd) / nn + f;
        h = h + dd / nn;
        v = v + dd / (nn * nn);
      }
      if (std::isfinite(f_new) && f_new >= 0 && f_new <= 1.0000000000000002) {
        f = f_new;
      } else {
        f = 0.0;
        monotone = false;
      }
      r.cif[at] = f;
      r.cumulative_hazard[at] = h;
      r.std_error[at] = v == 0 ? 0.0 : std::sqrt(v);
      s_prev = table.survival[j];
    }
    for (std::size_t j = 1; j < rows; ++j)
      if (r.cif[k * rows + j - 1] > r.cif[k * rows + j] + kEps) monotone = false;
  }
  r.n = table.n;
  r.n_events = table.n_events;
  r.n_censored = table.n_censored;
  r.n_causes = n_causes;
  r.n_times = table.n_times;
  r.cause_totals = totals;
  if (!monotone) {
    r.status = kNotMonotone;
  } else {
    double err = 0.0;
    for (std::size_t j = 0; j < rows; ++j) {
      double total = table.survival[j];
      for (std::size_t k = 0; k < k_count; ++k) total += r.cif[k * rows + j];
      err = std::max(err, std::fabs(total - 1.0));
    }
    const double allowance = static_cast<double>(rows) * 8.0 * kEps;
    r.partition_ok = allowance >= err;
    r.partition_error = err;
    r.monotone = true;
    r.status = r.partition_ok ? kOk : kPartition;
  }
  r.times = std::move(table.times);
  r.at_risk = std::move(table.at_risk);
  r.events = std::move(table.events);
  r.survival = std::move(table.survival);
  return r;
}

// Cumulative incidence of one cause (1-based, in 1..n_causes) looked up at
// each query time from `survival_analysis.competing.cif_fit`: the value at
// the last event time at or before the query, 0.0 before the first. A query
// that is negative, not finite or past the largest observed time answers 0.0
// marked invalid (the latter counted in n_beyond).
// Returns: a CIFAtTime: status (0 ok, see the family's status table), cause,
// n_queries, max_time, n_beyond, then per query its time (non-finite echoed
// as 0.0), cif and validity flag, in query order.
CIFAtTime cif_at_time(const std::vector<double>& times, const std::vector<int64_t>& causes, int64_t n_causes,
                      int64_t cause, const std::vector<double>& query_times) {
  if (query_times.size() > static_cast<uint64_t>(kMaxObservations)) return failed<CIFAtTime>(kQueryLength);
  const auto fit = cif_fit(times, causes, n_causes);
  if (fit.status != kOk) return failed<CIFAtTime>(fit.status);
  if (cause < 1 || cause > fit.n_causes) return failed<CIFAtTime>(kCauseAbsent);
  CIFAtTime r;
  for (double t : times) r.max_time = std::max(r.max_time, t);
  const auto rows = static_cast<int64_t>(fit.times.size());
  const auto base_at = static_cast<std::size_t>(cause - 1) * static_cast<std::size_t>(rows);
  for (double q : query_times) {
    const bool finite = std::isfinite(q);
    r.query_times.push_back(finite ? q : 0.0);
    double value = 0.0;
    bool ok = false;
    if (finite && q >= 0) {
      if (q > r.max_time) {
        ++r.n_beyond;
      } else {
        int64_t lo = 0, hi = rows - 1;
        while (lo <= hi) {
          const int64_t mid = lo + (hi - lo) / 2;
          if (q >= fit.times[static_cast<std::size_t>(mid)]) {
            value = fit.cif[base_at + static_cast<std::size_t>(mid)];
            lo = mid + 1;
          } else {
            hi = mid - 1;
          }
        }
        ok = true;
      }
    }
    r.cif.push_back(value);
    r.valid.push_back(ok);
  }
  r.status = kOk;
  r.cause = cause;
  r.n_queries = static_cast<int64_t>(query_times.size());
  return r;
}

const Module& module() {
  static const Module m{"survival_analysis.competing",
                        {
                            fn("cif_validate_causes", &cif_validate_causes),
                            fn("cif_fit", &cif_fit),
                            fn("cif_at_time", &cif_at_time),
                        }};
  return m;
}

}  // namespace vorn::lib::survival_analysis::competing
