// Module streaming.drift: the two-sided Page-Hinkley test, whose state the
// caller carries, and the drift detection method (DDM) over an error stream.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bind.h"
#include "library/streaming/contract.h"
#include "core/rtmath.h"

namespace vorn::lib::streaming::drift {

using namespace streaming::contract;

struct PageHinkleyState {
  double mean = 0.0;
  double up_sum = 0.0;
  double up_min = 0.0;
  double down_sum = 0.0;
  double down_max = 0.0;
  int64_t count = 0;
  bool drifted = false;
  int64_t drift_index = -1;
  double statistic = 0.0;
  int64_t status = kOk;
  bool valid = true;
};
VORN_RECORD(PageHinkleyState, mean, up_sum, up_min, down_sum, down_max, count, drifted, drift_index, statistic,
            status, valid)

struct DriftVerdict {
  bool drifted = false;
  int64_t drift_index = -1;
  double statistic = 0.0;
  double threshold = 0.0;
  int64_t count = 0;
  bool ok = false;
  int64_t status = 0;
};
VORN_RECORD(DriftVerdict, drifted, drift_index, statistic, threshold, count, ok, status)

namespace {

constexpr int64_t kMaxObservations = int64_t{1} << 24;
constexpr uint64_t kMaxResumeValues = uint64_t{1} << 27;
constexpr std::size_t kDdmMinimum = 30;

PageHinkleyState failed_state(int64_t status) {
  PageHinkleyState s;
  s.status = status;
  s.valid = false;
  return s;
}

DriftVerdict failed_verdict(int64_t status, double threshold, int64_t count) {
  return {false, -1, 0.0, std::isfinite(threshold) ? threshold : 0.0, count, false, status};
}

bool fields_finite(const PageHinkleyState& s) {
  return std::isfinite(s.mean) && std::isfinite(s.statistic) && std::isfinite(s.up_sum) && std::isfinite(s.up_min) &&
         std::isfinite(s.down_sum) && std::isfinite(s.down_max);
}

bool count_ok(int64_t count) { return count >= 0 && count <= kMaxObservations; }

bool index_consistent(const PageHinkleyState& s) {
  return s.drifted ? (s.drift_index >= 0 && s.drift_index < s.count) : s.drift_index == -1;
}

bool parameters_ok(double delta, double threshold) {
  return std::isfinite(delta) && !(delta < 0.0) && std::isfinite(threshold) && threshold > 0.0;
}

// Checks 1 to 4 of an update: the state itself.
int64_t state_check(const PageHinkleyState& s) {
  if (!s.valid) return kSketchNotValid;
  if (!fields_finite(s)) return kNonFiniteInput;
  if (!count_ok(s.count)) return kItemCeiling;
  if (!index_consistent(s)) return kParameterOutOfRange;
  return kOk;
}

// The verdict rule's checks 2 to 4 on a state.
int64_t verdict_check(const PageHinkleyState& s) {
  if (!fields_finite(s)) return kNonFiniteInput;
  if (!count_ok(s.count)) return kItemCeiling;
  if (!index_consistent(s)) return kParameterOutOfRange;
  if (!s.drifted && s.count == 0) return kNoObservations;
  return kOk;
}

}  // namespace

// Starts a two-sided Page-Hinkley change detector whose state the caller carries from call to call.
// Returns: the empty state {mean 0, up_sum 0, up_min 0, down_sum 0, down_max 0, count 0, drifted
// false, drift_index -1, statistic 0, status 360 (ok), valid true}.
PageHinkleyState page_hinkley_init() { return {}; }

// Advances a two-sided Page-Hinkley detector by one observation x: the running mean is updated, d =
// x - mean, up_sum += d - delta and down_sum += d + delta, up_min and down_max track their
// extremes, and the statistic is max(up_sum - up_min, down_max - down_sum); drift fires (and stays
// set) the first time the statistic exceeds threshold. delta must be finite and >= 0, threshold
// finite and > 0; the state must be valid and consistent, x finite.
// Returns: the new state {mean, up_sum, up_min, down_sum, down_max, count, drifted, drift_index
// (0-based observation where drift first fired, -1 if not yet), statistic, status 360 (ok), valid
// true}; a refusal answers valid false with the status; codes: see the family's status table.
PageHinkleyState page_hinkley_step(const PageHinkleyState& state, double x, double delta, double threshold) {
  if (const int64_t st = state_check(state); st != kOk) return failed_state(st);
  if (!std::isfinite(x)) return failed_state(kNonFiniteInput);
  if (!parameters_ok(delta, threshold)) return failed_state(kParameterOutOfRange);
  if (state.count + 1 > kMaxObservations) return failed_state(kItemCeiling);
  const int64_t n = state.count + 1;
  PageHinkleyState out;
  out.mean = state.mean + (x - state.mean) / static_cast<double>(n);
  const double d = x - out.mean;
  out.up_sum = (d - delta) + state.up_sum;
  out.down_sum = (delta + d) + state.down_sum;
  out.up_min = std::fmin(out.up_sum, state.up_min);
  out.down_max = std::fmax(out.down_sum, state.down_max);
  out.statistic = std::fmax(out.up_sum - out.up_min, out.down_max - out.down_sum);
  if (!std::isfinite(out.statistic) || !std::isfinite(out.mean)) return failed_state(kNonFiniteInput);
  const bool fire = out.statistic > threshold;
  out.drift_index = (!state.drifted && fire) ? state.count : state.drift_index;
  out.drifted = state.drifted || fire;
  out.count = n;
  out.status = kOk;
  out.valid = true;
  return out;
}

// Feeds a list of observations, in order, into a carried Page-Hinkley state as repeated
// `streaming.drift.page_hinkley_step` calls, stopping at the first refused value (non-finite
// observation or the 2^24 observation ceiling). delta must be finite and >= 0, threshold finite and
// > 0.
// Returns: the state after the last value (fields as in `streaming.drift.page_hinkley_step`); on a
// refusal the failed state with valid false and its status; codes: see the family's status table.
PageHinkleyState page_hinkley_resume(const PageHinkleyState& state, const std::vector<double>& values, double delta,
                                     double threshold) {
  if (const int64_t st = state_check(state); st != kOk) return failed_state(st);
  if (!parameters_ok(delta, threshold)) return failed_state(kParameterOutOfRange);
  if (values.size() > kMaxResumeValues) return failed_state(kItemCeiling);
  PageHinkleyState s = state;
  s.valid = true;
  for (double x : values) {
    s = page_hinkley_step(s, x, delta, threshold);
    if (!s.valid) return s;
  }
  return s;
}

// Reads the verdict out of a carried Page-Hinkley state, after checking it is valid, finite and
// consistent; a state with no observations and no drift answers status 361.
// Returns: {drifted, drift_index (0-based, -1 if none), statistic, threshold (as passed), count,
// ok, status 360 (ok)}; codes: see the family's status table.
DriftVerdict page_hinkley_verdict(const PageHinkleyState& state, double threshold) {
  if (!state.valid) return failed_verdict(kSketchNotValid, threshold, 0);
  if (const int64_t st = verdict_check(state); st != kOk) return failed_verdict(st, threshold, 0);
  if (!std::isfinite(threshold)) return failed_verdict(kParameterOutOfRange, threshold, 0);
  return {state.drifted, state.drift_index, state.statistic, threshold, state.count, true, kOk};
}

// Runs the two-sided Page-Hinkley test of `streaming.drift.page_hinkley_scan` over the first n
// observations of the list only. An n below 0 or past the list's length answers status 363, n = 0
// status 361; a non-finite value stops the scan with ok false and count set to its position.
// Returns: {drifted, drift_index (0-based, -1 if never), statistic, threshold, count (n), ok,
// status 360 (ok)}; codes: see the family's status table.
DriftVerdict page_hinkley_scan_prefix(const std::vector<double>& values, int64_t n, double delta, double threshold) {
  if (!parameters_ok(delta, threshold)) return failed_verdict(kParameterOutOfRange, threshold, 0);
  if (n < 0 || static_cast<uint64_t>(n) > values.size()) return failed_verdict(kCountOutsideInput, threshold, 0);
  if (n == 0) return failed_verdict(kNoObservations, threshold, 0);
  if (n > kMaxObservations) return failed_verdict(kItemCeiling, threshold, n);
  PageHinkleyState s;
  for (int64_t i = 0; i < n; ++i) {
    s = page_hinkley_step(s, values[static_cast<std::size_t>(i)], delta, threshold);
    if (!s.valid) return failed_verdict(s.status, threshold, i);
  }
  if (const int64_t st = verdict_check(s); st != kOk) return failed_verdict(st, threshold, 0);
  return {s.drifted, s.drift_index, s.statistic, threshold, n, true, kOk};
}

// Runs a two-sided Page-Hinkley test over a whole list of observations from an empty state (see
// `streaming.drift.page_hinkley_step` for the statistic); drift fires when the statistic first
// exceeds threshold. delta (the allowed slack, >= 0) and threshold (> 0) must be finite; an empty
// list answers status 361.
// Returns: {drifted, drift_index (0-based position where drift first fired, -1 if never), statistic
// (its final value), threshold, count (observations read), ok, status 360 (ok)}; codes: see the
// family's status table.
DriftVerdict page_hinkley_scan(const std::vector<double>& values, double delta, double threshold) {
  return page_hinkley_scan_prefix(values, static_cast<int64_t>(values.size()), delta, threshold);
}

namespace {

std::vector<int64_t> ddm_level_series(const std::vector<bool>& errors, double warn_factor, double drift_factor) {
  std::vector<int64_t> levels;
  levels.reserve(errors.size());
  double errors_seen = 0.0;
  bool have_min = false;
  double p_min = 0.0, s_min = 0.0, ps_min = 0.0;
  for (std::size_t k = 0; k < errors.size(); ++k) {
    if (errors[k]) errors_seen += 1.0;
    const auto i = static_cast<double>(k + 1);
    const double p = errors_seen / i;
    const double var = p * (1.0 - p) / i;
    const double s = std::sqrt(var);
    const double ps = p + s;
    if (var > 0.0 && (!have_min || ps < ps_min)) {
      have_min = true;
      p_min = p;
      s_min = s;
      ps_min = ps;
    }
    int64_t level = 0;
    if (have_min) {
      if (ps > rt::fma(s_min, drift_factor, p_min + s_min))
        level = 2;
      else if (ps > rt::fma(s_min, warn_factor, p_min + s_min))
        level = 1;
    }
    levels.push_back(level);
  }
  return levels;
}

}  // namespace

// Runs the drift detection method (DDM) over a stream of prediction outcomes (true = error) and
// labels each position: with p the running error rate and s = sqrt(p(1 - p)/i), and (p_min, s_min)
// taken where p + s was lowest so far (with s > 0), a position is at drift when p + s > p_min +
// s_min + drift_factor * s_min, at warning when it passes the warn_factor line instead. Needs 30 to
// 2^24 outcomes and 0 < warn_factor <= drift_factor, both finite.
// Returns: one level per outcome, in stream order: 0 in control, 1 warning, 2 drift; an empty list
// for fewer than 30 outcomes or refused factors.
std::vector<int64_t> ddm_levels(const std::vector<bool>& errors, double warn_factor, double drift_factor) {
  if (errors.size() < kDdmMinimum || errors.size() > static_cast<std::size_t>(kMaxObservations)) return {};
  if (!std::isfinite(warn_factor) || !std::isfinite(drift_factor)) return {};
  if (!(warn_factor > 0.0) || warn_factor > drift_factor) return {};
  return ddm_level_series(errors, warn_factor, drift_factor);
}

// Runs the drift detection method (DDM) over a stream of prediction outcomes (true = error), with
// the warning and drift lines of `streaming.drift.ddm_levels`, and reports the first drift. Needs
// at least 30 outcomes (else status 361) and 0 < warn_factor <= drift_factor, both finite (else
// 377).
// Returns: {drifted, drift_index (0-based position of the first drift level, -1 if none), statistic
// (the highest level reached: 0, 1 or 2), threshold (drift_factor), count (outcomes read), ok,
// status 360 (ok)}; codes: see the family's status table.
DriftVerdict ddm_scan(const std::vector<bool>& errors, double warn_factor, double drift_factor) {
  const auto n = static_cast<int64_t>(errors.size());
  if (warn_factor > drift_factor || !std::isfinite(drift_factor) || !std::isfinite(warn_factor) || warn_factor <= 0.0)
    return failed_verdict(kParameterOutOfRange, drift_factor, n);
  if (errors.size() < kDdmMinimum) return failed_verdict(kNoObservations, drift_factor, n);
  if (n > kMaxObservations) return failed_verdict(kItemCeiling, drift_factor, n);
  const std::vector<int64_t> levels = ddm_level_series(errors, warn_factor, drift_factor);
  int64_t first = -1, highest = 0;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] == 2 && first < 0) first = static_cast<int64_t>(i);
    if (levels[i] > highest) highest = levels[i];
  }
  return {first >= 0, first, static_cast<double>(highest), drift_factor, n, true, kOk};
}

const Module& module() {
  static const Module m{"streaming.drift",
                        {
                            fn("page_hinkley_init", &page_hinkley_init),
                            fn("page_hinkley_step", &page_hinkley_step),
                            fn("page_hinkley_resume", &page_hinkley_resume),
                            fn("page_hinkley_verdict", &page_hinkley_verdict),
                            fn("page_hinkley_scan", &page_hinkley_scan),
                            fn("page_hinkley_scan_prefix", &page_hinkley_scan_prefix),
                            fn("ddm_scan", &ddm_scan),
                            fn("ddm_levels", &ddm_levels),
                        }};
  return m;
}

}  // namespace vorn::lib::streaming::drift
