// Module esrnn.global_residual: the classical backbone of a hybrid forecast
// (Holt, damped Holt or Theta, picked by in-sample one-step error), the
// residuals against it, window scaling, and adding a correction back on.
#include "library/esrnn/global_residual.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/argument_checks.h"
#include "core/bind.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/fitted.h"

namespace vorn::lib::esrnn::global_residual {

namespace {

namespace st = forecasting::contract;
namespace fit = forecasting::fitted;

constexpr int64_t kHolt = 0, kDamped = 1, kTheta = 2;
// The forecasting method code the smoothing fits store in their own record.
constexpr int64_t kFittedMethod = 5;

bool all_finite(const std::vector<double>& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// Shared shape rule of residual and correction: same non-zero length, every
// element finite.
bool pairable(const std::vector<double>& a, const std::vector<double>& b) {
  return !a.empty() && a.size() == b.size() && all_finite(a) && all_finite(b);
}

}  // namespace

struct BackboneFit {
  int64_t status = 0;
  int64_t method = 0;
  bool ok = false;
  std::vector<double> forecast;
  double in_sample_mae = 0.0;
  std::string status_name;
};
VORN_RECORD(BackboneFit, status, method, ok, forecast, in_sample_mae, status_name)

// Name of a backbone method code: 0 "holt", 1 "damped", 2 "theta", anything else "unknown_method".
// Returns: the method name.
std::string esrnn_method_name(int64_t code) {
  switch (code) {
    case kHolt: return "holt";
    case kDamped: return "damped";
    case kTheta: return "theta";
    default: return "unknown_method";
  }
}

// Classical backbone forecast of a series for `horizon` steps by one method: 0 Holt's linear trend,
// 1 damped-trend Holt (smoothing weights and initial states fitted from the series), 2 the Theta
// method. Invalid input answers a record carrying the forecasting status; an unknown method answers
// status 311 with in_sample_mae -1.
// Returns: a BackboneFit: status (300 ok; codes: see the family's status table), method, ok,
// forecast (horizon values, in step order), in_sample_mae (mean absolute one-step in-sample error)
// and status_name.
BackboneFit esrnn_backbone_forecast(const std::vector<double>& values, int64_t method, int64_t horizon) {
  if (method == kHolt || method == kDamped) {
    fit::FittedForecast f = fit::holt_damped_fitted(values, horizon, method == kDamped, kFittedMethod);
    return {f.status, method, f.ok, std::move(f.forecasts), f.mae, st::fc_status_name(f.status)};
  }
  if (method == kTheta) {
    fit::ThetaFit f = fit::theta_fitted(values, horizon);
    return {f.status, method, f.ok, std::move(f.forecasts), f.mae, st::fc_status_name(f.status)};
  }
  return {st::kUnknownMethod, method, false, {}, -1.0, "unknown_method"};
}

// Fits all three backbones (`esrnn.global_residual.esrnn_backbone_forecast`: Holt, damped Holt,
// Theta) and keeps the one with the lowest finite in-sample MAE, the earlier method on ties. When
// none qualifies it answers status 319 (every candidate undefined) with method -1.
// Returns: the chosen BackboneFit (fields as in `esrnn.global_residual.esrnn_backbone_forecast`;
// status 300 ok; codes: see the family's status table).
BackboneFit esrnn_select_backbone(const std::vector<double>& values, int64_t horizon) {
  BackboneFit best{st::kEveryCandidateUndefined, -1, false, {}, -1.0, "every_candidate_undefined"};
  bool chosen = false;
  for (int64_t method : {kHolt, kDamped, kTheta}) {
    BackboneFit c = esrnn_backbone_forecast(values, method, horizon);
    const bool qualifies = c.status == st::kOk && c.ok && std::isfinite(c.in_sample_mae) && c.in_sample_mae >= 0.0;
    if (qualifies && (!chosen || c.in_sample_mae < best.in_sample_mae)) {
      best = std::move(c);
      chosen = true;
    }
  }
  if (chosen) best.status_name = "ok";
  return best;
}

// Residuals actual - backbone, element by element. Lists of different lengths, empty lists or any
// NaN or infinity answer an empty list.
// Returns: one residual per position, in order.
std::vector<double> esrnn_residual(const std::vector<double>& actual, const std::vector<double>& backbone) {
  std::vector<double> out;
  if (!pairable(actual, backbone)) return out;
  out.reserve(actual.size());
  for (std::size_t i = 0; i < actual.size(); ++i) out.push_back(actual[i] - backbone[i]);
  return out;
}

// Adds a correction back onto a backbone forecast: backbone + correction, element by element. Lists
// of different lengths, empty lists or any NaN or infinity answer an empty list.
// Returns: the corrected forecast, in order.
std::vector<double> esrnn_apply_correction(const std::vector<double>& backbone, const std::vector<double>& correction) {
  std::vector<double> out;
  if (!pairable(backbone, correction)) return out;
  out.reserve(backbone.size());
  for (std::size_t i = 0; i < backbone.size(); ++i) out.push_back(backbone[i] + correction[i]);
  return out;
}

// Normalises an input window for the residual model: each value divided by the scale, with one
// further value appended unscaled. A scale not above 0 answers an empty list.
// Returns: the scaled window followed by the appended value (length + 1 values).
std::vector<double> esrnn_scaled_window(const std::vector<double>& window, double scale, double appended) {
  std::vector<double> out;
  if (!(scale > 0.0)) return out;
  out.reserve(window.size() + 1);
  for (double x : window) out.push_back(x / scale);
  out.push_back(appended);
  return out;
}

// Scale of a window: the mean absolute value of its entries. An empty window (no mean) is refused.
// Returns: the scale.
double esrnn_window_scale(const std::vector<double>& window) {
  if (window.empty()) fail("window is empty: no mean absolute value");
  double sum = 0.0;
  for (double x : window) sum += std::fabs(x);
  return sum / static_cast<double>(window.size());
}

const Module& module() {
  static const Module m{"esrnn.global_residual", {
      fn("esrnn_method_name", &esrnn_method_name),
      fn("esrnn_backbone_forecast", &esrnn_backbone_forecast),
      fn("esrnn_select_backbone", &esrnn_select_backbone),
      fn("esrnn_residual", &esrnn_residual),
      fn("esrnn_apply_correction", &esrnn_apply_correction),
      fn("esrnn_scaled_window", &esrnn_scaled_window),
      fn("esrnn_window_scale", &esrnn_window_scale),
  }};
  return m;
}

}  // namespace vorn::lib::esrnn::global_residual
