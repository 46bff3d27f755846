/*
 * Fits three forecasting candidates to one series, scores each by its one-step error, and blends
 * forecasts with weights that fall as the error grows. select_candidate_fits fills slots 0 to 2,
 * each with a status and, on success, an error and a forecast, so one candidate's failure leaves
 * the others usable. inverse_error_weights and weighted_forecast work on arrays of the same
 * three-slot shape, in that order. Numeric failure is reported as an empty vector or a status, and
 * only seasonal_ratio calls fail, for a position out of range.
 */
#include "library/forecasting/detail/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/guard.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/fitted.h"
#include "library/forecasting/point.h"
#include "library/forecasting/detail/simplex.h"
#include "library/series.h"
#include "core/rtmath.h"

namespace vorn::lib::forecasting {

namespace {

double ses_sse(double alpha, const void* ctx) {
  // ctx must point to a live span, not to a vector or to raw doubles, because the cast is
  // unchecked.
  const auto* x = static_cast<const std::span<const double>*>(ctx);
  const std::vector<double> r = point::ses_one_step_errors(*x, alpha);
  // A failed evaluation becomes NaN, which the search then treats according to its GoldenNan rule.
  return r.size() == 2 ? r[0] : std::nan("");
}

}  // namespace

// ---- Small routines ---------------------------------------------------------

double golden_section_search(double lo, double hi, GoldenObjective f, const void* ctx, GoldenNan rule) {
  return simplex::golden_section_minimise(lo, hi, f, ctx, nullptr, rule == GoldenNan::move_both);
}

double ses_alpha_search(std::span<const double> x, GoldenNan rule) {
  // The bracket keeps alpha strictly inside (0, 1), and &x stays valid because the search ends
  // before this call returns.
  return golden_section_search(0.01, 0.99, &ses_sse, &x, rule);
}

std::vector<double> theta2_line(std::span<const double> x) {
  const std::vector<double> line = series::linear_trend_fit(x);
  if (line.size() != 2 || !std::isfinite(line[0]) || !std::isfinite(line[1])) return {};
  const double a = line[0], b = line[1];
  std::vector<double> z(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) {
    // Computes 2x - (a + bt), doubling each value's distance from the trend line: with a = 1, b =
    // 2, t = 3 and x = 8 the line is 7 and z is 9.
    z[t] = rt::fma(x[t], 2.0, -rt::fma(b, static_cast<double>(t), a));
    if (!std::isfinite(z[t])) return {};
  }
  return z;
}

std::vector<double> seasonal_ratio(std::span<const double> values, std::span<const double> adjusted, std::size_t i) {
  if (i >= values.size() || i >= adjusted.size()) fail("seasonal ratio position outside the series");
  if (adjusted[i] != 0.0) {
    const double r = values[i] / adjusted[i];
    if (!std::isfinite(r)) return {};
    return {r};
  }
  // 0 / 0 counts as a neutral ratio of 1, while a non-zero value over 0 has no ratio and gives an
  // empty result.
  if (values[i] == 0.0) return {1.0};
  return {};
}

// ---- Selection --------------------------------------------------------------

CandidateFits select_candidate_fits(std::span<const double> series, int64_t horizon) {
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
      // A forecast can succeed without a usable score; its own status would then read ok, so a
      // failing code is stored instead.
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
    const std::vector<double> z = theta2_line(series);
    if (z.size() < 2 || z.size() != series.size()) {
      c.status[2] = contract::kNonFiniteInput;
    } else {
      const double alpha = ses_alpha_search(z);
      const std::vector<double> score = point::ses_one_step_errors(z, alpha);
      point::PointForecast f = point::theta_forecast(x, 2.0, alpha, horizon);
      if (score.size() == 2 && f.ok) {
        c.status[2] = contract::kOk;
        // Since x = (line + z) / 2, an error on z counts half on the scale of x, which makes it
        // comparable with the other candidates' errors.
        c.error[2] = 0.5 * score[1];
        c.forecast[2] = std::move(f.forecast);
      } else {
        c.status[2] = f.ok ? contract::kNonFiniteInput : f.status;
      }
    }
  }
  return c;
}

std::vector<double> inverse_error_weights(const bool member[3], const double error[3]) {
  std::vector<double> w(3, 0.0);
  int near_zero = 0;
  for (int k = 0; k < 3; ++k)
    if (member[k] && error[k] <= kNearZero) ++near_zero;
  // Near-zero errors would blow up the reciprocals, so those members share the weight equally and
  // the rest get 0.
  if (near_zero >= 1) {
    for (int k = 0; k < 3; ++k)
      if (member[k] && error[k] <= kNearZero) w[static_cast<std::size_t>(k)] = 1.0 / near_zero;
    return w;
  }
  double sum = 0.0;
  for (int k = 0; k < 3; ++k)
    if (member[k]) sum += 1.0 / error[k];
  // No members (sum 0) or a NaN error ends here. Otherwise errors 1, 2 and 4 sum to 1.75 and give
  // weights 4/7, 2/7 and 1/7.
  if (!std::isfinite(sum) || !(sum > 0.0)) return {};
  for (int k = 0; k < 3; ++k)
    if (member[k]) w[static_cast<std::size_t>(k)] = (1.0 / error[k]) / sum;
  return w;
}

// Needs three weights, so an empty result from inverse_error_weights must be caught before the
// call. Slots with weight 0 are never indexed and may hold empty forecasts; the others need at
// least horizon values.
std::vector<double> weighted_forecast(const std::vector<double>& weights, const std::vector<double> forecasts[3],
                                      int64_t horizon) {
  std::vector<double> out(static_cast<std::size_t>(horizon));
  for (std::size_t t = 0; t < out.size(); ++t) {
    double acc = 0.0;
    for (std::size_t k = 0; k < 3; ++k)
      if (weights[k] > 0.0) acc = rt::fma(weights[k], forecasts[k][t], acc);
    if (!std::isfinite(acc)) return {};
    out[t] = acc;
  }
  return out;
}

}  // namespace vorn::lib::forecasting
