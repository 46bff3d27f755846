// Module forecasting.select: the best of three fitted candidates (simple
// exponential smoothing, damped trend, Theta) by in-sample mean absolute
// one-step error, or their inverse-error combination. The candidate fits and
// the weights are the ones origin selection shares (detail/selection.h).
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/bind.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/detail/selection.h"

namespace vorn::lib::forecasting {

struct SelectedForecast {
  int64_t status = 0;
  int64_t horizon = 0;
  int64_t n = 0;
  std::vector<double> forecast;
  bool ok = false;
  int64_t method = -1;
  bool combined = false;
  std::vector<int64_t> candidate_methods;
  std::vector<int64_t> candidate_status;
  std::vector<double> candidate_error;
  std::vector<double> weights;
  std::string status_name;
};
VORN_RECORD(SelectedForecast, status, horizon, n, forecast, ok, method, combined, candidate_methods, candidate_status,
            candidate_error, weights, status_name)

namespace {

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

// The series check, then the horizon check.
int64_t series_horizon_status(std::span<const double> x, int64_t h) {
  const int64_t s = contract::fc_series_defect(x);
  return s != contract::kOk ? s : contract::fc_horizon_defect(static_cast<int64_t>(x.size()), h);
}

int64_t selection_checks(const std::vector<double>& series, int64_t horizon) {
  const int64_t s = series_horizon_status(series, horizon);
  if (s != contract::kOk) return s;
  if (series.size() < 3) return contract::kInsufficientHistory;
  return contract::kOk;
}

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

// Picks the best of three fitted candidates by their in-sample mean absolute one-step error: method
// 4 simple exponential smoothing (alpha by golden-section search on [0.01, 0.99]), 5 damped trend
// (as `forecasting.fitted.damped_fitted`), 7 theta with theta 2 (its error halved, on the theta
// line's scale). The lowest error wins, the earliest candidate on ties. Refused: a bad series or
// horizon, fewer than 3 values (306), every candidate failing (319).
// Returns: a SelectedForecast record: status (300 ok; codes: see the family's status table),
// horizon, n, forecast (step 1 first), ok, method (4, 5 or 7), combined (false), candidate_methods
// ([4, 5, 7]), candidate_status, candidate_error (-1 where undefined), weights (1 for the winner,
// else 0) and status_name.
SelectedForecast select_best_fitted(const std::vector<double>& series, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  const int64_t s = selection_checks(series, horizon);
  if (s != contract::kOk) return selected_forecast_failure(s, horizon, n);
  const CandidateFits c = select_candidate_fits(series, horizon);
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

// Combines the three fitted candidates of `forecasting.select.select_best_fitted` with weights
// proportional to the inverse of their in-sample MAE (candidates with an error at most 1e-300 share
// the whole weight equally); failed candidates get weight 0. Same refusals as
// `forecasting.select.select_best_fitted`.
// Returns: a SelectedForecast record: status (300 ok; codes: see the family's status table),
// horizon, n, forecast (the weighted combination, step 1 first), ok, method (-1), combined (true),
// candidate_methods ([4, 5, 7]), candidate_status, candidate_error, weights (summing to 1) and
// status_name.
SelectedForecast combine_inverse_mae_fitted(const std::vector<double>& series, int64_t horizon) {
  const auto n = static_cast<int64_t>(series.size());
  const int64_t s = selection_checks(series, horizon);
  if (s != contract::kOk) return selected_forecast_failure(s, horizon, n);
  const CandidateFits c = select_candidate_fits(series, horizon);
  bool usable[3];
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

}  // namespace

namespace select {

const Module& module() {
  static const Module m{"forecasting.select", {
      fn("select_best_fitted", &select_best_fitted),
      fn("combine_inverse_mae_fitted", &combine_inverse_mae_fitted),
  }};
  return m;
}

}  // namespace select

}  // namespace vorn::lib::forecasting
