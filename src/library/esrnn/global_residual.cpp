// Module esrnn.global_residual: the classical backbone of a hybrid forecast
// (Holt, damped Holt or Theta, picked by in-sample one-step error), the
// residuals against it, window scaling, and adding a correction back on.
#include "library/esrnn/global_residual.h"

#include <cmath>
#include <cstdint>
#include <string>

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

std::string esrnn_method_name(int64_t code) {
  switch (code) {
    case kHolt: return "holt";
    case kDamped: return "damped";
    case kTheta: return "theta";
    default: return "unknown_method";
  }
}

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

std::vector<double> esrnn_residual(const std::vector<double>& actual, const std::vector<double>& backbone) {
  std::vector<double> out;
  if (!pairable(actual, backbone)) return out;
  out.reserve(actual.size());
  for (std::size_t i = 0; i < actual.size(); ++i) out.push_back(actual[i] - backbone[i]);
  return out;
}

std::vector<double> esrnn_apply_correction(const std::vector<double>& backbone, const std::vector<double>& correction) {
  std::vector<double> out;
  if (!pairable(backbone, correction)) return out;
  out.reserve(backbone.size());
  for (std::size_t i = 0; i < backbone.size(); ++i) out.push_back(backbone[i] + correction[i]);
  return out;
}

std::vector<double> esrnn_scaled_window(const std::vector<double>& window, double scale, double appended) {
  std::vector<double> out;
  if (!(scale > 0.0)) return out;
  out.reserve(window.size() + 1);
  for (double x : window) out.push_back(x / scale);
  out.push_back(appended);
  return out;
}

double esrnn_window_scale(const std::vector<double>& window) {
  if (window.empty()) return 0.0;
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
