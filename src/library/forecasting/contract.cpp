// Module forecasting.contract: the status and method vocabulary and the
// input rules shared by every forecasting module.
#include "library/forecasting/contract.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bind.h"
#include "numeric/quantile.h"
#include "core/rtmath.h"

namespace vorn::lib::forecasting::contract {

namespace {

constexpr const char* kStatusNames[] = {
    "ok",                                         // the forecast, backtest or reconciliation was computed in full
    "empty_series",                               // the series is empty
    "non_finite_input",                           // a value of the series is NaN or an infinity
    "dimension_too_large",                        // the series is past 4,194,304 values, the horizon past 65,536, or a
                                                  // period or scored count past its cap
    "length_mismatch",                            // lists that go together differ in length (actuals and forecasts,
                                                  // values and nodes * periods), or a matrix is past its cap
    "horizon_unsupported_by_data",                // the horizon is below 1 or longer than the series
    "insufficient_history",                       // the training window is shorter than the horizon, or it or the step
                                                  // is longer than the series
    "parameter_out_of_range",                     // a setting is out of range: a window or step below 1, bags outside 1
                                                  // .. 512, a block length outside 2 .. n, a smoothing weight outside
                                                  // [0, 1]
    "seasonal_period_invalid",                    // the period is below 1, or the series is shorter than period + 2 *
                                                  // (period / 2)
    "no_complete_backtest_origin",                // no origin leaves a full horizon after the training window
    "work_budget_exceeded",                       // origins times the method's work past 2^28, length times period past
                                                  // 2^30, or quantile samples past 4,096
    "unknown_method",                             // the method is none of 0 .. 10 (naive .. croston), or not a
                                                  // candidate or reconciliation method
    "negative_value_where_nonnegative_required",  // a demand (or a top-down share) is negative
    "no_positive_demand_observed",                // the demand series is all zeros
    "hierarchy_shape_invalid",                    // a node's parent is not -1 and not an earlier node
    "cannot_reconcile_children_to_parent",        // top-down: a parent has a non-zero forecast but its children's
                                                  // history sums to 0, so there are no shares
    "no_estimable_residual_set",                  // no step of the horizon has a residual to estimate its interval from
    "interval_level_out_of_range",                // the interval level is not strictly between 0 and 1 (or no sample is
                                                  // drawn)
    "seed_or_stream_out_of_range",                // the seed or the stream is negative
    "every_candidate_undefined",                  // no candidate forecast could be scored at any origin
};

constexpr const char* kForecastMethodNames[] = {
    "naive", "drift", "window_mean", "seasonal_naive", "ets_ann", "ets_aan_damped",
    "ets_aaa", "theta", "theta_drift", "ar_yule_walker", "croston",
};

constexpr double kTwoPowMinus46 = 0x1p-46;
constexpr double kTwoPowMinus52 = 0x1p-52;

// Tells whether every value of a list is finite, stopping at the first NaN or infinity; an empty
// list is finite.
// Returns: true when no value is NaN or infinite.
//
// The exported wrappers the dispatcher binds (the routines take spans).
bool all_finite_wire(const std::vector<double>& values) { return fc_all_finite(values); }
// Checks a series before forecasting, the first failing test deciding: empty (301), longer than
// 4,194,304 values (303), a NaN or infinite value (302).
// Returns: the status Int, 300 (ok) when usable; codes: see the family's status table.
int64_t series_defect_wire(const std::vector<double>& series) { return fc_series_defect(series); }
// Empirical quantile of a list at q in [0, 1]: linear interpolation between the order statistics of
// a stable-sorted copy at position q (n - 1). Refused with a status: an empty list (301), more than
// 4,096 values (310), q outside [0, 1] (307), a non-finite value (302).
// Returns: an FcQuantile record: status (300 ok; codes: see the family's status table), ok,
// quantile (0.0 on refusal), n (values given), q (echoed) and status_name.
FcQuantile quantile_of_wire(const std::vector<double>& values, double q) { return fc_quantile_of(values, q); }

}  // namespace

// Names a forecasting status code, 300 ok through 319 every_candidate_undefined (for example 306
// insufficient_history, 309 no_complete_backtest_origin); any code outside 300..319 answers
// "unknown".
// Returns: the code's snake_case name, or "unknown".
std::string fc_status_name(int64_t code) {
  if (code < kOk || code > kEveryCandidateUndefined) return "unknown";
  return kStatusNames[code - kOk];
}

// Names a forecasting method code: 0 naive, 1 drift, 2 window_mean, 3 seasonal_naive, 4 ets_ann, 5
// ets_aan_damped, 6 ets_aaa, 7 theta, 8 theta_drift, 9 ar_yule_walker, 10 croston; 100
// interval_empirical, 101 interval_bootstrap; 200 reconcile_bottom_up, 201 reconcile_top_down.
// Returns: the method's name, or "unknown" for any other code.
std::string fc_method_name(int64_t code) {
  if (code >= 0 && code <= 10) return kForecastMethodNames[code];
  if (code == 100) return "interval_empirical";
  if (code == 101) return "interval_bootstrap";
  if (code == 200) return "reconcile_bottom_up";
  if (code == 201) return "reconcile_top_down";
  return "unknown";
}

// The family of a forecasting method code: 0..10 are point forecasts, 100 and 101 intervals, 200
// and 201 reconciliations.
// Returns: "forecast", "interval", "reconciliation" or "unknown".
std::string fc_method_family(int64_t code) {
  if (code >= 0 && code <= 10) return "forecast";
  if (code == 100 || code == 101) return "interval";
  if (code == 200 || code == 201) return "reconciliation";
  return "unknown";
}

// Tells whether a Float64 is finite, the check every forecasting input goes through.
// Returns: false for NaN and either infinity, true otherwise.
bool fc_finite(double value) { return std::isfinite(value); }

bool fc_all_finite(std::span<const double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The fixed ceilings of the forecasting modules, in a fixed order: series length (4,194,304, also
// the largest seasonal period), horizon (65,536), cells of a flat matrix (2,097,152), nodes of a
// hierarchy (1,048,576), AR order (1,024), quantile samples (4,096), the two work budgets (2^28
// each), the seasonal work budget (length times period, 2^30) and rows or columns of a flat matrix
// (67,108,864).
// Returns: those 10 ceilings, in that order.
std::vector<int64_t> fc_ceilings() {
  return {kMaxSeriesLength, kMaxHorizon, kMaxCells,  kMaxNodes,           kMaxArOrder,
          kMaxQuantileSamples, kWorkBudget, kWorkBudget2, kSeasonalWorkBudget, kMaxMatrixSide};
}

// The rounding tolerance the forecasting checks compare with: floor + |scale| 2^-46 in one fused
// multiply-add. A negative floor or a non-finite argument answers -1.0.
// Returns: the tolerance, or -1.0.
double fc_tolerance(double scale, double floor) {
  if (!std::isfinite(scale) || !std::isfinite(floor) || floor < 0.0) return -1.0;
  return rt::fma(std::fabs(scale), kTwoPowMinus46, floor);
}

// Rounding tolerance for a sum of n terms whose absolute values add up to sum_abs: (n + 1) 2^-52
// sum_abs + floor, in one fused multiply-add (used to judge whether children add up to a parent). A
// negative or non-finite argument answers -1.0.
// Returns: the tolerance, or -1.0.
double fc_sum_tolerance(double sum_abs, int64_t n, double floor) {
  if (n < 0 || !std::isfinite(sum_abs) || !std::isfinite(floor) || sum_abs < 0.0 || floor < 0.0) return -1.0;
  const double c = static_cast<double>(static_cast<uint64_t>(n) + 1) * kTwoPowMinus52;
  return rt::fma(c, sum_abs, floor);
}

int64_t fc_series_defect(std::span<const double> series) {
  if (series.empty()) return kEmptySeries;
  if (series.size() > static_cast<std::size_t>(kMaxSeriesLength)) return kDimensionTooLarge;
  if (!fc_all_finite(series)) return kNonFiniteInput;
  return kOk;
}

// Checks a forecast horizon against a series of n values, in this order: horizon below 1 (305),
// above 65,536 (303), n below 1 (301), horizon longer than the series (305).
// Returns: the status Int, 300 (ok) when the horizon is supported; codes: see the family's status
// table.
int64_t fc_horizon_defect(int64_t n, int64_t horizon) {
  if (horizon < 1) return kHorizonUnsupported;
  if (horizon > kMaxHorizon) return kDimensionTooLarge;
  if (n < 1) return kEmptySeries;
  if (horizon > n) return kHorizonUnsupported;
  return kOk;
}

// Checks a seasonal period against a series of n values, in this order: period below 1 (308), above
// 4,194,304 (303), n below 1 (301); period 1 (no seasonality) is then ok; fewer than period + 2
// floor(period / 2) values (308), n times period over 2^30 (310).
// Returns: the status Int, 300 (ok) when the period is usable; codes: see the family's status
// table.
int64_t fc_period_defect(int64_t n, int64_t period) {
  if (period < 1) return kSeasonalPeriodInvalid;
  if (period > kMaxSeriesLength) return kDimensionTooLarge;
  if (n < 1) return kEmptySeries;
  if (period == 1) return kOk;
  if (n < period + 2 * (period / 2)) return kSeasonalPeriodInvalid;
  if (n > kSeasonalWorkBudget / period) return kWorkBudgetExceeded;
  return kOk;
}

// Checks a smoothing parameter (alpha, beta or gamma of exponential smoothing): non-finite (302),
// outside (0, 1] (307).
// Returns: the status Int, 300 (ok), 302 or 307; codes: see the family's status table.
int64_t fc_smoothing_defect(double x) {
  if (!std::isfinite(x)) return kNonFiniteInput;
  if (x > 1.0 || x <= 0.0) return kParameterOutOfRange;
  return kOk;
}

// Checks a trend damping factor phi, with the same rule as smoothing parameters: non-finite (302),
// outside (0, 1] (307).
// Returns: the status Int, 300 (ok), 302 or 307; codes: see the family's status table.
int64_t fc_damping_defect(double x) { return fc_smoothing_defect(x); }

// Checks an interval coverage level: non-finite (302), outside the open interval (0, 1) (317).
// Returns: the status Int, 300 (ok), 302 or 317; codes: see the family's status table.
int64_t fc_level_defect(double level) {
  if (!std::isfinite(level)) return kNonFiniteInput;
  if (level >= 1.0 || level <= 0.0) return kIntervalLevelOutOfRange;
  return kOk;
}

// Tells whether a flat matrix of rows x cols holds exactly cells values within the ceilings: rows
// and cols in 0..67,108,864, cells in 0..2,097,152, and rows * cols = cells (a side of 0 needs
// cells 0), checked without forming a product that could wrap.
// Returns: true when the shape matches and fits.
bool fc_cells_fit(int64_t rows, int64_t cols, int64_t cells) {
  if (rows < 0 || rows > kMaxMatrixSide || cols < 0 || cols > kMaxMatrixSide) return false;
  if (cells < 0 || cells > kMaxCells) return false;
  if (rows == 0 || cols == 0) return cells == 0;
  return rows <= cells / cols && rows * cols == cells;
}

// Tells whether a * b stays within budget, by an integer quotient so no product wraps; any negative
// argument answers false, a zero factor always fits.
// Returns: true when a * b <= budget.
bool fc_work_fits(int64_t a, int64_t b, int64_t budget) {
  if (a < 0 || b < 0 || budget < 0) return false;
  if (a == 0 || b == 0) return true;
  return a <= budget / b;
}

// Smallest number of samples for which an empirical interval at this coverage level has at least
// one sample in each tail: ceil(2 / (1 - level)) (rounding-tolerant), at least 1. A level outside
// (0, 1), or one needing more than 1e9 samples, answers -1.
// Returns: the sample count, or -1.
int64_t fc_min_samples_for_level(double level) {
  if (!(level > 0.0 && level < 1.0)) return -1;
  const double tail = (1.0 - level) * 0.5;
  const double r = 1.0 / tail;
  double s = std::ceil(rt::fma(-r, kTwoPowMinus46, r));
  if (s < 1.0) s = 1.0;
  if (!std::isfinite(r) || !std::isfinite(s) || s > 1e9) return -1;
  return static_cast<int64_t>(s);
}

FcQuantile fc_quantile_of(std::span<const double> values, double q) {
  FcQuantile out;
  out.n = static_cast<int64_t>(values.size());
  out.q = q;
  const int64_t n = out.n;
  int64_t status = kOk;
  if (n == 0) status = kEmptySeries;
  else if (n > kMaxQuantileSamples) status = kWorkBudgetExceeded;
  else if (!(q >= 0.0 && q <= 1.0)) status = kParameterOutOfRange;
  else if (!fc_all_finite(values)) status = kNonFiniteInput;
  double quantile = 0.0;
  if (status == kOk) {
    std::vector<double> sorted(values.begin(), values.end());
    std::stable_sort(sorted.begin(), sorted.end());
    quantile = numeric::quantile_lerp_fma(sorted, ((q - 1.0) + 1.0) * static_cast<double>(n - 1));
    if (!std::isfinite(quantile)) {
      status = kNonFiniteInput;
      quantile = 0.0;
    }
  }
  out.status = status;
  out.ok = status == kOk;
  out.quantile = quantile;
  out.status_name = fc_status_name(status);
  return out;
}

const Module& module() {
  static const Module m{"forecasting.contract",
                        {
                            fn("fc_status_name", &fc_status_name),
                            fn("fc_method_family", &fc_method_family),
                            fn("fc_finite", &fc_finite),
                            fn("fc_method_name", &fc_method_name),
                            fn("fc_all_finite", &all_finite_wire),
                            fn("fc_ceilings", &fc_ceilings),
                            fn("fc_tolerance", &fc_tolerance),
                            fn("fc_sum_tolerance", &fc_sum_tolerance),
                            fn("fc_series_defect", &series_defect_wire),
                            fn("fc_horizon_defect", &fc_horizon_defect),
                            fn("fc_period_defect", &fc_period_defect),
                            fn("fc_smoothing_defect", &fc_smoothing_defect),
                            fn("fc_damping_defect", &fc_damping_defect),
                            fn("fc_level_defect", &fc_level_defect),
                            fn("fc_cells_fit", &fc_cells_fit),
                            fn("fc_work_fits", &fc_work_fits),
                            fn("fc_min_samples_for_level", &fc_min_samples_for_level),
                            fn("fc_quantile_of", &quantile_of_wire),
                        }};
  return m;
}

}  // namespace vorn::lib::forecasting::contract
