// Module forecasting.interval: prediction intervals from the out-of-sample
// errors of a rolling-origin backtest (origin-major, one column per horizon
// step), by empirical quantiles or by quantiles of a keyed bootstrap
// resample, and the coverage of given intervals.
//
// The bootstrap is a pure function of its arguments: draw r of step s reads
// Philox-4x64-10 word p = s * replicates + r under key (seed, 0), counter
// (0, stream, p / 4, 0), lane p % 4. A step without an interval is marked
// undefined while the others keep their bounds.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "core/philox.h"
#include "library/forecasting/backtest.h"
#include "library/forecasting/contract.h"

namespace vorn::lib::forecasting::interval {

using List = std::vector<double>;
using contract::fc_status_name;

struct IntervalBand {
  int64_t status = contract::kEmptySeries;
  int64_t method = 100;
  int64_t horizon = 0;
  int64_t origins = 0;
  double level = 0;
  int64_t min_samples = -1;
  List centre;
  List lower;
  List upper;
  std::vector<bool> defined;
  std::vector<int64_t> samples;
  int64_t defined_steps = 0;
  int64_t replicates = 0;
  int64_t seed = 0;
  int64_t stream = 0;
  std::string generator = "philox4x64-10/v1";
  std::string status_name;
};
VORN_RECORD(IntervalBand, status, method, horizon, origins, level, min_samples, centre, lower, upper, defined, samples,
            defined_steps, replicates, seed, stream, generator, status_name)

struct CoverageReport {
  int64_t status = contract::kEmptySeries;
  int64_t n = 0;
  int64_t inside = 0;
  int64_t below = 0;
  int64_t above = 0;
  int64_t inverted = 0;
  double coverage = 0;
  bool coverage_ok = false;
  std::string status_name;
};
VORN_RECORD(CoverageReport, status, n, inside, below, above, inverted, coverage, coverage_ok, status_name)

namespace {

constexpr int64_t kEmpirical = 100;
constexpr int64_t kBootstrap = 101;
constexpr int64_t kWorkBudget = 268435456;

int64_t interval_input_status(const List& residuals, int64_t origins, int64_t horizon, const List& point,
                              double level) {
  if (!(level > 0.0 && level < 1.0)) return contract::kIntervalLevelOutOfRange;
  if (origins <= 0 || horizon <= 0) return contract::kParameterOutOfRange;
  if (residuals.empty()) return contract::kEmptySeries;
  constexpr int64_t kMaxSide = 67108864;
  if (origins > kMaxSide || horizon > kMaxSide || static_cast<int64_t>(point.size()) != horizon ||
      residuals.size() > 2097152 || static_cast<int64_t>(residuals.size()) != origins * horizon)
    return contract::kLengthMismatch;
  if (!contract::fc_all_finite(residuals) || !contract::fc_all_finite(point)) return contract::kNonFiniteInput;
  if (origins > 4096 || horizon > kWorkBudget / (origins * origins)) return contract::kWorkBudgetExceeded;
  return contract::kOk;
}

IntervalBand band_failure(int64_t status, int64_t method, int64_t horizon, int64_t origins, double level,
                          int64_t min_samples, int64_t replicates, int64_t seed, int64_t stream) {
  IntervalBand b;
  b.status = status;
  b.method = method;
  b.horizon = horizon;
  b.origins = origins;
  b.level = level;
  b.min_samples = min_samples;
  b.replicates = replicates;
  b.seed = seed;
  b.stream = stream;
  b.status_name = fc_status_name(status);
  return b;
}

// Bounds of one step from the quantiles of its sample (or resample).
bool step_bounds(const List& sample, double point, double tail, double& lower, double& upper) {
  const contract::FcQuantile lo = contract::fc_quantile_of(sample, tail);
  const contract::FcQuantile hi = contract::fc_quantile_of(sample, 1.0 - tail);
  if (lo.status != contract::kOk || hi.status != contract::kOk || lo.quantile > hi.quantile) return false;
  lower = point + lo.quantile;
  upper = hi.quantile + point;
  return std::isfinite(lower) && std::isfinite(upper) && lower <= upper;
}

// Steps in order; the bootstrap (replicates > 0) resamples each estimated
// step before taking its quantiles.
IntervalBand build_band(const List& residuals, int64_t origins, int64_t horizon, const List& point, double level,
                        int64_t m, int64_t method, int64_t replicates, int64_t seed, int64_t stream) {
  IntervalBand b = band_failure(contract::kOk, method, horizon, origins, level, m, replicates, seed, stream);
  const double tail = (1.0 - level) * 0.5;
  const auto h = static_cast<std::size_t>(horizon);
  b.centre.resize(h);
  b.lower.assign(h, 0.0);
  b.upper.assign(h, 0.0);
  b.defined.assign(h, false);
  b.samples.assign(h, 0);
  List resample;
  for (std::size_t s = 0; s < h; ++s) {
    const List e = backtest::backtest_residuals_at_step(residuals, origins, horizon, static_cast<int64_t>(s));
    const auto count = static_cast<int64_t>(e.size());
    b.centre[s] = point[s];
    b.samples[s] = count;
    if (count < m) continue;
    const List* sample = &e;
    if (replicates > 0) {
      resample.resize(static_cast<std::size_t>(replicates));
      for (int64_t r = 0; r < replicates; ++r) {
        const auto p = static_cast<uint64_t>(static_cast<int64_t>(s) * replicates + r);
        const double u = philox::word_to_unit(philox::philox4x64_10_word(static_cast<uint64_t>(seed), 0, 0, 0, 0,
                                                                         static_cast<uint64_t>(stream), p));
        auto j = static_cast<int64_t>(u * static_cast<double>(count));
        if (j > count - 1) j = count - 1;
        resample[static_cast<std::size_t>(r)] = e[static_cast<std::size_t>(j)];
      }
      sample = &resample;
    }
    double lower = 0.0, upper = 0.0;
    if (step_bounds(*sample, point[s], tail, lower, upper)) {
      b.lower[s] = lower;
      b.upper[s] = upper;
      b.defined[s] = true;
      ++b.defined_steps;
    }
  }
  if (b.defined_steps == 0) return band_failure(contract::kNoEstimableResidualSet, method, horizon, origins, level, m, replicates, seed, stream);
  return b;
}

}  // namespace

// Empirical prediction intervals (method 100) around point forecasts from the out-of-sample errors
// of a rolling-origin backtest: residuals is origin-major (origins rows of horizon errors, actual -
// forecast, as `forecasting.backtest.backtest_flat` answers them), and step s gets [point +
// q(tail), point + q(1 - tail)] with tail = (1 - level) / 2 and q the interpolated empirical
// quantile of that step's errors. A step with fewer errors than
// `forecasting.contract.fc_min_samples_for_level` asks for stays undefined. Refused: level outside
// (0, 1) (317), origins or horizon below 1 (307), an empty list (301), a length other than origins
// * horizon or point not horizon long (304), a non-finite value (302), more than 4,096 origins or
// too much work (310), no step estimable (316).
// Returns: an IntervalBand record: status (300 ok; codes: see the family's status table), method
// (100), horizon, origins, level, min_samples, centre (the point forecasts), lower, upper, defined
// and samples (one per step, 0 bounds where undefined), defined_steps, replicates, seed and stream
// (0 here), generator and status_name.
IntervalBand interval_empirical_flat(const List& residuals, int64_t origins, int64_t horizon, const List& point,
                                     double level) {
  const int64_t m = contract::fc_min_samples_for_level(level);
  int64_t status = interval_input_status(residuals, origins, horizon, point, level);
  if (status == contract::kOk && m < 1) status = contract::kIntervalLevelOutOfRange;
  if (status != contract::kOk) return band_failure(status, kEmpirical, horizon, origins, level, m, 0, 0, 0);
  return build_band(residuals, origins, horizon, point, level, m, kEmpirical, 0, 0, 0);
}

// Bootstrap prediction intervals (method 101): as `forecasting.interval.interval_empirical_flat`,
// but each step's errors are first resampled with replacement into replicates draws and the
// quantiles taken over the resample. Draw r of step s reads Philox-4x64-10 word s * replicates + r
// under key (seed, 0) in the given stream, so equal arguments give equal bounds. Further refusals:
// a negative seed or stream (318), replicates below 1 or below the level's minimum sample (307),
// more than 4,096 replicates or too much work (310).
// Returns: an IntervalBand record: status (300 ok; codes: see the family's status table), method
// (101), horizon, origins, level, min_samples, centre, lower, upper, defined and samples (per
// step), defined_steps, replicates, seed, stream (echoed), generator ("philox4x64-10/v1") and
// status_name.
IntervalBand interval_bootstrap_flat(const List& residuals, int64_t origins, int64_t horizon, const List& point,
                                     double level, int64_t replicates, int64_t seed, int64_t stream) {
  const int64_t m = contract::fc_min_samples_for_level(level);
  int64_t status = interval_input_status(residuals, origins, horizon, point, level);
  if (status == contract::kOk && m < 1) status = contract::kIntervalLevelOutOfRange;
  if (status == contract::kOk && (seed < 0 || stream < 0)) status = contract::kSeedOrStreamOutOfRange;
  if (status == contract::kOk && (replicates < 1 || replicates < m)) status = contract::kParameterOutOfRange;
  if (status == contract::kOk && (replicates > 4096 || horizon > kWorkBudget / (replicates * replicates))) status = contract::kWorkBudgetExceeded;
  if (status != contract::kOk) return band_failure(status, kBootstrap, horizon, origins, level, m, replicates, seed, stream);
  return build_band(residuals, origins, horizon, point, level, m, kBootstrap, replicates, seed, stream);
}

// Empirical coverage of prediction intervals: counts the actual values inside [lower, upper]
// (bounds inclusive), below, and above, with inverted intervals (lower > upper) counted apart and
// left out of the rate. Refused: unequal lengths (304), empty (301), a non-finite value (302).
// Returns: a CoverageReport record: status (300 ok; codes: see the family's status table), n,
// inside, below, above, inverted, coverage (inside over the non-inverted intervals) and coverage_ok
// (false when every interval is inverted), and status_name.
CoverageReport interval_coverage_flat(const List& actual, const List& lower, const List& upper) {
  CoverageReport r;
  r.n = static_cast<int64_t>(actual.size());
  const auto failure = [&r](int64_t status) {
    r.status = status;
    r.status_name = fc_status_name(status);
    return r;
  };
  if (lower.size() != actual.size() || upper.size() != actual.size()) return failure(contract::kLengthMismatch);
  if (actual.empty()) return failure(contract::kEmptySeries);
  if (!contract::fc_all_finite(actual) || !contract::fc_all_finite(lower) || !contract::fc_all_finite(upper))
    return failure(contract::kNonFiniteInput);
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (lower[i] > upper[i])
      ++r.inverted;
    else if (actual[i] < lower[i])
      ++r.below;
    else if (actual[i] > upper[i])
      ++r.above;
    else
      ++r.inside;
  }
  const int64_t k = r.n - r.inverted;
  if (k >= 1) {
    const double c = static_cast<double>(r.inside) / static_cast<double>(k);
    if (std::isfinite(c)) {
      r.coverage = c;
      r.coverage_ok = true;
    }
  }
  r.status = contract::kOk;
  r.status_name = fc_status_name(contract::kOk);
  return r;
}

const Module& module() {
  static const Module m{"forecasting.interval",
                        {
                            fn("interval_empirical_flat", &interval_empirical_flat),
                            fn("interval_coverage_flat", &interval_coverage_flat),
                            fn("interval_bootstrap_flat", &interval_bootstrap_flat),
                        }};
  return m;
}

}  // namespace vorn::lib::forecasting::interval
