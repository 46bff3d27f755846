// Module forecasting.bagging: bootstrap aggregation of one candidate's
// forecast. The series is split into a shrinking centred moving-average trend
// and a remainder; the remainder is resampled by a keyed moving-block
// bootstrap, and the candidate's forecasts of trend + resample are averaged
// with its forecast of the series itself.
//
// Every draw is a Philox-4x64-10 word under key (seed, stream) with counter
// (draw, family, block / 4, 0), lane block % 4, so equal arguments give equal
// bits. Bags may be fitted in parallel; their forecasts enter the running sum
// in bag order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/fnv.h"
#include "core/guard.h"
#include "core/parallel.h"
#include "core/philox.h"
#include "core/work_meter.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/fitted.h"
#include "library/forecasting/point.h"
#include "library/forecasting/detail/selection.h"

namespace vorn::lib::forecasting::bagging {

struct BaggedForecast {
  int64_t status = 0;
  int64_t method = -1;
  int64_t candidate = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  std::vector<double> forecast;
  bool ok = false;
  int64_t bags = 0;
  int64_t bags_used = 0;
  int64_t bags_skipped = 0;
  int64_t block_length = 0;
  int64_t window = 0;
  int64_t seed = 0;
  int64_t stream = 0;
  int64_t family = 0;
  std::string generator;
  std::string status_name;
};
VORN_RECORD(BaggedForecast, status, method, candidate, horizon, n, forecast, ok, bags, bags_used, bags_skipped,
            block_length, window, seed, stream, family, generator, status_name)

namespace {

constexpr int64_t kFamily = static_cast<int64_t>(fnv::seeded_fnv1a64("forecasting.bagging", 0) % 65527 + 8);
static_assert(kFamily == 29530);
constexpr char kGenerator[] = "philox4x64-10/v1";

// The trend's cost, about n x min(w, n) additions, within the call's budget.
bool trend_work_fits(std::size_t n, int64_t window) {
  const uint64_t w = static_cast<uint64_t>(window) < n ? static_cast<uint64_t>(window) : n;
  return guard::saturating_product(n, w) <= guard::work_budget(uint64_t{1} << 32);
}

std::vector<int64_t> bagging_candidate_methods() { return {4, 5, 7}; }

BaggedForecast bagged_failure_record(int64_t status, int64_t candidate, int64_t horizon, int64_t n, int64_t bags,
                                     int64_t block_length, int64_t window, int64_t seed, int64_t stream) {
  BaggedForecast r;
  r.status = status;
  r.method = candidate >= 0 && candidate <= 2 ? bagging_candidate_methods()[static_cast<std::size_t>(candidate)] : -1;
  r.candidate = candidate;
  r.horizon = horizon;
  r.n = n;
  r.bags = bags;
  r.block_length = block_length;
  r.window = window;
  r.seed = seed;
  r.stream = stream;
  r.family = kFamily;
  r.generator = kGenerator;
  r.status_name = contract::fc_status_name(status);
  return r;
}

// The smoothing weight by bagging's search; NaN when the pass at the chosen
// weight does not evaluate.
double bagging_alpha(std::span<const double> x) {
  const double alpha = ses_alpha_search(x, GoldenNan::move_both);
  return point::ses_one_step_errors(x, alpha).size() == 2 ? alpha : std::nan("");
}

// The h-step forecast of one candidate, or empty when it cannot be fitted.
std::vector<double> fit_candidate_forecast(const std::vector<double>& y, int64_t h, int64_t candidate) {
  const auto H = static_cast<std::size_t>(h);
  if (candidate == 0) {
    const double alpha = bagging_alpha(y);
    if (std::isnan(alpha)) return {};
    point::PointForecast f = point::ets_ann_forecast(y, alpha, h);
    if (f.status == contract::kOk && f.ok && f.forecast.size() == H) return std::move(f.forecast);
  } else if (candidate == 1) {
    fitted::FittedForecast f = fitted::holt_damped_fitted(y, h, true, 5);
    if (f.ok && f.forecasts.size() == H) return std::move(f.forecasts);
  } else if (candidate == 2) {
    const std::vector<double> z = theta2_line(y);
    if (z.size() < 2 || z.size() != y.size()) return {};
    const double alpha = bagging_alpha(z);
    if (std::isnan(alpha)) return {};
    point::PointForecast f = point::theta_forecast(y, 2.0, alpha, h);
    if (f.status == contract::kOk && f.ok && f.forecast.size() == H) return std::move(f.forecast);
  }
  return {};
}

// A series of n values: refused at its least text when it is the reply,
// roughly inside the bagged forecast, whose reply does not hold it.
void check_series(std::size_t n, bool for_reply) {
  if (for_reply)
    guard::check_result_floats(n);
  else
    guard::check_result_at_least(n, 4);
}

std::vector<double> trend_of(const std::vector<double>& y, int64_t window, bool for_reply) {
  const std::size_t n = y.size();
  if (n == 0 || window < 3 || !trend_work_fits(n, window)) return {};
  check_series(n, for_reply);
  const auto half = static_cast<uint64_t>(window / 2);
  std::vector<double> trend(n);
  for (std::size_t t = 0; t < n; ++t) {
    std::size_t e = t;
    if (half < e) e = static_cast<std::size_t>(half);
    if (n - 1 - t < e) e = n - 1 - t;
    double sum = 0.0;
    for (std::size_t i = t - e; i <= t + e; ++i) sum += y[i];
    trend[t] = sum / static_cast<double>(2 * e + 1);
  }
  return trend;
}

std::vector<double> replicate_of(const std::vector<double>& x, int64_t block_length, int64_t seed, int64_t stream,
                                 int64_t draw, bool for_reply) {
  const auto n = static_cast<int64_t>(x.size());
  if (n == 0 || block_length < 2 || block_length > n || seed < 0 || stream < 0 || draw < 0) return {};
  if (!contract::fc_all_finite(x)) return {};
  check_series(x.size(), for_reply);
  const int64_t L = block_length;
  const double starts = static_cast<double>(n - L + 1);
  std::vector<double> out;
  out.reserve(x.size());
  for (uint64_t k = 0; static_cast<int64_t>(out.size()) < n; ++k) {
    const uint64_t w = philox::philox4x64_10_word(static_cast<uint64_t>(seed), static_cast<uint64_t>(stream),
                                                  static_cast<uint64_t>(draw), 0, 0, static_cast<uint64_t>(kFamily), k);
    // u < 1 and n - L + 1 <= 2^63, so the product converts.
    auto start = static_cast<int64_t>(philox::word_to_unit(w) * starts);
    if (start > n - L) start = n - L;
    for (int64_t i = 0; i < L && static_cast<int64_t>(out.size()) < n; ++i)
      out.push_back(x[static_cast<std::size_t>(start + i)]);
  }
  return out;
}

}  // namespace

// Centred moving-average trend whose window shrinks at the ends: value t averages the 2e + 1 values
// around it with e = min(floor(window / 2), t, n - 1 - t), so the first and last values are their
// own trend. An empty series, a window below 3 or a series times window over the work budget answer
// [].
// Returns: one trend value per input value, in order.
std::vector<double> shrinking_ma_trend(const std::vector<double>& y, int64_t window) {
  return trend_of(y, window, true);
}

// One moving-block bootstrap replicate of a series: blocks of block_length consecutive values, each
// starting uniformly among the n - block_length + 1 starts, are concatenated and cut to n values.
// Starts come from Philox-4x64-10 keyed by (seed, stream) with counter (draw, "forecasting.bagging"
// family, block), so equal arguments give equal replicates and each draw number is an independent
// replicate. block_length outside 2..n, a negative seed, stream or draw, or a non-finite value
// answer [].
// Returns: the replicate, n values.
std::vector<double> mbb_replicate(const std::vector<double>& x, int64_t block_length, int64_t seed, int64_t stream,
                                  int64_t draw) {
  return replicate_of(x, block_length, seed, stream, draw, true);
}

// Bagged forecast of one candidate (0 simple exponential smoothing with alpha by golden-section
// search, 1 damped trend fitted as `forecasting.fitted.damped_fitted`, 2 theta with theta 2): the
// series is split into a shrinking moving-average trend of the given window and a remainder, bags
// replicates of the remainder are drawn as `forecasting.bagging.mbb_replicate` (draw = bag number),
// and the candidate's forecasts of trend + replicate are averaged with its forecast of the series
// itself. Bags whose fit fails are skipped. Refused: a bad series or horizon, a candidate outside
// 0..2 (311), bags outside 1..512, block_length outside 2..n, window below 3 or too much work
// (307), a negative seed or stream (318), the candidate failing on the series (319).
// Returns: a BaggedForecast record: status (300 ok; codes: see the family's status table), method
// (4, 5 or 7 for the candidate, -1 if unknown), candidate, horizon, n (echoed), forecast (step 1
// first), ok, bags, bags_used, bags_skipped, block_length, window, seed, stream (echoed), family
// (the stream family word, 29530), generator ("philox4x64-10/v1") and status_name.
BaggedForecast bagged_candidate_forecast(const std::vector<double>& y, int64_t horizon, int64_t candidate, int64_t bags,
                                         int64_t block_length, int64_t window, int64_t seed, int64_t stream) {
  const auto n = static_cast<int64_t>(y.size());
  auto failure = [&](int64_t s) {
    return bagged_failure_record(s, candidate, horizon, n, bags, block_length, window, seed, stream);
  };
  int64_t checked = contract::fc_series_defect(y);
  if (checked == contract::kOk) checked = contract::fc_horizon_defect(n, horizon);
  if (checked != contract::kOk) return failure(checked);
  if (candidate < 0 || candidate > 2) return failure(contract::kUnknownMethod);
  if (bags < 1 || bags > 512) return failure(contract::kParameterOutOfRange);
  if (block_length < 2 || block_length > n) return failure(contract::kParameterOutOfRange);
  if (window < 3) return failure(contract::kParameterOutOfRange);
  if (seed < 0 || stream < 0) return failure(contract::kSeedOrStreamOutOfRange);
  // 2^28 resampled values (far fewer under the fuzzing limits).
  if (static_cast<uint64_t>(bags) > guard::work_budget(uint64_t{1} << 28) / static_cast<uint64_t>(n))
    return failure(contract::kParameterOutOfRange);
  // The trend's own cost is admitted like the resampling's.
  if (!trend_work_fits(y.size(), window)) return failure(contract::kParameterOutOfRange);

  const std::vector<double> base = fit_candidate_forecast(y, horizon, candidate);
  const auto H = static_cast<std::size_t>(horizon);
  if (base.size() != H) return failure(contract::kEveryCandidateUndefined);
  const std::vector<double> trend = trend_of(y, window, false);
  std::vector<double> remainder(y.size());
  for (std::size_t t = 0; t < y.size(); ++t) {
    remainder[t] = y[t] - trend[t];
    if (!std::isfinite(remainder[t])) return failure(contract::kNonFiniteInput);
  }

  // One bag's forecast of trend + resample, or empty when the bag is skipped.
  auto bag_forecast = [&](int64_t b) -> std::vector<double> {
    guard::charge(y.size(), guard::kFewOps);  // the resample and the bag's series; the fit pays its own passes
    const std::vector<double> rep = replicate_of(remainder, block_length, seed, stream, b, false);
    if (rep.size() != y.size()) return {};
    std::vector<double> boot(y.size());
    for (std::size_t t = 0; t < y.size(); ++t) {
      boot[t] = trend[t] + rep[t];
      if (!std::isfinite(boot[t])) return {};
    }
    return fit_candidate_forecast(boot, horizon, candidate);
  };
  // Bags run on the worker pool a batch at a time; their forecasts enter the
  // sum in bag order, so the result is the serial one bit for bit.
  const int64_t batch = std::min<int64_t>(std::max(parallel::physical_cores(), 1), bags);
  std::vector<std::vector<double>> slot(static_cast<std::size_t>(batch));
  std::vector<double> acc(H, 0.0);
  int64_t used = 0, skipped = 0;
  for (int64_t first = 0; first < bags; first += batch) {
    const int64_t count = std::min(batch, bags - first);
    if (count == 1) {
      slot[0] = bag_forecast(first);
    } else {
      parallel::parallel_for(count, [&](int64_t i) { slot[static_cast<std::size_t>(i)] = bag_forecast(first + i); });
    }
    for (int64_t i = 0; i < count; ++i) {
      const std::vector<double>& f = slot[static_cast<std::size_t>(i)];
      if (f.size() != H) {
        ++skipped;
        continue;
      }
      for (std::size_t j = 0; j < H; ++j) acc[j] += f[j] - base[j];
      ++used;
    }
  }

  BaggedForecast r = failure(contract::kOk);
  r.forecast.resize(H);
  for (std::size_t j = 0; j < H; ++j) {
    r.forecast[j] = acc[j] / static_cast<double>(used + 1) + base[j];
    if (!std::isfinite(r.forecast[j])) return failure(contract::kNonFiniteInput);
  }
  r.ok = true;
  r.bags_used = used;
  r.bags_skipped = skipped;
  return r;
}

const Module& module() {
  static const Module m{"forecasting.bagging", {
      fn("shrinking_ma_trend", &shrinking_ma_trend),
      fn("mbb_replicate", &mbb_replicate),
      fn("bagged_candidate_forecast", &bagged_candidate_forecast),
  }};
  return m;
}

}  // namespace vorn::lib::forecasting::bagging
