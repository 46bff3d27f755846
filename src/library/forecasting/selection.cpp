/*
 * Fits several forecasting methods to one series and either picks one or blends them, by in-sample
 * error for three candidates or by error on a held-out tail for a pool of eight. For the three,
 * select_candidate_fits does the fitting, and both the best-pick and inverse-error routines start
 * from its result. For the pool, pool_holdout_report runs the candidates on the head and on the
 * whole series, and pool_blend_flat turns the holdout errors into weights over the future rows. No
 * state is kept between calls. Refusals travel as status codes in the returned records, while
 * helpers signal an undefined result with an empty vector.
 */
#include "library/forecasting/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/guard.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/fitted.h"
#include "library/forecasting/point.h"
#include "library/forecasting/simplex.h"
#include "library/series.h"

namespace vorn::lib::forecasting {

namespace {

using contract::fc_all_finite;
// Errors at or below this count as zero. They are handled apart from the rest because their
// reciprocal would be infinite or swamp the other weights.
constexpr double kNearZero = 1e-300;

// The series check, then the horizon check.
int64_t series_horizon_status(std::span<const double> x, int64_t h) {
  // The series is judged first, so when both series and horizon are bad the caller sees the series
  // code.
  const int64_t s = contract::fc_series_defect(x);
  return s != contract::kOk ? s : contract::fc_horizon_defect(static_cast<int64_t>(x.size()), h);
}

// Objective for the alpha search. ctx must point to a std::span<const double>, not to raw doubles.
// Element 0 of the error pair is what gets minimised, while select_candidate_fits reports element
// 1 as the candidate's error. A result without two elements becomes NaN, and the GoldenNan rule
// then decides how the search moves on.
double ses_sse(double alpha, const void* ctx) {
  const auto* x = static_cast<const std::span<const double>*>(ctx);
  const std::vector<double> r = point::ses_one_step_errors(*x, alpha);
  return r.size() == 2 ? r[0] : std::nan("");
}

// A point forecast counts when it is ok with h values.
bool counts(const point::PointForecast& f, int64_t h) {
  return f.status == contract::kOk && f.ok && static_cast<int64_t>(f.forecast.size()) == h;
}
// Same test for the other result type, whose values sit in forecasts rather than forecast.
bool counts(const fitted::FittedForecast& f, int64_t h) {
  return f.status == contract::kOk && f.ok && static_cast<int64_t>(f.forecasts.size()) == h;
}

}  // namespace

// ---- Small routines ---------------------------------------------------------

double golden_section_search(double lo, double hi, GoldenObjective f, const void* ctx, GoldenNan rule) {
  return simplex::golden_section_minimise(lo, hi, f, ctx, nullptr, rule == GoldenNan::move_both);
}

// Passes the address of the local span as context, which is enough because the search finishes
// before this function returns. The bounds keep alpha off 0 and 1.
double ses_alpha_search(std::span<const double> x, GoldenNan rule) {
  return golden_section_search(0.01, 0.99, &ses_sse, &x, rule);
}

// Builds z[t] = 2*x[t] - (a + b*t), where a and b are the fitted trend's intercept and slope. With
// a = 1, b = 2 and x[3] = 10, z[3] = 20 - 7 = 13. An undefined trend or any non-finite point gives
// an empty vector, so callers compare the size with the input before using it.
std::vector<double> theta2_line(std::span<const double> x) {
  const std::vector<double> line = series::linear_trend_fit(x);
  if (line.size() != 2 || !std::isfinite(line[0]) || !std::isfinite(line[1])) return {};
  const double a = line[0], b = line[1];
  std::vector<double> z(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) {
    z[t] = std::fma(x[t], 2.0, -std::fma(b, static_cast<double>(t), a));
    if (!std::isfinite(z[t])) return {};
  }
  return z;
}

// Recovers the seasonal factor at position i as original over adjusted value: 12 over 10 gives
// 1.2. The one-element or empty vector serves as an optional, empty meaning undefined. An index
// outside either series is a caller error and goes to fail instead.
std::vector<double> seasonal_ratio(std::span<const double> values, std::span<const double> adjusted, std::size_t i) {
  if (i >= values.size() || i >= adjusted.size()) fail("seasonal ratio position outside the series");
  if (adjusted[i] != 0.0) {
    const double r = values[i] / adjusted[i];
    if (!std::isfinite(r)) return {};
    return {r};
  }
  // 0 over 0 is taken as a neutral factor of 1, but a nonzero value over a zero adjusted value has
  // no usable ratio.
  if (values[i] == 0.0) return {1.0};
  return {};
}

// ---- Selection --------------------------------------------------------------

CandidateFits select_candidate_fits(std::span<const double> series, int64_t horizon) {
  // Slots 0, 1 and 2 hold simple smoothing, damped trend and theta, the same order as the method
  // codes 4, 5 and 7. Each block fills its own slot, so one failing candidate does not stop the
  // others.
  CandidateFits c;
  const std::vector<double> x(series.begin(), series.end());
  // ets_ann
  {
    const double alpha = ses_alpha_search(series);
    const std::vector<double> score = point::ses_one_step_errors(series, alpha);
    point::PointForecast f = point::ets_ann_forecast(x, alpha, horizon);
    if (score.size() == 2 && f.ok) {
      c.status[0] = contract::kOk;
      c.error[0] = score[1];
      c.forecast[0] = std::move(f.forecast);
    } else {
      // The forecast can succeed while the error pair is missing. Copying f.status would then hide
      // the failure, so a non-finite code is stored instead.
      c.status[0] = f.ok ? contract::kNonFiniteInput : f.status;
    }
  }
  // ets_aan_damped
  {
    fitted::FittedForecast f = fitted::holt_damped_fitted(x, horizon, true, 5);
    if (f.ok) {
      c.status[1] = contract::kOk;
      c.error[1] = f.mae;
      c.forecast[1] = std::move(f.forecasts);
    } else {
      c.status[1] = f.status;
    }
  }
  // theta
  {
    // The smoothing constant and the error come from the theta line, but the forecast call takes
    // the original series, since theta_forecast is given theta = 2 itself.
    const std::vector<double> z = theta2_line(series);
    if (z.size() < 2 || z.size() != series.size()) {
      c.status[2] = contract::kNonFiniteInput;
    } else {
      const double alpha = ses_alpha_search(z);
      const std::vector<double> score = point::ses_one_step_errors(z, alpha);
      point::PointForecast f = point::theta_forecast(x, 2.0, alpha, horizon);
      if (score.size() == 2 && f.ok) {
        c.status[2] = contract::kOk;
        // The theta line departs from the trend by z - (a + b*t) = 2*(x - (a + b*t)), twice the
        // departure of the series. Halving brings the error back to a size comparable with the
        // other two candidates.
        c.error[2] = 0.5 * score[1];
        c.forecast[2] = std::move(f.forecast);
      } else {
        c.status[2] = f.ok ? contract::kNonFiniteInput : f.status;
      }
    }
  }
  return c;
}

// Gives all three candidates the overall status, so individual candidate codes are not carried
// into a refusal. The arrays still have three entries, which keeps the record's shape the same as
// on success.
SelectedForecast selected_forecast_failure(int64_t status, int64_t horizon, int64_t n) {
  SelectedForecast r;
  r.status = status;
  r.horizon = horizon;
  r.n = n;
  r.ok = false;
  r.method = -1;
  r.combined = false;
  r.candidate_methods = {4, 5, 7};
  r.candidate_status = {status, status, status};
  r.candidate_error = {-1.0, -1.0, -1.0};
  r.weights = {0.0, 0.0, 0.0};
  r.status_name = contract::fc_status_name(status);
  return r;
}

namespace {

// The length test comes last, so a short series with a bad horizon reports the horizon.
int64_t selection_checks(const std::vector<double>& series, int64_t horizon) {
  const int64_t s = series_horizon_status(series, horizon);
  if (s != contract::kOk) return s;
  if (series.size() < 3) return contract::kInsufficientHistory;
  return contract::kOk;
}

// Fills only what both selection routines share. The caller must still set forecast, method,
// combined and weights.
SelectedForecast selected_success(const CandidateFits& c, int64_t horizon, int64_t n) {
  SelectedForecast r;
  r.status = contract::kOk;
  r.horizon = horizon;
  r.n = n;
  r.ok = true;
  r.candidate_methods = {4, 5, 7};
  r.candidate_status.assign(c.status, c.status + 3);
  r.candidate_error.assign(c.error, c.error + 3);
  r.status_name = contract::fc_status_name(contract::kOk);
  return r;
}

}  // namespace

SelectedForecast select_best_fitted(const std::vector<double>& series, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  const int64_t s = selection_checks(series, horizon);
  if (s != contract::kOk) return selected_forecast_failure(s, horizon, n);
  const CandidateFits c = select_candidate_fits(series, horizon);
  // -1 means no usable candidate yet. The strict comparison keeps the earlier one on ties: errors
  // 2.0, 1.5, 1.5 choose index 1.
  int best = -1;
  for (int k = 0; k < 3; ++k)
    if (c.status[k] == contract::kOk && (best < 0 || c.error[best] > c.error[k])) best = k;
  if (best < 0) return selected_forecast_failure(contract::kEveryCandidateUndefined, horizon, n);
  SelectedForecast r = selected_success(c, horizon, n);
  r.forecast = c.forecast[best];
  r.method = kSelectionMethods[best];
  r.combined = false;
  r.weights = {0.0, 0.0, 0.0};
  r.weights[static_cast<std::size_t>(best)] = 1.0;
  return r;
}

// Weights are reciprocals divided by their sum: errors 1, 2 and 4 give 1, 0.5 and 0.25 over 1.75,
// about 0.571, 0.286 and 0.143. Entries with member false are ignored and keep weight 0. An empty
// result means no valid weighting exists, for example when there are no members.
std::vector<double> inverse_error_weights(const bool member[3], const double error[3]) {
  std::vector<double> w(3, 0.0);
  int near_zero = 0;
  for (int k = 0; k < 3; ++k)
    if (member[k] && error[k] <= kNearZero) ++near_zero;
  // Near-zero errors take everything, so two of them get 0.5 each and a third member with a larger
  // error gets 0.
  if (near_zero >= 1) {
    for (int k = 0; k < 3; ++k)
      if (member[k] && error[k] <= kNearZero) w[static_cast<std::size_t>(k)] = 1.0 / near_zero;
    return w;
  }
  double sum = 0.0;
  for (int k = 0; k < 3; ++k)
    if (member[k]) sum += 1.0 / error[k];
  if (!std::isfinite(sum) || !(sum > 0.0)) return {};
  for (int k = 0; k < 3; ++k)
    if (member[k]) w[static_cast<std::size_t>(k)] = (1.0 / error[k]) / sum;
  return w;
}

// Returns the weighted sum for each step, or an empty vector as soon as one step is not finite.
// Each forecast with a positive weight must hold at least horizon values.
std::vector<double> weighted_forecast(const std::vector<double>& weights, const std::vector<double> forecasts[3],
                                      int64_t horizon) {
  std::vector<double> out(static_cast<std::size_t>(horizon));
  for (std::size_t t = 0; t < out.size(); ++t) {
    double acc = 0.0;
    // Zero-weight candidates must be skipped, not multiplied by 0, because a failed candidate's
    // vector may be too short to index.
    for (std::size_t k = 0; k < 3; ++k)
      if (weights[k] > 0.0) acc = std::fma(weights[k], forecasts[k][t], acc);
    if (!std::isfinite(acc)) return {};
    out[t] = acc;
  }
  return out;
}

SelectedForecast combine_inverse_mae_fitted(const std::vector<double>& series, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  const int64_t s = selection_checks(series, horizon);
  if (s != contract::kOk) return selected_forecast_failure(s, horizon, n);
  const CandidateFits c = select_candidate_fits(series, horizon);
  bool usable[3];
  // Only successful fits may enter the weighting. The error slot of a failed one carries no
  // meaning there.
  for (int k = 0; k < 3; ++k) usable[k] = c.status[k] == contract::kOk;
  if (!usable[0] && !usable[1] && !usable[2]) return selected_forecast_failure(contract::kEveryCandidateUndefined, horizon, n);
  std::vector<double> w = inverse_error_weights(usable, c.error);
  if (w.empty()) return selected_forecast_failure(contract::kEveryCandidateUndefined, horizon, n);
  std::vector<double> out = weighted_forecast(w, c.forecast, horizon);
  if (out.empty()) return selected_forecast_failure(contract::kNonFiniteInput, horizon, n);
  SelectedForecast r = selected_success(c, horizon, n);
  r.forecast = std::move(out);
  r.method = -1;
  r.combined = true;
  r.weights = std::move(w);
  return r;
}

// ---- Pool -------------------------------------------------------------------

std::string pool_candidate_name(int64_t index) {
  // The order must match the row numbers used in pool_run_candidates, because indexes are the only
  // link between a name and its results.
  static const char* const names[] = {"ses", "holt", "damped", "theta", "comb", "ets_aaa", "snaive", "naive2"};
  return index >= 0 && index < kPoolCandidates ? names[index] : "unknown_candidate";
}

std::string pool_mode_name(int64_t mode) {
  // Positions are the mode numbers that pool_blend_flat branches on.
  static const char* const names[] = {"select", "inverse_mae", "mean", "median"};
  return mode >= 0 && mode <= 3 ? names[mode] : "unknown_mode";
}

namespace {

// Status and forecasts of one pool run. The matrix is row-major, one row of h values per
// candidate, so step t of candidate c is at c*h + t.
struct PoolRun {
  int64_t status[kPoolCandidates] = {};
  std::vector<double> matrix;
};

// The eight candidates on one (raw, adjusted) pair; factors has h values.
PoolRun pool_run_candidates(const std::vector<double>& raw, const std::vector<double>& adjusted, int64_t p, int64_t h,
                            const std::vector<double>& factors) {
  PoolRun run;
  const auto H = static_cast<std::size_t>(h);
  // Starting from zeros means a candidate that yields no forecast leaves a row of zeros rather
  // than stale or missing cells.
  run.matrix.assign(kPoolCandidates * H, 0.0);
  auto row = [&](int c) { return run.matrix.data() + static_cast<std::size_t>(c) * H; };
  // Candidates fitted on the adjusted series are multiplied by the factors here, which puts their
  // rows on the raw scale that the holdout errors are measured on.
  auto put_scaled = [&](int c, const std::vector<double>& f) {
    double* r = row(c);
    for (std::size_t t = 0; t < H; ++t) r[t] = f[t] * factors[t];
  };
  // ses
  {
    const double alpha = ses_alpha_search(adjusted);
    const point::PointForecast f = point::ets_ann_forecast(adjusted, alpha, h);
    run.status[0] = f.status;
    if (counts(f, h)) put_scaled(0, f.forecast);
  }
  // holt and damped
  for (int c = 1; c <= 2; ++c) {
    // The two methods differ only in the damping flag, which is on for row 2.
    const fitted::FittedForecast f = fitted::holt_damped_fitted(adjusted, h, c == 2, 5);
    run.status[c] = f.status;
    if (counts(f, h)) put_scaled(c, f.forecasts);
  }
  // theta
  {
    const std::vector<double> z = theta2_line(adjusted);
    if (z.size() < 2 || z.size() != adjusted.size()) {
      run.status[3] = contract::kNonFiniteInput;
    } else {
      const double alpha = ses_alpha_search(z);
      const point::PointForecast f = point::theta_forecast(adjusted, 2.0, alpha, h);
      run.status[3] = f.status;
      if (counts(f, h)) put_scaled(3, f.forecast);
    }
  }
  // comb
  if (run.status[0] == contract::kOk && run.status[1] == contract::kOk && run.status[2] == contract::kOk) {
    run.status[4] = contract::kOk;
    // Rows 0 to 2 already carry the seasonal factors, so their mean must not be scaled again.
    for (std::size_t t = 0; t < H; ++t) row(4)[t] = ((row(0)[t] + row(1)[t]) + row(2)[t]) / 3.0;
  } else {
    // The combination needs all three members and otherwise inherits the code of the first that
    // failed.
    run.status[4] = run.status[0] != contract::kOk ? run.status[0] : run.status[1] != contract::kOk ? run.status[1] : run.status[2];
  }
  // ets_aaa and snaive on the raw series
  if (p < 2) {
    run.status[5] = contract::kSeasonalPeriodInvalid;
    run.status[6] = contract::kSeasonalPeriodInvalid;
  } else {
    // These two model the season themselves from the raw series, so their rows are copied without
    // applying factors.
    const fitted::FittedForecast a = fitted::ets_aaa_fitted(raw, p, h);
    run.status[5] = a.status;
    if (counts(a, h)) std::copy(a.forecasts.begin(), a.forecasts.end(), row(5));
    const point::PointForecast s = point::baseline_forecast(raw, 3, h, p);
    run.status[6] = s.status;
    if (counts(s, h)) std::copy(s.forecast.begin(), s.forecast.end(), row(6));
  }
  // naive2
  run.status[7] = contract::kOk;
  {
    // Repeats the last adjusted value, rescaled by each step's factor. The adjusted series must
    // not be empty, which the caller's minimum training length ensures.
    const double last = adjusted.back();
    for (std::size_t t = 0; t < H; ++t) row(7)[t] = last * factors[t];
  }
  // Runs after all rows are filled, because scaling or averaging can overflow even when a fit
  // reported success. Such a row is zeroed and its status changed, so a row still marked ok holds
  // finite numbers.
  for (int c = 0; c < kPoolCandidates; ++c) {
    if (run.status[c] != contract::kOk) continue;
    if (!fc_all_finite(std::span<const double>(row(c), H))) {
      run.status[c] = contract::kNonFiniteInput;
      std::fill(row(c), row(c) + H, 0.0);
    }
  }
  return run;
}

// Takes the candidate statuses separately from the overall one, so a report can say that
// everything failed and still show why each candidate did.
PoolReport pool_report_failure(int64_t status, int64_t horizon, int64_t n, int64_t train, int64_t period,
                               const std::vector<int64_t>& statuses) {
  PoolReport r;
  r.status = status;
  r.horizon = horizon;
  r.n = n;
  r.train_length = train;
  r.period = period;
  r.ok = false;
  r.candidate_status = statuses;
  r.holdout_mae.assign(kPoolCandidates, -1.0);
  r.status_name = contract::fc_status_name(status);
  return r;
}

std::vector<int64_t> status_fill(int64_t status) { return std::vector<int64_t>(kPoolCandidates, status); }

}  // namespace

// Scores each candidate on the last horizon values, then forecasts beyond the end from the full
// series. Both series must have the same length, with raw holding the original values and adjusted
// the seasonally adjusted ones.
PoolReport pool_holdout_report(const std::vector<double>& raw, const std::vector<double>& adjusted, int64_t period,
                               int64_t horizon) {
  const auto n = static_cast<int64_t>(raw.size());
  // Used before the split is known, so the training length is reported as 0. The later variant
  // reports the real one.
  auto early = [&](int64_t s) { return pool_report_failure(s, horizon, n, 0, period, status_fill(s)); };
  if (raw.size() != adjusted.size()) return early(contract::kLengthMismatch);
  int64_t checked = contract::fc_series_defect(raw);
  if (checked == contract::kOk && !fc_all_finite(adjusted)) checked = contract::kNonFiniteInput;
  if (checked == contract::kOk) checked = contract::fc_horizon_defect(n, horizon);
  if (checked != contract::kOk) return early(checked);
  if (period < 1 || period > n) return early(contract::kSeasonalPeriodInvalid);
  // With n = 48 and horizon = 14 the first 34 values are for fitting and the last 14 for scoring.
  const int64_t train = n - horizon;
  auto late = [&](int64_t s) { return pool_report_failure(s, horizon, n, train, period, status_fill(s)); };
  // The head must have at least 3 values and be no shorter than the window it predicts.
  if (train < 3 || train < horizon) return late(contract::kInsufficientHistory);

  const auto H = static_cast<std::size_t>(horizon);
  std::vector<double> holdout_factors(H), future_factors(H);
  for (std::size_t t = 0; t < H; ++t) {
    const std::vector<double> a = seasonal_ratio(raw, adjusted, static_cast<std::size_t>(train) + t);
    // Future factors repeat the last full period. With n = 48 and period = 12, steps 0 to 11 read
    // positions 36 to 47 and step 12 returns to 36. The earlier check that period is at most n
    // keeps the position from going negative.
    const std::vector<double> b =
        seasonal_ratio(raw, adjusted, static_cast<std::size_t>(n - period + static_cast<int64_t>(t % period)));
    if (a.empty() || b.empty()) return late(contract::kParameterOutOfRange);
    holdout_factors[t] = a[0];
    future_factors[t] = b[0];
  }

  const std::vector<double> raw_head(raw.begin(), raw.begin() + train);
  const std::vector<double> adj_head(adjusted.begin(), adjusted.begin() + train);
  // The first run sees only the head and supplies the errors. The second sees everything and
  // supplies the future forecasts, so the same candidate index refers to the same method in both.
  PoolRun fit = pool_run_candidates(raw_head, adj_head, period, horizon, holdout_factors);
  PoolRun full = pool_run_candidates(raw, adjusted, period, horizon, future_factors);

  std::vector<int64_t> statuses(kPoolCandidates);
  std::vector<double> errors(kPoolCandidates, -1.0);
  bool any = false;
  for (int c = 0; c < kPoolCandidates; ++c) {
    // A candidate counts only if both runs succeed, and the code from the head run takes
    // precedence.
    if (fit.status[c] != contract::kOk) {
      statuses[c] = fit.status[c];
    } else if (full.status[c] != contract::kOk) {
      statuses[c] = full.status[c];
    } else {
      const double* row = fit.matrix.data() + static_cast<std::size_t>(c) * H;
      double sum = 0.0;
      for (std::size_t t = 0; t < H; ++t) sum += std::fabs(raw[static_cast<std::size_t>(train) + t] - row[t]);
      // Mean absolute error against the raw values: actuals 10 and 12 with forecasts 11 and 9 give
      // (1 + 3) / 2 = 2. The sum can overflow, hence the finiteness test that follows.
      const double e = sum / static_cast<double>(horizon);
      if (std::isfinite(e)) {
        statuses[c] = contract::kOk;
        errors[c] = e;
        any = true;
      } else {
        statuses[c] = contract::kNonFiniteInput;
      }
    }
  }
  if (!any) return pool_report_failure(contract::kEveryCandidateUndefined, horizon, n, train, period, statuses);
  // A candidate may have failed in just one run, so its rows are cleared in both matrices to keep
  // them consistent with its status.
  for (int c = 0; c < kPoolCandidates; ++c) {
    if (statuses[c] == contract::kOk) continue;
    const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(c) * H);
    std::fill(fit.matrix.begin() + at, fit.matrix.begin() + at + static_cast<std::ptrdiff_t>(H), 0.0);
    std::fill(full.matrix.begin() + at, full.matrix.begin() + at + static_cast<std::ptrdiff_t>(H), 0.0);
  }
  PoolReport r;
  r.status = contract::kOk;
  r.horizon = horizon;
  r.n = n;
  r.train_length = train;
  r.period = period;
  r.ok = true;
  r.candidate_status = std::move(statuses);
  r.holdout_mae = std::move(errors);
  r.holdout_forecasts = std::move(fit.matrix);
  r.future_forecasts = std::move(full.matrix);
  r.holdout_factors = std::move(holdout_factors);
  r.future_factors = std::move(future_factors);
  r.status_name = contract::fc_status_name(contract::kOk);
  return r;
}

PoolForecast pool_forecast_failure(int64_t status, int64_t horizon, int64_t mode, int64_t top_k, int64_t candidates) {
  PoolForecast r;
  r.status = status;
  r.horizon = horizon;
  r.mode = mode;
  r.top_k = top_k;
  r.candidates = candidates;
  r.ok = false;
  r.selected = -1;
  r.blended = false;
  // The arrays are sized only for a count in range. A negative or huge count from the caller would
  // otherwise become an enormous allocation.
  if (candidates >= 1 && candidates <= 64) {
    const auto k = static_cast<std::size_t>(candidates);
    r.candidate_status.assign(k, status);
    r.candidate_score.assign(k, -1.0);
    r.weights.assign(k, 0.0);
  }
  r.status_name = contract::fc_status_name(status);
  return r;
}

// Ranks the usable candidates by score, keeps the best ones and merges their rows as the mode
// asks. The matrix has one row per candidate, laid out as in the pool report, but the number of
// candidates may be anything from 1 to 64.
PoolForecast pool_blend_flat(const std::vector<double>& matrix, const std::vector<double>& scores,
                             const std::vector<int64_t>& statuses, int64_t candidates, int64_t horizon, int64_t mode,
                             int64_t top_k) {
  auto failure = [&](int64_t s) { return pool_forecast_failure(s, horizon, mode, top_k, candidates); };
  // The count and horizon are bounded before the casts and the K * H product, which rely on both
  // being positive and limited.
  if (candidates < 1 || candidates > 64) return failure(contract::kParameterOutOfRange);
  if (horizon < 1 || horizon > contract::kMaxHorizon) return failure(contract::kHorizonUnsupported);
  const auto K = static_cast<std::size_t>(candidates);
  const auto H = static_cast<std::size_t>(horizon);
  if (statuses.size() != K || scores.size() != K || matrix.size() != K * H || matrix.size() > contract::kMaxCells)
    return failure(contract::kLengthMismatch);
  if (mode < 0 || mode > 3) return failure(contract::kUnknownMethod);
  if (top_k < 0 || top_k > candidates) return failure(contract::kParameterOutOfRange);
  for (std::size_t c = 0; c < K; ++c) {
    // Failed candidates are not validated, so they may carry a score of -1 and arbitrary row
    // contents.
    if (statuses[c] != contract::kOk) continue;
    if (!std::isfinite(scores[c]) || scores[c] < 0.0) return failure(contract::kParameterOutOfRange);
    if (!fc_all_finite(std::span<const double>(matrix.data() + c * H, H))) return failure(contract::kNonFiniteInput);
  }
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < K; ++c)
    if (statuses[c] == contract::kOk) order.push_back(c);
  if (order.empty()) return failure(contract::kEveryCandidateUndefined);
  // Stability lets the lower index win equal scores. NaN scores were refused above, as they would
  // break the ordering the sort requires.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
  const auto usable = static_cast<int64_t>(order.size());
  // A top_k of 0 keeps every usable candidate. With 5 usable, top_k = 3 keeps 3; with 2 usable it
  // keeps both.
  const int64_t kept = top_k >= 1 && top_k < usable ? top_k : usable;
  // Select mode uses one candidate whatever top_k says.
  const int64_t used = mode == 0 ? 1 : kept;
  const auto U = static_cast<std::size_t>(used);
  auto row = [&](std::size_t c) { return matrix.data() + c * H; };

  std::vector<double> weights(K, 0.0);
  int64_t single = -1;  // the one candidate whose row is the forecast
  if (mode == 0) {
    weights[order[0]] = 1.0;
  } else if (mode == 1) {
    // q counts the near-zero scores among the kept candidates. The post-increment makes first_zero
    // record just the first of them.
    std::size_t q = 0, first_zero = 0;
    for (std::size_t i = 0; i < U; ++i)
      if (scores[order[i]] <= kNearZero && q++ == 0) first_zero = order[i];
    if (q == 1) {
      weights[first_zero] = 1.0;
      single = static_cast<int64_t>(first_zero);
    } else if (q >= 2) {
      for (std::size_t i = 0; i < U; ++i)
        if (scores[order[i]] <= kNearZero) weights[order[i]] = 1.0 / static_cast<double>(q);
    } else {
      // No near-zero scores remain here, so the reciprocals can be formed: scores 1 and 4 give
      // weights 0.8 and 0.2.
      double sum = 0.0;
      for (std::size_t i = 0; i < U; ++i) sum += 1.0 / scores[order[i]];
      if (!std::isfinite(sum) || !(sum > 0.0)) return failure(contract::kNonFiniteInput);
      for (std::size_t i = 0; i < U; ++i) weights[order[i]] = (1.0 / scores[order[i]]) / sum;
    }
  } else {
    // Mean and median both report equal weights. For the median they show which candidates took
    // part and are not used in the calculation.
    for (std::size_t i = 0; i < U; ++i) weights[order[i]] = 1.0 / static_cast<double>(used);
  }
  // One remaining candidate makes every mode a plain pick, reported as selected rather than
  // blended.
  if (single < 0 && used == 1) single = static_cast<int64_t>(order[0]);

  std::vector<double> out(H);
  if (single >= 0) {
    // The row is copied as it stands, so a single pick involves no rounding.
    const double* r = row(static_cast<std::size_t>(single));
    out.assign(r, r + H);
  } else if (mode == 3) {
    std::vector<double> v(U);
    for (std::size_t t = 0; t < H; ++t) {
      for (std::size_t i = 0; i < U; ++i) v[i] = row(order[i])[t];
      std::stable_sort(v.begin(), v.end(), [](double a, double b) { return a < b; });
      // An even count averages the two middle values: 1, 3, 7 and 9 give (3 + 7) / 2 = 5.
      out[t] = U % 2 == 1 ? v[U / 2] : (v[U / 2 - 1] + v[U / 2]) / 2.0;
    }
  } else {
    for (std::size_t t = 0; t < H; ++t) {
      double acc = 0.0;
      for (std::size_t i = 0; i < U; ++i) acc = std::fma(weights[order[i]], row(order[i])[t], acc);
      out[t] = acc;
    }
  }
  // Finite rows can still overflow when added, as in the median's middle pair, so the result is
  // checked again.
  if (!fc_all_finite(out)) return failure(contract::kNonFiniteInput);

  PoolForecast r;
  r.status = contract::kOk;
  r.horizon = horizon;
  r.mode = mode;
  r.top_k = top_k;
  r.candidates = candidates;
  r.forecast = std::move(out);
  r.ok = true;
  r.selected = single;
  r.blended = single < 0;
  r.candidate_status = statuses;
  r.candidate_score = scores;
  r.weights = std::move(weights);
  r.status_name = contract::fc_status_name(contract::kOk);
  return r;
}

PoolForecast pool_holdout_forecast(const std::vector<double>& raw, const std::vector<double>& adjusted, int64_t period,
                                   int64_t horizon, int64_t mode, int64_t top_k) {
  // Mode and top_k are checked before the report so that bad arguments do not cost sixteen
  // candidate runs.
  if (mode < 0 || mode > 3) return pool_forecast_failure(contract::kUnknownMethod, horizon, mode, top_k, kPoolCandidates);
  if (top_k < 0 || top_k > kPoolCandidates) return pool_forecast_failure(contract::kParameterOutOfRange, horizon, mode, top_k, kPoolCandidates);
  const PoolReport report = pool_holdout_report(raw, adjusted, period, horizon);
  if (!report.ok) {
    PoolForecast f = pool_forecast_failure(report.status, horizon, mode, top_k, kPoolCandidates);
    // Replaces the uniform codes of the failure record with those of the report, which can differ
    // by candidate.
    f.candidate_status = report.candidate_status;
    f.candidate_score = report.holdout_mae;
    return f;
  }
  // The weights come from holdout errors but are applied to the forecasts fitted on the full
  // series. Failed candidates keep their error of -1, which the blend skips because of their
  // status.
  return pool_blend_flat(report.future_forecasts, report.holdout_mae, report.candidate_status, kPoolCandidates,
                         report.horizon, mode, top_k);
}

}  // namespace vorn::lib::forecasting
