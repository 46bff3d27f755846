// Module forecasting.intermittent: demand classification by the average
// inter-demand interval (ADI) and the squared coefficient of variation of the
// demand sizes (CV^2), and Croston's forecast with two bias corrections.
//
// A demand is a value above 0; its interval counts from the previous demand,
// the first from position -1. Every outcome is a status in the record.
#include "library/forecasting/intermittent.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "engines/simulation/stats.h"
#include "library/forecasting/contract.h"
#include "library/forecasting/detail/series_fit.h"
#include "core/rtmath.h"

namespace vorn::lib::forecasting::intermittent {

using List = std::vector<double>;
using contract::fc_status_name;

struct DemandProfile {
  int64_t status = contract::kEmptySeries;
  int64_t n = 0;
  int64_t demands = 0;
  int64_t zero_periods = 0;
  double zero_fraction = 0;
  double adi = 0;
  bool adi_defined = false;
  double cv2 = 0;
  bool cv2_defined = false;
  double mean_size = 0;
  bool mean_size_defined = false;
  int64_t class_code = -1;
  std::string class_name;
  std::string status_name;
};
VORN_RECORD(DemandProfile, status, n, demands, zero_periods, zero_fraction, adi, adi_defined, cv2, cv2_defined,
            mean_size, mean_size_defined, class_code, class_name, status_name)

// Names a demand class of the Syntetos-Boylan scheme (as `forecasting.intermittent.demand_classify`
// codes it): -1 unclassified, 0 smooth, 1 erratic, 2 intermittent, 3 lumpy.
// Returns: the class name, or "unknown" for any other code.
std::string demand_class_name(int64_t code) {
  switch (code) {
    case -1: return "unclassified";
    case 0: return "smooth";
    case 1: return "erratic";
    case 2: return "intermittent";
    case 3: return "lumpy";
    default: return "unknown";
  }
}

// Names a Croston variant code: 0 classic Croston, 1 the Syntetos-Boylan approximation (bias factor
// 1 - beta / 2), 2 the Shale-Boylan-Johnston correction (factor 1 - beta / (2 - beta)).
// Returns: "croston", "syntetos_boylan_approximation" or "shale_boylan_johnston", or "unknown" for
// any other code.
std::string croston_variant_name(int64_t code) {
  switch (code) {
    case 0: return "croston";
    case 1: return "syntetos_boylan_approximation";
    case 2: return "shale_boylan_johnston";
    default: return "unknown";
  }
}

namespace {

struct Demands {
  List sizes;
  List intervals;
};

Demands demand_sizes_intervals(std::span<const double> series) {
  Demands d;
  int64_t previous = -1;
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (series[i] > 0.0) {
      d.sizes.push_back(series[i]);
      d.intervals.push_back(static_cast<double>(static_cast<int64_t>(i) - previous));
      previous = static_cast<int64_t>(i);
    }
  }
  return d;
}

bool any_negative(std::span<const double> series) {
  for (double v : series)
    if (v < 0.0) return true;
  return false;
}

DemandProfile profile_failure(int64_t status, int64_t n) {
  DemandProfile p;
  p.status = status;
  p.n = n;
  p.class_name = demand_class_name(-1);
  p.status_name = fc_status_name(status);
  return p;
}

// Before the demand scan no demand has been seen: every period counts as a
// zero period (0 and 0 for an empty series).
IntermittentForecast croston_failure(int64_t status, int64_t variant, int64_t horizon, int64_t n, int64_t demands,
                                     int64_t zeros) {
  IntermittentForecast f;
  f.status = status;
  f.variant = variant;
  f.horizon = horizon;
  f.n = n;
  f.demands = demands;
  f.zero_periods = zeros;
  f.zero_fraction = n > 0 ? static_cast<double>(zeros) / static_cast<double>(n) : 0.0;
  f.status_name = fc_status_name(status);
  return f;
}

}  // namespace

// Classifies a demand series by the Syntetos-Boylan scheme: ADI, the mean interval between demands
// (values above 0, the first interval counted from position -1), and CV^2, the squared coefficient
// of variation of the demand sizes (sample variance; needs 2 demands). Class = (CV^2 >= 0.49 ? 1 :
// 0) + (ADI >= 1.32 ? 2 : 0): 0 smooth, 1 erratic, 2 intermittent, 3 lumpy; -1 when either measure
// is undefined. Refused with a status: a bad series (301, 303, 302), a negative value (312), no
// demand (313).
// Returns: a DemandProfile record: status (300 ok; codes: see the family's status table), n,
// demands, zero_periods, zero_fraction, adi and adi_defined, cv2 and cv2_defined, mean_size and
// mean_size_defined, class_code, class_name and status_name.
DemandProfile demand_classify(const List& series) {
  const auto n = static_cast<int64_t>(series.size());
  const int64_t defect = contract::fc_series_defect(series);
  if (defect != contract::kOk) return profile_failure(defect, n);
  if (any_negative(series)) return profile_failure(contract::kNegativeValue, n);
  const Demands d = demand_sizes_intervals(series);
  const auto count = static_cast<int64_t>(d.sizes.size());
  if (count == 0) {
    DemandProfile p = profile_failure(contract::kNoPositiveDemand, n);
    p.zero_periods = n;
    p.zero_fraction = 1.0;
    return p;
  }
  DemandProfile p = profile_failure(contract::kOk, n);
  p.demands = count;
  p.zero_periods = n - count;
  p.zero_fraction = static_cast<double>(p.zero_periods) / static_cast<double>(n);
  const double adi = engines::sim::stats_mean(d.intervals, count);
  const double mean = engines::sim::stats_mean(d.sizes, count);
  if (std::isfinite(adi) && adi > 0.0) {
    p.adi = adi;
    p.adi_defined = true;
  }
  if (std::isfinite(mean) && mean > 0.0) {
    p.mean_size = mean;
    p.mean_size_defined = true;
    if (count >= 2) {
      const double v = engines::sim::stats_sample_variance(d.sizes, count, mean);
      if (std::isfinite(v) && v >= 0.0) {
        const double cv2 = v / (mean * mean);
        if (std::isfinite(cv2)) {
          p.cv2 = cv2;
          p.cv2_defined = true;
        }
      }
    }
  }
  if (p.adi_defined && p.cv2_defined) {
    p.class_code = (p.cv2 >= 0.49 ? 1 : 0) + (p.adi >= 1.32 ? 2 : 0);
    p.class_name = demand_class_name(p.class_code);
  }
  return p;
}

IntermittentForecast croston_forecast(std::span<const double> series, int64_t variant, int64_t horizon, double alpha,
                                      double beta) {
  const auto n = static_cast<int64_t>(series.size());
  const auto before_scan = [&](int64_t status) { return croston_failure(status, variant, horizon, n, 0, n); };
  if (int64_t s = contract::fc_series_defect(series); s != contract::kOk) return before_scan(s);
  if (int64_t s = contract::fc_horizon_defect(n, horizon); s != contract::kOk) return before_scan(s);
  if (int64_t s = contract::fc_smoothing_defect(alpha); s != contract::kOk) return before_scan(s);
  if (int64_t s = contract::fc_smoothing_defect(beta); s != contract::kOk) return before_scan(s);
  if (any_negative(series)) return before_scan(contract::kNegativeValue);
  const Demands d = demand_sizes_intervals(series);
  const auto count = static_cast<int64_t>(d.sizes.size());
  const auto after_scan = [&](int64_t status) { return croston_failure(status, variant, horizon, n, count, n - count); };
  if (count == 0) return after_scan(contract::kNoPositiveDemand);
  if (variant < 0 || variant > 2) return after_scan(contract::kUnknownMethod);
  double factor = 1.0;
  if (variant == 1) {
    factor = rt::fma(beta, -0.5, 1.0);
  } else if (variant == 2) {
    factor = 2.0 - beta <= 0.0 ? -1.0 : 1.0 - beta / (2.0 - beta);
  }
  if (!std::isfinite(factor) || !(factor > 0.0)) return after_scan(contract::kParameterOutOfRange);
  const List z = ses_level(d.sizes, alpha), p = ses_level(d.intervals, beta);
  if (z.empty() || p.empty()) return after_scan(contract::kNonFiniteInput);
  if (p[0] <= 0.0) return after_scan(contract::kParameterOutOfRange);
  const double rate = (z[0] * factor) / p[0];
  if (!std::isfinite(rate)) return after_scan(contract::kNonFiniteInput);
  IntermittentForecast f = after_scan(contract::kOk);
  f.forecast.assign(static_cast<std::size_t>(horizon), rate);
  f.ok = true;
  f.demand_size = z[0];
  f.interval = p[0];
  f.smoothed = true;
  f.bias_factor = factor;
  return f;
}

namespace {

// Croston's forecast of intermittent demand (method 10): the demand sizes (values above 0) are
// smoothed with alpha and the intervals between demands (the first counted from position -1) with
// beta, both by simple exponential smoothing from their first value, and every step forecasts size
// * factor / interval; factor is 1 for variant 0, 1 - beta / 2 for 1 (SBA), 1 - beta / (2 - beta)
// for 2 (SBJ). Checks in order: the series (301, 303, 302), the horizon (305 below 1 or above n,
// 303 above 65,536), alpha then beta (302, or 307 outside (0, 1]), a negative value (312), no
// demand at all (313), a variant outside 0..2 (311), a factor not above 0 (307).
// Returns: an IntermittentForecast record: status (300 ok; codes: see the family's status table),
// method (10), variant, horizon, forecast (horizon equal values), ok, demand_size and interval (the
// smoothed levels), smoothed, bias_factor, n, demands (periods with demand), zero_periods,
// zero_fraction and status_name.
//
// Wire order: series, alpha, beta, variant, horizon.
IntermittentForecast croston_forecast_wire(const List& series, double alpha, double beta, int64_t variant,
                                           int64_t horizon) {
  return croston_forecast(series, variant, horizon, alpha, beta);
}

}  // namespace

const Module& module() {
  static const Module m{"forecasting.intermittent",
                        {
                            fn("croston_variant_name", &croston_variant_name),
                            fn("demand_class_name", &demand_class_name),
                            fn("croston_forecast", &croston_forecast_wire),
                            fn("demand_classify", &demand_classify),
                        }};
  return m;
}

}  // namespace vorn::lib::forecasting::intermittent
