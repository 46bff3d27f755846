// Module streaming.windows: statistics of every full sliding window of a
// series, exponentially weighted smoothing, and the summary of the last
// window of a prefix.
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "core/error.h"
#include "numeric/rolling.h"
#include "library/streaming/contract.h"
#include "core/rtmath.h"

namespace vorn::lib::streaming::windows {

using namespace streaming::contract;
using FloatList = std::vector<double>;

struct WindowSeries {
  FloatList values;
  std::vector<bool> defined;
  int64_t window = 0;
  int64_t count = 0;
  int64_t status = 0;
  bool ok = false;
};
VORN_RECORD(WindowSeries, values, defined, window, count, status, ok)

struct WindowSummary {
  double mean = 0.0;
  double variance = 0.0;
  double min = 0.0;
  double max = 0.0;
  int64_t count = 0;
  bool ok = false;
  int64_t status = 0;
};
VORN_RECORD(WindowSummary, mean, variance, min, max, count, ok, status)

namespace {

constexpr int64_t kMaxWindow = 65536;
constexpr uint64_t kMaxSeries = uint64_t{1} << 24;

WindowSeries failed_series(int64_t status, int64_t window) { return {{}, {}, window, 0, status, false}; }
WindowSummary failed_summary(int64_t status) { return {0.0, 0.0, 0.0, 0.0, 0, false, status}; }

WindowSeries make_window_series(FloatList values, int64_t window) {
  const auto n = static_cast<int64_t>(values.size());
  std::vector<bool> defined(values.size(), true);
  return {std::move(values), std::move(defined), window, n, kOk, true};
}

int64_t first_non_finite_index(const FloatList& values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!std::isfinite(values[i])) return static_cast<int64_t>(i);
  return -1;
}

// kOk to go on, kNoObservations for the valid empty series, else the failure.
int64_t window_input_status(const FloatList& values, int64_t window, bool budgeted) {
  if (window < 1 || window > kMaxWindow) return kWindowOutOfRange;
  if (values.size() > kMaxSeries) return kCountOutsideInput;
  if (first_non_finite_index(values) >= 0) return kNonFiniteInput;
  const auto n = static_cast<int64_t>(values.size());
  if (budgeted && n > 0 && n > call_budget() / window) return kWorkBudget;
  if (n < window) return kNoObservations;
  return kOk;
}

FloatList sliding_extreme(const FloatList& values, int64_t window, bool maximum) {
  FloatList out;
  std::deque<std::size_t> queue;
  const auto w = static_cast<std::size_t>(window);
  for (std::size_t i = 0; i < values.size(); ++i) {
    while (!queue.empty() && queue.front() + w <= i) queue.pop_front();
    while (!queue.empty() && (maximum ? values[i] >= values[queue.back()] : values[queue.back()] >= values[i]))
      queue.pop_back();
    queue.push_back(i);
    if (i + 1 >= w) out.push_back(values[queue.front()]);
  }
  return out;
}

enum class Stat { kMean, kStd, kMax, kMin, kRange };

WindowSeries window_stat(const FloatList& values, int64_t window, Stat stat) {
  const int64_t st = window_input_status(values, window, stat == Stat::kStd);
  if (st == kNoObservations) return make_window_series({}, window);
  if (st != kOk) return failed_series(st, window);
  switch (stat) {
    case Stat::kMean: return make_window_series(numeric::rolling_mean(values, window), window);
    case Stat::kStd: return make_window_series(numeric::rolling_std(values, window), window);
    case Stat::kMax: return make_window_series(sliding_extreme(values, window, true), window);
    case Stat::kMin: return make_window_series(sliding_extreme(values, window, false), window);
    case Stat::kRange: break;
  }
  FloatList hi = sliding_extreme(values, window, true);
  const FloatList lo = sliding_extreme(values, window, false);
  for (std::size_t k = 0; k < hi.size(); ++k) hi[k] -= lo[k];
  return make_window_series(std::move(hi), window);
}

int64_t smoothing_status(const FloatList& values, double alpha) {
  if (!std::isfinite(alpha) || alpha <= 0.0 || alpha >= 1.0) return kParameterOutOfRange;
  if (values.size() > kMaxSeries) return kCountOutsideInput;
  if (first_non_finite_index(values) >= 0) return kNonFiniteInput;
  return kOk;
}

}  // namespace

// The number of full sliding windows of the given width in a series of n values. A negative n (no
// series) is refused (the generic failure).
// Returns: n - window + 1; 0 when n < window or window is outside 1..65536.
int64_t window_positions(int64_t n, int64_t window) {
  if (n < 0) fail("n = " + std::to_string(n) + " must not be negative: a series has no negative length");
  if (window < 1 || window > kMaxWindow || n < window) return 0;
  return n - window + 1;
}

// Arithmetic mean of every full sliding window of window consecutive values (window 1 to 65,536). A
// series shorter than the window answers an empty list with ok true; non-finite values are refused
// (362).
// Returns: {values (n - window + 1 means, the k-th covering positions k..k + window - 1), defined
// (all true), window, count (number of windows), status 360 (ok), ok}; on refusal ok false and the
// status (375 window out of range); codes: see the family's status table.
WindowSeries window_mean(const FloatList& values, int64_t window) { return window_stat(values, window, Stat::kMean); }
// Population standard deviation (divisor window, two-pass) of every full sliding window of window
// consecutive values (window 1 to 65,536), within the call's work budget (n * window units, else
// 369). A series shorter than the window answers an empty list with ok true; non-finite values are
// refused (362).
// Returns: {values (n - window + 1 deviations, the k-th covering positions k..k + window - 1),
// defined (all true), window, count (number of windows), status 360 (ok), ok}; on refusal ok false
// and the status; codes: see the family's status table.
WindowSeries window_std(const FloatList& values, int64_t window) { return window_stat(values, window, Stat::kStd); }
// Maximum of every full sliding window of window consecutive values (window 1 to 65,536), computed
// with a monotone queue. A series shorter than the window answers an empty list with ok true;
// non-finite values are refused (362).
// Returns: {values (n - window + 1 maxima, the k-th covering positions k..k + window - 1), defined
// (all true), window, count (number of windows), status 360 (ok), ok}; on refusal ok false and the
// status (375 window out of range); codes: see the family's status table.
WindowSeries window_max(const FloatList& values, int64_t window) { return window_stat(values, window, Stat::kMax); }
// Minimum of every full sliding window of window consecutive values (window 1 to 65,536), computed
// with a monotone queue. A series shorter than the window answers an empty list with ok true;
// non-finite values are refused (362).
// Returns: {values (n - window + 1 minima, the k-th covering positions k..k + window - 1), defined
// (all true), window, count (number of windows), status 360 (ok), ok}; on refusal ok false and the
// status (375 window out of range); codes: see the family's status table.
WindowSeries window_min(const FloatList& values, int64_t window) { return window_stat(values, window, Stat::kMin); }
// Range (maximum minus minimum) of every full sliding window of window consecutive values (window 1
// to 65,536). A series shorter than the window answers an empty list with ok true; non-finite
// values are refused (362).
// Returns: {values (n - window + 1 ranges, the k-th covering positions k..k + window - 1), defined
// (all true), window, count (number of windows), status 360 (ok), ok}; on refusal ok false and the
// status; codes: see the family's status table.
WindowSeries window_range(const FloatList& values, int64_t window) {
  return window_stat(values, window, Stat::kRange);
}

// Exponentially weighted moving average of a series: s_0 = x_0, then s_j = alpha * x_j + (1 -
// alpha) * s_(j-1). alpha must be finite and strictly between 0 and 1 (else status 377); values
// must be finite (else 362), at most 2^24 of them; an empty series answers an empty list.
// Returns: {values (one smoothed value per input, in order), defined (all true), window 0, count,
// status 360 (ok), ok}; on refusal empty lists with ok false and the status; codes: see the
// family's status table.
WindowSeries ewma_series(const FloatList& values, double alpha) {
  if (const int64_t st = smoothing_status(values, alpha); st != kOk) return failed_series(st, 0);
  FloatList out;
  out.reserve(values.size());
  for (std::size_t j = 0; j < values.size(); ++j)
    out.push_back(j == 0 ? values[0] : rt::fma(1.0 - alpha, out.back(), alpha * values[j]));
  return make_window_series(std::move(out), 0);
}

// Exponentially weighted moving variance of a series, alongside the moving average of
// `streaming.windows.ewma_series`: v_0 = 0, then with d = x_j - m_(j-1), v_j = (1 - alpha) *
// (v_(j-1) + alpha * d^2) and the mean m updated as the average is. alpha strictly between 0 and 1;
// values finite.
// Returns: {values (one variance per input, in order, the first 0), defined (all true), window 0,
// count, status 360 (ok), ok}; on refusal empty lists with ok false and the status (377 alpha, 362
// non-finite); codes: see the family's status table.
WindowSeries ewmvar_series(const FloatList& values, double alpha) {
  if (const int64_t st = smoothing_status(values, alpha); st != kOk) return failed_series(st, 0);
  FloatList out;
  out.reserve(values.size());
  if (values.empty()) return make_window_series({}, 0);
  double v = 0.0, m = values[0];
  out.push_back(0.0);
  for (std::size_t j = 1; j < values.size(); ++j) {
    const double x = values[j];
    const double d = x - m;
    v = (1.0 - alpha) * rt::fma(d, alpha * d, v);
    if (!std::isfinite(v)) return failed_series(kNonFiniteInput, 0);
    m = rt::fma(1.0 - alpha, m, alpha * x);
    out.push_back(v);
  }
  return make_window_series(std::move(out), 0);
}

// Summarises the last full window of the first n values: positions n - window to n - 1, with
// Welford's running mean and the population variance (divisor window). n must be 0..length (else
// 363); n = 0 answers 361; n < window or window outside 1..65536 answers 375; a non-finite value in
// the window answers 362.
// Returns: {mean, variance (population), min, max, count (window), ok, status 360 (ok)}; on failure
// zeros with ok false and the status; codes: see the family's status table.
WindowSummary window_summary_prefix(const FloatList& values, int64_t n, int64_t window) {
  if (n < 0 || static_cast<uint64_t>(n) > values.size()) return failed_summary(kCountOutsideInput);
  if (window < 1 || window > kMaxWindow) return failed_summary(kWindowOutOfRange);
  if (n == 0) return failed_summary(kNoObservations);
  if (n < window) return failed_summary(kWindowOutOfRange);
  double mean = 0.0, m2 = 0.0, lo = 0.0, hi = 0.0;
  int64_t k = 0;
  for (auto i = static_cast<std::size_t>(n - window); i < static_cast<std::size_t>(n); ++i) {
    const double x = values[i];
    if (!std::isfinite(x)) return failed_summary(kNonFiniteInput);
    ++k;
    if (k == 1) {
      lo = hi = x;
    } else {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    const double delta = x - mean;
    mean = mean + delta / static_cast<double>(k);
    m2 = rt::fma(delta, x - mean, m2);
  }
  const double variance = m2 / static_cast<double>(window);
  if (!std::isfinite(mean) || !std::isfinite(variance)) return failed_summary(kNonFiniteInput);
  return {mean, variance, lo, hi, window, true, kOk};
}

// Standard deviation from a window summary record (as `streaming.windows.window_summary_prefix`
// answers): sqrt(variance), with a slightly negative variance from rounding (within (max - min)^2 *
// 2^-46) read as 0. A summary with ok false, count <= 0, non-finite fields or a variance negative
// beyond rounding has no standard deviation and is refused with the generic failure (it answered
// -1.0, which reads as a value).
// Returns: the standard deviation.
double window_summary_std(const WindowSummary& summary) {
  if (summary.count <= 0 || !summary.ok || !std::isfinite(summary.variance) || !std::isfinite(summary.min) ||
      !std::isfinite(summary.max))
    fail("the summary holds no window (ok false, no count or a non-finite field)");
  const double spread = summary.max - summary.min;
  const double tolerance = spread * spread;
  const double floor = std::isinf(tolerance) ? -0.0 : -(tolerance * kToleranceFactor);
  if (summary.variance < floor) fail("the summary's variance is negative beyond rounding");
  if (summary.variance <= 0.0) return 0.0;
  return std::sqrt(summary.variance);
}

const Module& module() {
  static const Module m{"streaming.windows",
                        {
                            fn("window_positions", &window_positions),
                            fn("window_mean", &window_mean),
                            fn("window_std", &window_std),
                            fn("window_max", &window_max),
                            fn("window_min", &window_min),
                            fn("window_range", &window_range),
                            fn("ewma_series", &ewma_series),
                            fn("ewmvar_series", &ewmvar_series),
                            fn("window_summary_prefix", &window_summary_prefix),
                            fn("window_summary_std", &window_summary_std),
                        }};
  return m;
}

}  // namespace vorn::lib::streaming::windows
